#!/usr/bin/python3
"""The ./gaugehost launcher: its first run makes a Wine prefix of its own,
quietly; it finds gaugehost.exe beside itself; arguments with spaces and the
host's exit codes 0, 1 and 2 pass through; without Wine, or without the
host, one clear line.

    test_launcher.py LAUNCHER DIST_DIR WORK_DIR VERSION
"""
import os
import re
import shutil
import sys

from release_files import launcher_environment, run_captured

launcher, dist, work, version = sys.argv[1:5]
launcher = os.path.abspath(launcher)
failures = []


def fail(case, expected, got):
    """One failure, "CASE: expected X but got Y"; `got` is a text or the run."""
    if not isinstance(got, str):
        got = f"exit code {got.returncode}, stdout {got.stdout!r}, stderr {got.stderr!r}"
    failures.append(f"{case}: expected {expected} but got {got}")


def run(args, env, cwd):
    return run_captured(args, env=env, cwd=cwd, timeout=300)


def output_lines(text):
    return [line.rstrip("\r") for line in text.splitlines()]


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
home = os.path.join(work, "home")
cache = os.path.join(work, "cache")
os.makedirs(home)
env = launcher_environment(cache, HOME=home)
prefix = os.path.join(cache, "gaugehost", "wineprefix")

# --- the first run makes the prefix and says so on stderr, once, with how
# long it took; stdout holds only what the host prints ------------------------
first = run([launcher, "--version"], env, work)
said = output_lines(first.stderr)
if (first.returncode != 0 or first.stdout.replace("\r", "") != f"gaugehost {version}\n"
        or len(said) != 2 or not said[0].startswith(f"gaugehost: making its Wine prefix {prefix}")
        or not re.fullmatch(r"gaugehost: Wine prefix made in [0-9]+\.[0-9] s \([0-9]+ MB\).*",
                            said[1])):
    fail("first run", f"exit code 0, only 'gaugehost {version}' on stdout, and on stderr the "
         "two lines saying the prefix is being made and how long it took", first)
again = run([launcher, "--version"], env, work)
if again.returncode != 0 or again.stderr:
    fail("second run", "exit code 0 and nothing on stderr once the prefix is made", again)
if not os.path.isfile(os.path.join(prefix, ".ready")):
    fail("first run", f"a ready Wine prefix at {prefix}", "none")
if os.path.exists(os.path.join(home, ".wine")):
    fail("first run", "no Wine prefix ~/.wine (the user's default)", "one made")

# --- arguments and exit codes, from a folder with spaces in its name --------
spaced = os.path.join(work, "a folder with  two spaces")
os.makedirs(spaced)
module = os.path.join(spaced, "KD_71_RPM_1.gau")
shutil.copyfile(os.path.join(dist, "KD_71_RPM_1.gau"), module)
misnamed = os.path.join(spaced, "my gauge.gau")
shutil.copyfile(os.path.join(dist, "KD_71_RPM_1.gau"), misnamed)
# The scenario's name carries the characters a shell or Wine's command line
# could split or eat.
met = os.path.join(spaced, "met & $HOME 'quoted'.scn")
with open(met, "w") as scenario:
    scenario.write("preinit\nexpect calls LoadLibraryA:null\n")
unmet = os.path.join(spaced, "not met.scn")
with open(unmet, "w") as scenario:
    scenario.write("preinit\nexpect calls none\n")

# (case, args, cwd, exit code, a line the output must hold)
cases = [
    ("check, absolute path with spaces", ["check", module], work, 0,
     re.escape(module) + ": ok"),
    ("check, relative path with spaces", ["check", "a folder with  two spaces/KD_71_RPM_1.gau"],
     work, 0, re.escape("a folder with  two spaces/KD_71_RPM_1.gau") + ": ok"),
    ("run, scenario name with quotes, & and $", ["run", module, met], work, 0,
     re.escape(met) + ": all 1 expectations met"),
    ("check, a breach is exit 1", ["check", misnamed], work, 1,
     re.escape(misnamed) + ': gauge: name "KD_71_RPM_1", expected the file name "my gauge"'),
    ("run, an unmet expectation is exit 1", ["run", module, unmet], work, 1, None),
    ("check, a missing file is exit 2", ["check", os.path.join(spaced, "no such.gau")], work, 2,
     "^error: " + re.escape(os.path.join(spaced, "no such.gau")) + ": no such file$"),
    ("no command is exit 2", [], work, 2, "^error: gaugehost: no command given"),
    ("the host from another folder", ["check", "KD_71_RPM_1.gau"], spaced, 0,
     "^KD_71_RPM_1.gau: ok$"),
]
for case, args, cwd, exit_code, line in cases:
    result = run([launcher] + args, env, cwd)
    if result.returncode != exit_code:
        fail(case, f"exit code {exit_code}", result)
    elif line and not any(re.search(line, text) for text in output_lines(result.stdout + result.stderr)):
        fail(case, f"a line matching {line!r}", result)

# --- through a symbolic link, the launcher still finds its host -------------
link = os.path.join(spaced, "gaugehost-link")
os.symlink(launcher, link)
result = run([link, "--version"], env, work)
if result.returncode != 0 or f"gaugehost {version}" not in result.stdout:
    fail("symbolic link", "exit code 0 and the version", result)

# --- a relative XDG_CACHE_HOME counts as unset: the prefix goes under ~/.cache
relative = launcher_environment("relative/cache", HOME=home)
result = run([launcher, "--version"], relative, work)
if result.returncode != 0 or not os.path.isfile(os.path.join(home, ".cache", "gaugehost",
                                                             "wineprefix", ".ready")):
    fail("relative XDG_CACHE_HOME", "exit code 0 and the prefix under $HOME/.cache", result)

# --- without Wine: one line saying how to install it ------------------------
no_wine = launcher_environment(cache, HOME=home, PATH=os.path.join(work, "no-such-bin"))
result = run(["/bin/sh", launcher, "check", module], no_wine, work)
want = ("gaugehost: Wine is not installed; install it with: sudo dpkg --add-architecture i386 "
        "&& sudo apt-get update && sudo apt-get install wine wine32:i386")
if result.returncode != 127 or result.stdout or output_lines(result.stderr) != [want]:
    fail("no Wine", f"exit code 127 and only the line {want!r} on stderr", result)

# --- without gaugehost.exe beside it ----------------------------------------
lonely = os.path.join(work, "lonely")
os.makedirs(lonely)
shutil.copy2(launcher, lonely)
result = run([os.path.join(lonely, "gaugehost"), "--version"], env, work)
if result.returncode != 127 or len(output_lines(result.stderr)) != 1 or "no gaugehost.exe" not in result.stderr:
    fail("no host", "exit code 127 and one line naming the missing gaugehost.exe", result)

for failure in failures:
    print(failure)
print(f"{len(cases) + 5} launcher cases, {len(failures)} failed")
sys.exit(1 if failures else 0)
