#!/usr/bin/python3
"""Checks `gaugehost info --json` on every shipped module, and on a panel
of them, against the gauges' descriptions as the file audit writes them
down (tests/audit/expected_modules.py, nothing taken from the host): the
gauge name, tooltip, face size and bitmap, every element's kind, bitmap,
position, pivot, source and draw flags, each calibration point with the
needle's angle there (measured here from the needle's position towards the
point, clockwise from 3 o'clock), an icon's frames, the click areas, and
the variables one update refreshes, in order. Then the plain text for one
gauge of each kind.

Usage: info_check.py --dist DIR --work DIR -- HOST_COMMAND...
Prints one line per problem; exit 0 when everything agrees."""

import argparse
import json
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "audit"))
from expected_modules import CLICK_AREA, MODULES  # noqa: E402

KIND_NAMES = {0: "static image", 1: "needle", 4: "icon"}


def run(host, work, name, arguments):
    log = os.path.join(work, name + ".out")
    with open(log, "wb") as out:
        code = subprocess.call(host + ["info"] + arguments, stdout=out, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL)
    with open(log, "rb") as f:
        text = f.read().decode("utf-8", "replace").replace("\r", "")
    if code != 0:
        raise RuntimeError(f"info {' '.join(arguments)}: expected exit 0 but got {code}:\n{text}")
    return text


def degrees(centre, point):
    angle = math.degrees(math.atan2(point[1] - centre[1], point[0] - centre[0])) % 360.0
    return angle


def element_rows(root):
    """The element tree in order, root first, as the description gives it."""
    rows = [root]
    for child in root.get("children", []) or []:
        rows += element_rows(child)
    return rows


def expected_facts(name, entry):
    gauge = entry["records"]["gauges"][0]
    root = gauge["root"]
    face_id = root["bitmap id"]
    width, height, _ = entry["bitmaps"][face_id]
    elements = []
    for index, row in enumerate(element_rows(root)):
        element = {
            "element": index,
            "kind": KIND_NAMES[row["kind"]],
            "bitmap": row["bitmap id"],
            "position": {"x": row["position"][0], "y": row["position"][1]},
            "pivot": {"x": row["pivot"][0], "y": row["pivot"][1]},
            "source": row["source token"] or None,
            "draw_flags": row["draw flags"],
        }
        if row["kind"] == 1:
            element["calibration"] = [
                {"value": point["value"], "face_point": {"x": point["xy"][0], "y": point["xy"][1]},
                 "needle_degrees": degrees(row["position"], point["xy"])}
                for point in row["calibration"]]
        if row["kind"] == 4:
            element["frames"] = [row["bitmap id"] + k for k in range(row["frame count"])]
        elements.append(element)
    areas = [
        {"mouse_entry": i, "box": dict(zip(("left", "top", "width", "height"), e["box"])),
         "mouse_flags": e["mouse flags"], "cursor": e["cursor"], "event": e["event id"]}
        for i, e in enumerate(gauge["mouse list"]) if e["kind"] == CLICK_AREA]
    return {
        "gauge": name,
        "tooltips": [entry["tooltip"]],
        "face": {"width": width, "height": height, "bitmap": face_id},
        "default_width_mm": gauge["default width"],
        "elements": elements,
        "click_areas": areas,
        "refreshes": entry["variables"],
    }


def compare(where, expected, got, problems):
    """Every field of `expected` in `got`; degrees to the two decimals shown."""
    if isinstance(expected, dict):
        if not isinstance(got, dict):
            problems.append(f"{where}: expected an object but got {got!r}")
            return
        for key, value in expected.items():
            if key not in got:
                problems.append(f"{where}: expected a field {key!r} but got none")
            else:
                compare(f"{where}.{key}", value, got[key], problems)
    elif isinstance(expected, list):
        if not isinstance(got, list) or len(got) != len(expected):
            problems.append(f"{where}: expected {len(expected)} entries but got {got!r}")
            return
        for i, (e, g) in enumerate(zip(expected, got)):
            compare(f"{where}[{i}]", e, g, problems)
    elif where.endswith("needle_degrees"):
        if not isinstance(got, (int, float)) or abs(got - expected) > 0.005 + 1e-9:
            problems.append(f"{where}: expected {expected:.4f} but got {got!r}")
    elif expected != got:
        problems.append(f"{where}: expected {expected!r} but got {got!r}")


def got_facts(document):
    facts = dict(document)
    facts["tooltips"] = [t["text"] for t in document["tooltips"]]
    return facts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--work", required=True)
    # One module's facts alone (a test per gauge), or the panel and the
    # plain words alone.
    parser.add_argument("--module")
    parser.add_argument("--panel", action="store_true")
    parser.add_argument("host", nargs="+")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    dist = os.path.abspath(args.dist)
    problems = []
    chosen = ({args.module: MODULES[args.module]} if args.module in MODULES else {}
              ) if args.module else ({} if args.panel else MODULES)
    for name, entry in chosen.items():
        document = json.loads(run(args.host, args.work, name,
                                  ["--json", os.path.join(dist, name + ".gau")]))
        compare(name, expected_facts(name, entry), got_facts(document), problems)
    if args.module:
        for problem in problems:
            print(f"{MODULES[args.module]['where'][''].where()}: info of {problem}")
        if not problems:
            print(f"info agrees with the description of {args.module}")
        return 1 if problems else 0

    # A panel: its instances with their drawn sizes, each module once.
    panel = os.path.join(args.work, "two.panel")
    with open(panel, "w") as f:
        f.write(f'panel 400 300 #123456\ngauge "{dist}/HVRMapswitch1.gau" HVRMapswitch1 0 0 40\n'
                f'gauge "{dist}/Q54_oil_pres.gau" Q54_oil_pres 50 10 150 100\n'
                f'gauge "{dist}/HVRMapswitch1.gau" HVRMapswitch1 -5 200 80\n')
    document = json.loads(run(args.host, args.work, "panel", [panel, "--json"]))
    compare("panel", {"panel": {"width": 400, "height": 300, "background": "#123456"},
                      "instances": [
                          {"instance": 1, "gauge": "HVRMapswitch1", "x": 0, "y": 0, "width": 40,
                           "height": 68},  # 40 x 135 / 80 = 67.5, halves up
                          {"instance": 2, "gauge": "Q54_oil_pres", "x": 50, "y": 10,
                           "width": 150, "height": 100},
                          {"instance": 3, "gauge": "HVRMapswitch1", "x": -5, "y": 200,
                           "width": 80, "height": 135}]}, document, problems)
    gauges = [module["gauge"] for module in document.get("modules", [])]
    if gauges != ["HVRMapswitch1", "Q54_oil_pres"]:
        problems.append(f"panel: expected the modules each once in file order but got {gauges}")

    # The plain words: the RPM needle at its 2800 point (215, 69) seen from
    # (250, 250) is at 259.06 degrees; the switch's click area.
    rpm = run(args.host, args.work, "rpm-text", [os.path.join(dist, "KD_71_RPM_1.gau")])
    switch = run(args.host, args.work, "switch-text", [os.path.join(dist, "HVRMapswitch1.gau")])
    wanted = [
        (rpm, "  tooltip \"Engine 1 (Front) RPM\", no arguments"),
        (rpm, "  face 495 x 503 pixels, bitmap 0x2000; drawn 100 mm wide by default"),
        (rpm, "    value 2800 -> face point (215, 69), needle at "
              f"{degrees((250, 250), (215, 69)):.2f} degrees"),
        (rpm, "  refreshes at each update: 700, 390, 60, 0 (none), 2, 73"),
        (switch, "  element 1 (icon): 2 frames, bitmaps 0x1200 0x1201, at (0, 0) on the face, "
                 "draw flags 0x83"),
        (switch, "  click area (mouse entry 2): 73 x 129 at (3, 2), mouse flags 0x20000000, "
                 "cursor 1, with a click handler"),
    ]
    # What a needle shows for its source, read from its own callback: the
    # RPM gauge shows variable 390 + 1000 held within 1400..4600, so 390
    # takes it across its reach from 400 to 3600 and shows 2800 at 1800;
    # each row's needle is at its calibration point, on the dial's marks 14,
    # 28 and 44.
    wanted += [
        (rpm, "    its callback read: variable 390 from 400 to 3600 takes the needle across its "
              "reach, what it shows rising (past them it rests at an end):"),
        (rpm, "      390 = 400 -> shows 1400 -> needle at "
              f"{degrees((250, 250), (171, 418)):.2f} degrees -> figure 14, on calibration "
              "point 0"),
        (rpm, "      390 = 1800 -> shows 2800 -> needle at "
              f"{degrees((250, 250), (215, 69)):.2f} degrees -> figure 28, on calibration "
              "point 1"),
        (rpm, "      390 = 3600 -> shows 4600 -> needle at "
              f"{degrees((250, 250), (335, 413)):.2f} degrees -> figure 44, on calibration "
              "point 2"),
        # Draw flags, mouse flags and the cursor code in words.
        (rpm, "    draw flags 0x83: 0x1 (pure black pixels of its bitmap are left out, so what "
              "lies below shows through); 0x2, 0x80 (no effect on what gaugehost draws)"),
        (switch, "    cursor 1: a cursor shape of the simulator's; gaugehost shows none, and the "
                 "page shows a hand over every click area"),
    ]
    # The reading in JSON: rows of source, shown, needle angle and figure.
    document = json.loads(run(args.host, args.work, "rpm-json",
                              ["--json", os.path.join(dist, "KD_71_RPM_1.gau")]))
    needle = document["elements"][1]
    compare("rpm.reading", {"variable": 390, "from": 400, "to": 3600, "rising": True, "rows": [
        {"source": 400, "shown": 1400, "needle_degrees": degrees((250, 250), (171, 418)),
         "figure": "14"},
        {"source": 1800, "shown": 2800, "needle_degrees": degrees((250, 250), (215, 69)),
         "figure": "28"},
        {"source": 3600, "shown": 4600, "needle_degrees": degrees((250, 250), (335, 413)),
         "figure": "44"}]},
        needle.get("reading"), problems)
    # The airspeed needle, on a dial calibrated 100 to 700 and lettered 10 to
    # 70 in tens of km/h: across its reach the rows show each calibration
    # value, on its figure, but for 150, a calibration point between the
    # figures 10 and 20.
    asi = json.loads(run(args.host, args.work, "asi-json",
                         ["--json", os.path.join(dist, "Q54_asi_kph1.gau")]))
    rows = (asi["elements"][1].get("reading") or {}).get("rows") or []
    figures = {row.get("shown"): row.get("figure") for row in rows}
    for shown, figure in [(100, "10"), (150, "between 10 and 20"), (200, "20"), (300, "30"),
                          (400, "40"), (500, "50"), (600, "60"), (700, "70")]:
        if figures.get(shown, "no row") != figure:
            problems.append(f"info Q54_asi_kph1 --json: the row showing {shown}: expected the "
                            f"figure {figure!r} but got {figures.get(shown, 'no row')!r}")
    asi_text = run(args.host, args.work, "asi-text", [os.path.join(dist, "Q54_asi_kph1.gau")])
    if not any(line.startswith("      61 = ") and " -> shows 150 -> " in line
               and line.endswith(" degrees -> figure between 10 and 20, on calibration point 1")
               for line in asi_text.splitlines()):
        problems.append("info Q54_asi_kph1: expected a row showing 150 ending \"degrees -> "
                        "figure between 10 and 20, on calibration point 1\" but got none")
    # A panel's click areas in panel pixels: the switch's face box (3, 2)
    # 73 x 129 on its 80 x 135 face, drawn 40 x 68 at (0, 0) (face x =
    # floor(dx * 80 / 40): panel x 2 to 37, y 2 to 65), and 1:1 at (-5, 200).
    panel_text = run(args.host, args.work, "panel-text", [panel])
    for line in ["    click area (mouse entry 2): 36 x 64 at (2, 2) in panel pixels",
                 "    click area (mouse entry 2): 73 x 129 at (-2, 202) in panel pixels"]:
        if line not in panel_text.splitlines():
            problems.append(f"info panel text: expected the line {line!r} but got none")
    instances = json.loads(run(args.host, args.work, "panel-json", [panel, "--json"]))["instances"]
    compare("panel.instances[0].click_areas", [
        {"mouse_entry": 2, "panel_box": {"left": 2, "top": 2, "width": 36, "height": 64},
         "under": []}], instances[0].get("click_areas"), problems)
    compare("panel.instances[1].click_areas", [], instances[1].get("click_areas"), problems)

    for text, line in wanted:
        if line not in text.splitlines():
            problems.append(f"info text: expected the line {line!r} but got none")

    for problem in problems:
        print(problem)
    if not problems:
        print(f"info agrees with the descriptions of {len(MODULES)} modules and a panel")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
