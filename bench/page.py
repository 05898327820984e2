"""Writes a bench's figures into their page (docs/bench.md): each bench owns
one section of it, between the lines

    <!-- NAME: written by make bench from here -->
    <!-- NAME: to here -->

which it rewrites whole, keeping the rest of the page; a page without the
section gets it at its end. The figures are never typed by hand."""

import datetime
import os


def begin(name):
    return f"<!-- {name}: written by make bench from here -->"


def end(name):
    return f"<!-- {name}: to here -->"


def machine():
    """When and where the figures were measured."""
    load = os.getloadavg()[0] if hasattr(os, "getloadavg") else float("nan")
    day = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")
    return f"Measured {day} on {os.cpu_count()} cores, load average {load:.1f} at the start."


def write_section(page, name, lines):
    text = open(page, encoding="utf-8").read() if os.path.isfile(page) else ""
    section = "\n".join([begin(name)] + lines + [end(name)]) + "\n"
    start, stop = text.find(begin(name)), text.find(end(name))
    if start >= 0 and stop > start:
        stop = text.index("\n", stop) + 1 if "\n" in text[stop:] else len(text)
        text = text[:start] + section + text[stop:]
    else:
        text = text.rstrip("\n") + ("\n\n" if text else "") + section
    with open(page, "w", encoding="utf-8") as out:
        out.write(text)
    print(f"figures written into {page} ({name})")
