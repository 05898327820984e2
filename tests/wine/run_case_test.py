#!/usr/bin/python3
"""The host case runner's judgement (run_case.judge) on made-up outputs: checks
in order, CHECK-NEXT on the very next line, CHECK-NOT anywhere, the exit
code, and every failure naming the case file's line."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_case import judge  # noqa: E402

OUTPUT = "load x.gau\r\nx.scn:1: preinit\n    LoadLibraryA GaugeSound -> null\nall 2 expectations met\n"

#   what it shows | entries (line, key, text) | exit code | failures expected (substrings)
CASES = [
    ("checks in order pass",
     [(1, "EXIT", "0"), (2, "CHECK", "^load"), (3, "CHECK", "preinit$"), (4, "CHECK", "met$")],
     0, []),
    ("a check before the one matched last fails, naming where it matched",
     [(1, "EXIT", "0"), (2, "CHECK", "preinit$"), (3, "CHECK", "^load")],
     0, ["case:3: expected a line matching ^load after output line 2 but got only at output "
         "line 1"]),
    ("a check that matches nothing fails",
     [(1, "EXIT", "0"), (7, "CHECK", "faulted")],
     0, ["case:7: expected a line matching faulted after output line 0 but got none"]),
    ("CHECK-NEXT wants the very next line",
     [(1, "EXIT", "0"), (2, "CHECK", "^load"), (3, "CHECK-NEXT", "LoadLibraryA")],
     0, ["case:3: expected the next line (output line 2) to match LoadLibraryA but got "
         "'x.scn:1: preinit'"]),
    ("CHECK-NEXT on the next line passes",
     [(1, "EXIT", "0"), (2, "CHECK", "preinit"), (3, "CHECK-NEXT", "LoadLibraryA")], 0, []),
    ("CHECK-NEXT past the last line fails",
     [(1, "EXIT", "0"), (2, "CHECK", "met$"), (3, "CHECK-NEXT", ".")],
     0, ["case:3: expected the next line (output line 5) to match . but got the end of the output"]),
    ("CHECK-NOT looks at every line, before the checks as well",
     [(1, "EXIT", "0"), (2, "CHECK", "met$"), (3, "CHECK-NOT", "^load")],
     0, ["case:3: expected no line matching ^load but got: load x.gau"]),
    ("the exit code",
     [(4, "EXIT", "1"), (5, "CHECK", "met$")],
     0, ["case:4: expected exit code 1 but got 0"]),
    ("CRs are taken out before matching",
     [(1, "EXIT", "0"), (2, "CHECK", "^load x\\.gau$")], 0, []),
    ("a pattern that is no regular expression is a failure, not a crash",
     [(1, "EXIT", "0"), (2, "CHECK", "(unclosed")],
     0, ["case:2: expected a regular expression but got '(unclosed'"]),
]


def main():
    problems = []
    for what, entries, code, expected in CASES:
        got = judge("case", entries, code, OUTPUT)
        if len(got) != len(expected) or any(e not in g for e, g in zip(expected, got)):
            problems.append(f"run_case_test: {what}: expected failures {expected} but got {got}")
    for problem in problems:
        print(problem)
    print(f"{len(CASES) - len(problems)} passed, {len(problems)} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
