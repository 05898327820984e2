#!/usr/bin/python3
"""Completeness: what adding a gauge means (the head of gauges/modules.txt)
is done for every listed module, and nothing stale is left. One line per
gap, each naming the file to write or the command to run:

  - every listed module has its folder files (gauges/<NAME>/gauge.h,
    gauge.cpp, artwork.h), its expectations (tests/expectations/<NAME>.expect)
    and scenarios (tests/scenarios/<NAME>/);
  - every expectations file reads, belongs to a listed module, and holds
    the rows its gauge's checkers read (a needle gauge: calibration points,
    its law, face marks, edge cases); nothing else lies in
    tests/expectations/ that no checker reads;
  - the README rows of every gauge (README.md, release/README.md: every
    table whose rows name a module file) state what its expectations say,
    found by column name, and the counts in their prose ("eleven gauges",
    "Ten are needle instruments") are the list's;
  - tools/mutants/mutants.txt is what tools/mutants/generate.py writes.

Each line reads "WHERE: expected X but got Y".

Usage: check_complete.py SOURCE_DIR"""

import os
import re
import subprocess
import sys

import expectations

FOLDER_FILES = ("gauge.h", "gauge.cpp", "artwork.h")
# Files of tests/expectations/ that are not a gauge's expectations.
OWN_FILES = {"expectations.py", "expectations.h", "expectations.cpp", "expect_text.h",
             "check_complete.py", "README.md", "__pycache__"}
READMES = ("README.md", "release/README.md")
WRITE_IT = "write it (the format: tests/expectations/README.md)"

CARDINALS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
             "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen",
             "seventeen", "eighteen", "nineteen", "twenty"]
ORDINALS = ["zeroth", "first", "second", "third", "fourth", "fifth", "sixth", "seventh",
            "eighth", "ninth", "tenth", "eleventh", "twelfth", "thirteenth", "fourteenth",
            "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth", "twentieth"]
# Counts in the prose, from ten up (smaller numbers in the prose count
# other things: "two modules share", "Five fixture modules").
LARGE = "|".join(CARDINALS[10:])
COUNT_PHRASES = [
    (re.compile(rf"\b({LARGE})\b( cockpit instrument)? (gauges|modules)\b", re.I), "all"),
    (re.compile(rf"\b({LARGE})\b are needle instruments", re.I), "needles"),
    (re.compile(rf"\bthe ({'|'.join(ORDINALS[10:])}) is a clickable", re.I), "ordinal"),
]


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


# --- README rows -----------------------------------------------------------------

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
                   f"(the row of {gauge.file()}; correct the README or the expectations)")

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


def readme_problems(root, names, gauges):
    found = []
    needles = sum(1 for g in gauges.values() if g.kind == "needle")
    # The kind of a gauge is known from its expectations alone: with one
    # missing (named above) the needle count is not judged.
    needles_known = all(name in gauges for name in names)
    for readme in READMES:
        path = os.path.join(root, readme)
        for header, rows in tables(path):
            named = {}
            at = gauge_column(header)
            if at is None:
                continue
            for number, cells in rows:
                module = row_module(cells, at, names)
                if module is None:
                    continue
                where = f"{readme}:{number}"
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
            if not named:
                continue
            for module in names:
                if module not in named:
                    first = rows[0][0]
                    found.append(f"{readme}:{first}: expected a row of {module} in the table "
                                 f"(columns {' | '.join(header)}) but got none: write it")
        with open(path, encoding="utf-8") as lines:
            for number, line in enumerate(lines, 1):
                for phrase, counts in COUNT_PHRASES:
                    for m in phrase.finditer(line):
                        word = m.group(1).lower()
                        if counts == "ordinal":
                            got, want = ORDINALS.index(word), len(names)
                            want_word = ORDINALS[want] if want < len(ORDINALS) else str(want)
                        else:
                            got = CARDINALS.index(word)
                            want = len(names) if counts == "all" else needles
                            want_word = CARDINALS[want] if want < len(CARDINALS) else str(want)
                        if counts == "needles" and not needles_known:
                            continue
                        if got != want:
                            what = ("the needle gauges of tests/expectations/"
                                    if counts == "needles" else "the modules gauges/modules.txt lists")
                            found.append(f"{readme}:{number}: expected {want_word} ({what}) "
                                         f"but got \"{m.group(0)}\": correct the count")
    return found


def mutants_problems(root):
    generate = os.path.join(root, "tools", "mutants", "generate.py")
    run = subprocess.run([sys.executable, generate, "--check"], capture_output=True, text=True)
    if run.returncode == 0:
        return []
    return [f"tools/mutants/mutants.txt: expected what tools/mutants/generate.py writes but got "
            f"a stale table: run python3 tools/mutants/generate.py --write"]


def problems(root):
    names = expectations.listed_modules(root)
    found = folder_problems(root, names)
    more, gauges = expectation_problems(root, names)
    found += more
    found += readme_problems(root, names, gauges)
    if "--no-mutants" not in sys.argv:
        found += mutants_problems(root)
    return names, found


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    if len(args) != 1:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    names, found = problems(args[0])
    for problem in found:
        print(problem)
    if not found:
        print(f"{len(names)} modules listed, each with its folder, its expectations, its "
              f"README rows and its mutants")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
