#!/usr/bin/python3
"""Runs the example command lines of a README and its pages as they are
written.

An example is a line of a ```sh block that starts with "./gaugehost ". The
lines right after it that start with "#   " are what it prints: each must
be a line of its output (trailing blanks aside). Each example runs with
`sh -c` from a scratch folder that links every entry of ROOT (the launcher
is copied), so files an example writes land in the scratch folder; each must
exit 0. ROOT is the top of the tree, or the release archive, unpacked first.

    run_readme_examples.py ROOT README WORK_DIR CACHE_DIR MIN_EXAMPLES [GROUP]
        README is a path from ROOT, e.g. README.md, or several joined by
        commas (README.md,docs/host.md,...); GROUP "gauge:NAME" runs
        only the examples on module NAME.gau, "other" those on no single
        module (so that a change to a gauge fails only its own group)

A failure reads "README:LINE: COMMAND: expected X but got Y".
"""
import re
import os
import shutil
import sys

from release_files import launcher_environment, run_captured, unpack

root, readme_name, work, cache, at_least = sys.argv[1:6]
group = sys.argv[6] if len(sys.argv) > 6 else None
root = os.path.abspath(root)
shutil.rmtree(work, ignore_errors=True)
if root.endswith(".zip"):
    names = unpack(root, os.path.join(work, "unpacked"))
    root = os.path.join(work, "unpacked", names[0].split("/")[0])
readmes = [os.path.join(root, name) for name in readme_name.split(",")]


def examples(path):
    """(line number, command, [printed lines]) of each example, in order."""
    found = []
    in_sh = False
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            line = line.rstrip("\n")
            if line.startswith("```"):
                in_sh = line.strip() == "```sh"
                continue
            if not in_sh:
                continue
            if line.startswith("./gaugehost "):
                found.append((number, line, []))
            elif line.startswith("#   ") and found and found[-1][0] + len(found[-1][2]) + 1 == number:
                found[-1][2].append(line[4:].strip())
    return found


scratch = os.path.join(work, "scratch")
os.makedirs(scratch)
for name in os.listdir(root):
    if name == "gaugehost":
        shutil.copy2(os.path.join(root, name), scratch)
    else:
        os.symlink(os.path.join(root, name), os.path.join(scratch, name))

def group_of(command):
    """The one module an example runs on (gauge:NAME), or "other"."""
    modules = set(re.findall(r"([A-Za-z][A-Za-z0-9_]*)\.gau\b", command))
    return f"gauge:{modules.pop()}" if len(modules) == 1 else "other"


env = launcher_environment(cache)
every = [(readme, number, command, printed) for readme in readmes
         for number, command, printed in examples(readme)]
found = [e for e in every if group is None or group_of(e[2]) == group]
failures = []
for readme, number, command, printed in found:
    result = run_captured(["sh", "-c", command], cwd=scratch, env=env, timeout=600)
    lines = [line.rstrip() for line in result.stdout.splitlines()]
    problems = [] if result.returncode == 0 else [
        f"expected exit 0 but got exit {result.returncode}"]
    problems += [f"expected the line {want!r} but got none" for want in printed
                 if want not in lines]
    if problems:
        failures.append("".join(f"{readme}:{number}: {command}: {problem}\n" for problem in problems) +
                        f"  stdout (end): {result.stdout[-400:]!r}\n  stderr: {result.stderr[-400:]!r}")
    else:
        print(f"ok {readme}:{number}: {command}")

for failure in failures:
    print(failure)
print(f"{len(found)} examples, {len(failures)} failed")
if len(every) < int(at_least):
    print(f"{readme_name}: expected at least {at_least} examples but got {len(every)}")
    sys.exit(1)
if not found:
    print(f"{readme_name}: expected examples of {group} but got none")
    sys.exit(1)
sys.exit(1 if failures else 0)
