"""What every shipped module must be, written down apart from the code that
builds it: file name, gauge name, tooltip, bitmaps (id: width, height, bits
per pixel) and, under "records", every record a host reaches from the
module's exports, as the description of each gauge gives it.

The record tables have the shape records.read_module() gives back, so the
audit compares them field by field.  A field the description leaves to the
implementer is not in a table (and a comment says so): the addresses of
callbacks (a table says only that the callback is there, CODE, or not, NULL),
which callback a module shares with another, and where in the image each
record lies.  Fields the description calls the host's are zero at load.

The values come from tests/expectations/<GAUGE>.expect, written from each
gauge's description; nothing here is taken from the gauge code."""

import os
import sys

from records import CODE, NULL

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "expectations"))
import expectations  # noqa: E402

STATIC_IMAGE, NEEDLE, ICON = 0, 1, 4  # element kinds
PARENT, CLICK_AREA, END_PARENT, TOOLTIP, END_OF_LIST = 1, 2, 3, 4, 0  # mouse entries

NO_FAILURES = [(0, 0)]  # an empty failure list: its terminator alone
NO_ARGUMENTS = [(0, 0)]  # an empty tooltip argument list: its terminator alone
HOST_FIELDS_AT_LOAD = (0, 0.0, 0, 0)  # a ModuleVariable's host handle, value, host data
DRAW_FLAGS = 0x83  # bits 0, 1 and 7, in every element
NO_BOX = (0, 0, 0, 0)
NO_CURSOR = -1

def points(*rows):
    """Calibration points as the gauges' tables list them: (x, y, value);
    the angle of every point is 0 (the host derives it)."""
    return [{"xy": (x, y), "value": value, "angle": 0.0} for x, y, value in rows]


def module_records(name, face, child, mouse_list):
    """The records common to every module, from the gauge definition model:
    the Linkage (module id 0x13, flags 0, version 0, link version 0x0800,
    do-nothing initialise and release routines, a gauge list of the one
    gauge), the ImportTable (entry 0: identifier 0x0F with a null pointer
    until the host writes it; entry 1: the terminator 0, null), and the
    GaugeDefinition (header version 800, the gauge name, default width 100 mm,
    the root cell holding the face, the mouse list, the service handler)."""
    face = dict(face, children=[child])
    return {
        "linkage": {
            "module id": 0x13,
            "initialise routine": CODE,
            "release routine": CODE,
            "flags": 0,
            "version": 0,
            "link version": 0x0800,
            "gauge count": 1,
        },
        "import table": [(0x0F, 0), (0, 0)],
        "gauges": [{
            "header version": 800,
            "gauge name": name,
            "default width": 100,
            "service handler": CODE,
            "root": face,
            "mouse list": mouse_list,
        }],
    }


def face(bitmap_id):
    """A gauge's face as every element tree gives it: a static image at
    (0, 0), pivot (0, 0), draw flags 0x83, no source, no failures; its
    children list holds the one child."""
    return {
        "name": "face",
        "kind": STATIC_IMAGE,
        "bitmap id": bitmap_id,
        "position": (0, 0),
        "pivot": (0, 0),
        "gauge": "this gauge",
        "failures": NO_FAILURES,
        "draw flags": DRAW_FLAGS,
        "source token": 0,
        "source host fields": HOST_FIELDS_AT_LOAD,
    }


def needle(bitmap_id, position, pivot, source_token, calibration):
    """A needle: the element-tree row of its gauge plus its calibration
    table; it has no children (a null reference) and a value callback."""
    return {
        "name": "needle",
        "kind": NEEDLE,
        "bitmap id": bitmap_id,
        "position": position,
        "pivot": pivot,
        "gauge": "this gauge",
        "failures": NO_FAILURES,
        "draw flags": DRAW_FLAGS,
        "source token": source_token,
        "source host fields": HOST_FIELDS_AT_LOAD,
        "calibration count": len(calibration),
        "calibration": calibration,
        "value callback": CODE,
        "host reserved": 0,
        "children": NULL,
    }


MOUSE_KINDS = {"parent": PARENT, "tooltip": TOOLTIP, "click area": CLICK_AREA,
               "end parent": END_PARENT, "end of list": END_OF_LIST}


def mouse_entry(entry, tooltip):
    if entry["kind"] == "click area":
        return {"kind": CLICK_AREA, "box": entry["box"], "cursor": entry["cursor"], "help id": 0,
                "mouse flags": entry["flags"], "event id": 0, "handler": CODE,
                "arguments": NULL}
    return {"kind": MOUSE_KINDS[entry["kind"]], "box": NO_BOX, "cursor": NO_CURSOR,
            "help id": 0, "mouse flags": 0, "event id": 0,
            "handler": tooltip if entry["kind"] == "tooltip" else NULL,
            "arguments": NO_ARGUMENTS if entry["kind"] == "tooltip" else NULL}


def child_element(gauge):
    child = gauge.child
    if child["kind"] == "needle":
        return needle(child["bitmap id"], child["position"], child["pivot"],
                      child["source token"],
                      points(*((p["xy"][0], p["xy"][1], p["value"]) for p in gauge.points)))
    icon = {
        "name": child["name"],
        "kind": ICON,
        "bitmap id": child["bitmap id"],
        "position": child["position"],
        "pivot": child["pivot"],
        "gauge": "this gauge",
        "failures": NO_FAILURES,
        "draw flags": DRAW_FLAGS,
        "source token": child["source token"],
        "source host fields": HOST_FIELDS_AT_LOAD,
        "switch mode": gauge.icon["switch mode"],
        "frame count": gauge.icon["frame count"],
        "value callback": CODE,
        "host reserved": 0,
        "children": NULL,
    }
    return icon


def rows_by_label(gauge):
    """The expectation row each difference's label comes from, by label
    prefix (the longest that matches wins)."""
    where = {"": gauge.one("gauge"), "gauge name": gauge.one("gauge"),
             "tooltip": gauge.one("tooltip"), "face": gauge.face["row"],
             gauge.child["name"]: gauge.child["row"],
             "module-variable list": gauge.variables_row}
    for index, point in enumerate(gauge.points):
        where[f"{gauge.child['name']} calibration point {index}"] = point["row"]
    if gauge.points:
        where[f"{gauge.child['name']} calibration count"] = gauge.points[-1]["row"]
    if gauge.icon:
        where[f"{gauge.child['name']} switch mode"] = gauge.icon["row"]
        where[f"{gauge.child['name']} frame count"] = gauge.icon["row"]
    for index, entry in enumerate(gauge.mouse):
        where[f"mouse entry {index}"] = entry["row"]
    where["mouse list"] = gauge.mouse[-1]["row"] if gauge.mouse else gauge.one("gauge")
    for bitmap_id, (_, _, _, _, row) in gauge.bitmaps.items():
        where[f"bitmap 0x{bitmap_id:X}"] = row
    return where


def expected_module(gauge):
    face_element = face(gauge.face["bitmap id"])
    mouse_list = [mouse_entry(e, gauge.tooltip) for e in gauge.mouse]
    return {
        "tooltip": gauge.tooltip,
        "bitmaps": {i: (w, h, bits) for i, (w, h, bits, _, _) in gauge.bitmaps.items()},
        "records": module_records(gauge.name, face_element, child_element(gauge), mouse_list),
        "variables": gauge.variables,
        "where": rows_by_label(gauge),
        "expectations": gauge,
    }


def where(expected, label):
    """FILE:LINE of the expectation row behind a difference's label."""
    table = expected["where"]
    best = ""
    for prefix in table:
        if (label == prefix or label.startswith(prefix + " ")) and len(prefix) > len(best):
            best = prefix
    return table[best].where()


# Every gauge with an expectations file (tests/expectations/<GAUGE>.expect).
MODULES = {name: expected_module(gauge) for name, gauge in expectations.load_all().items()}
