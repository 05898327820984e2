"""Compares a shipped module's records, as records.read_module() finds them
in the file, with the module's table in expected_modules.py, field by field:
one line per difference, labelled the way the gauge's description names the
field ("needle calibration point 1: expected (215, 69) but got (215, 96)")."""

import math

from records import RecordError, find_variable_list, read_module

# How a table's keys read in a difference's label; "" adds nothing.
LABELS = {
    "gauges": "",
    "calibration": "calibration point",
    "mouse list": "mouse entry",
    "xy": "",
    "root": "",
    "children": "",
}
HEX_FIELDS = {"bitmap id", "draw flags", "mouse flags", "module id", "link version",
              "event id", "import table"}


def show(value, field):
    if isinstance(value, bool) or value is None:
        return "null" if value is None else str(value)
    if isinstance(value, int):
        return f"0x{value:X}" if field in HEX_FIELDS else str(value)
    if isinstance(value, float):
        return repr(value) if not value.is_integer() else str(int(value))
    if isinstance(value, tuple):
        return "(" + ", ".join(show(v, field) for v in value) + ")"
    if isinstance(value, list):
        return "[" + ", ".join(show(v, field) for v in value) + "]"
    if isinstance(value, str):
        return repr(value) if field in ("handler", "gauge name") else value
    return repr(value)


def same(expected, found):
    if isinstance(expected, float) and isinstance(found, float):
        return expected == found or (math.isnan(expected) and math.isnan(found))
    return type(expected) is type(found) and expected == found or (
        isinstance(expected, (int, float)) and not isinstance(expected, bool)
        and isinstance(found, (int, float)) and expected == found)


def join(label, word):
    return " ".join(part for part in (label, word) if part)


def differences(expected, found, label, field=""):
    """One line per field in which `found` is not `expected`; only the
    fields the table names are compared."""
    if isinstance(expected, dict):
        if not isinstance(found, dict):
            return [f"{label}: expected a record but got {show(found, field)}"]
        label = expected.get("name", label)  # an element is named on its own
        lines = []
        for key, want in expected.items():
            if key == "name":
                continue
            sub = join(label, LABELS.get(key, key))
            if key not in found:
                lines.append(f"{sub}: expected {show(want, key)} but got nothing in the file")
            else:
                lines += differences(want, found[key], sub, key)
        return lines
    if isinstance(expected, list) and expected and isinstance(expected[0], dict):
        if not isinstance(found, list):
            return [f"{label}: expected {len(expected)} entries but got {show(found, field)}"]
        lines = []
        if len(found) != len(expected):
            lines.append(f"{label}: expected {len(expected)} entries but got {len(found)}")
        for index, (want, got) in enumerate(zip(expected, found)):
            # A named record (an element) carries its own name; others their index.
            sub = label if "name" in want or not label else f"{label} {index}"
            lines += differences(want, got, sub, field)
        return lines
    if same(expected, found):
        return []
    return [f"{label}: expected {show(expected, field)} but got {show(found, field)}"]


def writable_problems(image):
    """The host writes the ImportTable pointer and every ModuleVariable's
    value: those records must lie in writable sections."""
    return [f"{what}: expected it in a writable section but got a read-only one"
            for va, size, what in image.written if not image.writable(va, size)]


def variable_list_problems(image, tokens):
    # The list is not reachable from the records (only the service handler's
    # code knows it); find_variable_list() looks for it by content.  An
    # empty list cannot be looked for: that nothing is refreshed is checked
    # by the scenarios, which see every RefreshVariable call.
    if not tokens or find_variable_list(image, tokens) is not None:
        return []
    return [f"module-variable list: expected a run of records with tokens "
            f"{' '.join(map(str, tokens))} (host fields zero) in the module's writable data "
            f"but got none"]


def record_problems(pe, expected):
    """Differences between the file's records and the module's table."""
    try:
        found, image = read_module(pe)
    except RecordError as error:
        return [f"records: expected them to be followed but got {error}"]
    return (differences(expected["records"], found, "")
            + writable_problems(image)
            + variable_list_problems(image, expected["variables"]))
