#!/usr/bin/python3
"""What each shipped module costs, with the budgets we hold them to:
  - bytes outside the resources: what the module's own sections hold (code,
    data, import and export tables, relocations; budget 4 KiB), and beside
    it the file bytes outside the resource section, which also count the
    PE headers and the padding of every section to the 512-byte file
    alignment; code bytes (the .text section); all from the files in dist/;
  - the module's own instructions per update (PreUpdate, its element's
    callback, PreDraw), counted on the shipped file: the substitute host
    single-steps each call into the module under Wine and counts what runs
    inside the module's image (budget 100 for the busiest module); beside
    it the same count by callgrind on the native x86-64 build of the same
    code, only in runtime/ and gauges/ sources;
  - heap use: imports that could allocate, and heap bytes during updates;
  - updates per second through the substitute host under Wine.
Exit 1 when a budget is broken.

Usage: bench.py MODULE_LIST DIST_DIR UPDATE_COST_PROGRAM HOST_RUNNER...
(MODULE_LIST is gauges/modules.txt, the one list of the shipped modules.)"""

import os
import re
import subprocess
import sys
import tempfile

import pefile

OUTSIDE_RESOURCES_BUDGET = 4096
INSTRUCTIONS_PER_UPDATE_BUDGET = 100
UPDATES = 10000
MODULE_SOURCES = re.compile(r"^\s*([\d,]+) \([^)]*\)\s+(runtime|gauges)/")
ALLOCATING_IMPORTS = re.compile(r"alloc|heap|new|virtual", re.IGNORECASE)


def sizes(path):
    pe = pefile.PE(path, fast_load=False)
    own = [s for s in pe.sections if s.Name.rstrip(b"\0") != b".rsrc"]
    resources = sum(s.SizeOfRawData for s in pe.sections if s.Name.rstrip(b"\0") == b".rsrc")
    content = sum(s.Misc_VirtualSize for s in own)
    code = sum(s.Misc_VirtualSize for s in own if s.Name.rstrip(b"\0") == b".text")
    imports = [i.name.decode() for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
               for i in e.imports if i.name]
    return content, os.path.getsize(path) - resources, code, imports


def instructions_per_update(update_cost, gauge):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "callgrind.out")
        run = subprocess.run(
            ["valgrind", "--tool=callgrind", "--collect-atstart=no",
             f"--callgrind-out-file={out}", update_cost, gauge, str(UPDATES)],
            capture_output=True, text=True, check=True)
        heap = int(re.search(r"heap-bytes-during-updates (\d+)", run.stdout).group(1))
        annotated = subprocess.run(["callgrind_annotate", "--threshold=100", out],
                                   capture_output=True, text=True, check=True).stdout
    own = 0
    for line in annotated.splitlines():
        match = MODULE_SOURCES.match(line)
        if match:
            own += int(match.group(1).replace(",", ""))
    return own / UPDATES, heap


def host_bench(runner, modules):
    """One line per module from the host's bench command:
    "PATH: RATE updates/s (N updates in T s), I module instructions per update".
    Returns {module: (rate, instructions or None)}."""
    run = subprocess.run(runner + ["bench", "--updates", "50000"] + modules,
                         capture_output=True, text=True)
    if run.returncode != 0:
        return {}, run.stderr.strip() or run.stdout.strip()
    figures = {}
    for line in run.stdout.splitlines():
        match = re.match(r"^(\S+):\s+([\d.]+) updates/s", line.strip())
        counted = re.search(r", (\d+) module instructions per update$", line.strip())
        if match:
            name = os.path.splitext(os.path.basename(match.group(1)))[0]
            count = int(counted.group(1)) if counted else None
            figures[name] = (float(match.group(2)), count)
    return figures, None


def shipped_modules(module_list):
    """The gauge names of gauges/modules.txt: the first field of each line
    that is neither blank nor a comment."""
    with open(module_list, encoding="utf-8") as listing:
        lines = [line.strip() for line in listing]
    return [line.split("|", 1)[0].strip() for line in lines if line and not line.startswith("#")]


def main(argv):
    module_list, dist, update_cost, runner = argv[1], argv[2], argv[3], argv[4:]
    names = sorted(shipped_modules(module_list))
    figures, host_problem = host_bench(runner, [os.path.join(dist, n + ".gau") for n in names])
    broken = []
    print(f"{'module':<15} {'outside rsrc':>12} {'(in file)':>9} {'code':>6} "
          f"{'instr/update':>12} {'(native)':>8} {'heap':>5} {'updates/s (host)':>17}")
    busiest = ("", 0)
    for name in names:
        outside, in_file, code, imports = sizes(os.path.join(dist, name + ".gau"))
        native, heap = instructions_per_update(update_cost, name)
        rate, shipped = figures.get(name, (float("nan"), None))
        print(f"{name:<15} {outside:>12} {in_file:>9} {code:>6} "
              f"{shipped if shipped is not None else '?':>12} {native:>8.1f} {heap:>5} "
              f"{rate:>17,.0f}")
        if shipped is None:
            broken.append(f"{name}: its instructions per update could not be counted on the file")
        if outside > OUTSIDE_RESOURCES_BUDGET:
            broken.append(f"{name}: {outside} bytes outside the resources, budget "
                          f"{OUTSIDE_RESOURCES_BUDGET}")
        allocating = [i for i in imports if ALLOCATING_IMPORTS.search(i)]
        if allocating or heap:
            broken.append(f"{name}: heap use (imports {allocating}, {heap} bytes during updates)")
        if shipped is not None and shipped > busiest[1]:
            busiest = (name, shipped)
    print(f"busiest module: {busiest[0]}, {busiest[1]} module instructions per update in the "
          f"shipped file (budget {INSTRUCTIONS_PER_UPDATE_BUDGET})")
    if busiest[1] > INSTRUCTIONS_PER_UPDATE_BUDGET:
        broken.append(f"{busiest[0]}: {busiest[1]} instructions per update, budget "
                      f"{INSTRUCTIONS_PER_UPDATE_BUDGET}")
    if host_problem:
        broken.append(f"host bench failed: {host_problem}")
    for problem in broken:
        print(f"over budget: {problem}")
    if not broken:
        print("all budgets hold: no heap, at most "
              f"{OUTSIDE_RESOURCES_BUDGET} bytes outside the resources, at most "
              f"{INSTRUCTIONS_PER_UPDATE_BUDGET} module instructions per update")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
