#!/usr/bin/python3
"""The include check run on small trees made for the purpose: every upward
and sideways include is named with its file and line, every downward one
passes, and includes outside the tree's folders are not looked at; every
ring of host units that include each other is named, units and includes,
and a one-way chain passes."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_includes.py")

# (file, included, breach?)
CASES = [
    ("runtime/a.h", "gauges/shared/needle_gauge.h", True),
    ("runtime/a.cpp", "artwork/drawing.h", True),
    ("runtime/b.h", "tools/artwork/registry.h", True),
    ("runtime/c.h", "host/module.h", True),
    ("runtime/d.h", "runtime/gauge_records.h", False),
    ("artwork/a.h", "gauges/shared/needle_gauge.h", True),
    ("artwork/b.cpp", "tools/artwork/registry.h", True),
    ("artwork/c.h", "runtime/gauge_records.h", False),
    ("gauges/X/artwork.h", "tools/artwork/registry.h", True),
    ("gauges/X/gauge.h", "host/module.h", True),
    ("gauges/X/b.h", "bench/anything.h", True),
    ("gauges/X/c.h", "artwork/drawing.h", False),
    ("gauges/X/d.cpp", "runtime/gauge_module.h", False),
    ("tools/a.cpp", "host/render.h", True),
    ("tools/b.cpp", "bench/x.h", True),
    ("tools/c.cpp", "gauges/X/gauge.h", False),
    ("bench/a.cpp", "tools/artwork/registry.h", True),
    ("bench/b.cpp", "tests/native/fake_host.h", True),
    ("bench/c.cpp", "tests/native/system_standin.h", False),
    ("host/a.cpp", "tools/gallery/x.h", True),
    ("host/b.cpp", "tests/native/fake_host.h", True),
    ("host/c.cpp", "artwork/needle_placement.h", False),
    ("tests/a.cpp", "host/module.h", False),
    # Inside host/: the core sees no command, no command sees another.
    ("host/core/a.cpp", "host/core/session/module.h", False),
    ("host/core/b.cpp", "host/scenario/scenario.h", True),
    ("host/core/c.cpp", "tests/model/gauge_model.h", True),
    ("host/render/a.cpp", "host/core/panel/panel_gauge.h", False),
    ("host/render/b.cpp", "host/scenario/scenario.h", True),
    ("host/check/a.cpp", "host/check/record_check.h", False),
    ("host/bench/a.cpp", "tests/model/gauge_model.h", True),
    ("host/fuzz/a.cpp", "tests/model/gauge_model.h", False),
    ("host/main.cpp", "host/fuzz/fuzz.h", False),
    # Not a folder of the tree: a system or generated header.
    ("runtime/e.h", "bitmaps.rc", False),
    ("runtime/f.h", "cairo.h", False),
]


class IncludeCheck(unittest.TestCase):
    def run_check(self, files):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as out:
                    out.write(text)
            run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return run.returncode, run.stdout

    def test_each_include_alone(self):
        for path, included, breach in CASES:
            with self.subTest(path=path, included=included):
                code, output = self.run_check({path: f'// x\n#include "{included}"\n'})
                self.assertEqual(code, 1 if breach else 0, output)
                if breach:
                    self.assertIn(f'{path}:2: includes "{included}"', output)

    def test_every_breach_of_a_tree_is_listed(self):
        files = {path: f'#include "{included}"\n' for path, included, _ in CASES}
        code, output = self.run_check(files)
        self.assertEqual(code, 1)
        named = [line for line in output.splitlines() if ": includes " in line]
        self.assertEqual(len(named), sum(breach for _, _, breach in CASES), output)

    def test_spacing_and_angle_brackets(self):
        for line in ['  #  include   "host/x.h"  // why', "#include <host/x.h>"]:
            with self.subTest(line=line):
                code, output = self.run_check({"runtime/a.h": line + "\n"})
                self.assertEqual(code, 1, output)
                self.assertIn('runtime/a.h:1: includes "host/x.h"', output)


# Trees of host units: (files with what each includes, the rings expected,
# each as the line names its units round it).
RING_CASES = [
    ("a pair through their sources",
     {"host/core/a.h": [], "host/core/a.cpp": ["host/core/a.h", "host/core/b.h"],
      "host/core/b.h": [], "host/core/b.cpp": ["host/core/b.h", "host/core/a.h"]},
     ["host/core/a -> host/core/b -> host/core/a"]),
    ("a pair through a header",
     {"host/core/a.h": ["host/core/b.h"], "host/core/b.h": [],
      "host/core/b.cpp": ["host/core/a.h"]},
     ["host/core/a -> host/core/b -> host/core/a"]),
    ("three round",
     {"host/core/a.cpp": ["host/core/b.h"], "host/core/b.cpp": ["host/core/c.h"],
      "host/core/c.cpp": ["host/core/a.h"], "host/core/a.h": [], "host/core/b.h": [],
      "host/core/c.h": []},
     ["host/core/a -> host/core/b -> host/core/c -> host/core/a"]),
    ("two rings apart, and a unit on neither",
     {"host/core/a.cpp": ["host/core/b.h", "host/core/e.h"], "host/core/b.cpp": ["host/core/a.h"],
      "host/fuzz/c.cpp": ["host/fuzz/d.h", "host/core/a.h"], "host/fuzz/d.h": ["host/fuzz/c.h"],
      "host/core/e.h": []},
     ["host/core/a -> host/core/b -> host/core/a", "host/fuzz/c -> host/fuzz/d -> host/fuzz/c"]),
    ("a chain one way, a unit including its own header, a diamond",
     {"host/core/a.h": [], "host/core/a.cpp": ["host/core/a.h", "host/core/b.h",
                                              "host/core/c.h"],
      "host/core/b.h": ["host/core/d.h"], "host/core/c.h": ["host/core/d.h"],
      "host/core/d.h": [], "host/core/d.cpp": ["host/core/d.h"]},
     []),
]


class UnitRings(unittest.TestCase):
    def run_check(self, files):
        with tempfile.TemporaryDirectory() as root:
            for path, included in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as out:
                    out.write("".join(f'#include "{name}"\n' for name in included))
            run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return run.returncode, run.stdout

    def test_rings(self):
        for name, files, expected in RING_CASES:
            with self.subTest(name):
                code, output = self.run_check(files)
                named = [line for line in output.splitlines()
                         if line.startswith("units include each other: ")]
                self.assertEqual(code, 1 if expected else 0, output)
                self.assertEqual([line.split(": ", 1)[1].split(" (")[0] for line in named],
                                 expected, output)

    def test_every_include_of_the_ring_is_named(self):
        code, output = self.run_check(RING_CASES[0][1])
        self.assertEqual(code, 1, output)
        self.assertIn('host/core/a.cpp:2 includes "host/core/b.h"', output)
        self.assertIn('host/core/b.cpp:2 includes "host/core/a.h"', output)

    def test_rings_outside_host_are_not_looked_at(self):
        code, output = self.run_check({"gauges/X/a.cpp": ["gauges/X/b.h"],
                                       "gauges/X/b.cpp": ["gauges/X/a.h"]})
        self.assertEqual(code, 0, output)


if __name__ == "__main__":
    unittest.main()
