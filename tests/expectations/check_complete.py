#!/usr/bin/python3
"""Completeness: what adding a gauge means (docs/adding-a-gauge.md) is done
for every listed module, and nothing stale is left. One line per gap, each
naming the gauge and the file to write or the command to run:

  - every listed module has its folder files (gauges/<NAME>/gauge.h,
    gauge.cpp, artwork.h), its expectations (tests/expectations/<NAME>.expect)
    and scenarios (tests/scenarios/<NAME>/), none of them still holding a
    line "#? ..." that tools/new-gauge writes above what it copied from
    another gauge;
  - every expectations file reads, belongs to a listed module, and holds
    the rows its gauge's checkers read (a needle gauge: calibration points,
    its law, face marks, edge cases); nothing else lies in
    tests/expectations/ that no checker reads;
  - the gauge rows of every table in README.md, release/README.md and
    docs/*.md (a table whose first module or gauge column names modules)
    state what the gauge's expectations say, found by column name, and
    every such table has a row of every listed module;
  - what release.archive wants of every module: the example panel
    (examples/all-gauges.panel) places it once, and docs/sheets/<NAME>.png
    is drawn;
  - tools/mutants/mutants.txt is what tools/mutants/generate.py writes.

Each line reads "WHERE: expected X but got Y: what to do". Counts are not
checked in the prose: the pages write none.

With --write it writes what `make refresh` writes from the expectations:
a row of each listed module missing from a table whose columns it knows,
and a line for each module missing from the example panel (in a row of
their own below the others, the panel made taller).

Usage: check_complete.py [--write] [--no-mutants] SOURCE_DIR"""

import glob
import os
import re
import subprocess
import sys

import expectations

FOLDER_FILES = ("gauge.h", "gauge.cpp", "artwork.h")
# Files of tests/expectations/ that are not a gauge's expectations.
OWN_FILES = {"expectations.py", "expectations.h", "expectations.cpp", "expect_text.h",
             "check_complete.py", "check_complete_test.py", "README.md", "__pycache__"}
PAGES = ("README.md", "release/README.md")
PAGE_FOLDER = "docs"
EXAMPLE_PANEL = "examples/all-gauges.panel"
WRITE_IT = "write it (the format: tests/expectations/README.md)"
REFRESH = "run make refresh"
# The line tools/new-gauge writes above what it copied from another gauge.
COPIED = re.compile(r"^#\?")


def pages(root):
    """The pages whose tables are checked: the READMEs and docs/*.md."""
    found = [p for p in PAGES if os.path.isfile(os.path.join(root, p))]
    found += sorted(os.path.relpath(p, root)
                    for p in glob.glob(os.path.join(root, PAGE_FOLDER, "*.md")))
    return found


def copied_from(marker):
    """The gauge a "#?" line says its rows were copied from."""
    m = re.search(r"copied from ([A-Za-z][A-Za-z0-9_]*?)(?:'s)?[ :]", marker)
    return m.group(1) if m else "another gauge"


def copied_lines(path):
    """(line number, text) of each "#?" line: rows not yet written from the
    gauge's own description."""
    with open(path, encoding="utf-8", errors="replace") as lines:
        return [(n, line.rstrip("\n")) for n, line in enumerate(lines, 1) if COPIED.match(line)]


def folder_problems(root, names):
    found = []
    for name in names:
        for file in FOLDER_FILES:
            if not os.path.isfile(os.path.join(root, "gauges", name, file)):
                found.append(f"gauges/{name}/{file}: expected the file of {name} "
                             f"(listed in gauges/modules.txt) but got none: write it")
        scenarios = os.path.join(root, "tests", "scenarios", name)
        if not os.path.isdir(scenarios) or not any(f.endswith(".scn")
                                                   for f in os.listdir(scenarios)):
            found.append(f"tests/scenarios/{name}/: expected a scenario of {name} "
                         f"but got none: write one")
            continue
        for scenario in sorted(f for f in os.listdir(scenarios) if f.endswith(".scn")):
            for number, text in copied_lines(os.path.join(scenarios, scenario))[:1]:
                found.append(f"tests/scenarios/{name}/{scenario}:{number}: expected a scenario "
                             f"of {name} written from its description but got the one "
                             f"tools/new-gauge copied from {copied_from(text)}: make it play "
                             f"what {name}'s description says, then delete the '#?' line")
    scenario_root = os.path.join(root, "tests", "scenarios")
    for name in sorted(set(os.listdir(scenario_root)) - set(names)):
        found.append(f"tests/scenarios/{name}/: expected a module {name} in "
                     f"gauges/modules.txt but got none: add its line or remove the folder")
    return found


def expectation_problems(root, names):
    """Problems, and the gauges that read."""
    found, gauges = [], {}
    folder = expectations.directory(root)
    for entry in sorted(os.listdir(folder)):
        if entry.endswith(expectations.SUFFIX) or entry in OWN_FILES:
            continue
        found.append(f"tests/expectations/{entry}: expected NAME{expectations.SUFFIX} "
                     f"(a gauge's expectations) but got a file no checker reads: rename "
                     f"or remove it")
    for path in expectations.paths(root):
        try:
            gauge = expectations.Gauge(path)
        except expectations.ExpectationError as error:
            found.append(f"{error}: correct the row")
            continue
        stem = os.path.basename(path)[:-len(expectations.SUFFIX)]
        if gauge.name != stem:
            found.append(f"{gauge.one('gauge').where()}: expected the gauge {stem} "
                         f"(the file's name) but got {gauge.name}: correct the row")
            continue
        gauges[gauge.name] = gauge
        if gauge.name not in names:
            found.append(f"{gauge.file()}: expected a module {gauge.name} in "
                         f"gauges/modules.txt but got none, so no checker reads the file: "
                         f"add its line or remove the file")
    for name in names:
        if name not in gauges and not os.path.isfile(os.path.join(folder, name + ".expect")):
            found.append(f"tests/expectations/{name}.expect: expected the expectations of "
                         f"{name} (listed in gauges/modules.txt) but got no such file: "
                         f"{WRITE_IT}")
    for gauge in gauges.values():
        found += rows_needed(gauge)
    for path in expectations.paths(root):
        rows = []
        with open(path, encoding="utf-8") as lines:
            rows = lines.readlines()
        for number, text in copied_lines(path):
            following = next((r.split("|")[0].strip() for r in rows[number:]
                              if r.strip() and not r.lstrip().startswith("#")), "no")
            name = os.path.basename(path)[:-len(expectations.SUFFIX)]
            found.append(f"tests/expectations/{name}.expect:{number}: expected the "
                         f"{following!r} rows below written from {name}'s description but got "
                         f"the rows tools/new-gauge copied from {copied_from(text)}: write them "
                         f"from the description (the format: tests/expectations/README.md), "
                         f"then delete the '#?' line")
    return found, gauges


def rows_needed(gauge):
    """The rows a gauge's checkers read: none may be left out."""
    needs = ["bitmap", "element", "mouse", "variables"]
    if gauge.kind == "needle":
        needs += ["point", "step", "hold", "event", "mark", "edge"]
    elif gauge.kind == "switch":
        needs += ["icon", "click", "first draw"]
    else:
        return [f"{gauge.one('gauge').where()}: expected the kind needle or switch but got "
                f"{gauge.kind!r}: correct the row"]
    readers = expectations.ROW_KINDS
    return [f"{gauge.file()}: expected {kind!r} rows (read by {readers[kind]}) but got none: "
            f"write them" for kind in needs if not gauge.all(kind)]


# --- gauge rows of the pages ---------------------------------------------------------

def tables(path):
    """Every markdown table: (header cells, [(line number, cells)])."""
    found, header, rows = [], None, []
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            text = line.strip()
            if text.startswith("|") and text.endswith("|"):
                cells = [c.strip() for c in text[1:-1].split("|")]
                if header is None:
                    header = cells
                elif not all(re.fullmatch(r":?-+:?", c) for c in cells):
                    rows.append((number, cells))
                continue
            if header is not None:
                found.append((header, rows))
            header, rows = None, []
    if header is not None:
        found.append((header, rows))
    return found


def gauge_column(header):
    """The column that names a row's gauge: the first whose heading speaks
    of the module or the gauge; None for a table of something else (a row
    that merely mentions a gauge, as a measurement does, is no gauge's row)."""
    for index, name in enumerate(header):
        if re.search(r"\b(module|gauge)\b", name, re.I):
            return index
    return None


def row_module(cells, column_index, names):
    """The module a row is about: the `NAME.gau` or the listed gauge name in
    its gauge column; None for a row about no module."""
    if column_index >= len(cells):
        return None
    cell = cells[column_index]
    m = re.search(r"([A-Za-z][A-Za-z0-9_]*)\.gau\b", cell)
    if m:
        return m.group(1)
    named = [name for name in names if re.search(rf"(?<![A-Za-z0-9_]){name}(?![A-Za-z0-9_])", cell)]
    return named[0] if len(named) == 1 else None


def number_text(value):
    return str(int(value)) if float(value).is_integer() else repr(value)


def column(header, *words):
    for index, name in enumerate(header):
        if any(word in name.lower() for word in words):
            return index
    return None


def cell_problems(where, gauge, header, cells):
    """What one README row says against the gauge's expectations."""
    out = []
    name = gauge.name

    def problem(what, expected, got):
        out.append(f"{where}: {name} {what}: expected {expected} but got {got!r} "
                   f"(the row of {gauge.file()}; correct the page or the expectations)")

    row = " | ".join(cells)
    tooltip = column(header, "tooltip")
    if tooltip is not None and cells[tooltip] != gauge.tooltip:
        problem("tooltip", repr(gauge.tooltip), cells[tooltip])
    shows = column(header, "shows")
    same_as_another = "otherwise as" in row or "the same" in row
    if shows is not None:
        text = cells[shows]
        if not text.startswith(gauge.shows):
            problem("shows", f"it to start {gauge.shows!r}", text)
        if gauge.kind == "needle" and f"variable {gauge.child['source token']}" not in text:
            problem("shows", f"\"variable {gauge.child['source token']}\"", text)
        held = re.search(r"held within (\S+?)\.\.(\S+?)[,; ]", text + " ")
        if held:
            stated = (float(held.group(1)), float(held.group(2)))
            if gauge.hold != stated:
                problem("hold", gauge.hold and f"{number_text(gauge.hold[0])}.."
                        f"{number_text(gauge.hold[1])}" or "no hold", held.group(0).strip())
        if "unclamped" in text and gauge.hold:
            problem("hold", f"held within {number_text(gauge.hold[0])}.."
                    f"{number_text(gauge.hold[1])}", "unclamped")
        if gauge.kind == "needle" and not same_as_another:
            if not held and "unclamped" not in text and gauge.hold:
                problem("hold", f"\"held within {number_text(gauge.hold[0])}.."
                        f"{number_text(gauge.hold[1])}\"", text)
            for op, value, _ in gauge.steps:
                sign = {"add": "+", "subtract": "-", "multiply": "x"}[op]
                if f"{sign} {number_text(value)}" not in text:
                    problem(f"{op} step", f"\"{sign} {number_text(value)}\"", text)
        figured = re.search(r"figured (\S+) to (\S+?)[ ,;)]", text + " ")
        stated = (figured.group(1), figured.group(2)) if figured else None
        if stated != gauge.figured and (stated or gauge.figured):
            problem("figures", gauge.figured and f"figured {gauge.figured[0]} to "
                    f"{gauge.figured[1]}" or "no figures stated",
                    figured.group(0).strip() if figured else text)
    reads = column(header, "needle reads")
    if reads is not None:
        want = str(gauge.child["source token"]) if gauge.kind == "needle" else "none"
        if cells[reads] != want:
            problem("needle source", want, cells[reads])
    refreshed = column(header, "refreshed")
    if refreshed is not None:
        listed = cells[refreshed].split("(")[0].strip()
        want = ", ".join(map(str, gauge.variables)) or "none"
        if listed != want:
            problem("module-variable list", want, listed)
    face = column(header, "face")
    if face is not None:
        w, h = next((w, h) for i, (w, h, _, role, _) in gauge.bitmaps.items() if role == "face")
        if cells[face] != f"{w} x {h}":
            problem("face", f"{w} x {h}", cells[face])
    ids = {e["id"] for e in gauge.events} | {e["otherwise"] for e in gauge.events
                                             if e["otherwise"] is not None}
    if gauge.click:
        ids.add(gauge.click["id"])
    flags = {m["flags"] for m in gauge.mouse if m["kind"] == "click area"}
    # Event ids are stated in the columns of what it shows and sends.
    stating = [i for i, name in enumerate(header) if re.search(r"shows|events", name, re.I)]
    said = " | ".join(cells[i] for i in stating if i < len(cells))
    for m in re.finditer(r"0x([0-9A-Fa-f]+)(?: \((\d+)\))?", said):
        value = int(m.group(1), 16)
        if value not in ids | flags:
            problem("event id", " or ".join(f"0x{i:X}" for i in sorted(ids)) or "no event",
                    m.group(0))
        elif m.group(2) and int(m.group(2)) != value:
            problem("event id", f"0x{value:X} ({value})", m.group(0))
    if stating and not same_as_another:
        for event_id in sorted(ids):
            if not re.search(rf"0x{event_id:X}\b", said, re.I):
                problem("events", f"0x{event_id:X} stated", said)
    return out


# --- rows make refresh writes ---------------------------------------------------

def law_text(gauge):
    """The needle's law as the rows state it: "(variable 561 - 479) x 0.5556"."""
    text = f"variable {gauge.child['source token']}"
    for op, value, _ in gauge.steps:
        if op == "multiply":
            text = (f"({text})" if " + " in text or " - " in text else text) + \
                f" x {number_text(value)}"
        else:
            text += f" {'+' if op == 'add' else '-'} {number_text(value)}"
    return text


def condition_text(conditions):
    return " and ".join(f"variable {token} {op} {number_text(value)}"
                        for token, op, value in conditions)


def events_text(gauge):
    """Every event the gauge sends, with its id in hex and decimal."""
    if gauge.click:
        i = gauge.click["id"]
        return f"0x{i:X} ({i}) once per click"
    said = []
    for event in gauge.events:
        text = f"0x{event['id']:X} ({event['id']}) while {condition_text(event['when'])}"
        if event["otherwise"] is not None:
            text += f", otherwise 0x{event['otherwise']:X} ({event['otherwise']})"
        said.append(text)
    return "; ".join(said) or "none"


def shows_text(gauge, with_events):
    if gauge.kind == "switch":
        area = next(m for m in gauge.mouse if m["kind"] == "click area")
        left, top, width, height = area["box"]
        text = (f"{gauge.shows}; a click in its area ({left}, {top}, {width} x {height} pixels, "
                f"mouse flags 0x{area['flags']:X}) toggles it")
        return text + (f" and sends event 0x{gauge.click['id']:X}" if with_events else "")
    text = f"{gauge.shows}: {law_text(gauge)}, "
    text += (f"held within {number_text(gauge.hold[0])}..{number_text(gauge.hold[1])}"
             if gauge.hold else "unclamped")
    if gauge.figured:
        text += f", on a dial figured {gauge.figured[0]} to {gauge.figured[1]}"
    if with_events and gauge.events:
        text += "; sends " + events_text(gauge)
    return text


def generated_cell(header_cell, gauge, header):
    """One cell of a gauge's row, written from its expectations; None for a
    column this does not know."""
    name, heading = gauge.name, header_cell.lower()
    has_events_column = any("events" in h.lower() for h in header)
    if "module file" in heading and "gauge name" in heading:
        return f"`{name}.gau`, {name}"
    if "module file" in heading:
        return f"`{name}.gau`"
    if heading == "gauge name":
        return name
    if "shows" in heading:
        return shows_text(gauge, not has_events_column)
    if "needle reads" in heading:
        return str(gauge.child["source token"]) if gauge.kind == "needle" else "none"
    if "refreshed" in heading:
        return ", ".join(map(str, gauge.variables)) or "none"
    if "events" in heading:
        return events_text(gauge)
    if "face" in heading:
        w, h = next((w, h) for w, h, _, role, _ in gauge.bitmaps.values() if role == "face")
        return f"{w} x {h}"
    if "tooltip" in heading:
        return gauge.tooltip
    return None


def generated_row(gauge, header):
    cells = [generated_cell(cell, gauge, header) for cell in header]
    return None if None in cells else "| " + " | ".join(cells) + " |"


# --- tables of gauges in the pages ---------------------------------------------------

def bench_section_lines(path):
    """The line numbers make bench writes (bench/page.py's sections)."""
    inside, found = False, set()
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            if re.match(r"<!-- \S+: written by make bench from here -->", line):
                inside = True
            elif re.match(r"<!-- \S+: to here -->", line):
                inside = False
            elif inside:
                found.add(number)
    return found


def gauge_tables(root, names):
    """(page, header, rows, {module: line}) of every table of gauges."""
    found = []
    for page in pages(root):
        for header, rows in tables(os.path.join(root, page)):
            at = gauge_column(header)
            if at is None:
                continue
            named = {}
            for number, cells in rows:
                module = row_module(cells, at, names)
                if module is not None:
                    named.setdefault(module, number)
            if named:
                found.append((page, header, rows, named))
    return found


def table_problems(root, names, gauges):
    found = []
    for page, header, rows, _ in gauge_tables(root, names):
        path = os.path.join(root, page)
        by_bench = bench_section_lines(path)
        named = {}
        at = gauge_column(header)
        for number, cells in rows:
            module = row_module(cells, at, names)
            if module is None:
                continue
            where = f"{page}:{number}"
            if module not in names:
                found.append(f"{where}: expected a module of gauges/modules.txt but got "
                             f"{module}.gau: remove the row")
                continue
            if module in named:
                found.append(f"{where}: expected one row of {module} but got a second "
                             f"(the first at line {named[module]}): remove one")
                continue
            named[module] = number
            if module in gauges:
                found += cell_problems(where, gauges[module], header, cells)
        for module in names:
            if module in named:
                continue
            first = rows[0][0]
            if first in by_bench:
                how = "run make refresh (make bench writes the row)"
            elif module in gauges and generated_row(gauges[module], header):
                how = f"{REFRESH} (it writes the row from tests/expectations/{module}.expect)"
            else:
                how = "write it"
            found.append(f"{page}:{first}: expected a row of {module} in the table "
                         f"(columns {' | '.join(header)}) but got none: {how}")
    return found


def write_rows(root, names, gauges):
    """Adds the rows of listed modules a table lacks, after its last gauge
    row; returns what it wrote."""
    wrote = []
    for page, header, rows, named in gauge_tables(root, names):
        path = os.path.join(root, page)
        if rows[0][0] in bench_section_lines(path):
            continue
        missing = [generated_row(gauges[m], header) for m in names
                   if m not in named and m in gauges and generated_row(gauges[m], header)]
        if not missing:
            continue
        with open(path, encoding="utf-8") as text:
            lines = text.readlines()
        after = max(named.values())
        lines[after:after] = [row + "\n" for row in missing]
        with open(path, "w", encoding="utf-8") as out:
            out.writelines(lines)
        wrote.append(f"{page}: {len(missing)} rows written from the expectations")
    return wrote


# --- what release.archive wants of every module ----------------------------------

PANEL_LINE = re.compile(r"^panel\s+(\d+)\s+(\d+)(.*)$")
GAUGE_LINE = re.compile(r"^gauge\s+(\"[^\"]*\"|\S+)\s+(\S+)\s+(-?\d+)\s+(-?\d+)\s+(\d+)(?:\s+(\d+))?")


def panel_gauges(root):
    """{gauge name: line number} of the example panel, and the lines."""
    with open(os.path.join(root, EXAMPLE_PANEL), encoding="utf-8") as text:
        lines = text.readlines()
    placed = {}
    for number, line in enumerate(lines, 1):
        m = GAUGE_LINE.match(line.strip())
        if m:
            placed.setdefault(m.group(2), []).append(number)
    return placed, lines


def archive_problems(root, names):
    found = []
    placed, _ = panel_gauges(root)
    for name in names:
        lines = placed.get(name, [])
        if not lines:
            found.append(f"{EXAMPLE_PANEL}: expected a line placing {name} (release.archive "
                         f"checks that the example panel holds every gauge once) but got none: "
                         f"{REFRESH} (it adds the line), or write "
                         f"'gauge ../dist/{name}.gau {name} X Y WIDTH'")
        elif len(lines) > 1:
            found.append(f"{EXAMPLE_PANEL}:{lines[1]}: expected {name} placed once but got it "
                         f"again (first at line {lines[0]}): remove one")
    for name, lines in sorted(placed.items()):
        if name not in names:
            found.append(f"{EXAMPLE_PANEL}:{lines[0]}: expected a gauge of gauges/modules.txt "
                         f"but got {name}: remove the line")
    for name in names:
        if not os.path.isfile(os.path.join(root, "docs", "sheets", f"{name}.png")):
            found.append(f"docs/sheets/{name}.png: expected {name}'s contact sheet (the "
                         f"release archive carries it) but got no such file: {REFRESH}")
    return found


def write_panel(root, names, gauges):
    """Places each listed gauge the example panel lacks, in a row below the
    others, and makes the panel taller; returns what it wrote."""
    placed, lines = panel_gauges(root)
    missing = [n for n in names if n not in placed and n in gauges]
    if not missing:
        return []
    at = next(i for i, line in enumerate(lines) if PANEL_LINE.match(line.strip()))
    m = PANEL_LINE.match(lines[at].strip())
    width, height, rest = int(m.group(1)), int(m.group(2)), m.group(3)
    x, y, tallest, added = 20, height, 0, []
    for name in missing:
        w, h = next((w, h) for w, h, _, role, _ in gauges[name].bitmaps.values()
                    if role == "face")
        # Small, but never below half its face, where its figures stop
        # reading (check's layout warning).
        drawn = max(min(w, 140), (w + 1) // 2)
        drawn_height = (drawn * h * 2 + w) // (2 * w)
        if x + drawn > width - 10 and x > 20:
            x, y, tallest = 20, y + tallest + 15, 0
        added.append(f"gauge ../dist/{name}.gau {name} {x} {y} {drawn}\n")
        x, tallest = x + drawn + 15, max(tallest, drawn_height)
    lines[at] = f"panel {width} {y + tallest + 20}{rest}\n"
    if lines and not lines[-1].endswith("\n"):
        lines[-1] += "\n"
    lines += ["\n", "# Placed by make refresh, in a row of their own: move them where a designer\n",
              "# would, and the panel line with them.\n"] + added
    with open(os.path.join(root, EXAMPLE_PANEL), "w", encoding="utf-8") as out:
        out.writelines(lines)
    return [f"{EXAMPLE_PANEL}: placed {', '.join(missing)}"]


def mutants_problems(root):
    generate = os.path.join(root, "tools", "mutants", "generate.py")
    run = subprocess.run([sys.executable, generate, "--check"], capture_output=True, text=True)
    if run.returncode == 0:
        return []
    return [f"tools/mutants/mutants.txt: expected what tools/mutants/generate.py writes but got "
            f"a stale table: {REFRESH} (or python3 tools/mutants/generate.py --write)"]


def problems(root):
    names = expectations.listed_modules(root)
    found = folder_problems(root, names)
    more, gauges = expectation_problems(root, names)
    found += more
    found += table_problems(root, names, gauges)
    found += archive_problems(root, names)
    if "--no-mutants" not in sys.argv:
        found += mutants_problems(root)
    return names, found


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    if len(args) != 1:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    if "--write" in argv:
        names = expectations.listed_modules(args[0])
        _, gauges = expectation_problems(args[0], names)
        for line in write_rows(args[0], names, gauges) + write_panel(args[0], names, gauges):
            print(line)
        return 0
    names, found = problems(args[0])
    for problem in found:
        print(problem)
    if not found:
        print(f"{len(names)} modules listed, each with its folder, its expectations, its "
              f"rows in the pages, its place on the example panel, its sheet and its mutants")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
