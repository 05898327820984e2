#!/usr/bin/python3
"""Checks the pictures `gaugehost render PANEL` draws against the pictures
the same host draws of each gauge alone:

  at 1:1 every gauge's rectangle holds exactly its single-gauge picture,
    clipped where the gauge lies partly outside the panel, and every pixel
    no gauge covers is the panel's background;
  drawn smaller, a gauge is its single picture averaged over the source
    pixels each panel pixel covers, weighted by how much it covers (an area
    filter); drawn larger, its single picture interpolated linearly between
    the nearest source pixel centres (bilinear); both computed here, within
    one unit of rounding;
  a later gauge lies over an earlier one.

Usage: check_panel_render.py --dist DIR --work DIR -- HOST_COMMAND...
Prints one line per problem; exit 0 when every check holds."""

import argparse
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_render import read_png  # noqa: E402

# Readings every render of a case gets: RPM 2800 (source 390 + 1000), oil
# inlet 60 degrees ((561 - 479) x 0.5556).
SETTINGS = ["--set", "390=1800", "--set", "561=587"]
# The switch's click area holds face pixel (39, 66); flags 0x20000000.
SWITCH_CLICK = (39, 66)
FLAGS = "0x20000000"

# The gauges drawn alone: (name, module, click or None).
SINGLES = [
    ("rpm", "KD_71_RPM_1", None),
    ("temp", "Q54_oil_temp", None),
    ("switch_on", "HVRMapswitch1", SWITCH_CLICK),
    ("switch_off", "HVRMapswitch1", None),
]

# Panels: (name, width, height, background, placements). A placement is
# (single, x, y, width, height or None, click the switch); the checks of
# each placement follow from its size against the single picture's.
PANELS = [
    ("one_to_one", 900, 560, (0x10, 0x20, 0x30), [
        ("rpm", 5, 7, 495, None, False),
        ("switch_on", 520, 10, 80, None, True),
        ("temp", -40, 300, 300, None, False),  # clipped left and below
    ]),
    ("scaled", 1010, 720, (0, 0, 0), [
        ("temp", 0, 0, 150, None, False),         # exactly half
        ("temp", 160, 0, 600, None, False),       # exactly double
        ("rpm", 770, 0, 230, None, False),        # 0.4646 across, 234 high
        ("switch_on", 770, 300, 40, None, True),  # half across, 135 to 68 down
        ("temp", 850, 300, 150, 400, False),      # narrower and taller
    ]),
    ("overlap", 400, 400, (200, 200, 200), [
        ("switch_off", 0, 0, 80, None, False),
        ("temp", 40, 40, 300, None, False),       # over the switch
    ]),
]

TOLERANCE = 1  # one unit of rounding, in each channel


def run(command, arguments, png, log):
    with open(log, "w") as out:
        code = subprocess.call(command + ["render"] + arguments + ["-o", png], stdout=out,
                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    if code != 0:
        with open(log) as f:
            raise RuntimeError(f"render {' '.join(arguments)}: expected exit 0 but got {code}:\n{f.read()}")
    return read_png(png)


def pixels(picture):
    """Rows of [r, g, b] lists as floats."""
    return [[list(row[3 * x:3 * x + 3]) for x in range(picture.width)] for row in picture.rows]


def axis_weights(source, target):
    """For each target pixel, [(source pixel, weight)]: the area filter when
    shrinking, bilinear between pixel centres when growing."""
    step = source / target
    taps = []
    for i in range(target):
        if source == target:
            taps.append([(i, 1.0)])
        elif target < source:
            low, high = i * step, (i + 1) * step
            row = []
            for j in range(int(math.floor(low)), min(source, int(math.ceil(high)))):
                overlap = min(high, j + 1) - max(low, j)
                if overlap > 0:
                    row.append((j, overlap / step))
            taps.append(row)
        else:
            at = min(max((i + 0.5) * step - 0.5, 0.0), source - 1.0)
            j = int(math.floor(at))
            t = at - j
            taps.append([(j, 1 - t)] + ([(j + 1, t)] if j + 1 < source else []))
    return taps


def resampled(picture, width, height):
    source = pixels(picture)
    across = axis_weights(picture.width, width)
    down = axis_weights(picture.height, height)
    rows = [[[sum(w * line[j][c] for j, w in tap) for c in range(3)] for tap in across]
            for line in source]
    return [[[sum(w * rows[j][x][c] for j, w in tap) for c in range(3)]
             for x in range(width)] for tap in down]


def drawn_height(single, width, height):
    if height is not None:
        return height
    return int(math.floor(width * single.height / single.width + 0.5))


def check_panel(name, panel, singles, placements, background):
    problems = []
    covered = [[False] * panel.width for _ in range(panel.height)]
    expected = [[tuple(background)] * panel.width for _ in range(panel.height)]
    exact = [[True] * panel.width for _ in range(panel.height)]
    for single_name, x0, y0, width, height, _ in placements:
        single = singles[single_name]
        height = drawn_height(single, width, height)
        same_size = (width, height) == (single.width, single.height)
        source = pixels(single) if same_size else resampled(single, width, height)
        for y in range(height):
            for x in range(width):
                px, py = x0 + x, y0 + y
                if 0 <= px < panel.width and 0 <= py < panel.height:
                    expected[py][px] = tuple(source[y][x])
                    exact[py][px] = same_size
                    covered[py][px] = True
    mismatches = []
    for y in range(panel.height):
        row = panel.rows[y]
        for x in range(panel.width):
            got = tuple(row[3 * x:3 * x + 3])
            want = expected[y][x]
            limit = 0 if exact[y][x] else TOLERANCE
            if any(abs(g - w) > limit + 1e-9 for g, w in zip(got, want)):
                mismatches.append((x, y, got, tuple(round(w, 2) for w in want)))
    if mismatches:
        x, y, got, want = mismatches[0]
        what = "the background" if not covered[y][x] else "the gauge's picture"
        problems.append(f"{name}: expected every pixel as the gauges show alone but got {len(mismatches)} "
                        f"differing, first at ({x}, {y}): expected {want} ({what}) but got {got}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("host", nargs="+")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    args.dist = os.path.abspath(args.dist)

    singles = {}
    for name, module, click in SINGLES:
        arguments = [os.path.join(args.dist, module + ".gau")] + SETTINGS
        if click:
            arguments += ["--click", f"{click[0]},{click[1]},{FLAGS}"]
        singles[name] = run(args.host, arguments, os.path.join(args.work, name + ".png"),
                            os.path.join(args.work, name + ".log"))
    modules = {name: module for name, module, _ in SINGLES}

    problems = []
    for name, width, height, background, placements in PANELS:
        path = os.path.join(args.work, name + ".panel")
        colour = "#%02X%02X%02X" % background
        lines = [f"panel {width} {height} {colour}"]
        clicks = []
        for single_name, x, y, w, h, click in placements:
            module = modules[single_name]
            lines.append(f'gauge "{os.path.join(args.dist, module + ".gau")}" {module} {x} {y} '
                         f'{w}' + ("" if h is None else f" {h}"))
            if click:
                single = singles[single_name]
                drawn = drawn_height(single, w, h)
                # The panel pixel whose face pixel is the click's.
                cx = x + math.ceil(SWITCH_CLICK[0] * w / single.width)
                cy = y + math.ceil(SWITCH_CLICK[1] * drawn / single.height)
                clicks += ["--click", f"{cx},{cy},{FLAGS}"]
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        panel = run(args.host, [path] + SETTINGS + clicks, os.path.join(args.work, name + ".png"),
                    os.path.join(args.work, name + ".log"))
        if (panel.width, panel.height) != (width, height):
            problems.append(f"{name}: expected {width} x {height} but got {panel.width} x {panel.height}")
            continue
        problems += check_panel(name, panel, singles, placements, background)

    for problem in problems:
        print(problem)
    if not problems:
        print(f"{len(PANELS)} panels: every gauge shows as it does alone, at its size")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
