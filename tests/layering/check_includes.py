#!/usr/bin/python3
"""Checks that the top folders of the tree depend on each other one way only:

    runtime/  <-  artwork/  <-  gauges/  <-  tools/, bench/, host/

runtime/ is what every module carries and sees nothing else; artwork/ is the
library gauge artwork is drawn with; gauges/ may use both; the programs on
top may use everything below them but not each other. tests/ may include
anything. Reads every `#include "top/..."` (or <top/...>) line of the
tracked C and C++ sources (and the resource and template files that include
headers) and prints one line per include that points upwards or sideways.

Includes that do not start with a top folder of the tree (system headers,
files generated into the build tree, a fixture's own header) are not
looked at.

Usage: check_includes.py SOURCE_DIR"""

import os
import re
import subprocess
import sys

TOP_FOLDERS = ("runtime", "artwork", "gauges", "tools", "bench", "host", "tests")

# What each top folder may include, as path prefixes.
ALLOWED = {
    "runtime": ("runtime/",),
    "artwork": ("artwork/", "runtime/"),
    "gauges": ("gauges/", "artwork/", "runtime/"),
    "tools": ("tools/", "gauges/", "artwork/", "runtime/"),
    # The bench drives the gauge code natively with the tests' stand-in for
    # the Windows library services (and switches off its call log).
    "bench": ("bench/", "gauges/", "artwork/", "runtime/", "tests/native/system_standin.h",
              "tests/native/call_log.h"),
    # The host's fuzzer and bench compare the modules with the reference model.
    "host": ("host/", "gauges/", "artwork/", "runtime/", "tests/model/"),
    "tests": tuple(folder + "/" for folder in TOP_FOLDERS),
}

# Known breaches, each with what ends it. An entry no longer seen is
# reported as a note so that it gets removed.
TOLERATED = {
    ("host/render.cpp", "tools/artwork/needle_placement.h"):
        "the host is to include artwork/needle_placement.h; then delete the "
        "forwarding tools/artwork/needle_placement.h and this entry",
}

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".rc", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s+["<]([^">]+)[">]')


def git(root, *arguments):
    return subprocess.run(["git", "-C", root, *arguments], capture_output=True,
                          check=True).stdout.decode()


def tracked_sources(root):
    """The files git tracks when `root` is the top of a work tree, else every
    file under it (a copy of the sources without .git)."""
    try:
        is_top = os.path.realpath(git(root, "rev-parse", "--show-toplevel").strip()) == \
            os.path.realpath(root)
    except (OSError, subprocess.CalledProcessError):
        is_top = False
    if is_top:
        listed = git(root, "ls-files", "-z").split("\0")
    else:
        listed = [os.path.relpath(os.path.join(d, f), root)
                  for d, _, files in os.walk(root) for f in files]
    return sorted(p for p in listed if p.endswith(SOURCE_SUFFIXES) and "/" in p)


def breaches(root):
    found = []
    for path in tracked_sources(root):
        top = path.split("/", 1)[0]
        if top not in ALLOWED:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = match.group(1)
                if included.split("/", 1)[0] not in TOP_FOLDERS:
                    continue
                if not included.startswith(ALLOWED[top]):
                    found.append((path, number, included))
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    seen, status = set(), 0
    for path, number, included in breaches(argv[1]):
        key = (path, included)
        if key in TOLERATED:
            seen.add(key)
            continue
        top = path.split("/", 1)[0]
        print(f"{path}:{number}: includes \"{included}\": {top}/ may include only "
              f"{', '.join(ALLOWED[top])}")
        status = 1
    for (path, included), what_ends_it in TOLERATED.items():
        if (path, included) not in seen:
            print(f"note: {path} no longer includes \"{included}\": {what_ends_it}")
    if status == 0:
        print("every include points down the layers")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
