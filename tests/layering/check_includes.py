#!/usr/bin/python3
"""Checks that the top folders of the tree depend on each other one way only:

    runtime/  <-  artwork/  <-  gauges/  <-  tools/, bench/, host/

runtime/ is what every module carries and sees nothing else; artwork/ is the
library gauge artwork is drawn with; gauges/ may use both; the programs on
top may use everything below them but not each other. tests/ may include
anything. Inside host/, the core sees no command, host/picture/ (drawing)
sees only the core, and no command sees another; the core's folders are
layers (CORE_LAYERS), each seeing only itself and those below it. Reads every `#include "top/..."` (or <top/...>) line of the
tracked C and C++ sources (and the resource and template files that include
headers) and prints one line per include that points upwards or sideways.

Inside host/ no two units include each other, however far round: a unit is
a header and its source (host/core/session/module.h and module.cpp), and a unit
that includes another's header depends on it. Each ring of units that
depend on each other is printed as one line, the units in order round the
ring and every include that closes it.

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
    # The artwork tests read the gauges' expectations (their face marks).
    "tools": ("tools/", "gauges/", "artwork/", "runtime/", "tests/expectations/"),
    # The bench drives the gauge code natively with the tests' stand-in for
    # the Windows library services (and switches off its call log).
    "bench": ("bench/", "gauges/", "artwork/", "runtime/", "tests/native/system_standin.h",
              "tests/native/call_log.h"),
    # The host's fuzzer compares the modules with the reference model.
    "host": ("host/", "gauges/", "artwork/", "runtime/", "tests/model/"),
    "tests": tuple(folder + "/" for folder in TOP_FOLDERS),
}

# Inside host/ the same one way: the core (loading, guarding and driving a
# module) sees no command; each command sees the core and itself, never
# another command; main.cpp, on top, sees them all.
HOST_COMMANDS = ("check", "scenario", "render", "fuzz", "bench", "info", "preview")
# host/picture/ (drawing a gauge and a panel, writing a PNG) sits between
# the two: it sees the core, and every command may draw.
HOST_ALLOWED = {
    "host/core/": ("host/core/", "runtime/"),
    "host/picture/": ("host/picture/", "host/core/", "runtime/", "artwork/"),
    **{f"host/{command}/": (f"host/{command}/", "host/picture/", "host/core/", "runtime/",
                            "artwork/")
       for command in HOST_COMMANDS},
}
# The fuzzer compares the modules with the reference model.
HOST_ALLOWED["host/fuzz/"] += ("tests/model/",)
# The supervisor runs the commands in workers, over the core alone.
HOST_ALLOWED["host/supervisor/"] = ("host/supervisor/", "host/core/", "runtime/")
# The core in layers, bottom first, each a folder that sees only itself and
# those below it: texts and errors; reading module files; guarded calls;
# the session (its state, log, guard, module and library answers); gauges
# on a panel; the worker's channel and process.
CORE_LAYERS = ("text", "loading", "calls", "session", "panel", "worker")
for layer_index, layer in enumerate(CORE_LAYERS):
    HOST_ALLOWED[f"host/core/{layer}/"] = tuple(
        f"host/core/{below}/" for below in CORE_LAYERS[:layer_index + 1]) + ("runtime/",)
# Gauges on a panel read which figure of our faces a needle points at from
# the one table of them (plain data, drawn from by the artwork tool).
HOST_ALLOWED["host/core/panel/"] += ("gauges/shared/face_figures.h",)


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
                allowed = ALLOWED[top]
                for folder, inside in HOST_ALLOWED.items():
                    if path.startswith(folder):
                        allowed = inside
                if not included.startswith(allowed):
                    found.append((path, number, included, allowed))
    return found


# The folders whose units must not depend on each other in a ring.
UNIT_RINGS_CHECKED = ("host/",)


def unit_of(path):
    """host/core/session/module.h and host/core/session/module.cpp are unit host/core/module."""
    return os.path.splitext(path)[0]


def unit_includes(root):
    """{unit: {unit it includes: [(file, line, included), ...]}} for the
    units of the checked folders, a unit's includes of itself left out."""
    graph = {}
    for path in tracked_sources(root):
        if not path.startswith(UNIT_RINGS_CHECKED):
            continue
        unit = unit_of(path)
        edges = graph.setdefault(unit, {})
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match or not match.group(1).startswith(UNIT_RINGS_CHECKED):
                    continue
                included = unit_of(match.group(1))
                if included != unit:
                    edges.setdefault(included, []).append((path, number, match.group(1)))
    return graph


def rings(graph):
    """Each set of two or more units that reach each other (Tarjan's
    strongly connected components), as one ring: its units in order round
    a cycle through all of them where one exists, else sorted."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []

    def visit(unit):
        index[unit] = low[unit] = len(index)
        stack.append(unit)
        on_stack.add(unit)
        for other in sorted(graph.get(unit, {})):
            if other not in index:
                visit(other)
                low[unit] = min(low[unit], low[other])
            elif other in on_stack:
                low[unit] = min(low[unit], index[other])
        if low[unit] == index[unit]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == unit:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for unit in sorted(graph):
        if unit not in index:
            visit(unit)
    return sorted(ring_order(graph, component) for component in found)


def ring_order(graph, component):
    """A shortest way round from the first unit back to it, through the
    component; the units it leaves out follow sorted."""
    members = set(component)
    start = component[0]
    paths = {start: [start]}
    queue = [start]
    cycle = None
    while queue and cycle is None:
        unit = queue.pop(0)
        for other in sorted(graph.get(unit, {})):
            if other not in members:
                continue
            if other == start:
                cycle = paths[unit]
                break
            if other not in paths:
                paths[other] = paths[unit] + [other]
                queue.append(other)
    cycle = cycle or [start]
    return cycle + sorted(members - set(cycle))


def ring_breaches(root):
    """One (ring, includes) per ring of units: the includes between members."""
    graph = unit_includes(root)
    found = []
    for ring in rings(graph):
        members = set(ring)
        includes = [edge for unit in ring for other, edges in sorted(graph[unit].items())
                    if other in members for edge in edges]
        found.append((ring, includes))
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    status = 0
    for path, number, included, allowed in breaches(argv[1]):
        folder = os.path.dirname(path) + "/"
        print(f"{path}:{number}: includes \"{included}\": expected {folder} to include only "
              f"{', '.join(allowed)} but got {included}")
        status = 1
    for ring, includes in ring_breaches(argv[1]):
        round_text = " -> ".join(ring + [ring[0]])
        named = "; ".join(f"{path}:{number} includes \"{included}\""
                          for path, number, included in includes)
        first = f"{includes[0][0]}:{includes[0][1]}" if includes else ring[0]
        print(f"{first}: units including each other: expected none but got {round_text} ({named})")
        status = 1
    if status == 0:
        print("every include points down the layers, and no units include each other")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
