#!/usr/bin/python3
"""Writes the release archive: the files a manifest lists, under one top
folder, with a SHA256SUMS of them all, the same bytes from the same files.

    make_archive.py --manifest FILE --top gauges-1.0.0.0 --output OUT.zip

The manifest holds one line per file: ARCHIVE_PATH <tab> MODE (octal) <tab>
SOURCE. Every entry, folders included, carries the date 1980-01-01 00:00,
its mode, no owner and no other extra field, in path order; SHA256SUMS (as
`sha256sum -c` reads it, from inside the top folder) lists every other file.
The output is rewritten only when its bytes change.
"""
import argparse
import hashlib
import io
import os
import sys
import zipfile

FIXED_DATE = (1980, 1, 1, 0, 0, 0)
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


def entry_info(name, mode, is_folder=False):
    info = zipfile.ZipInfo(name, date_time=FIXED_DATE)
    info.create_system = 3  # Unix, so the modes are kept
    kind = 0o040000 if is_folder else 0o100000
    info.external_attr = (kind | mode) << 16
    if is_folder:
        info.external_attr |= 0x10  # the MS-DOS folder flag
    info.compress_type = zipfile.ZIP_STORED if is_folder else zipfile.ZIP_DEFLATED
    return info


def build_archive(entries, top):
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
                archive.writestr(entry_info(path, 0o755, is_folder=True), b"")
            else:
                mode, data = content
                archive.writestr(entry_info(path, mode), data, compresslevel=9)
    return out.getvalue()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--top", required=True)
    parser.add_argument("--output", required=True)
    options = parser.parse_args()

    data = build_archive(read_manifest(options.manifest), options.top)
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
