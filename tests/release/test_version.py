#!/usr/bin/python3
"""One version everywhere: VERSION, the version resource of every module
(fixed file and product version, and the FileVersion and ProductVersion
texts), the archive's name and top folder, and `gaugehost --version`.

    test_version.py VERSION_FILE ARCHIVE LAUNCHER CACHE_DIR MODULE_FILE...
"""
import os
import re
import sys
import zipfile

import pefile

from release_files import launcher_environment, run_captured

version_file, archive, launcher, cache = sys.argv[1:5]
module_files = sys.argv[5:]
failures = []

with open(version_file) as file:
    version = file.read().strip()
if not re.fullmatch(r"\d+\.\d+\.\d+\.\d+", version):
    sys.exit(f"{version_file}: {version!r} is not four numbers")


def fixed(high, low):
    return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"


for path in module_files:
    image = pefile.PE(path)
    info = image.VS_FIXEDFILEINFO[0]
    texts = {}
    for file_info in image.FileInfo[0]:
        for table in getattr(file_info, "StringTable", []):
            texts.update({key.decode(): value.decode() for key, value in table.entries.items()})
    found = {
        "fixed file version": fixed(info.FileVersionMS, info.FileVersionLS),
        "fixed product version": fixed(info.ProductVersionMS, info.ProductVersionLS),
        "FileVersion text": texts.get("FileVersion"),
        "ProductVersion text": texts.get("ProductVersion"),
    }
    for what, value in found.items():
        if value != version:
            failures.append(f"{os.path.basename(path)}: expected {what} {version} (VERSION) but got "
                            f"{value}")

if os.path.basename(archive) != f"gauges-{version}.zip":
    failures.append(f"archive: expected gauges-{version}.zip (VERSION) but got "
                    f"{os.path.basename(archive)}")
with zipfile.ZipFile(archive) as packed:
    tops = {name.split("/")[0] for name in packed.namelist()}
if tops != {f"gauges-{version}"}:
    failures.append(f"archive: expected the one top folder gauges-{version} (VERSION) but got "
                    f"{sorted(tops)}")

result = run_captured([launcher, "--version"], env=launcher_environment(cache), timeout=300)
if result.returncode != 0 or result.stdout.replace("\r", "") != f"gaugehost {version}\n":
    failures.append(f"gaugehost --version: expected exit code 0 and 'gaugehost {version}' (VERSION) "
                    f"but got exit code {result.returncode} and {result.stdout!r}")

for failure in failures:
    print(failure)
print(f"version {version}: {len(module_files)} modules, the archive and the host; "
      f"{len(failures)} disagree")
sys.exit(1 if failures else 0)
