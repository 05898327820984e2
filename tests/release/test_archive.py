#!/usr/bin/python3
"""The release archive, as a designer unpacks it: one top folder named for
the version; the eleven modules byte-identical to dist/, apart from the
host's GaugeSound stand-ins; SHA256SUMS right for every other file; the host
checks every module and plays a scenario with GaugeSound present, through
the archive's own launcher. Packing the same files again, with other dates
and modes on disk, gives the same bytes; every entry is dated by the
release's commit, the last commit of SOURCE_DIR.

    test_archive.py ARCHIVE VERSION DIST_DIR MANIFEST PACKER SOURCE_DIR WORK_DIR CACHE_DIR MODULE...
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

from release_files import is_executable, launcher_environment, run_captured, unpack

archive, version, dist, manifest, packer, source_tree, work, cache = sys.argv[1:9]
modules = sys.argv[9:]
failures = []


def fail(problem):
    failures.append(problem)


def read(path):
    with open(path, "rb") as file:
        return file.read()


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
top = f"gauges-{version}"
if os.path.basename(archive) != f"{top}.zip":
    fail(f"{archive}: expected the name {top}.zip but got {os.path.basename(archive)}")
names = unpack(archive, work)
root = os.path.join(work, top)
outside = [name for name in names if not name.startswith(top + "/")]
if outside:
    fail(f"{archive}: expected every entry inside {top}/ but got {outside} outside")

files = sorted(os.path.relpath(os.path.join(folder, name), root)
               for folder, _, found in os.walk(root) for name in found)

# --- layout -------------------------------------------------------------------
expected = {f"modules/{module}.gau": os.path.join(dist, f"{module}.gau") for module in modules}
expected["host/gaugehost.exe"] = os.path.join(dist, "gaugehost.exe")
for variant in ("present", "no-terminate"):
    expected[f"host/sound/sound-standin-{variant}.dll"] = os.path.join(
        dist, "sound", f"sound-standin-{variant}.dll")
# A copy of the folder beside the simulator must not shadow its GaugeSound.
named_like_the_library = [name for name in files
                          if os.path.basename(name).lower().split(".")[0] == "gaugesound"]
if named_like_the_library:
    fail(f"{archive}: expected no file named like the real GaugeSound library but got "
         f"{named_like_the_library}")
for name, shipped in sorted(expected.items()):
    if name not in files:
        fail(f"{name}: expected the file in the archive but got none")
    elif read(os.path.join(root, name)) != read(shipped):
        fail(f"{name}: expected the bytes of {shipped} but got others")
in_modules = sorted(name for name in files if name.startswith("modules/"))
if in_modules != sorted(f"modules/{module}.gau" for module in modules):
    fail(f"modules/: expected exactly the {len(modules)} modules but got {in_modules}")
for name in ("README.md", "LICENSE", "SHA256SUMS", "gaugehost", "docs/gallery.png",
             "docs/panel.png", "examples/all-gauges.panel"):
    if name not in files:
        fail(f"{name}: expected the file in the archive but got none")
for module in modules:
    if f"docs/sheets/{module}.png" not in files:
        fail(f"docs/sheets/{module}.png: expected {module}'s sheet (the gauge over its whole "
             f"range) but got none: run make refresh")
if "gaugehost" in files and not is_executable(os.path.join(root, "gaugehost")):
    fail("gaugehost: expected the launcher executable once unpacked but got it not executable")
if "LICENSE" in files and b"MIT License" not in read(os.path.join(root, "LICENSE")):
    fail("LICENSE: expected the MIT licence but got another text")

# --- dates: the release's commit, in UTC, to the two seconds a ZIP date holds
committed = subprocess.run(["git", "-C", source_tree, "log", "-1", "--format=%ct"], capture_output=True,
                           text=True).stdout.strip()
if committed:
    want = time.gmtime(int(committed))[:6]
    want = want[:5] + (want[5] // 2 * 2,)
    with zipfile.ZipFile(archive) as opened:
        dated_otherwise = [info.filename for info in opened.infolist() if info.date_time != want]
    if dated_otherwise:
        fail(f"{archive}: expected every entry dated {want} (the last commit) but got "
             f"{len(dated_otherwise)} dated otherwise, e.g. {dated_otherwise[0]}")

# --- SHA256SUMS: every other file, each sum right -----------------------------
if "SHA256SUMS" in files:
    listed = {}
    for line in read(os.path.join(root, "SHA256SUMS")).decode("ascii").splitlines():
        match = re.fullmatch(r"([0-9a-f]{64})  (\S.*)", line)
        if not match:
            fail(f"SHA256SUMS: expected a sum line (64 hex digits, two spaces, a name) but got {line!r}")
            continue
        listed[match.group(2)] = match.group(1)
    others = [name for name in files if name != "SHA256SUMS"]
    if sorted(listed) != others:
        fail(f"SHA256SUMS: expected every other file listed once but got "
             f"{sorted(set(listed) ^ set(others))} listed wrongly")
    for name in others:
        if name in listed and hashlib.sha256(read(os.path.join(root, name))).hexdigest() != listed[name]:
            fail(f"SHA256SUMS, {name}: expected the sum {hashlib.sha256(read(os.path.join(root, name))).hexdigest()} "
                 f"but got {listed[name]}")

# --- the host from the unpacked folder, through its launcher ------------------
env = launcher_environment(cache)


def run_launcher(args):
    return run_captured(["./gaugehost"] + args, cwd=root, env=env, timeout=300)


module_files = [f"modules/{module}.gau" for module in modules]
result = run_launcher(["check"] + module_files)
lines = [line.rstrip("\r") for line in result.stdout.splitlines()]
if result.returncode != 0 or sorted(lines) != sorted(f"{name}: ok" for name in module_files):
    fail(f"./gaugehost check: expected exit 0 and 'NAME: ok' for every module but got exit "
         f"{result.returncode}, printed {result.stdout!r} {result.stderr!r}")

# The example panel finds its modules where the archive holds them.
panel = "examples/all-gauges.panel"
result = run_launcher(["check", panel])
lines = [line.rstrip("\r") for line in result.stdout.splitlines()]
wanted = [f"{panel}: panel file ok, {len(modules)} gauges of {len(modules)} modules"] + sorted(
    f"examples/../modules/{module}.gau: ok" for module in modules)
if result.returncode != 0 or lines[:1] + sorted(lines[1:]) != wanted:
    fail(f"./gaugehost check {panel}: expected exit 0 and {wanted!r} (every module placed "
         f"once: make refresh places a gauge the panel lacks) but got exit {result.returncode} "
         f"and {lines!r} {result.stderr!r}")

# GaugeSound present: the host's stand-in, found from the unpacked folder.
scenario = os.path.join(work, "sound_present.scn")
with open(scenario, "w") as file:
    file.write("sound present\npreinit\nexpect library LoadLibraryA:loaded\nprekill\n"
               "expect library GetModuleHandleA:found GetProcAddress:found TerminateSounds "
               "FreeLibrary\n")
result = run_launcher(["run", "modules/KD_71_RPM_1.gau", scenario])
if result.returncode != 0 or not re.search(r": all 2 expectations met\r?$", result.stdout, re.M):
    fail(f"./gaugehost run {scenario}: expected exit 0 and 'all 2 expectations met' but got exit "
         f"{result.returncode}, {result.stdout[-300:]!r} {result.stderr!r}")

# Every example says how to play it ("#   ./gaugehost run ..."): each such
# line, from the unpacked folder, meets all its expectations.
examples = [name for name in files if name.startswith("examples/") and name.endswith(".scn")]
if not examples:
    fail("examples/: expected scenarios but got none")
played = 0
for example in examples:
    text = read(os.path.join(root, example)).decode()
    if "expect " not in text:
        fail(f"{example}: expected at least one expect line but got none")
    commands = re.findall(r"^#   \./gaugehost (run \S+ \S+)$", text, re.M)
    if not any(command.endswith(" " + example) for command in commands):
        fail(f"{example}: expected a comment line '#   ./gaugehost run MODULE {example}' but got none")
    for command in commands:
        result = run_launcher(command.split())
        played += 1
        if result.returncode != 0 or not re.search(
                rf"^{re.escape(example)}: all \d+ expectations met\r?$", result.stdout, re.M):
            fail(f"./gaugehost {command}: expected exit 0 and every expectation met but got exit "
                 f"{result.returncode}, {result.stdout[-300:]!r} {result.stderr!r}")
# The test cases stay with the tests.
for name in ("sound_library_absent.scn", "two_live_instances.scn"):
    if any(example.endswith("/" + name) for example in examples):
        fail(f"examples/: expected no test case but got {name}")

# --- packing again from copies with other dates and modes ----------------------
copies = os.path.join(work, "copies")
os.makedirs(copies)
lines = []
with open(manifest) as listing:
    for number, line in enumerate(listing):
        name, mode, source = line.rstrip("\n").split("\t")
        copy = os.path.join(copies, str(number))
        shutil.copyfile(source, copy)
        os.chmod(copy, 0o600)
        os.utime(copy, (1234567890 + number, 1234567890 + number))
        lines.append(f"{name}\t{mode}\t{copy}\n")
# The same entries listed in another order.
with open(os.path.join(work, "manifest.txt"), "w") as again:
    again.writelines(reversed(lines))
repacked = os.path.join(work, f"{top}.zip")
subprocess.run([sys.executable, packer, "--manifest", os.path.join(work, "manifest.txt"), "--top",
                top, "--output", repacked, "--source-tree", source_tree], check=True,
               capture_output=True)
if read(repacked) != read(archive):
    fail(f"{repacked}: expected the bytes of {archive} when packed again but got others")

for failure in failures:
    print(failure)
print(f"{archive}: {len(files)} files, {len(failures)} problems")
sys.exit(1 if failures else 0)
