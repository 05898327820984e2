#!/usr/bin/python3
"""The preview refuses to draw a module whose records place things far
outside every face, or whose calibration runs through values that are no
numbers: its instance is "not loaded", its problem names the module and
each record as check names it, and the rest of the panel plays on.

Usage: test_refused_records.py --dist DIR --fixtures DIR --work DIR -- COMMAND...
"""

import argparse
import os
import re
import sys

import harness

# (fixture, a pattern its instance's problem must match)
REFUSED = [
    ("CheckNeedleFar", r"CheckNeedleFar\.gau: cannot be drawn: element 1 \(needle\): position "
                       r"\(2147483647, 2147483647\) lies far outside every face"),
    ("CheckCalibrationInfinite", r"CheckCalibrationInfinite\.gau: cannot be drawn: element 1 "
                                 r"\(needle\): calibration point 1: value -inf, expected a finite "
                                 r"number"),
    ("CheckClickAreaHuge", r"CheckClickAreaHuge\.gau: cannot be drawn: mouse entry 2: click area "
                           r"box \(0, 0, 2147483647, 2147483647\) reaches far outside every face"),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    modules = [os.path.join(args.dist, "KD_71_RPM_1.gau")]
    modules += [os.path.join(args.fixtures, name + ".gau") for name, _ in REFUSED]
    problems = []
    with harness.Preview(args.command, modules, os.path.join(args.work, "preview.log")) as preview:
        instances = {i["number"]: i for i in preview.state()["instances"]}
        if instances.get(1, {}).get("state") != "running":
            problems.append(f"instance 1 (KD_71_RPM_1): expected running but got "
                            f"{instances.get(1)}")
        for number, (name, pattern) in enumerate(REFUSED, 2):
            got = instances.get(number, {})
            if got.get("state") != "not loaded" or not re.search(pattern, got.get("problem", "")):
                problems.append(f"instance {number} ({name}): expected not loaded, problem "
                                f"matching {pattern!r}, but got {got.get('state')!r}: "
                                f"{got.get('problem')!r}")
        return harness.stopped_and_reported("refused_records", preview, problems)


if __name__ == "__main__":
    sys.exit(main())
