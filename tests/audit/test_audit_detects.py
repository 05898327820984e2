#!/usr/bin/python3
"""Shows the file audit fails when a shipped module's data is wrong: copies a
shipped .gau, patches bytes of its records and asserts that the audit names
exactly the patched fields, and nothing else, and exits 1.  The bytes are
found by their packed values (the layout of runtime/gauge_records.h), not
through the audit's own reader; each pattern must occur once in the file.

Each case is a test of its own (tests/CMakeLists.txt registers
audit.detects_patched_records.<MODULE>.<case>), and judges only the lines
the patch adds to what the audit says of the unpatched copy: a fault the
module already has is audit.modules' to report.

Usage: test_audit_detects.py DIST_DIR [CASE]   (CASE as --list prints it)"""

import os
import shutil

import pefile
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
AUDIT = os.path.join(HERE, "audit_modules.py")
sys.path.insert(0, os.path.join(HERE, "..", "expectations"))
import expectations  # noqa: E402


def point(x, y, value):  # NonlinearityPoint: x, y, value, angle 0
    return struct.pack("<iidd", x, y, value, 0.0)


def header(kind, bitmap_id, position, pivot):  # ElementHeader up to the pivot
    return struct.pack("<IIiiii", kind, bitmap_id, *position, *pivot)


def variable(token):  # ModuleVariable as at load
    return struct.pack("<IIdII", token, 0, 0.0, 0, 0)


def click_area(flags):  # MouseEntry up to the mouse flags
    return struct.pack("<IiiiiiII", 2, 3, 2, 73, 129, 1, 0, flags)


FACE_2000 = header(0, 0x2000, (0, 0), (0, 0))

# (case, module, [(bytes to find, offset in them, bytes written there)],
#  the audit's lines for the module, each "EXPECTATION ROW: MODULE.gau
#  FIELD: ..." with the row written as the kind of row and the gauge's
#  expectations file, or a prefix its one line starts with)
CASES = [
    ("unpatched copy", "KD_71_RPM_1", [], []),
    ("calibration y and pivot", "KD_71_RPM_1",
     [(point(215, 69, 2800), 0, point(215, 96, 2800)),
      (header(1, 0x1600, (250, 250), (89, 18)), 0, header(1, 0x1600, (250, 250), (89, 19)))],
     [("point", "needle calibration point 1: expected (215, 69) but got (215, 96)"),
      ("element", "needle pivot: expected (89, 18) but got (89, 19)")]),
    ("module-variable token", "KD_71_RPM_1",
     [(variable(700) + variable(390), 0, struct.pack("<I", 701))],
     [("variables", "module-variable list: expected a run of records with tokens "
       "700 390 60 0 2 73 (host fields zero) in the module's writable data but got none")]),
    ("click area mouse flags", "HVRMapswitch1",
     [(click_area(0x20000000), 0, click_area(0x20000001))],
     [("mouse", "mouse entry 2 mouse flags: expected 0x20000000 but got 0x20000001")]),
    ("children pointer outside the image", "KD_71_RPM_1",
     [(FACE_2000, 28, struct.pack("<I", 0x10))],
     ("gauge", "records: expected them to be followed but got root element children entry 0: address 0x10")),
]


class ShippedBytesChanged(Exception):
    """A patch's bytes are not in the shipped file once: the module changed."""


def patched_copy(dist, module, patches, directory):
    path = os.path.join(directory, f"{module}.gau")
    shutil.copyfile(os.path.join(dist, f"{module}.gau"), path)
    data = bytearray(open(path, "rb").read())
    for find, offset, write in patches:
        count = data.count(find)
        if count != 1:
            raise ShippedBytesChanged(
                f"{module}.gau: expected the bytes {find.hex()} once but got them {count} times: "
                "the shipped bytes changed: re-derive the patch")
        at = data.find(find) + offset
        data[at:at + len(write)] = write
    # The image checksum made true again, so that only the patched fields
    # differ from what the audit expects.
    pe = pefile.PE(data=bytes(data), fast_load=True)
    pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    open(path, "wb").write(pe.write())


def expected_line(module, kind, text):
    """The audit's line for a difference, found on the row of that kind in
    the gauge's expectations (the first such row whose field it is)."""
    gauge = expectations.load(module)
    label = text.split(": ", 1)[0]
    rows = gauge.all(kind)
    where = rows[0].where()
    # A point, element or mouse row: the one the label counts.
    if kind == "point":
        where = gauge.points[int(label.rsplit(" ", 1)[1])]["row"].where()
    elif kind == "mouse":
        where = gauge.mouse[int(label.split()[2])]["row"].where()
    elif kind == "element":
        where = next(e["row"] for e in gauge.elements if label.startswith(e["name"] + " ")).where()
    return f"{where}: {module}.gau {text}"


def audit_copy(dist, module, patches):
    with tempfile.TemporaryDirectory() as directory:
        # The audit wants the test libraries where dist/ has them.
        shutil.copytree(os.path.join(dist, "sound"), os.path.join(directory, "sound"))
        patched_copy(dist, module, patches, directory)
        return subprocess.run([sys.executable, AUDIT, directory, module],
                              capture_output=True, text=True)


def run_case(dist, case, module, patches, want):
    try:
        run = audit_copy(dist, module, patches)
        before = audit_copy(dist, module, []) if patches else None
    except ShippedBytesChanged as changed:
        return [f"audit patch test {case} ({module}): {changed}"]
    marker = f": {module}.gau "
    already = set(before.stdout.splitlines()) if before else set()
    got = [line for line in run.stdout.splitlines() if marker in line and line not in already]
    others = [line for line in run.stdout.splitlines() if marker not in line]
    if isinstance(want, tuple):
        want = expected_line(module, *want)
    else:
        want = [expected_line(module, kind, text) for kind, text in want]
    failures = []
    if run.stderr:
        failures.append(f"audit wrote to stderr: {run.stderr.strip()}")
    if isinstance(want, str):
        if len(got) != 1 or not got[0].startswith(want):
            failures.append(f"expected one line starting {want!r} but got {got}")
    elif sorted(got) != sorted(want):
        failures.append(f"expected {sorted(want)} but got {sorted(got)}")
    if run.returncode != (1 if want else 0):
        failures.append(f"expected exit status {1 if want else 0} but got {run.returncode}")
    if not want and others != ["1 modules pass the file audit"]:
        failures.append(f"expected the clean copy to pass but got {others}")
    return [f"audit patch test {case} ({module}): {failure}" for failure in failures]


def slug(case):
    return f"{case[1]}.{case[0].replace(' ', '_')}"


def main(argv):
    if argv[1:] == ["--list"]:
        print("\n".join(slug(case) for case in CASES))
        return 0
    chosen = [case for case in CASES if len(argv) < 3 or slug(case) == argv[2]]
    if not chosen:
        print(f"test_audit_detects.py: expected a case of --list but got {argv[2]!r}")
        return 2
    failures = []
    for case in chosen:
        failures += run_case(argv[1], *case)
    for failure in failures:
        print(failure)
    if not failures:
        print(f"{len(chosen)} cases: the audit names exactly the patched fields")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
