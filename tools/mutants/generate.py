#!/usr/bin/python3
"""Writes tools/mutants/mutants.txt, the table of mutants `make mutants` runs,
from the gauge code as it stands: the repetitive families are found by
pattern in runtime/ and gauges/ (never in artwork sources or comments), the
few one-off faults are listed below; and from the host's decisions (the
verdict, the blame, the timeout, the click mapping, the records' geometry),
the functions HOST_DECISIONS lists, each with the tests that must catch a
fault in it. The explanation column of an existing table is kept, row by
row, by id; rerun after changing gauge code or a listed host function and
look at the difference.

  generate.py --write     writes the table
  generate.py --check     exit 1 if the table on disk is not what --write writes
  generate.py --help      this text; nothing is written without --write

A row:  id | file | n | original | replacement | tests | explained
  original     text of one line of the file; n says which occurrence (1 = first)
  replacement  what the mutant puts there instead
  tests        what runs against the mutant (see run.py): native, wine:MODULES,
               artwork, gallery, ctest:REGEX; separated by spaces
  explained    empty, or why the mutant cannot be observed
"""

import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TABLE = os.path.join(HERE, "mutants.txt")
SEP = " | "


def read_modules():
    """[(name, [callback sources])] from gauges/modules.txt."""
    modules = []
    with open(os.path.join(ROOT, "gauges/modules.txt")) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = [x.strip() for x in line.split("|")]
            modules.append((fields[0], fields[1].split()))
    return modules


MODULES = read_modules()
ALL = [name for name, _ in MODULES]
def is_switch(name):
    """A switch gauge, by the kind its expectations give (tests/expectations/)."""
    path = os.path.join(ROOT, "tests", "expectations", name + ".expect")
    if not os.path.isfile(path):
        return False
    with open(path) as f:
        for line in f:
            fields = [x.strip() for x in line.split("|")]
            if fields[0] == "gauge" and len(fields) > 2:
                return fields[2] == "switch"
    return False


NEEDLES = [name for name in ALL if not is_switch(name)]


def modules_of(path):
    """The shipped modules whose code a source file is part of."""
    if path.startswith("runtime/") or path == "gauges/shared/gauge_records_common.h":
        return ALL
    if path == "gauges/shared/needle_gauge.h":
        return NEEDLES
    if path.startswith("gauges/shared/"):
        stem = os.path.splitext(path)[0] + ".cpp"
        return [name for name, sources in MODULES if stem in sources]
    return [path.split("/")[1]]


def tests_for(path, coordinates=False):
    modules = modules_of(path)
    # A header no module is built from (the faces' figures) runs no module.
    tests = ["native"] + (["wine:" + ",".join(modules)] if modules else [])
    if path.endswith(".h") and path.startswith("gauges/"):
        # The artwork tool draws from the gauges' descriptions.
        tests.append("artwork")
    if coordinates:
        # Where a needle stands or a dial mark lies shows only in pictures.
        tests.append("gallery")
    return " ".join(tests)


def mutable_files():
    files = []
    for top in ("runtime", "gauges"):
        for directory, _, names in os.walk(os.path.join(ROOT, top)):
            for name in names:
                path = os.path.relpath(os.path.join(directory, name), ROOT)
                if not name.endswith((".h", ".cpp")) or "artwork" in path:
                    continue
                files.append(path)
    return sorted(files)


def code_part(line):
    """The line without its comment, and the comment (with its spacing)."""
    at = line.find("//")
    if at < 0:
        return line, ""
    start = at
    while start > 0 and line[start - 1] == " ":
        start -= 1
    return line[:start], line[start:]


def next_double_up(text):
    return float.hex(math.nextafter(float(text), math.inf))


class Table:
    def __init__(self):
        self.rows = []
        self.ids = set()

    def add(self, family, path, number, lines, original, replacement, tests):
        """One mutant of line `number` (1-based) of `lines`."""
        assert original in lines[number - 1] or original == lines[number - 1]
        whole = "\n".join(lines)
        # Which occurrence of `original` in the file this line holds.
        before = "\n".join(lines[: number - 1])
        occurrence = before.count(original) + 1
        assert whole.count(original) >= occurrence
        short = path.split("/", 1)[1]
        base = f"{family}:{short}:{number}"
        k = 1
        while f"{base}.{k}" in self.ids:
            k += 1
        mutant_id = f"{base}.{k}"
        self.ids.add(mutant_id)
        for text in (original, replacement):
            assert SEP not in text and "\n" not in text, text
        self.rows.append([mutant_id, path, str(occurrence), original, replacement, tests])


COMPARISON = re.compile(r" (<=|>=|==|!=|<|>) ")
COMPARISON_SWAPS = {"<": ["<=", ">"], ">": [">=", "<"], "<=": ["<", ">"], ">=": [">", "<"],
                    "==": ["!="], "!=": ["=="]}
CLAMP_CALL = re.compile(r"HoldWithin\((.*), (\w+), (\w+)\)")
FLOAT_CONSTANT = re.compile(r"(inline constexpr FLOAT64 \w+ = )([0-9.]+);")
FLOAT_LITERAL = re.compile(r"(?<![\w.])([0-9]+\.[0-9]+)(?![\w.])")
CALIBRATION_VALUE = re.compile(r"(\.value = )([0-9.]+)")
COORDINATE = re.compile(r"(\.(?:x|y) = )([0-9]+)\b")
CLICK_BOX = re.compile(r"(\.(?:left|top|width|height) = )([0-9]+)\b")
VARIABLE = re.compile(r"Variable\(([0-9]+)\)")
NEEDLE_SOURCE = re.compile(r"(\.needle_source = |\", )([0-9]+)([,)])")
EVENT_ID = re.compile(r"(HostEventId \w+ = )0x([0-9A-Fa-f]+)")
BITMAP_ID = re.compile(r"(uint32_t k\w*Bitmap = )0x([0-9A-Fa-f]+)")
SERVICE_ID = re.compile(r"(kService\w+ = )([0-9]+)")
VARIABLE_LIST = re.compile(r"(ModuleVariable \w+\[\w*\] = \{)(.*)(\};)$")


def substitute_at(code, match, group, text):
    return code[: match.start(group)] + text + code[match.end(group):]


def families(table, path):
    with open(os.path.join(ROOT, path)) as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        code, comment = code_part(line)
        stripped = code.strip()
        if not stripped or stripped.startswith(("#", "static_assert", "*")):
            continue

        def add(family, new_code, coordinates=False):
            table.add(family, path, number, lines, line, new_code + comment,
                      tests_for(path, coordinates))

        for match in COMPARISON.finditer(code):
            for swap in COMPARISON_SWAPS[match.group(1)]:
                add("cmp", substitute_at(code, match, 1, swap))

        for match in CLAMP_CALL.finditer(code):
            value, low, high = match.groups()
            prefix, suffix = code[: match.start()], code[match.end():]
            add("clamp", f"{prefix}HoldWithin({value}, {high}, {low}){suffix}")
            add("clamp", f"{prefix}HoldWithin({value}, -__builtin_inf(), {high}){suffix}")
            add("clamp", f"{prefix}HoldWithin({value}, {low}, __builtin_inf()){suffix}")
        bound = re.match(r"(\s*)if \(x [<>] (\w+)\)", code)
        if path == "gauges/shared/gauge_records_common.h" and bound:
            # The bound stays named, so that the parameter is still used.
            add("clamp", f"{bound.group(1)}(void){bound.group(2)};")

        if FLOAT_CONSTANT.search(code):
            match = FLOAT_CONSTANT.search(code)
            add("ulp", substitute_at(code, match, 2, next_double_up(match.group(2))))
        elif path.endswith(".cpp"):
            for match in FLOAT_LITERAL.finditer(code):
                add("ulp", substitute_at(code, match, 1, next_double_up(match.group(1))))
        for match in CALIBRATION_VALUE.finditer(code):
            add("ulp", substitute_at(code, match, 2, next_double_up(match.group(2))))

        for match in COORDINATE.finditer(code):
            add("pixel", substitute_at(code, match, 2, str(int(match.group(2)) + 1)), True)
        if "kClickBox" in code:
            for match in CLICK_BOX.finditer(code):
                add("pixel", substitute_at(code, match, 2, str(int(match.group(2)) + 1)), True)

        if "ModuleVariable" in code and "Variable(source_token)" not in code:
            for match in VARIABLE.finditer(code):
                add("token", substitute_at(code, match, 1, str(int(match.group(1)) + 1)))
        for match in NEEDLE_SOURCE.finditer(code):
            add("token", substitute_at(code, match, 2, str(int(match.group(2)) + 1)))
        for regex in (EVENT_ID, BITMAP_ID):
            for match in regex.finditer(code):
                digits = match.group(2)
                bumped = f"{int(digits, 16) + 1:0{len(digits)}X}"
                add("id", substitute_at(code, match, 2, bumped))
        for match in SERVICE_ID.finditer(code):
            add("id", substitute_at(code, match, 2, str(int(match.group(2)) + 1)))

        # The refresh order: two neighbouring entries of a module-variable list.
        match = VARIABLE_LIST.search(code.strip())
        if match:
            entries = [x.strip() for x in match.group(2).split(",") if x.strip()]
            for i in range(len(entries) - 1):
                swapped = entries[:]
                swapped[i], swapped[i + 1] = swapped[i + 1], swapped[i]
                add("order", code.replace(", ".join(entries), ", ".join(swapped)))
        if stripped.startswith("Variable(") and "," in stripped and "ModuleVariable" in lines[number - 2]:
            entries = [x.strip() for x in stripped.split(",") if x.strip()]
            for i in range(len(entries) - 1):
                swapped = entries[:]
                swapped[i], swapped[i + 1] = swapped[i + 1], swapped[i]
                add("order", code.replace(", ".join(entries), ", ".join(swapped)))


# --- the host's decisions ----------------------------------------------------
# (file, functions, tests): the functions of the file whose lines are
# mutated, and the tests that must catch each mutant. A file or function not
# there (yet) is skipped, so that a decision is mutated from the day it
# lands. ctest regexes hold no space.
WORKER_ROWS = (r"ctest:^host_case\.(worker_|watchdog_|ends_worker_with_|fault_at_unload|hang_at_unload|"
               r"thread_|guard_(exit|hang|terminate|c_runtime|polite)|module_fault$|check_twice$)")
HOST_DECISIONS = [
    # The verdict and the blame: from what the supervisor saw of a worker to
    # the exit code and the line that says it.
    ("host/core/worker/worker_verdict.cpp", ["CodeText", "SignalOf", "When", "Who", "StopLine",
                                      "LimitText", "JudgeWorker", "WithPlanVerdict"],
     "native " + WORKER_ROWS + r"|^host_case\.(run_passed_forged|check_ok_forged)$"),
    ("host/core/worker/worker_process.cpp", ["WorkerBlame", "WorkerEndLine"], WORKER_ROWS),
    # The supervisor's conclusion and its watchdog (the timeout).
    ("host/supervisor/supervisor.cpp", ["Conclude", "Watch"], WORKER_ROWS),
    # The worker client's clocks: only its one-offs below.
    ("host/core/worker/worker_client.cpp", [], r"ctest:^host_case\.deadline_of_the_whole_command$"),
    # Where a click lands.
    ("host/core/panel/click_map.cpp", ["FindClickArea", "FacePixelOf"],
     r"native ctest:^(render\.switch_|panel_case\.|host_case\.(wrong_calling_convention|render_click))"),
    # What a module's text may show as written.
    ("host/core/text/value_text.cpp", ["Utf8SequenceAt", "ShownAsWritten", "EscapedText"],
     r"native ctest:^host_case\.(name_in_japanese|nul_in_a_value|raw_byte_shows)"),
    # run's expectations judged by the supervisor, and the run's verdict.
    ("host/scenario/run_judge.cpp", ["HexBits", "JudgedFailure", "PlanVerdict", "Take"],
     r"native ctest:^(host_case\.(run_|failing_expectations|expect_|calls_in_another_order|"
     r"module_fault$)|panel_case\.(failing_expectations|expect_value)|scenario\.KD_71_RPM_1\.)"),
    # check's "ok" on one module, the supervisor's own.
    ("host/check/check_judge.cpp", ["Take", "Conclude"],
     r"native ctest:^(host_case\.check_|check\.)"),
    # render's success: a whole PNG the supervisor reads itself.
    ("host/render/render_judge.cpp", ["RenderVerdict"],
     r"native ctest:^(host_case\.render_done_forged$|render\.KD_71_RPM_1)"),
    ("host/picture/png_writer.cpp", ["WholePngSize"], "native"),
    # What a record may place before anything is drawn from it.
    ("host/core/panel/record_geometry.cpp", ["WithinReach", "PixelProblem", "ElementGeometryProblems",
                                       "CalibrationPointProblems", "ClickBoxProblems"],
     r"native ctest:^host_case\.(check|render)_(needle_far|click_area_huge|calibration_infinite)$"),
]
# One-off faults of the host's decisions: (file, original line, replacement).
HOST_ONE_OFFS = [
    # A worker's verdict taken whatever its exit code says.
    ("host/supervisor/supervisor.cpp",
     "    if (block.verdict_sent != 0 && static_cast<DWORD>(block.verdict) == exit_code) {",
     "    if (block.verdict_sent != 0) {"),
    # The last worker's code wins over an earlier one's failure.
    ("host/supervisor/supervisor.cpp", "    result_ = std::max(result_, worker.code);",
     "    result_ = worker.code;"),
    # No timeout at all.
    ("host/supervisor/supervisor.cpp", "    if (limit_ == 0) return;", "    return;"),
    # No deadline for the whole command.
    ("host/core/worker/worker_client.cpp",
     "  if (deadline_ != 0 && GetTickCount64() >= deadline_at_) {", "  if (false) {"),
]

LOGIC = re.compile(r" (&&|\|\|) ")
# A condition that is a call alone: `if (Holds(...)) return;` turned round.
CALL_CONDITION = re.compile(r"\bif \((!?)([A-Z]\w*\()")
# An exit code decided: a member set to a number (worker.code = 1).
CODE_SET = re.compile(r"(\w\.code = )([0-9]+);")


def function_lines(lines, names):
    """The 1-based numbers of the lines inside the bodies of the functions
    `names` (a definition: the name, its parameters, then a brace)."""
    inside = set()
    number = 0
    while number < len(lines):
        line = lines[number]
        code, _ = code_part(line)
        starts = any(re.search(rf"(^|[\s*&:]){re.escape(n)}\(", code) for n in names)
        if not starts or code.rstrip().endswith(";") or code.lstrip().startswith(("//", "return")):
            number += 1
            continue
        # The body: from the first brace to the one that closes it.
        depth, opened, end = 0, False, number
        for end in range(number, len(lines)):
            text = code_part(lines[end])[0]
            depth += text.count("{") - text.count("}")
            opened = opened or "{" in text
            if opened and depth <= 0:
                break
            if not opened and text.rstrip().endswith(";"):
                break
        if opened:
            inside.update(range(number + 2, end + 1))
        number = end + 1
    return inside


def mixes_logic(code):
    """Whether `&&` and `||` meet at one depth of parentheses, which the
    build refuses (-Wparentheses): such a swap is no mutant that builds."""
    depth, seen = 0, {}
    for at, c in enumerate(code):
        depth += (c == "(") - (c == ")")
        for op in ("&&", "||"):
            if code.startswith(op, at):
                seen.setdefault(depth, set()).add(op)
    return any(len(ops) == 2 for ops in seen.values())


def outside_strings(code, at):
    """Whether offset `at` of a line's code lies outside its string literals."""
    return code[:at].replace('\\"', "").count('"') % 2 == 0


def host_families(table, path, functions, tests):
    with open(os.path.join(ROOT, path)) as f:
        lines = f.read().split("\n")
    for number in sorted(function_lines(lines, functions)):
        line = lines[number - 1]
        code, comment = code_part(line)
        if not code.strip():
            continue

        def add(family, new_code):
            table.add(family, path, number, lines, line, new_code + comment, tests)

        for match in COMPARISON.finditer(code):
            if outside_strings(code, match.start()):
                for swap in COMPARISON_SWAPS[match.group(1)]:
                    add("cmp", substitute_at(code, match, 1, swap))
        for match in LOGIC.finditer(code):
            swapped = substitute_at(code, match, 1, "||" if match.group(1) == "&&" else "&&")
            if outside_strings(code, match.start()) and not mixes_logic(swapped):
                add("logic", swapped)
        for match in CALL_CONDITION.finditer(code):
            add("not", substitute_at(code, match, 1, "" if match.group(1) else "!"))
        for match in CODE_SET.finditer(code):
            add("code", substitute_at(code, match, 2, "0" if match.group(2) != "0" else "1"))


def host_decisions(table):
    for path, functions, tests in HOST_DECISIONS:
        if os.path.isfile(os.path.join(ROOT, path)):
            host_families(table, path, functions, tests)
    for path, original, replacement in HOST_ONE_OFFS:
        full = os.path.join(ROOT, path)
        if not os.path.isfile(full):
            continue
        with open(full) as f:
            lines = f.read().split("\n")
        if original not in lines:
            continue
        tests = next(t for p, _, t in HOST_DECISIONS if p == path)
        table.add("verdict", path, lines.index(original) + 1, lines, original, replacement, tests)


# The one-off faults: (family, file, original line's code, replacement code).
def one_offs():
    s = "runtime/service_handler.h"
    c = "runtime/service_handler.cpp"
    rows = [
        # The first-draw step dropped.
        ("draw", "gauges/HVRMapswitch1/gauge.h", "    .first_draw_step = ResetMapSwitch,",
         "    .first_draw_step = nullptr,"),
        ("draw", "gauges/HVRMapswitch1/gauge.cpp",
         "    .first_draw_step = HVRMapswitch1::kGauge.first_draw_step,",
         "    .first_draw_step = nullptr,"),
        ("draw", "gauges/HVRMapswitch1/map_switch.cpp",
         "void ResetMapSwitch(void) { MapSwitchState = kOff; }", "void ResetMapSwitch(void) {}"),
        ("draw", s, "  *first_draw_done = 1;", ""),
        # PreKill releasing without a reference of its own.
        ("release", c, "  if (sound->holds_reference) FreeLibrary(sound->handle);",
         "  FreeLibrary(sound->handle);"),
        ("release", c, "  sound->holds_reference = sound->handle != nullptr;",
         "  sound->holds_reference = true;"),
        ("release", c, "  sound->holds_reference = false;", ""),
        ("release", c, "  sound->handle = nullptr;", ""),
    ]
    # Each library call (and each host call and service) dropped or made twice.
    calls = [
        (s, "  sound->handle = GetModuleHandleA(kSoundLibraryName);", "  sound->handle = nullptr;"),
        (s, "  if (sound->handle == nullptr) LoadSoundLibrary(sound);", ""),
        (s, "  FindOrLoadSoundLibrary(sound);", "  (void)sound;"),
        (s, "    HostRefreshVariable(variable);", ""),
        (s, "  module.first_draw_step();", ""),
        (s, "      PreInitialize(&state->sound);", ""),
        (s, "      PreUpdate(module, &state->sound);", ""),
        (s, "      PreDraw(module, &state->FirstDrawDone);", ""),
        (s, "      PreKill(&state->sound);", ""),
        (c, "  sound->handle = LoadLibraryA(kSoundLibraryName);", "  sound->handle = nullptr;"),
        (c, "  if (sound->handle == nullptr) LoadSoundLibrary(sound);", "  (void)sound;"),
        (c, "  FindOrLoadSoundLibrary(sound);", ""),
        (c, "  LibraryEntryFn terminate_sounds = GetProcAddress(sound->handle, kTerminateSoundsEntry);",
         "  LibraryEntryFn terminate_sounds = nullptr;"),
        (c, "  if (terminate_sounds != nullptr) terminate_sounds();", "  (void)terminate_sounds;"),
        (c, "  if (sound->holds_reference) FreeLibrary(sound->handle);", ""),
        ("gauges/shared/engine_rpm.cpp", "    HostTriggerEvent(kEvent73Below10);", ""),
        ("gauges/shared/engine_rpm.cpp", "  if (condition > 30.0) HostTriggerEvent(kEvent73Above30);", ""),
        ("gauges/HVRMapswitch1/map_switch.cpp",
         "  if (MapSwitchState > kOff) HostTriggerEvent(kMapEvent);   // ON action",
         "  // ON action"),
        ("gauges/HVRMapswitch1/map_switch.cpp",
         "  if (MapSwitchState <= kOff) HostTriggerEvent(kMapEvent);  // OFF action",
         "  // OFF action"),
    ]
    for path, line, dropped in calls:
        rows.append(("call", path, line, dropped))
        code, comment = code_part(line)
        statement = code.strip()
        indent = code[: len(code) - len(code.lstrip())]
        if statement.startswith("LibraryEntryFn"):
            twice = code + " terminate_sounds = GetProcAddress(sound->handle, kTerminateSoundsEntry);"
        elif statement.startswith("if "):
            # Braced, so that the compiler does not take the second for misleading.
            twice = f"{indent}{{ {statement} }} {{ {statement} }}"
        else:
            twice = code + " " + statement
        rows.append(("call", path, line, twice + comment))
    # The two oil pressure events: each call dropped or made twice.
    p = "gauges/shared/engine_pressure.cpp"
    for first in ("  HostTriggerEvent(OilConditionHolds() ? kOilConditionMetFirstEvent",
                  "  HostTriggerEvent(OilConditionHolds() ? kOilConditionMetSecondEvent"):
        rows.append(("call", p, first, "  (void)(OilConditionHolds() ? kOilConditionMetFirstEvent"
                     if "First" in first else
                     "  (void)(OilConditionHolds() ? kOilConditionMetSecondEvent"))
    return rows


def build_table():
    table = Table()
    for path in mutable_files():
        families(table, path)
    for family, path, original, replacement in one_offs():
        with open(os.path.join(ROOT, path)) as f:
            lines = f.read().split("\n")
        number = lines.index(original) + 1
        table.add(family, path, number, lines, original, replacement, tests_for(path))
    host_decisions(table)
    return table.rows


def read_explanations():
    explained = {}
    if os.path.exists(TABLE):
        for row in read_table(TABLE):
            if row["explained"]:
                explained[row["id"]] = row["explained"]
    return explained


def read_table(path):
    rows = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split(SEP)
            if len(fields) == 6:
                fields.append("")
            if len(fields) != 7:
                raise ValueError(f"{path}:{number}: expected 7 fields, got {len(fields)}")
            rows.append(dict(zip(("id", "file", "n", "original", "replacement", "tests",
                                  "explained"), [fields[0].strip(), fields[1].strip(),
                                                 fields[2].strip(), fields[3], fields[4],
                                                 fields[5].strip(), fields[6].strip()])))
    return rows


HEAD = """\
# The mutants `make mutants` runs (tools/mutants/run.py), written by
# tools/mutants/generate.py from runtime/ and gauges/ (artwork sources and
# comments are left alone) and from the host's decisions (its HOST_DECISIONS:
# verdict, blame, timeout, click mapping, records' geometry); only the last
# column is edited by hand.
#
#   id | file | n | original line | replacement | tests | explained
#
# n: which occurrence of the original line in the file is replaced (1 = the
# first). tests: native (the native unit tests), wine:MODULES (the modules'
# scenarios and render checks, the host's check and the file audit of all
# modules, a short fuzz of MODULES against the reference model), artwork
# (the artwork tool's tests), gallery (the committed pictures), ctest:REGEX. explained: why a surviving mutant
# cannot be observed through what the gauges are meant to do.
"""


def render(rows, explained):
    out = [HEAD]
    for row in rows:
        note = explained.get(row[0])
        out.append(SEP.join(row + ([note] if note else [])) + "\n")
    return "".join(out)


def main():
    arguments = sys.argv[1:]
    if arguments not in (["--write"], ["--check"]):
        print(__doc__.strip(), file=sys.stdout if "--help" in arguments else sys.stderr)
        return 0 if arguments == ["--help"] else 2
    text = render(build_table(), read_explanations())
    if arguments == ["--check"]:
        with open(TABLE) as f:
            if f.read() != text:
                print("tools/mutants/mutants.txt: expected what generate.py writes but got a "
                      "stale table: run python3 tools/mutants/generate.py --write",
                      file=sys.stderr)
                return 1
        return 0
    with open(TABLE, "w") as f:
        f.write(text)
    print(f"{TABLE}: {text.count(chr(10)) - HEAD.count(chr(10))} mutants")
    return 0


if __name__ == "__main__":
    sys.exit(main())
