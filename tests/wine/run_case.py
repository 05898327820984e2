#!/usr/bin/python3
"""Runs one host case file and checks what the host did.

    run_case.py CASE_FILE --scratch DIR --modules KIND=DIR... -- RUNNER...

A case file is lines of the form `KEY: text`; lines starting with "#" say
why the case exists and are skipped, as are blank lines:

    RUN: WORDS          the host's arguments, split as a POSIX shell splits
                        words (quotes hold spaces), in which
                        frozen:NAME, fixture:NAME and dist:NAME stand for
                        those modules' paths (--modules KIND=DIR gives the
                        folder of each kind), SCENARIO and PANEL for the
                        case's scenario and panel files, OUT:FILE for FILE in
                        the case's own scratch folder
    EXIT: N             the exit code it must end with
    SCENARIO: LINE      a line of the case's scenario file, in order
    PANEL: LINE         a line of the case's panel file, in order; module
                        words in it stand for their paths in quotes
    CHECK: REGEX        a line of the output (stdout and stderr together,
                        CRs taken out) matching REGEX, after the line the
                        check before it matched
    CHECK-NEXT: REGEX   the line right after the one the check before it
                        matched
    CHECK-NOT: REGEX    no line of the whole output matches REGEX

Patterns are Python regular expressions, written as they are: nothing is
escaped for a build system. Each failure is one line
`CASE_FILE:LINE: expected ... but got ...`; then the output follows.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

KEYS = ("RUN", "EXIT", "SCENARIO", "PANEL", "CHECK", "CHECK-NEXT", "CHECK-NOT")
MODULE_WORD = re.compile(r"^(frozen|fixture|dist):(.+)$")
MODULE_IN_LINE = re.compile(r"\b(frozen|fixture|dist):([A-Za-z0-9_]+)")


class CaseError(Exception):
    pass


def read_case(path):
    """The case's entries: a list of (line number, key, text)."""
    entries = []
    with open(path, encoding="utf-8") as case:
        for number, line in enumerate(case, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            key, colon, text = line.partition(":")
            if not colon or key not in KEYS:
                raise CaseError(f"{path}:{number}: expected a line 'KEY: text' with KEY one of "
                                f"{', '.join(KEYS)} but got {line!r}")
            entries.append((number, key, text[1:] if text.startswith(" ") else text))
    for key in ("RUN", "EXIT"):
        if sum(1 for _, k, _ in entries if k == key) != 1:
            raise CaseError(f"{path}: expected exactly one {key}: line")
    if not any(key.startswith("CHECK") for _, key, _ in entries):
        raise CaseError(f"{path}: expected at least one CHECK line but got none")
    if entries and next((k for _, k, _ in entries if k.startswith("CHECK")), "") == "CHECK-NEXT":
        raise CaseError(f"{path}: the first check is a CHECK-NEXT, with no line before it")
    return entries


def module_path(kind, name, folders):
    if kind not in folders:
        raise CaseError(f"no folder given for {kind}: modules (--modules {kind}=DIR)")
    return os.path.join(folders[kind], name + ".gau")


def arguments(words, folders, files, scratch):
    args = []
    for word in shlex.split(words):
        module = MODULE_WORD.match(word)
        if module:
            args.append(module_path(module.group(1), module.group(2), folders))
        elif word in files:
            args.append(files[word])
        elif word.startswith("OUT:"):
            args.append(os.path.join(scratch, word[len("OUT:"):]))
        else:
            args.append(word)
    return args


def run_captured(command):
    """Exit code and output; through a file, so that a process the command
    leaves behind holding its output cannot keep this waiting."""
    with tempfile.TemporaryFile() as out:
        code = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out,
                              stderr=subprocess.STDOUT).returncode
        out.seek(0)
        return code, out.read().decode("utf-8", errors="replace")


def judge(path, entries, code, output):
    """The failures, each a line naming the case file's line."""
    failures = []
    if "\r" in output:
        output = output.replace("\r", "")
    lines = output.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, key, text in entries:
        if key == "EXIT" and str(code) != text.strip():
            failures.append(f"{path}:{number}: expected exit code {text.strip()} but got {code}")
    at = -1  # the output line the last check matched
    for number, key, pattern in entries:
        if not key.startswith("CHECK"):
            continue
        try:
            regex = re.compile(pattern)
        except re.error as error:
            failures.append(f"{path}:{number}: expected a regular expression but got {pattern!r} "
                            f"({error})")
            continue
        if key == "CHECK-NOT":
            hit = next((line for line in lines if regex.search(line)), None)
            if hit is not None:
                failures.append(f"{path}:{number}: expected no line matching {pattern} but got: "
                                f"{hit}")
        elif key == "CHECK-NEXT":
            following = lines[at + 1] if at + 1 < len(lines) else None
            if following is None or not regex.search(following):
                got = "the end of the output" if following is None else repr(following)
                failures.append(f"{path}:{number}: expected the next line (output line "
                                f"{at + 2}) to match {pattern} but got {got}")
            else:
                at += 1
        else:
            found = next((i for i in range(at + 1, len(lines)) if regex.search(lines[i])), None)
            if found is None:
                earlier = next((i for i in range(0, at + 1) if regex.search(lines[i])), None)
                where = (f"only at output line {earlier + 1}, before the line the check before "
                         f"it matched" if earlier is not None else "none")
                failures.append(f"{path}:{number}: expected a line matching {pattern} after "
                                f"output line {at + 1} but got {where}")
            else:
                at = found
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("case")
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--modules", action="append", default=[], metavar="KIND=DIR")
    if "--" not in sys.argv:
        parser.error("expected -- RUNNER... after the options")
    split = sys.argv.index("--")
    options = parser.parse_args(sys.argv[1:split])
    runner = sys.argv[split + 1:]
    folders = dict(entry.split("=", 1) for entry in options.modules)
    path = os.path.relpath(options.case, os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))))
    try:
        entries = read_case(options.case)
        name = os.path.splitext(os.path.basename(options.case))[0]
        shutil.rmtree(options.scratch, ignore_errors=True)
        os.makedirs(options.scratch)
        files = {}
        for key, word, extension in (("SCENARIO", "SCENARIO", ".scn"), ("PANEL", "PANEL", ".panel")):
            lines = [text for _, k, text in entries if k == key]
            files[word] = os.path.join(options.scratch, name + extension)
            if key == "PANEL":
                lines = [MODULE_IN_LINE.sub(
                    lambda m: '"' + module_path(m.group(1), m.group(2), folders) + '"', line)
                    for line in lines]
            if lines:
                with open(files[word], "w", encoding="utf-8", newline="\n") as out:
                    out.write("\n".join(lines) + "\n")
        words = next(text for _, key, text in entries if key == "RUN")
        command = runner + arguments(words, folders, files, options.scratch)
    except CaseError as error:
        print(error)
        return 2
    code, output = run_captured(command)
    failures = judge(path, entries, code, output)
    if failures:
        print("\n".join(failures))
        print(f"--- output of: {' '.join(command)}")
        print(output, end="" if output.endswith("\n") else "\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
