"""Reads the gauges' expectations, tests/expectations/<GAUGE>.expect: one
file per shipped gauge, written from the gauge's description and apart from
its code, read by every checker (the file audit, the render check, the
completeness check, and, through tests/expectations/expectations.h, the
reference model, the native tests and the artwork tests).

A file is rows of "|"-separated fields, trimmed; the first field names the
row's kind (ROW_KINDS); lines starting with "#" and blank lines are skipped.
Every value keeps the line it was read from, so a failure can name
FILE:LINE.

Failures read "WHERE: expected X but got Y"; where() gives WHERE."""

import math
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SUFFIX = ".expect"

# Every kind of row, and the checkers that read it (the completeness check
# fails on a row no checker reads).
ROW_KINDS = {
    "gauge": "audit, model, completeness",
    "tooltip": "audit, readme",
    "bitmap": "audit, readme",
    "element": "audit, model, render",
    "icon": "audit, model",
    "point": "audit, native",
    "mouse": "audit, model",
    "variables": "audit, model, readme",
    "step": "model, render, readme",
    "hold": "model, render, readme, artwork",
    "event": "model, readme",
    "click": "model, readme",
    "first draw": "model",
    "mark": "artwork",
    "edge": "native",
    "shows": "readme",
    "table": "native tables",
}


class ExpectationError(Exception):
    """A row that cannot be read: the message names FILE:LINE."""


class Row:
    def __init__(self, path, line, fields):
        self.path, self.line, self.fields = path, line, fields

    @property
    def kind(self):
        return self.fields[0]

    def where(self):
        return f"{relative(self.path)}:{self.line}"

    def error(self, text):
        return ExpectationError(f"{self.where()}: {text}")


def relative(path):
    try:
        return os.path.relpath(path, ROOT)
    except ValueError:
        return path


def number(text, row):
    """A decimal, nan, inf, -inf or a bit pattern 0x + 16 hex digits."""
    if re.fullmatch(r"0x[0-9A-Fa-f]{16}", text):
        import struct
        return struct.unpack("<d", struct.pack("<Q", int(text, 16)))[0]
    try:
        return float(text)
    except ValueError:
        raise row.error(f"expected a number but got {text!r}") from None


def integer(text, row):
    try:
        return int(text, 0)
    except ValueError:
        raise row.error(f"expected an integer but got {text!r}") from None


def pair(text, row, count=2):
    parts = [p.strip() for p in text.split(",")]
    if len(parts) != count:
        raise row.error(f"expected {count} numbers separated by commas but got {text!r}")
    return tuple(integer(p, row) for p in parts)


CONDITION = re.compile(r"^(\d+) (<|>) (\S+)$")


class Gauge:
    """One gauge's expectations, each value with the row it came from."""

    def __init__(self, path):
        self.path = path
        self.rows = []
        with open(path, encoding="utf-8") as lines:
            for number_, line in enumerate(lines, 1):
                text = line.strip()
                if not text or text.startswith("#"):
                    continue
                fields = [f.strip() for f in text.split("|")]
                row = Row(path, number_, fields)
                if row.kind not in ROW_KINDS:
                    raise row.error(f"expected a row kind ({', '.join(ROW_KINDS)}) "
                                    f"but got {row.kind!r}")
                self.rows.append(row)
        self.name = self.one("gauge").fields[1]
        self.kind = self.one("gauge").fields[2]
        self.tooltip = self.one("tooltip").fields[1]
        self.bitmaps = {}
        for row in self.all("bitmap"):
            w, h = (integer(p.strip(), row) for p in row.fields[2].split("x"))
            self.bitmaps[integer(row.fields[1], row)] = (w, h, integer(row.fields[3], row),
                                                         row.fields[4], row)
        self.elements = []
        for row in self.all("element"):
            _, name, kind, bitmap, position, pivot, source = row.fields
            self.elements.append({"name": name, "kind": kind, "bitmap id": integer(bitmap, row),
                                  "position": pair(position, row), "pivot": pair(pivot, row),
                                  "source token": integer(source, row), "row": row})
        if len(self.elements) != 2:
            raise self.one("gauge").error(
                f"expected 2 element rows (the face, its child) but got {len(self.elements)}")
        self.face, self.child = self.elements
        icon = self.all("icon")
        self.icon = ({"frame count": integer(icon[0].fields[1], icon[0]),
                      "switch mode": integer(icon[0].fields[2], icon[0]), "row": icon[0]}
                     if icon else None)
        self.points = [{"xy": (integer(r.fields[1], r), integer(r.fields[2], r)),
                        "value": number(r.fields[3], r), "row": r} for r in self.all("point")]
        self.mouse = []
        for row in self.all("mouse"):
            entry = {"kind": row.fields[1], "row": row}
            if row.fields[1] == "click area":
                entry.update(box=pair(row.fields[2], row, 4), cursor=integer(row.fields[3], row),
                             flags=integer(row.fields[4], row))
            self.mouse.append(entry)
        variables = self.one("variables")
        self.variables_row = variables
        self.variables = ([] if variables.fields[1] == "none"
                          else [integer(t, variables) for t in variables.fields[1].split()])
        self.steps = [(r.fields[1], number(r.fields[2], r), r) for r in self.all("step")]
        hold = self.all("hold")
        self.hold = None
        self.hold_row = hold[0] if hold else None
        if hold and hold[0].fields[1] != "none":
            self.hold = (number(hold[0].fields[1], hold[0]), number(hold[0].fields[2], hold[0]))
        self.events = []
        for row in self.all("event"):
            if row.fields[1] == "none":
                continue
            _, event_id, parameter, when, otherwise = row.fields
            conditions = []
            for part in when.split(" and "):
                m = CONDITION.match(part.strip())
                if not m:
                    raise row.error(f"expected a condition TOKEN < or > VALUE but got {part!r}")
                conditions.append((int(m.group(1)), m.group(2), number(m.group(3), row)))
            self.events.append({"id": integer(event_id, row), "parameter": integer(parameter, row),
                                "when": conditions,
                                "otherwise": None if otherwise == "-" else integer(otherwise, row),
                                "row": row})
        click = self.all("click")
        self.click = ({"id": integer(click[0].fields[1], click[0]),
                       "parameter": integer(click[0].fields[2], click[0]), "row": click[0]}
                      if click else None)
        self.marks = [(number(r.fields[1], r), None if r.fields[2] == "-" else r.fields[2], r)
                      for r in self.all("mark")]
        self.edges = self.all("edge")
        shows = self.one("shows")
        self.shows_row = shows
        self.shows = shows.fields[1]
        self.figured = None
        for field in shows.fields[2:]:
            m = re.fullmatch(r"figured (\S+) to (\S+)", field)
            if not m:
                raise shows.error(f"expected \"figured A to B\" but got {field!r}")
            self.figured = (m.group(1), m.group(2))

    def all(self, kind):
        return [row for row in self.rows if row.kind == kind]

    def one(self, kind):
        rows = self.all(kind)
        if len(rows) != 1:
            where = f"{relative(self.path)}:{rows[1].line}" if rows else relative(self.path)
            raise ExpectationError(f"{where}: expected one {kind!r} row but got {len(rows)}")
        return rows[0]

    def file(self):
        return relative(self.path)

    def shown(self, source):
        """The needle's value for a source value: the steps in order, then
        the hold, upper bound first, both comparisons strict."""
        x = source
        for op, value, _ in self.steps:
            x = {"add": x + value, "subtract": x - value, "multiply": x * value}[op]
        if self.hold:
            low, high = self.hold
            if x > high:
                return high
            if x < low:
                return low
        return x

    def source_for(self, shown):
        """A source value the needle shows `shown` for (the steps undone)."""
        x = shown
        for op, value, _ in reversed(self.steps):
            x = {"add": x - value, "subtract": x + value, "multiply": x / value}[op]
        return x

    def highest_shown(self):
        return self.hold[1] if self.hold else math.inf


def directory(root=ROOT):
    return os.path.join(root, "tests", "expectations")


def paths(root=ROOT):
    folder = directory(root)
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(SUFFIX))


def load(name, root=ROOT):
    """The expectations of one gauge, or None when it has no file."""
    path = os.path.join(directory(root), name + SUFFIX)
    return Gauge(path) if os.path.isfile(path) else None


def load_all(root=ROOT):
    """{gauge name: Gauge} for every file."""
    gauges = {}
    for path in paths(root):
        gauge = Gauge(path)
        gauges[gauge.name] = gauge
    return gauges


def listed_modules(root=ROOT):
    """The gauge names of gauges/modules.txt, in order."""
    names = []
    with open(os.path.join(root, "gauges", "modules.txt")) as lines:
        for line in lines:
            line = line.strip()
            if line and not line.startswith("#"):
                names.append(line.split("|")[0].strip())
    return names
