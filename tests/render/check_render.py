#!/usr/bin/python3
"""Checks the pictures `gaugehost render` draws of one shipped module against
the module itself, read here with pefile and not through the host: its face
and needle or icon bitmaps, its element records and its calibration table.

  needle gauge: at each calibration value, halfway between neighbouring
    values, beyond both ends and for NaN, the needle's tip lies along the
    direction the table gives, reaches as far as the needle bitmap does,
    every changed pixel lies under a drawn (non-black) needle pixel, and the
    face is untouched beyond the needle's reach.
  icon gauge: after 0, 1 and 2 clicks in its click area the picture is
    exactly the face with the frame's non-black pixels laid over it, and two
    positions differ only where a frame has a lever.

Usage: check_render.py MODULE --dist DIR --work DIR -- HOST_COMMAND...
Prints one line per problem; exit 0 when every check holds."""

import argparse
import math
import os
import re
import struct
import subprocess
import sys
import zlib

import pefile

RT_BITMAP = 2
KIND_STATIC, KIND_NEEDLE, KIND_ICON = 0, 1, 4
MOUSE_END, MOUSE_CLICK_AREA = 0, 2
INF = math.inf

# How each needle turns its source into the value it shows: its steps and
# hold in tests/expectations/<GAUGE>.expect, written from its description.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "expectations"))
import expectations  # noqa: E402

ANGLE_TOLERANCE_DEGREES = 2.0
REACH_TOLERANCE_PIXELS = 4.0
# A changed pixel may sit this far outside the drawn needle: the resampling
# blends a pixel or so beyond its edge.
EDGE_PIXELS = 2


# --- Reading the module --------------------------------------------------------

class ModuleImage:
    """The module as the loader would map it, at its preferred base."""

    def __init__(self, path):
        self.pe = pefile.PE(path)
        self.base = self.pe.OPTIONAL_HEADER.ImageBase
        self.image = self.pe.get_memory_mapped_image()

    def read(self, fmt, address):
        return struct.unpack_from("<" + fmt, self.image, address - self.base)

    def export(self, name):
        for symbol in self.pe.DIRECTORY_ENTRY_EXPORT.symbols:
            if symbol.name == name.encode():
                return self.base + symbol.address
        raise ValueError(f"the module's exports: expected {name} but got none")

    def bitmap(self, bitmap_id):
        for rtype in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if rtype.id != RT_BITMAP:
                continue
            for rname in rtype.directory.entries:
                if rname.id == bitmap_id:
                    entry = rname.directory.entries[0].data.struct
                    return decode_dib(self.pe.get_data(entry.OffsetToData, entry.Size))
        raise ValueError(f"the module's bitmaps: expected 0x{bitmap_id:X} but got none")


class Element:
    def __init__(self, module, address):
        (self.kind, self.bitmap_id, x, y, px, py, _, children, _, self.draw_flags,
         self.token) = module.read("IIiiiiIIIII", address)
        self.position, self.pivot = (x, y), (px, py)
        self.children = []
        while children:
            child = module.read("I", children)[0]
            if child == 0:
                break
            self.children.append(Element(module, child))
            children += 4
        self.calibration, self.frame_count = [], 0
        if self.kind == KIND_NEEDLE:
            table, count = module.read("II", address + 64)
            self.calibration = [module.read("iidd", table + 24 * i)[:3] for i in range(count)]
        elif self.kind == KIND_ICON:
            self.frame_count = module.read("I", address + 68)[0]


def read_gauge(module):
    """The root element and the click areas, as (left, top, width, height, flags)."""
    gauge_list = module.read("I" * 7, module.export("Linkage"))[6]
    definition = module.read("I", gauge_list)[0]
    _, _, root_cell, _, mouse_list, _ = module.read("I" * 6, definition)
    root = Element(module, module.read("I", root_cell)[0])
    areas = []
    for at in range(mouse_list, mouse_list + 44 * 256, 44):
        kind, left, top, width, height, _, _, flags = module.read("IiiiiiII", at)
        if kind == MOUSE_END:
            break
        if kind == MOUSE_CLICK_AREA:
            areas.append((left, top, width, height, flags))
    return root, areas


# --- Pictures ------------------------------------------------------------------

class Picture:
    """Top-down rows of (r, g, b) bytes."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def pixel(self, x, y):
        return self.rows[y][3 * x:3 * x + 3]


def decode_dib(data):
    _, width, height, _, bits = struct.unpack_from("<IiiHH", data)
    palette = data[40:40 + 1024] if bits == 8 else None
    pixels_at = 40 + (1024 if bits == 8 else 0)
    stride = (width * bits // 8 + 3) & ~3
    rows = []
    for y in range(height):
        row = data[pixels_at + stride * (height - 1 - y):]
        if bits == 8:
            line = b"".join(bytes(palette[4 * i:4 * i + 3][::-1]) for i in row[:width])
        else:
            line = b"".join(bytes(row[3 * x:3 * x + 3][::-1]) for x in range(width))
        rows.append(line)
    return Picture(width, height, rows)


def unfilter(kind, line, previous):
    """Undoes one PNG row filter in place (3 bytes a pixel)."""
    if kind == 1:
        for i in range(3, len(line)):
            line[i] = (line[i] + line[i - 3]) & 0xFF
    elif kind == 2:
        for i in range(len(line)):
            line[i] = (line[i] + previous[i]) & 0xFF
    elif kind == 3:
        for i in range(len(line)):
            left = line[i - 3] if i >= 3 else 0
            line[i] = (line[i] + (left + previous[i]) // 2) & 0xFF
    elif kind == 4:
        for i in range(len(line)):
            a = line[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
    elif kind != 0:
        raise ValueError(f"a PNG row filter: expected 0..4 but got {kind}")


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: expected a PNG's signature but got {data[:8]!r}")
    at, compressed = 8, []
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 2, 0):
                raise ValueError(f"{path}: expected 8-bit RGB without interlace but got depth {depth}, colour {colour}, "
                                 f"interlace {interlace}")
        elif kind == b"IDAT":
            compressed.append(body)
        at += 12 + length
    raw = zlib.decompress(b"".join(compressed))
    stride = 3 * width
    rows, previous = [], bytes(stride)
    for y in range(height):
        start = y * (stride + 1)
        line = bytearray(raw[start + 1:start + 1 + stride])
        unfilter(raw[start], line, previous)
        previous = bytes(line)
        rows.append(previous)
    return Picture(width, height, rows)


# --- Running the host ----------------------------------------------------------

class Host:
    def __init__(self, command, dist, work):
        self.command, self.dist, self.work = command, dist, work

    def render(self, module, name, arguments):
        """The picture and the host's line about it; output into a file, since
        Wine starts far slower with its output on a pipe."""
        png = os.path.join(self.work, name + ".png")
        log = os.path.join(self.work, name + ".log")
        with open(log, "w") as out:
            code = subprocess.call(
                self.command + ["render", os.path.join(self.dist, module + ".gau")] + arguments
                + ["-o", png], stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        with open(log) as f:
            output = f.read().replace("\r", "")
        drawn = [line for line in output.splitlines() if line.startswith(png + ": ")]
        if code != 0 or not drawn:
            raise RuntimeError(f"render {name}: expected exit 0 and a line '{png}: ...' but got exit {code}"
                               f"{'' if drawn else ' and no such line'}:\n{output}")
        return read_png(png), drawn[-1]


def shown_value(line):
    found = re.search(r" value (\S+)", line)
    return float(found.group(1)) if found else None


# --- Where a needle must point -------------------------------------------------

def direction(centre, point):
    return math.atan2(point[1] - centre[1], point[0] - centre[0])


def clockwise(start, end):
    return (end - start) % (2 * math.pi)


def expected_angle(calibration, centre, value):
    """The table's rule: the first point for NaN and below, the last beyond,
    linear in angle, turning clockwise, between neighbouring points."""
    angles = [direction(centre, (x, y)) for x, y, _ in calibration]
    values = [v for _, _, v in calibration]
    if math.isnan(value) or value <= values[0]:
        return angles[0]
    for i in range(len(values) - 1):
        if value <= values[i + 1]:
            share = (value - values[i]) / (values[i + 1] - values[i])
            return angles[i] + share * clockwise(angles[i], angles[i + 1])
    return angles[-1]


def angle_between(a, b):
    return abs((a - b + math.pi) % (2 * math.pi) - math.pi)


class NeedleShape:
    """The drawn (non-black) pixels of the needle bitmap, measured from its pivot."""

    def __init__(self, bitmap, pivot):
        self.pivot = pivot
        drawn = {(x, y) for y in range(bitmap.height) for x in range(bitmap.width)
                 if bitmap.pixel(x, y) != b"\0\0\0"}
        self.near = {(x + dx, y + dy) for x, y in drawn
                     for dx in range(-EDGE_PIXELS, EDGE_PIXELS + 1)
                     for dy in range(-EDGE_PIXELS, EDGE_PIXELS + 1)}
        reach = lambda pixels: max((math.hypot(x - pivot[0], y - pivot[1]) for x, y in pixels),
                                   default=0.0)
        self.tip_reach = reach(p for p in drawn if p[0] > pivot[0])
        # Everything farther out than the tail and the hub is the tip's.
        self.tail_reach = reach(p for p in drawn if p[0] <= pivot[0])

    def holds(self, offset, angle):
        """Whether a canvas offset from the needle's position, turned back by
        `angle`, falls on or next to a drawn needle pixel."""
        c, s = math.cos(angle), math.sin(angle)
        u = self.pivot[0] + offset[0] * c + offset[1] * s
        v = self.pivot[1] - offset[0] * s + offset[1] * c
        return (round(u), round(v)) in self.near


def needle_problems(face, render, shape, position, angle):
    if (render.width, render.height) != (face.width, face.height):
        return [f"expected a picture of the face's {face.width} x {face.height} "
                f"but got {render.width} x {render.height}"]
    problems, tip, farthest = [], [0.0, 0.0], 0.0
    outside, off_needle = [], []
    for y in range(face.height):
        if render.rows[y] == face.rows[y]:
            continue
        for x in range(face.width):
            if render.pixel(x, y) == face.pixel(x, y):
                continue
            offset = (x - position[0], y - position[1])
            distance = math.hypot(*offset)
            farthest = max(farthest, distance)
            if distance > shape.tip_reach + EDGE_PIXELS:
                outside.append((x, y))
            elif not shape.holds(offset, angle):
                off_needle.append((x, y))
            if distance > shape.tail_reach + EDGE_PIXELS:
                tip[0] += offset[0] / distance
                tip[1] += offset[1] / distance
    if outside:
        problems.append(f"expected no face pixel changed beyond the needle's reach "
                        f"but got {len(outside)}, first at {outside[0]}")
    if off_needle:
        problems.append(f"expected every changed pixel on the needle as placed at the "
                        f"expected angle (black being transparent) but got {len(off_needle)} "
                        f"off it, first at {off_needle[0]}")
    if tip == [0.0, 0.0]:
        return problems + ["expected a needle tip but got none drawn"]
    measured = math.atan2(tip[1], tip[0])
    if angle_between(measured, angle) > math.radians(ANGLE_TOLERANCE_DEGREES):
        problems.append(f"expected the tip at {math.degrees(angle) % 360:.2f} degrees "
                        f"but got {math.degrees(measured) % 360:.2f}")
    if abs(farthest - shape.tip_reach) > REACH_TOLERANCE_PIXELS:
        problems.append(f"expected the needle to reach {shape.tip_reach:.1f} pixels (its "
                        f"bitmap) but got {farthest:.1f}")
    return problems


def needle_cases(calibration, limits):
    """(label, value to show): every point, every halfway, both ends, NaN."""
    values = [v for _, _, v in calibration]
    span = values[-1] - values[0]
    cases = [(f"point {i + 1} ({v:g})", v) for i, v in enumerate(values)]
    cases += [(f"halfway {values[i]:g}..{values[i + 1]:g}", (values[i] + values[i + 1]) / 2)
              for i in range(len(values) - 1)]
    cases += [("below the table", values[0] - 0.25 * span),
              ("beyond the table", values[-1] + 0.25 * span), ("NaN", math.nan)]
    low, high = limits
    return [(label, value, value if math.isnan(value) else min(max(value, low), high))
            for label, value in cases]


def check_needle_gauge(host, module, name, root, needle, gauge):
    """Problems, each (expectation row, text)."""
    low, high = gauge.hold or (-INF, INF)
    law_row = gauge.hold_row or gauge.child["row"]
    face = module.bitmap(root.bitmap_id)
    shape = NeedleShape(module.bitmap(needle.bitmap_id), needle.pivot)
    problems = []
    for number, (label, wanted, shown) in enumerate(needle_cases(needle.calibration, (low, high))):
        source = "nan" if math.isnan(wanted) else repr(gauge.source_for(wanted))
        render, line = host.render(name, f"case{number}", ["--set", f"{needle.token}={source}"])
        got = shown_value(line)
        if got is None or not (math.isnan(shown) and math.isnan(got) or
                               abs(got - shown) <= 1e-9 * max(1.0, abs(shown))):
            problems.append((law_row, f"render at {label}: expected value {shown!r} "
                             f"but got {got!r}"))
            continue
        angle = expected_angle(needle.calibration, needle.position, shown)
        problems += [(gauge.child["row"], f"render at {label}: {p}") for p in
                     needle_problems(face, render, shape, needle.position, angle)]
    return problems


# --- Icons -----------------------------------------------------------------------

def laid_over(face, frame, at):
    rows = [bytearray(row) for row in face.rows]
    for y in range(frame.height):
        for x in range(frame.width):
            pixel = frame.pixel(x, y)
            fx, fy = x + at[0], y + at[1]
            if pixel != b"\0\0\0" and 0 <= fx < face.width and 0 <= fy < face.height:
                rows[fy][3 * fx:3 * fx + 3] = pixel
    return Picture(face.width, face.height, [bytes(r) for r in rows])


def differing(a, b):
    return [(x, y) for y in range(a.height) if a.rows[y] != b.rows[y]
            for x in range(a.width) if a.pixel(x, y) != b.pixel(x, y)]


def check_icon_gauge(host, module, name, root, icon, areas):
    if not areas:
        return ["expected a click area to move the icon but got none"]
    left, top, width, height, flags = areas[0]
    click = ["--click", f"{left + width // 2},{top + height // 2},{flags}"]
    face = module.bitmap(root.bitmap_id)
    frames = [module.bitmap(icon.bitmap_id + k) for k in range(icon.frame_count)]
    problems, pictures = [], {}
    # The switch toggles: it starts at frame 0 and each click flips it.
    for clicks, frame in ((0, 0), (1, 1), (2, 0)):
        render, line = host.render(name, f"clicks{clicks}", click * clicks)
        if not re.search(rf" frame {frame} ", line):
            problems.append(f"render after {clicks} clicks: expected frame {frame} "
                            f"but got \"{line}\"")
            continue
        wrong = differing(render, laid_over(face, frames[frame], icon.position))
        if wrong:
            problems.append(f"render after {clicks} clicks: expected the face with frame "
                            f"{frame}'s non-black pixels over it but got {len(wrong)} pixels "
                            f"otherwise, first at {wrong[0]}")
        pictures[frame] = render
    if len(pictures) == 2:
        lever = {(x + icon.position[0], y + icon.position[1]) for f in frames[:2]
                 for y in range(f.height) for x in range(f.width) if f.pixel(x, y) != b"\0\0\0"}
        moved = differing(pictures[0], pictures[1])
        if not moved:
            problems.append("render: expected frames 0 and 1 to differ but got the same picture")
        stray = [p for p in moved if p not in lever]
        if stray:
            problems.append(f"render: expected the positions to differ only on the lever but "
                            f"got {len(stray)} pixels outside it, first at {stray[0]}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("module")
    parser.add_argument("--dist", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("host", nargs="+")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    host = Host(args.host, args.dist, args.work)
    module = ModuleImage(os.path.join(args.dist, args.module + ".gau"))
    root, areas = read_gauge(module)
    kinds = {child.kind for child in root.children}
    gauge = expectations.load(args.module)
    if gauge is None:
        # Reported once, by expectations.complete; nothing to hold it to here.
        print(f"{args.module}: no expectations to check its renders against")
        return 0
    where = gauge.one("gauge")
    if kinds == {KIND_NEEDLE} and len(root.children) == 1:
        problems = check_needle_gauge(host, module, args.module, root, root.children[0], gauge)
    elif kinds == {KIND_ICON} and len(root.children) == 1:
        problems = [(gauge.child["row"], p) for p in
                    check_icon_gauge(host, module, args.module, root, root.children[0], areas)]
    else:
        problems = [(where, f"expected a face with one needle or icon but got children of "
                     f"kinds {sorted(kinds)}")]
    for row, problem in problems:
        print(f"{row.where()}: {args.module} {problem}")
    if not problems:
        print(f"{args.module}: every render matches the module")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
