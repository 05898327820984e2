#!/usr/bin/python3
"""Writes the release archive: the files a manifest lists, under one top
folder, with a SHA256SUMS of them all, the same bytes from the same files.

    make_archive.py --manifest FILE --top gauges-1.0.0.0 --output OUT.zip
                    [--source-tree DIR]

The manifest holds one line per file: ARCHIVE_PATH <tab> MODE (octal) <tab>
SOURCE. Every entry, folders included, carries the date of the release's
commit (UTC; SOURCE_DATE_EPOCH when set, else the last commit of the git
tree DIR, else 1980-01-01 00:00), its mode, no owner and no other extra
field, in path order; SHA256SUMS (as `sha256sum -c` reads it, from inside the
top folder) lists every other file. The output is rewritten only when its
bytes change.
"""
import argparse
import hashlib
import io
import os
import subprocess
import sys
import time
import zipfile

# The earliest date a ZIP entry can carry.
EARLIEST_DATE = (1980, 1, 1, 0, 0, 0)
SUMS_NAME = "SHA256SUMS"


def read_manifest(path):
    entries = {}
    with open(path, encoding="utf-8") as manifest:
        for number, line in enumerate(manifest, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            fields = line.split("\t")
            if len(fields) != 3:
                sys.exit(f"{path}:{number}: want ARCHIVE_PATH, MODE and SOURCE")
            name, mode, source = fields
            if name in entries or name == SUMS_NAME:
                sys.exit(f"{path}:{number}: {name} is listed twice")
            entries[name] = (int(mode, 8), source)
    return entries


def release_date(source_tree):
    """The release's commit date, so that the same commit gives the same
    archive; ZIP dates have two-second steps and no time zone (UTC here)."""
    seconds = os.environ.get("SOURCE_DATE_EPOCH")
    if seconds is None and source_tree:
        try:
            seconds = subprocess.run(
                ["git", "-C", source_tree, "log", "-1", "--format=%ct"],
                capture_output=True, text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            seconds = None
    if not seconds:
        return EARLIEST_DATE
    date = time.gmtime(int(seconds))[:6]
    return max(date, EARLIEST_DATE)


def entry_info(name, mode, date, is_folder=False):
    info = zipfile.ZipInfo(name, date_time=date)
    info.create_system = 3  # Unix, so the modes are kept
    kind = 0o040000 if is_folder else 0o100000
    info.external_attr = (kind | mode) << 16
    if is_folder:
        info.external_attr |= 0x10  # the MS-DOS folder flag
    info.compress_type = zipfile.ZIP_STORED if is_folder else zipfile.ZIP_DEFLATED
    return info


def build_archive(entries, top, date=EARLIEST_DATE):
    contents = {}
    for name, (mode, source) in entries.items():
        try:
            with open(source, "rb") as file:
                contents[name] = (mode, file.read())
        except OSError as error:
            sys.exit(f"make_archive: {name}: cannot read {source}: {error.strerror}")
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n"
                   for name, (_, data) in sorted(contents.items()))
    contents[SUMS_NAME] = (0o644, sums.encode("ascii"))

    folders = {top}
    for name in contents:
        parts = name.split("/")[:-1]
        for depth in range(1, len(parts) + 1):
            folders.add(top + "/" + "/".join(parts[:depth]))

    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        items = [(folder + "/", None) for folder in folders]
        items += [(f"{top}/{name}", contents[name]) for name in contents]
        for path, content in sorted(items):
            if content is None:
                archive.writestr(entry_info(path, 0o755, date, is_folder=True), b"")
            else:
                mode, data = content
                archive.writestr(entry_info(path, mode, date), data, compresslevel=9)
    return out.getvalue()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--top", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--source-tree")
    options = parser.parse_args()

    data = build_archive(read_manifest(options.manifest), options.top,
                         release_date(options.source_tree))
    try:
        with open(options.output, "rb") as existing:
            if existing.read() == data:
                return 0
    except FileNotFoundError:
        pass
    partial = options.output + ".partial"
    with open(partial, "wb") as file:
        file.write(data)
    os.replace(partial, options.output)
    print(f"{options.output}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
