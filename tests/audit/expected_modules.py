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

Values are written as the description writes them; nothing here is taken
from the gauge code."""

from records import CODE, NULL

STATIC_IMAGE, NEEDLE, ICON = 0, 1, 4  # element kinds
PARENT, CLICK_AREA, END_PARENT, TOOLTIP, END_OF_LIST = 1, 2, 3, 4, 0  # mouse entries

NO_FAILURES = [(0, 0)]  # an empty failure list: its terminator alone
NO_ARGUMENTS = [(0, 0)]  # an empty tooltip argument list: its terminator alone
HOST_FIELDS_AT_LOAD = (0, 0.0, 0, 0)  # a ModuleVariable's host handle, value, host data
DRAW_FLAGS = 0x83  # bits 0, 1 and 7, in every element
NO_BOX = (0, 0, 0, 0)
NO_CURSOR = -1

NEEDLE_125 = (125, 21, 8)  # the pressure and temperature gauges' needle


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


def tooltip_only_mouse_list(tooltip):
    """The mouse list every needle gauge's description gives: parent, the
    tooltip with an empty argument list, end-parent, end of list; boxes
    (0, 0, 0, 0), cursor -1, help id, mouse flags and event id 0."""
    return [
        {"kind": PARENT, "box": NO_BOX, "cursor": NO_CURSOR, "help id": 0,
         "mouse flags": 0, "event id": 0, "handler": NULL, "arguments": NULL},
        {"kind": TOOLTIP, "box": NO_BOX, "cursor": NO_CURSOR, "help id": 0,
         "mouse flags": 0, "event id": 0, "handler": tooltip, "arguments": NO_ARGUMENTS},
        {"kind": END_PARENT, "box": NO_BOX, "cursor": NO_CURSOR, "help id": 0,
         "mouse flags": 0, "event id": 0, "handler": NULL, "arguments": NULL},
        {"kind": END_OF_LIST, "box": NO_BOX, "cursor": NO_CURSOR, "help id": 0,
         "mouse flags": 0, "event id": 0, "handler": NULL, "arguments": NULL},
    ]


def needle_module(name, tooltip, face_bitmap, the_needle):
    return module_records(name, face(face_bitmap), the_needle, tooltip_only_mouse_list(tooltip))


# The engine RPM gauges, front and rear: element tree (face 0x2000; needle
# 0x1600 at (250, 250), pivot (89, 18)), the needle's three-point calibration
# table, the same in both; only name, tooltip and source token differ.
def rpm_gauge(name, tooltip, source_token):
    return needle_module(name, tooltip, 0x2000, needle(
        0x1600, (250, 250), (89, 18), source_token,
        points((171, 418, 1400),
               (215, 69, 2800),
               (335, 413, 4600))))


# The fuel pressure gauge: face 0x1500, needle 0x1300 at (150, 150), pivot
# (50, 9), source 425, the two-point calibration table.
def fuel_pressure_gauge():
    return needle_module("Q54_Fuel_Pres", "Fuel Pressure", 0x1500, needle(
        0x1300, (150, 150), (50, 9), 425,
        points((61, 162, 0),
               (236, 164, 5))))


# The oil pressure gauges, engine 1 and 2: face 0x1800, needle 0x1600 at
# (150, 150), pivot (49, 9), the two-point calibration table shared by both.
def oil_pressure_gauge(name, tooltip, source_token):
    return needle_module(name, tooltip, 0x1800, needle(
        0x1600, (150, 150), (49, 9), source_token,
        points((76, 198, 0),
               (227, 199, 200))))


# The oil temperature gauges, engine 1 and 2: face 0x1600, needle 0x1400 at
# (150, 150), pivot (50, 9), the nine-point calibration table shared by both.
def oil_temperature_gauge(name, tooltip, source_token):
    return needle_module(name, tooltip, 0x1600, needle(
        0x1400, (150, 150), (50, 9), source_token,
        points((75, 198, 0),
               (64, 141, 25),
               (76, 104, 50),
               (148, 62, 100),
               (190, 66, 110),
               (219, 87, 120),
               (237, 124, 130),
               (242, 156, 140),
               (226, 199, 150))))


# The coolant temperature gauges: face 0x1700, needle 0x1400 at (150, 150),
# pivot (50, 10); the ten-point calibration tables, whose points 6 to 9 lie
# one or two pixels apart in the two modules.
COOLANT_POINTS_0_TO_5 = ((101, 211, 0),
                         (75, 185, 20),
                         (65, 150, 40),
                         (70, 120, 50),
                         (83, 96, 60),
                         (110, 75, 70))
COOLANT1_POINTS_6_TO_9 = ((153, 63, 80),
                          (218, 93, 100),
                          (235, 148, 120),
                          (209, 207, 130))
COOLANT2_POINTS_6_TO_9 = ((152, 65, 80),
                          (218, 94, 100),
                          (237, 150, 120),
                          (210, 207, 130))


def coolant_gauge(name, tooltip, source_token, points_6_to_9):
    return needle_module(name, tooltip, 0x1700, needle(
        0x1400, (150, 150), (50, 10), source_token,
        points(*COOLANT_POINTS_0_TO_5, *points_6_to_9)))


# The airspeed indicator: face 0x1700, needle 0x1300 at (250, 250), pivot
# (124, 20), source 61, the eight-point calibration table.
def airspeed_gauge():
    return needle_module("Q54_asi_kph1", "Air Speed Indicator (KPH)", 0x1700, needle(
        0x1300, (250, 250), (124, 20), 61,
        points((189, 420, 100),
               (96, 339, 150),
               (70, 219, 200),
               (108, 140, 300),
               (170, 85, 400),
               (319, 83, 500),
               (423, 283, 600),
               (295, 421, 700))))


# The map switch: face 0x1300; the lever icon, first frame 0x1200, at (0, 0)
# with pivot (0, 0), no source, switch mode 3, two frames; its five-entry
# mouse list with the one click area (3, 2, 73, 129), cursor 1, mouse flags
# 0x20000000, help id and event id 0, the click handler.
def map_switch():
    lever = {
        "name": "lever",
        "kind": ICON,
        "bitmap id": 0x1200,
        "position": (0, 0),
        "pivot": (0, 0),
        "gauge": "this gauge",
        "failures": NO_FAILURES,
        "draw flags": DRAW_FLAGS,
        "source token": 0,
        "source host fields": HOST_FIELDS_AT_LOAD,
        "switch mode": 3,
        "frame count": 2,
        "value callback": CODE,
        "host reserved": 0,
        "children": NULL,
    }
    mouse_list = [
        {"kind": PARENT, "box": NO_BOX, "cursor": NO_CURSOR, "help id": 0,
         "mouse flags": 0, "event id": 0, "handler": NULL, "arguments": NULL},
        {"kind": TOOLTIP, "box": NO_BOX, "cursor": NO_CURSOR, "help id": 0,
         "mouse flags": 0, "event id": 0, "handler": "Map", "arguments": NO_ARGUMENTS},
        {"kind": CLICK_AREA, "box": (3, 2, 73, 129), "cursor": 1, "help id": 0,
         "mouse flags": 0x20000000, "event id": 0, "handler": CODE, "arguments": NULL},
        {"kind": END_PARENT, "box": NO_BOX, "cursor": NO_CURSOR, "help id": 0,
         "mouse flags": 0, "event id": 0, "handler": NULL, "arguments": NULL},
        {"kind": END_OF_LIST, "box": NO_BOX, "cursor": NO_CURSOR, "help id": 0,
         "mouse flags": 0, "event id": 0, "handler": NULL, "arguments": NULL},
    ]
    return module_records("HVRMapswitch1", face(0x1300), lever, mouse_list)


# "variables": the module-variable list's tokens in declaration order, from
# the module shell's table of the eleven lists (and each gauge's own table).
MODULES = {
    "KD_71_RPM_1": {
        "tooltip": "Engine 1 (Front) RPM",
        "bitmaps": {0x2000: (495, 503, 8), 0x1600: (285, 36, 8)},
        "records": rpm_gauge("KD_71_RPM_1", "Engine 1 (Front) RPM", 390),
        "variables": [700, 390, 60, 0, 2, 73],
    },
    "KD_71_RPM_2": {
        "tooltip": "Engine 2 (Rear) RPM",
        "bitmaps": {0x2000: (495, 503, 8), 0x1600: (285, 36, 8)},
        "records": rpm_gauge("KD_71_RPM_2", "Engine 2 (Rear) RPM", 708),
        "variables": [700, 390, 60, 0, 2, 73],
    },
    "Q54_Fuel_Pres": {
        "tooltip": "Fuel Pressure",
        "bitmaps": {0x1500: (300, 300, 8), 0x1300: NEEDLE_125},
        "records": fuel_pressure_gauge(),
        "variables": [],
    },
    "Q54_oil_pres": {
        "tooltip": "Oil Pressure Engine 1",
        "bitmaps": {0x1800: (300, 300, 8), 0x1600: NEEDLE_125},
        "records": oil_pressure_gauge("Q54_oil_pres", "Oil Pressure Engine 1", 562),
        "variables": [73, 700],
    },
    "Q54_oil_pres2": {
        "tooltip": "Oil Pressure Engine 2",
        "bitmaps": {0x1800: (300, 300, 8), 0x1600: NEEDLE_125},
        "records": oil_pressure_gauge("Q54_oil_pres2", "Oil Pressure Engine 2", 572),
        "variables": [73, 700],
    },
    "Q54_oil_temp": {
        "tooltip": "Oil Temp Engine 1",
        "bitmaps": {0x1600: (300, 300, 8), 0x1400: NEEDLE_125},
        "records": oil_temperature_gauge("Q54_oil_temp", "Oil Temp Engine 1", 561),
        "variables": [],
    },
    "Q54_oil_temp2": {
        "tooltip": "Oil Temp Engine 2",
        "bitmaps": {0x1600: (300, 300, 8), 0x1400: NEEDLE_125},
        "records": oil_temperature_gauge("Q54_oil_temp2", "Oil Temp Engine 2", 571),
        "variables": [],
    },
    "KD71_coolant1": {
        "tooltip": "Engine 1 Coolant",
        "bitmaps": {0x1700: (300, 300, 24), 0x1400: NEEDLE_125},
        "records": coolant_gauge("KD71_coolant1", "Engine 1 Coolant", 417,
                                 COOLANT1_POINTS_6_TO_9),
        "variables": [73, 561, 341],
    },
    "KD71_coolant2": {
        "tooltip": "Engine 2 Coolant",
        "bitmaps": {0x1700: (300, 300, 24), 0x1400: NEEDLE_125},
        "records": coolant_gauge("KD71_coolant2", "Engine 2 Coolant", 456,
                                 COOLANT2_POINTS_6_TO_9),
        "variables": [73, 561, 341],
    },
    "Q54_asi_kph1": {
        "tooltip": "Air Speed Indicator (KPH)",
        "bitmaps": {0x1700: (497, 502, 24), 0x1300: (320, 40, 8)},
        "records": airspeed_gauge(),
        "variables": [],
    },
    "HVRMapswitch1": {
        "tooltip": "Map",
        "bitmaps": {0x1300: (80, 135, 24), 0x1200: (80, 135, 24), 0x1201: (80, 135, 24)},
        "records": map_switch(),
        "variables": [904, 0],
    },
}
