#!/usr/bin/python3
"""Every command gaugehost's help shows runs as shown and prints what the help
says it prints.

From ROOT (the release archive, unpacked first, or the top of the source
tree), with its own ./gaugehost: `./gaugehost --help` must list each
command in a line of its own and be short; for every command it lists,
`./gaugehost help NAME` and `./gaugehost NAME --help` must print the same
text, starting with its usage; each example of that text ("  ./gaugehost
ARGS", then "    prints: LINE" lines, "..." standing for any text) must exit
0 and print each of its lines, whole.

    test_help_examples.py ROOT WORK_DIR CACHE_DIR
"""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from release_files import launcher_environment, run_captured, unpack

root, work, cache = sys.argv[1:4]
root = os.path.abspath(root)
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
if root.endswith(".zip"):
    names = unpack(root, os.path.join(work, "unpacked"))
    root = os.path.join(work, "unpacked", names[0].split("/")[0])
# Pictures the examples write land in a scratch folder that links every
# entry of ROOT (the launcher copied), never in ROOT itself.
scratch = os.path.join(work, "scratch")
os.makedirs(scratch)
for name in os.listdir(root):
    if name == "gaugehost":
        shutil.copy2(os.path.join(root, name), scratch)
    elif not name.startswith("."):
        os.symlink(os.path.join(root, name), os.path.join(scratch, name))
has_dist = os.path.isdir(os.path.join(root, "dist"))
root = scratch
env = launcher_environment(cache)
failures = []


def launcher(args):
    return run_captured(["./gaugehost"] + args, cwd=root, env=env, timeout=600)


# Commands that serve until Ctrl-C: their example runs until it has printed
# its lines (or 120 s), then gets SIGINT, as Ctrl-C, and must end with 0.
RUNS_UNTIL_CTRL_C = ("preview",)


def matches(want, line):
    return re.fullmatch(".*".join(re.escape(part) for part in want.split("...")), line)


def run_until_printed(args, printed):
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        process = subprocess.Popen(args, cwd=root, env=env, stdout=out, stderr=err,
                                   stdin=subprocess.DEVNULL)
        deadline = time.time() + 120
        while time.time() < deadline and process.poll() is None:
            out.seek(0)
            lines = lines_of(out.read())
            if all(any(matches(want, line) for line in lines) for want in printed):
                break
            time.sleep(0.2)
        if process.poll() is None:
            process.send_signal(signal.SIGINT)
        try:
            code = process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            code = "killed: no end within 30 s of SIGINT"
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(args, code, out.read(), err.read())


def lines_of(text):
    return [line.rstrip("\r").rstrip() for line in text.splitlines()]


def shown(result):
    return f"exit {result.returncode}, stdout {result.stdout[-600:]!r}, stderr {result.stderr[-300:]!r}"


top = launcher(["--help"])
top_lines = lines_of(top.stdout)
commands = [match.group(1) for line in top_lines
            if (match := re.fullmatch(r"  (--?[a-z]+|[a-z]+) +\S.*", line))]
if top.returncode != 0 or not commands:
    failures.append(f"./gaugehost --help: expected a list of commands but got none ({shown(top)})")
if len(top_lines) > 15:
    failures.append(f"./gaugehost --help: expected a short list (15 lines at most) but got "
                    f"{len(top_lines)} lines")
for expected in ("check", "run", "render", "help"):
    if expected not in commands:
        failures.append(f"./gaugehost --help: expected a line for {expected} but got none")

examples_run = 0
for command in commands:
    via_help = launcher(["help", command])
    via_option = launcher([command, "--help"])
    if via_help.returncode != 0 or not via_help.stdout.startswith(f"usage: gaugehost {command}"):
        failures.append(f"./gaugehost help {command}: expected its usage first but got "
                        f"{shown(via_help)}")
        continue
    if via_option.stdout != via_help.stdout or via_option.returncode != 0:
        failures.append(f"./gaugehost {command} --help: expected what ./gaugehost help {command} "
                        f"prints but got other output ({shown(via_option)})")
    text = lines_of(via_help.stdout)
    if ("x87" in via_help.stdout or "MXCSR" in via_help.stdout
            or ("dist/" in via_help.stdout and not has_dist)):
        failures.append(f"./gaugehost help {command}: expected no word of x87, MXCSR or a missing "
                        f"dist/ but got one")
    examples = []
    for line in text:
        if line.startswith("  ./gaugehost "):
            examples.append((line[2:], []))
        elif line.startswith("    prints: ") and examples:
            examples[-1][1].append(line[len("    prints: "):])
    if command not in ("--version",) and not examples:
        failures.append(f"./gaugehost help {command}: expected an example but got none")
    for example, printed in examples:
        examples_run += 1
        if command in RUNS_UNTIL_CTRL_C:
            result = run_until_printed(shlex.split(example), printed)
        else:
            result = run_captured(shlex.split(example), cwd=root, env=env, timeout=600)
        output = lines_of(result.stdout)
        problems = [] if result.returncode == 0 else [f"exit code 0 but got {result.returncode}"]
        for want in printed:
            pattern = ".*".join(re.escape(part) for part in want.split("..."))
            if not any(re.fullmatch(pattern, line) for line in output):
                problems.append(f"a line {want!r} but got none")
        if problems:
            failures.append(f"help {command}: {example}: expected {'; expected '.join(problems)} "
                            f"({shown(result)})")
        else:
            print(f"ok help {command}: {example}")

for failure in failures:
    print(failure)
print(f"{len(commands)} commands, {examples_run} examples, {len(failures)} problems")
sys.exit(1 if failures or examples_run == 0 else 0)
