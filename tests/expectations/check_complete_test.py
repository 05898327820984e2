#!/usr/bin/python3
"""The completeness check's own judgement, on copies of the tree's gauges,
expectations, scenarios, pages and example panel, each broken one way:
a case wants the check to fail with the line it names (gauge, file, what to
do), and for what `make refresh` writes, `--write` to mend it so that the
check passes again. Then `tools/new-gauge` on such a copy: the four things
it writes, and the check's lines about them.

Usage: check_complete_test.py SOURCE_DIR"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_complete.py")
COPIED = ["gauges", "tests/expectations", "tests/scenarios", "docs", "examples", "release",
          "README.md", "tools/new-gauge"]
failures = []


def copy_tree(source, work):
    root = os.path.join(work, "tree")
    for path in COPIED:
        from_, to = os.path.join(source, path), os.path.join(root, path)
        if os.path.isdir(from_):
            shutil.copytree(from_, to, ignore=shutil.ignore_patterns("__pycache__"))
        else:
            os.makedirs(os.path.dirname(to), exist_ok=True)
            shutil.copy2(from_, to)
    return root


def run(*args):
    done = subprocess.run([sys.executable, *args], capture_output=True, text=True)
    return done.returncode, done.stdout.splitlines()


def check(root, *options):
    return run(CHECK, "--no-mutants", *options, root)


def edit(path, change):
    with open(path, encoding="utf-8") as text:
        before = text.read()
    after = change(before)
    if after == before:
        raise SystemExit(f"{path}: expected the case's edit to change the file but got it unchanged: re-derive it")
    with open(path, "w", encoding="utf-8") as out:
        out.write(after)
    return before


def want_lines(case, lines, patterns):
    for pattern in patterns:
        if not any(re.search(pattern, line) for line in lines):
            failures.append(f"{case}: expected a line matching {pattern!r} but got {lines!r}")


def read(path):
    with open(path, encoding="utf-8") as text:
        return text.read()


def without_row(gauge):
    return lambda text: "".join(line for line in text.splitlines(True)
                                if not line.startswith(f"| `{gauge}.gau`"))


# (case, file to break, the edit, lines the check must print, whether --write mends it)
CASES = [
    ("a gauge's row missing from docs/gauges.md", "docs/gauges.md", without_row("Q54_oil_temp2"),
     [r"^docs/gauges\.md:\d+: expected a row of Q54_oil_temp2 in the table .* but got none: "
      r"run make refresh \(it writes the row from tests/expectations/Q54_oil_temp2\.expect\)$"],
     True),
    ("a gauge's row missing from release/README.md", "release/README.md",
     without_row("HVRMapswitch1"),
     [r"^release/README\.md:\d+: expected a row of HVRMapswitch1 in the table .* but got none: "
      r"run make refresh"], True),
    ("a row that disagrees with the expectations", "docs/gauges.md",
     lambda t: t.replace("| Oil Temp Engine 2 |", "| Oil Temp Engine Two |"),
     [r"^docs/gauges\.md:\d+: Q54_oil_temp2 tooltip: expected 'Oil Temp Engine 2' but got "
      r"'Oil Temp Engine Two'"], False),
    ("a gauge missing from the example panel", "examples/all-gauges.panel",
     lambda t: re.sub(r"(?m)^gauge \.\./dist/KD71_coolant2\.gau .*\n", "", t),
     [r"^examples/all-gauges\.panel: expected a line placing KD71_coolant2 \(release\.archive "
      r"checks .*\) but got none: run make refresh"], True),
    ("a gauge placed twice", "examples/all-gauges.panel",
     lambda t: t + "gauge ../dist/Q54_oil_temp.gau Q54_oil_temp 0 0 50\n",
     [r"^examples/all-gauges\.panel:\d+: expected Q54_oil_temp placed once but got it again"],
     False),
    ("a gauge's sheet not drawn", "docs/sheets/Q54_Fuel_Pres.png", None,
     [r"^docs/sheets/Q54_Fuel_Pres\.png: expected Q54_Fuel_Pres's contact sheet .* but got no "
      r"such file: run make refresh$"], False),
    ("a '#?' line left in an expectations file", "tests/expectations/KD_71_RPM_2.expect",
     lambda t: t.replace("\nstep", "\n#? copied from KD_71_RPM_1: write these rows\nstep", 1),
     [r"^tests/expectations/KD_71_RPM_2\.expect:\d+: expected the 'step' rows below written "
      r"from KD_71_RPM_2's description but got the rows tools/new-gauge copied from KD_71_RPM_1"],
     False),
    ("no word count is judged", "README.md",
     lambda t: t + "\nAll twelve gauges; the twelfth eleventh is a clickable map switch.\n", [],
     False),
]


def main(argv):
    source = argv[1]
    with tempfile.TemporaryDirectory() as work:
        pristine = copy_tree(source, work)
        code, lines = check(pristine)
        if code != 0:
            failures.append(f"{pristine}: expected the copied tree complete but got {lines!r}")
        for case, path, change, patterns, mends in CASES:
            root = os.path.join(work, "case")
            shutil.rmtree(root, ignore_errors=True)
            shutil.copytree(pristine, root)
            target = os.path.join(root, path)
            if change is None:
                os.remove(target)
            else:
                edit(target, change)
            code, lines = check(root)
            if code != (1 if patterns else 0):
                failures.append(f"{case}: expected exit {1 if patterns else 0} but got {code}: "
                                f"{lines!r}")
            want_lines(case, lines, patterns)
            if mends:
                run(CHECK, "--write", root)
                code, lines = check(root)
                if code != 0:
                    failures.append(f"{case}: expected the check to pass after --write but got "
                                    f"{lines!r}")
                gauge = re.search(r"(?:row of|placing) (\w+)", patterns[0]).group(1)
                if path.endswith(".md") and not re.search(rf"(?m)^\| `{gauge}\.gau`", read(target)):
                    failures.append(f"{case}: {path}: expected --write to write a row of {gauge} "
                                    f"but got none")
                if path.endswith(".panel"):
                    panel = read(target)
                    # Its 300 x 300 face at half its size, the smallest at
                    # which check's layout finds it readable.
                    if not re.search(r"(?m)^gauge \.\./dist/KD71_coolant2\.gau KD71_coolant2 20 470 "
                                     r"150$", panel) or not re.search(r"(?m)^panel 1100 640 ",
                                                                      panel):
                        failures.append(f"{case}: expected KD71_coolant2 placed at (20, 470) 150 "
                                        f"wide and the panel 1100 x 640 but got {panel!r}")

        # tools/new-gauge: the four things, then the check's lines about them.
        root = os.path.join(work, "new")
        shutil.copytree(pristine, root)
        new_gauge = os.path.join(root, "tools", "new-gauge")
        code, lines = run(new_gauge, "Q54_oil_temp3", "--like", "Q54_oil_temp2", "--root", root)
        if code != 0:
            failures.append(f"tools/new-gauge: expected exit 0 but got {code}: {lines!r}")
        for path in ("gauges/Q54_oil_temp3/gauge.h", "gauges/Q54_oil_temp3/gauge.cpp",
                     "gauges/Q54_oil_temp3/artwork.h", "tests/expectations/Q54_oil_temp3.expect",
                     "tests/scenarios/Q54_oil_temp3/oil_temperature_engine2.scn"):
            if not os.path.isfile(os.path.join(root, path)):
                failures.append(f"tools/new-gauge: expected {path} written but got none")
        gauge_h = read(os.path.join(root, "gauges/Q54_oil_temp3/gauge.h"))
        if "Q54_oil_temp2" in gauge_h or "namespace Q54_oil_temp3" not in gauge_h:
            failures.append(f"gauges/Q54_oil_temp3/gauge.h: expected Q54_oil_temp2 renamed "
                            f"Q54_oil_temp3 but got {gauge_h!r}")
        listing = read(os.path.join(root, "gauges/modules.txt")).splitlines()
        if not re.fullmatch(r"Q54_oil_temp3 \| gauges/shared/engine_temperature\.cpp \| "
                            r"gauges/shared/engine_temperature_artwork\.cpp \| Engine 2 oil "
                            r"temperature gauge", listing[-1]):
            failures.append(f"gauges/modules.txt: expected Q54_oil_temp3's line last but got "
                            f"{listing[-1]!r}")
        code, lines = check(root)
        want_lines("after tools/new-gauge", lines, [
            r"^tests/expectations/Q54_oil_temp3\.expect:3: expected the 'tooltip' rows below",
            r"^tests/expectations/Q54_oil_temp3\.expect:\d+: expected the 'point' rows below",
            r"^tests/scenarios/Q54_oil_temp3/oil_temperature_engine2\.scn:1: expected a scenario "
            r"of Q54_oil_temp3 written from its description",
            r"^docs/gauges\.md:\d+: expected a row of Q54_oil_temp3 .* run make refresh",
            r"^examples/all-gauges\.panel: expected a line placing Q54_oil_temp3",
            r"^docs/sheets/Q54_oil_temp3\.png: expected Q54_oil_temp3's contact sheet"])
        named_others = [line for line in lines if "Q54_oil_temp3" not in line]
        if named_others:
            failures.append(f"after tools/new-gauge: expected every line to name Q54_oil_temp3 "
                            f"but got {named_others!r}")
        code, lines = run(new_gauge, "Q54_oil_temp3", "--like", "Q54_oil_temp2", "--root", root)
        if code != 2 or not lines == []:
            failures.append(f"tools/new-gauge a second time: expected exit 2 and nothing written "
                            f"but got {code} and {lines!r}")

    for failure in failures:
        print(failure)
    print(f"check_complete_test: {len(CASES) + 1} cases, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
