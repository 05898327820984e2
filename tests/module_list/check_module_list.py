#!/usr/bin/python3
"""Checks gauges/modules.txt against what adding a gauge means (the list's
head says it): every listed module has its folder files and its
expectations written apart from the code, and no expectation names a module
the list does not ship. Prints one line per gap.

  - gauges/<NAME>/gauge.h, gauge.cpp and artwork.h;
  - an entry in the file audit (tests/audit/expected_modules.py);
  - scenarios in tests/scenarios/<NAME>/.

(The reference model is checked by the native test
ModelAgreement.EveryShippedModuleHasAModel.)

Usage: check_module_list.py SOURCE_DIR"""

import os
import sys

FOLDER_FILES = ("gauge.h", "gauge.cpp", "artwork.h")


def listed_modules(path):
    """The gauge names of gauges/modules.txt, in order: the first of the four
    "|"-separated fields of every line that is neither blank nor a comment."""
    names = []
    with open(path) as lines:
        for number, line in enumerate(lines, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = [field.strip() for field in line.split("|")]
            if len(fields) != 4:
                raise ValueError(f"{path}:{number}: {len(fields)} fields, expected 4")
            names.append(fields[0])
    return names


def problems(root):
    names = listed_modules(os.path.join(root, "gauges", "modules.txt"))
    sys.path.insert(0, os.path.join(root, "tests", "audit"))
    from expected_modules import MODULES
    found = []
    for name in names:
        for file in FOLDER_FILES:
            if not os.path.isfile(os.path.join(root, "gauges", name, file)):
                found.append(f"{name}: no gauges/{name}/{file}")
        if name not in MODULES:
            found.append(f"{name}: not in the file audit's tests/audit/expected_modules.py")
        scenarios = os.path.join(root, "tests", "scenarios", name)
        if not os.path.isdir(scenarios) or not any(f.endswith(".scn")
                                                   for f in os.listdir(scenarios)):
            found.append(f"{name}: no scenario in tests/scenarios/{name}/")
    for name in sorted(set(MODULES) - set(names)):
        found.append(f"{name}: expected by the file audit but not in gauges/modules.txt")
    scenario_root = os.path.join(root, "tests", "scenarios")
    for name in sorted(set(os.listdir(scenario_root)) - set(names)):
        found.append(f"{name}: has scenarios but is not in gauges/modules.txt")
    return names, found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    names, found = problems(argv[1])
    for problem in found:
        print(problem)
    if not found:
        print(f"{len(names)} modules listed, each with its folder and its expectations")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
