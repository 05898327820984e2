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
  - updates per second through the substitute host under Wine;
  - updates per second of `gaugehost run` on a generated scenario of the
    busiest module (GaugeSound present), its trace sent to /dev/null and to
    a file (budget 50,000 each, taken as the difference of a long and a
    longer run, so that Wine's start drops out), and what one update costs there under
    `sound absent` and with GaugeSound present: the difference of a long
    and a longer run, divided by the updates between them, so that what
    starting a run costs drops out and the figure cannot fall below zero;
    each time the best of three runs by the wall clock, in one Wine session
    held open around them;
  - for the example panel (examples/all-gauges.panel, every gauge) full
    panel updates per second, printing off (budget 25,000), the host's
    VirtualQuery calls per panel update (budget 11), the guard's checks per
    update and what each costs, renders of the whole panel to pixels per
    second (budget 60), and with the PNG written (budget 60), the PNG's
    time and size at every zlib level; the host's cost per panel update
    against the modules' own code, the same updates with each module's
    entries called bare in the same host run, right after the guarded ones
    (budget: at most 150 times), and beside it the modules' updates timed
    natively (bench/update_cost.cpp --time); for a panel
    of 100 instances, the shipped modules placed again and again, updates
    per second, and the cost of one instance's update on it against the
    example panel's (budget: at most 1.5 times, i.e. linear in instances).
Exit 1 when a budget is broken.

The figures are also written into the page given by --page PAGE (make
bench: docs/bench.md), the section "bench.py" of it (bench/page.py).

Usage: bench.py [--page PAGE] MODULE_LIST DIST_DIR EXAMPLE_PANEL UPDATE_COST_PROGRAM HOST_RUNNER...
(MODULE_LIST is gauges/modules.txt, the one list of the shipped modules;
HOST_RUNNER runs gaugehost.exe, its last word, under Wine, and runs another
Windows program given in its place.)"""

import os
import re
import subprocess
import sys
import tempfile
import time

import pefile

import page as bench_page

OUTSIDE_RESOURCES_BUDGET = 4096
INSTRUCTIONS_PER_UPDATE_BUDGET = 100
UPDATES = 10000
RUN_UPDATES = 20000
RUN_UPDATES_PER_SECOND_BUDGET = 50000
RUN_REPEATS = 3
# The runs of `gaugehost run` timed: name, GaugeSound, updates, where the
# trace goes. An update's cost is the difference of a long run and a
# longer one over the updates between them.
SHORTER_RUN_UPDATES = 5000
RUN_WAYS = [
    ("shorter, trace to /dev/null", "present", SHORTER_RUN_UPDATES, "/dev/null"),
    ("trace to /dev/null", "present", RUN_UPDATES, "/dev/null"),
    ("shorter, trace to a file", "present", SHORTER_RUN_UPDATES, "file"),
    ("trace to a file", "present", RUN_UPDATES, "file"),
    ("shorter, sound absent", "absent", SHORTER_RUN_UPDATES, "/dev/null"),
    ("sound absent", "absent", RUN_UPDATES, "/dev/null"),
]
PANEL_UPDATES = 5000
PANEL_RENDERS = 300
PANEL_UPDATES_PER_SECOND_BUDGET = 25000
PANEL_RENDERS_PER_SECOND_BUDGET = 60
PANEL_PNG_RENDERS_PER_SECOND_BUDGET = 60
QUERIES_PER_PANEL_UPDATE_BUDGET = 11
HOST_TO_MODULE_COST_BUDGET = 150
NATIVE_PANEL_UPDATES = 200000
LARGE_PANEL_INSTANCES = 100
LARGE_PANEL_UPDATES = 1000
# One instance's update on the large panel against the example panel's.
INSTANCE_COST_RATIO_BUDGET = 1.5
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


def timed_run(runner, module, sound, updates, trace_path):
    """Seconds `gaugehost run` takes on a scenario of `updates` update lines
    with GaugeSound `sound`, its trace written to `trace_path`; None and the
    reason when the run did not meet the scenario's one expectation."""
    with tempfile.TemporaryDirectory() as work:
        scenario = os.path.join(work, "updates.scn")
        with open(scenario, "w", encoding="ascii") as lines:
            lines.write(f"sound {sound}\npreinit\n" + "update\n" * updates +
                        "prekill\nexpect references 0\n")
        errors = os.path.join(work, "errors.txt")
        # Into files, not pipes: Wine's session, if this run starts it, holds
        # on to them after the run.
        with open(trace_path, "wb") as trace, open(errors, "wb") as error_output:
            start = time.monotonic()
            run = subprocess.run(runner + ["run", module, scenario], stdout=trace,
                                 stderr=error_output)
            seconds = time.monotonic() - start
        if run.returncode != 0:
            with open(errors, encoding="utf-8", errors="replace") as error_output:
                return None, f"run exited {run.returncode}: {error_output.read().strip()}"
    if trace_path != os.devnull:
        with open(trace_path, encoding="utf-8") as trace:
            last = trace.read().splitlines()[-1]
        if not last.endswith(": all 1 expectations met"):
            return None, f"the trace ends with {last!r}"
    return seconds, None


class WineSessionHeld:
    """Holds one Wine session open while it lasts: Wine starts its session
    (wineboot, services) for the first program and ends it after the last,
    which adds up to seconds to a short run when programs follow one another.
    The holder is cmd.exe waiting in `pause` for its input, run by the
    runner in place of the host (its last word), ended by closing its input."""

    def __init__(self, runner):
        self.holder = subprocess.Popen(runner[:-1] + ["cmd.exe", "/c", "pause"],
                                       stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.holder.stdin.close()
        try:
            self.holder.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.holder.kill()
            self.holder.wait()


def run_seconds(runner, module):
    """The best of RUN_REPEATS wall-clock times of `gaugehost run` for each
    way of RUN_WAYS, by name, and the problems met instead of a time."""
    best, problems = {}, []
    with WineSessionHeld(runner), tempfile.TemporaryDirectory() as work:
        for way, sound, updates, trace in RUN_WAYS:
            path = os.path.join(work, "trace.txt") if trace == "file" else os.devnull
            for _ in range(RUN_REPEATS):
                seconds, problem = timed_run(runner, module, sound, updates, path)
                if problem:
                    problems.append(f"run ({way}): {problem}")
                    break
                best[way] = min(best.get(way, seconds), seconds)
    return best, problems


def shipped_modules(module_list):
    """The gauge names of gauges/modules.txt: the first field of each line
    that is neither blank nor a comment."""
    with open(module_list, encoding="utf-8") as listing:
        lines = [line.strip() for line in listing]
    return [line.split("|", 1)[0].strip() for line in lines if line and not line.startswith("#")]


def write_large_panel(path, dist, names):
    """LARGE_PANEL_INSTANCES gauges: the modules in turn, ten to a row."""
    dist = os.path.abspath(dist)
    lines = ["# The shipped modules placed again and again, for make bench.",
             "panel 1500 1500 #2C2D30"]
    for i in range(LARGE_PANEL_INSTANCES):
        name = names[i % len(names)]
        lines.append(f'gauge "{os.path.join(dist, name + ".gau")}" {name} '
                     f"{(i % 10) * 150} {(i // 10) * 150} 140 140")
    with open(path, "w", encoding="utf-8") as panel:
        panel.write("\n".join(lines) + "\n")


def panel_figures(runner, panel, updates, renders, png):
    """(gauges, updates/s, renders/s or None, renders/s with the PNG or
    None, VirtualQuery calls per update or None, the host's further lines,
    (the modules' own ns, the host's ns) per update or None) from the
    host's bench lines for a panel, or a problem."""
    arguments = ["bench", "--updates", str(updates), "--renders", str(renders)]
    if png:
        arguments += ["--png", png]
    run = subprocess.run(runner + arguments + [panel], capture_output=True, text=True)
    line = run.stdout.strip().splitlines()[0] if run.stdout.strip() else ""
    match = re.search(r": (\d+) gauges, ([\d.]+) panel updates/s", line)
    if run.returncode != 0 or not match:
        return None, f"bench {panel}: exit {run.returncode}: {run.stderr.strip() or line}"
    rates = [float(r) for r in re.findall(r"([\d.]+) renders/s", line)]
    queries = re.search(r"([\d.]+) VirtualQuery calls per panel update", run.stdout)
    own = re.search(r"the modules' own code ([\d.]+) ns per panel update, the host's ([\d.]+) ns",
                    run.stdout)
    # What is not read into a figure here is printed as the host wrote it.
    details = [d.strip() for d in run.stdout.strip().splitlines()[1:]
               if "VirtualQuery" not in d and "the modules' own code" not in d]
    return (int(match.group(1)), float(match.group(2)), rates[0] if rates else None,
            rates[1] if len(rates) > 1 else None,
            float(queries.group(1)) if queries else None, details,
            (float(own.group(1)), float(own.group(2))) if own else None), None


def native_panel_ns(update_cost):
    """What the shipped modules' own code costs for one update of each,
    natively, in nanoseconds; None and the problem when it cannot be had."""
    run = subprocess.run([update_cost, "--time", str(NATIVE_PANEL_UPDATES)], capture_output=True,
                         text=True)
    match = re.search(r"ns-per-panel-update ([\d.]+)", run.stdout)
    if run.returncode != 0 or not match:
        return None, f"update_cost --time: exit {run.returncode}: {run.stderr.strip()}"
    return float(match.group(1)), None


def panel_bench(runner, dist, names, example_panel, update_cost, lines):
    """The example panel's and the large panel's figures, printed and
    added to the page's lines; the budgets they break."""
    broken = []
    with tempfile.TemporaryDirectory() as work:
        large = os.path.join(work, "large.panel")
        write_large_panel(large, dist, names)
        example, problem = panel_figures(runner, example_panel, PANEL_UPDATES, PANEL_RENDERS,
                                         os.path.join(work, "panel.png"))
        if problem:
            return [problem]
        many, problem = panel_figures(runner, large, LARGE_PANEL_UPDATES, 0, None)
        if problem:
            return [problem]
    native_ns, problem = native_panel_ns(update_cost)
    if problem:
        broken.append(problem)
    gauges, updates, renders, with_png, queries, details, own = example
    print(f"example panel ({gauges} gauges, {os.path.basename(example_panel)}):")
    print(f"  {updates:,.0f} full panel updates/s, printing off (budget "
          f"{PANEL_UPDATES_PER_SECOND_BUDGET:,})")
    print(f"  {queries if queries is not None else '?'} VirtualQuery calls per panel update "
          f"(budget {QUERIES_PER_PANEL_UPDATE_BUDGET})")
    for detail in details:
        print(f"  {detail}")
    print(f"  {renders:,.0f} renders/s of the whole panel to pixels (budget "
          f"{PANEL_RENDERS_PER_SECOND_BUDGET}), {with_png:,.0f} renders/s with the PNG written "
          f"(budget {PANEL_PNG_RENDERS_PER_SECOND_BUDGET})")
    cost_text = None
    if own is None:
        broken.append("example panel: the host bench gave no figure for the modules' own code")
    else:
        modules_ns, host_ns = own
        cost_ratio = host_ns / modules_ns
        native = f", natively {native_ns:.0f} ns" if native_ns else ""
        cost_text = (f"host cost per panel update {host_ns / 1000:.1f} us, the modules' own code "
                     f"{modules_ns:.0f} ns (called bare in the same run{native}): "
                     f"{cost_ratio:.0f} times (budget {HOST_TO_MODULE_COST_BUDGET})")
        print(f"  {cost_text}")
        if cost_ratio > HOST_TO_MODULE_COST_BUDGET:
            broken.append(f"example panel: the host costs {cost_ratio:.0f} times the modules' "
                          f"own code, budget {HOST_TO_MODULE_COST_BUDGET}")
    large_gauges, large_updates = many[0], many[1]
    ratio = (1 / large_updates / large_gauges) / (1 / updates / gauges)
    print(f"panel of {large_gauges} instances: {large_updates:,.0f} full panel updates/s; one "
          f"instance's update costs {ratio:.2f} times what it costs on the example panel "
          f"(budget {INSTANCE_COST_RATIO_BUDGET})")
    lines += ["", "Panels (GaugeSound present):", "",
              f"- the example panel, `{os.path.basename(example_panel)}` ({gauges} gauges): "
              f"{updates:,.0f} full panel updates/s (budget {PANEL_UPDATES_PER_SECOND_BUDGET:,}), "
              f"{renders:,.0f} renders/s of the whole panel to pixels (budget "
              f"{PANEL_RENDERS_PER_SECOND_BUDGET}), {with_png:,.0f} with the PNG written as well "
              f"(budget {PANEL_PNG_RENDERS_PER_SECOND_BUDGET});",
              f"- the example panel's host: {queries if queries is not None else '?'} "
              f"VirtualQuery calls per panel update (budget {QUERIES_PER_PANEL_UPDATE_BUDGET});",
              *[f"- the example panel's {detail};" for detail in details],
              *([f"- the example panel's {cost_text};"] if cost_text else []),
              f"- a panel of {large_gauges} instances: {large_updates:,.0f} full panel updates/s, "
              f"one instance's update costing {ratio:.2f} times what it costs on the example "
              f"panel (budget {INSTANCE_COST_RATIO_BUDGET})."]
    if updates < PANEL_UPDATES_PER_SECOND_BUDGET:
        broken.append(f"example panel: {updates:,.0f} updates/s, budget "
                      f"{PANEL_UPDATES_PER_SECOND_BUDGET:,}")
    if renders < PANEL_RENDERS_PER_SECOND_BUDGET:
        broken.append(f"example panel: {renders:,.0f} renders/s, budget "
                      f"{PANEL_RENDERS_PER_SECOND_BUDGET}")
    if with_png is None or with_png < PANEL_PNG_RENDERS_PER_SECOND_BUDGET:
        broken.append(f"example panel: {with_png or 0:,.0f} renders/s with the PNG, budget "
                      f"{PANEL_PNG_RENDERS_PER_SECOND_BUDGET}")
    if queries is None or queries > QUERIES_PER_PANEL_UPDATE_BUDGET:
        broken.append(f"example panel: {queries} VirtualQuery calls per update, budget "
                      f"{QUERIES_PER_PANEL_UPDATE_BUDGET}")
    if ratio > INSTANCE_COST_RATIO_BUDGET:
        broken.append(f"panel of {large_gauges}: an instance's update costs {ratio:.2f} times "
                      f"the example panel's, budget {INSTANCE_COST_RATIO_BUDGET}")
    return broken


def main(argv):
    page = None
    if len(argv) > 2 and argv[1] == "--page":
        page, argv = argv[2], argv[:1] + argv[3:]
    module_list, dist, example_panel, update_cost, runner = (argv[1], argv[2], argv[3], argv[4],
                                                             argv[5:])
    names = sorted(shipped_modules(module_list))
    figures, host_problem = host_bench(runner, [os.path.join(dist, n + ".gau") for n in names])
    broken = []
    print(f"{'module':<15} {'outside rsrc':>12} {'(in file)':>9} {'code':>6} "
          f"{'instr/update':>12} {'(native)':>8} {'heap':>5} {'updates/s (host)':>17}")
    busiest = ("", 0)
    lines = [bench_page.machine(), "",
             "| Module | own bytes outside resources | file bytes outside resources | code bytes "
             "| module instructions per update (shipped file) | (native build) "
             "| updates/s through the host |",
             "|---|---|---|---|---|---|---|"]
    for name in names:
        outside, in_file, code, imports = sizes(os.path.join(dist, name + ".gau"))
        native, heap = instructions_per_update(update_cost, name)
        rate, shipped = figures.get(name, (float("nan"), None))
        print(f"{name:<15} {outside:>12} {in_file:>9} {code:>6} "
              f"{shipped if shipped is not None else '?':>12} {native:>8.1f} {heap:>5} "
              f"{rate:>17,.0f}")
        lines.append(f"| {name} | {outside} | {in_file} | {code} | "
                     f"{shipped if shipped is not None else '?'} | {native:.0f} | {rate:,.0f} |")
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

    run_module = busiest[0] or names[0]
    seconds, run_problems = run_seconds(runner, os.path.join(dist, run_module + ".gau"))
    broken += run_problems
    print(f"gaugehost run, {run_module}, {RUN_UPDATES} updates, GaugeSound present "
          f"(best of {RUN_REPEATS}):")
    lines += ["", f"`gaugehost run` on {RUN_UPDATES:,} updates of {run_module}, the busiest "
              f"module, GaugeSound present, best of {RUN_REPEATS}:", ""]
    between = RUN_UPDATES - SHORTER_RUN_UPDATES
    for way in ("trace to /dev/null", "trace to a file"):
        if way in seconds and f"shorter, {way}" in seconds:
            spent = seconds[way] - seconds[f"shorter, {way}"]
            rate = between / spent if spent > 0 else float("inf")
            figure = (f"{rate:,.0f} updates/s ({RUN_UPDATES:,} - {SHORTER_RUN_UPDATES:,} "
                      f"updates, {RUN_UPDATES / seconds[way]:,.0f}/s with Wine's start; budget "
                      f"{RUN_UPDATES_PER_SECOND_BUDGET:,})")
            lines.append(f"- {way}: {figure};")
            print(f"  {way}: {figure}")
            if rate < RUN_UPDATES_PER_SECOND_BUDGET:
                broken.append(f"run with the {way}: {rate:,.0f} updates/s, budget "
                              f"{RUN_UPDATES_PER_SECOND_BUDGET:,}")
    costs = []
    for longer, shorter, name in (("sound absent", "shorter, sound absent", "under sound absent"),
                                  ("trace to /dev/null", "shorter, trace to /dev/null",
                                   "with GaugeSound present")):
        if longer in seconds and shorter in seconds:
            cost = (seconds[longer] - seconds[shorter]) / between
            costs.append(f"{cost * 1000:.4f} ms {name}")
            if cost < 0:
                broken.append(f"one update {name}: {cost * 1000:.4f} ms, below zero: the runs "
                              "were too short to tell it from their start")
    if costs:
        print(f"  one update, trace to /dev/null, ({RUN_UPDATES:,} - {SHORTER_RUN_UPDATES:,} "
              f"updates) / {between:,}: " + ", ".join(costs))
        lines.append(f"- one update, trace to /dev/null, ({RUN_UPDATES:,} - "
                     f"{SHORTER_RUN_UPDATES:,} updates) / {between:,}: " + ", ".join(costs) + ".")
    broken += panel_bench(runner, dist, names, example_panel, update_cost, lines)
    for problem in broken:
        print(f"over budget: {problem}")
    lines += [""] + ([f"Over budget: {problem}." for problem in broken] or [
        "Every budget held."])
    if page:
        bench_page.write_section(page, "bench.py", lines)
    if not broken:
        print("all budgets hold: no heap, at most "
              f"{OUTSIDE_RESOURCES_BUDGET} bytes outside the resources, at most "
              f"{INSTRUCTIONS_PER_UPDATE_BUDGET} module instructions per update, at least "
              f"{RUN_UPDATES_PER_SECOND_BUDGET:,} updates/s through run, at least "
              f"{PANEL_UPDATES_PER_SECOND_BUDGET:,} panel updates/s with at most "
              f"{QUERIES_PER_PANEL_UPDATE_BUDGET} VirtualQuery calls each and the host at most "
              f"{HOST_TO_MODULE_COST_BUDGET} times the modules' own cost, and "
              f"{PANEL_RENDERS_PER_SECOND_BUDGET} renders/s, with the PNG too, for the example "
              "panel, an "
              f"instance's update on {LARGE_PANEL_INSTANCES} at most "
              f"{INSTANCE_COST_RATIO_BUDGET} times its cost on the example")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
