#!/usr/bin/python3
"""Inspects shipped .gau files as PE images, independently of our own host:
an i386 DLL named after its gauge, exactly the two data exports, only the
four KERNEL32 imports, exactly the expected bitmaps (US English, allowed
formats), the version resource, and the gauge name and tooltip as
zero-terminated texts where the records point; a plug-in of a windowed
program (subsystem Windows GUI) whose resources are read-only, with a true
image checksum.  Beside the modules, the host's GaugeSound test libraries
in sound/<variant>/ and none among the modules.  Prints one line per
problem; exit 0 when clean.

Usage: audit_modules.py DIST_DIR [MODULE...]   every module, or those named
       audit_modules.py DIST_DIR --dist             the folder alone: the test
                                                     libraries, modules without
                                                     expectations"""

import os
import struct
import sys

import pefile

from expected_modules import MODULES, where
from record_audit import record_problems

ALLOWED_IMPORTS = {"LoadLibraryA", "GetModuleHandleA", "GetProcAddress", "FreeLibrary"}
RT_BITMAP = 2
RT_VERSION = 16
LANG_EN_US = 0x0409
IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_WRITE = 0x80000000
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
# What gaugehost.exe needs beside it to play every scenario and to fuzz.
# The GaugeSound stand-ins, named unlike the real library.
SOUND_LIBRARIES = ["sound/sound-standin-present.dll", "sound/sound-standin-no-terminate.dll"]


def section_of(pe, rva):
    for section in pe.sections:
        if section.VirtualAddress <= rva < section.VirtualAddress + section.Misc_VirtualSize:
            return section
    return None


def check_dib(data, expected):
    """Problems with one bitmap resource (a DIB without file header)."""
    width, height, bits = expected
    if len(data) < 40:
        return [f"header: expected 40 bytes at least but got {len(data)}"]
    (size, w, h, planes, bpp, compression, image_size, _, _, used, _) = struct.unpack_from(
        "<IiiHHIIiiII", data)
    problems = []
    if size != 40:
        problems.append(f"header size: expected 40 but got {size}")
    if (w, h) != (width, height):
        problems.append(f"size: expected {width} x {height} but got {w} x {h}")
    if planes != 1:
        problems.append(f"planes: expected 1 but got {planes}")
    if compression != 0:
        problems.append(f"compression: expected 0 but got {compression}")
    if bpp != bits:
        problems.append(f"bits per pixel: expected {bits} but got {bpp}")
    palette = 0
    if bpp == 8:
        if used not in (0, 256):
            problems.append(f"palette: expected 256 entries but got {used}")
        palette = 256 * 4
    elif used != 0:
        problems.append(f"palette: expected none for 24 bits but got {used} entries")
    stride = (abs(w) * bpp // 8 + 3) & ~3
    want = 40 + palette + stride * abs(h)
    if len(data) != want:
        problems.append(f"size in bytes: expected {want} but got {len(data)}")
    return problems


# The LICENSE's copyright line and its licence, as the version resource
# must state them.
LEGAL_COPYRIGHT = b"Copyright (c) 2026 the cockpit gauges authors. MIT License"


def version_problems(pe):
    problems = []
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return ["version resource: expected one but got none"]
    fixed = pe.VS_FIXEDFILEINFO[0]
    one = (1 << 16, 0)
    if (fixed.FileVersionMS, fixed.FileVersionLS) != one:
        problems.append("file version: expected 1.0.0.0 but got another")
    if (fixed.ProductVersionMS, fixed.ProductVersionLS) != one:
        problems.append("product version: expected 1.0.0.0 but got another")
    tables, translations, strings = [], [], {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            if getattr(entry, "Key", b"") == b"StringFileInfo":
                tables += [t.LangID for t in entry.StringTable]
                for table in entry.StringTable:
                    strings.update(table.entries)
            if getattr(entry, "Key", b"") == b"VarFileInfo":
                for var in entry.Var:
                    translations += list(var.entry.values())
    if tables != [b"040904B0"] and tables != [b"040904b0"]:
        problems.append(f"string tables: expected one 040904B0 but got {tables}")
    if translations != ["0x0409 0x04b0"]:
        problems.append(f"translation: expected 0x0409 with code page 1200 but got {translations}")
    copyright = strings.get(b"LegalCopyright")
    if copyright != LEGAL_COPYRIGHT:
        problems.append(f"LegalCopyright: expected {LEGAL_COPYRIGHT!r} but got {copyright!r}")
    return problems


def text_problems(pe, exports, name, tooltip):
    """The gauge name and tooltip, found the way a host finds them: through
    the Linkage, by the documented 32-bit record layout."""
    if exports is None:
        return []
    base = pe.OPTIONAL_HEADER.ImageBase
    image = pe.get_memory_mapped_image()

    def word(va):
        rva = va - base
        if not 0 <= rva <= len(image) - 4:
            raise ValueError(f"address 0x{va:x} outside the image")
        return struct.unpack_from("<I", image, rva)[0]

    def text(va):
        rva = va - base
        end = image.find(b"\0", rva, rva + 256) if 0 <= rva < len(image) else -1
        if end < 0:
            raise ValueError(f"no zero-terminated text at 0x{va:x}")
        return image[rva:end]

    linkage = next((e.address for e in exports.symbols if e.name == b"Linkage"), None)
    if linkage is None:
        return []
    try:
        gauge = word(word(base + linkage + 24))        # Linkage.gauge_list[0]
        found_name = text(word(gauge + 4))             # GaugeDefinition.gauge_name
        tooltip_entry = word(gauge + 16) + 44          # MouseList entry 1
        if word(tooltip_entry) != 4:
            return [f"mouse list entry 1: expected the tooltip (kind 4) but got kind {word(tooltip_entry)}"]
        found_tooltip = text(word(tooltip_entry + 36))  # its text
    except ValueError as error:
        return [f"records: expected them to lead to the texts but got {error}"]
    problems = []
    if found_name != name.encode("ascii"):
        problems.append(f"gauge name: expected {name!r} but got {found_name.decode('latin-1')!r}")
    if found_tooltip != tooltip.encode("ascii"):
        problems.append(f"tooltip: expected {tooltip!r} "
                        f"but got {found_tooltip.decode('latin-1')!r}")
    return problems


def audit(path, name, expected):
    problems = []
    pe = pefile.PE(path)
    if pe.FILE_HEADER.Machine != 0x14C:
        problems.append(f"machine: expected 0x14C (i386) but got 0x{pe.FILE_HEADER.Machine:X}")
    if not pe.is_dll():
        problems.append("image kind: expected a DLL but got another")
    if pe.FILE_HEADER.TimeDateStamp != 0:
        problems.append(f"link timestamp: expected 0 but got 0x{pe.FILE_HEADER.TimeDateStamp:X}")
    if pe.OPTIONAL_HEADER.Subsystem != IMAGE_SUBSYSTEM_WINDOWS_GUI:
        problems.append(f"subsystem: expected {IMAGE_SUBSYSTEM_WINDOWS_GUI} (Windows GUI) but got "
                        f"{pe.OPTIONAL_HEADER.Subsystem}")
    if pe.OPTIONAL_HEADER.CheckSum != pe.generate_checksum():
        problems.append(f"image checksum: expected 0x{pe.generate_checksum():X} but got "
                        f"0x{pe.OPTIONAL_HEADER.CheckSum:X}")
    resource_sections = [s for s in pe.sections if s.Name.rstrip(b"\0") == b".rsrc"]
    if len(resource_sections) != 1:
        problems.append(f".rsrc sections: expected 1 but got {len(resource_sections)}")
    for section in resource_sections:
        if section.Characteristics & (IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_EXECUTE):
            problems.append(f".rsrc section: expected read-only data but got characteristics "
                            f"0x{section.Characteristics:08X}")

    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if exports is None:
        problems.append("exports: expected an export directory but got none")
    else:
        if exports.name != f"{name}.gau".encode():
            problems.append(f"export name: expected {name}.gau but got {exports.name!r}")
        found = {(e.name.decode() if e.name else None, e.ordinal) for e in exports.symbols}
        if found != {("Linkage", 1), ("ImportTable", 2)}:
            problems.append(f"exports: expected Linkage @1 and ImportTable @2 but got "
                            f"{sorted(found, key=str)}")
        for e in exports.symbols:
            section = section_of(pe, e.address)
            if section is None or section.Characteristics & IMAGE_SCN_MEM_EXECUTE:
                problems.append(f"export {e.name}: expected data but got code")

    imports = {}
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        imports[entry.dll.decode().upper()] = {i.name.decode() for i in entry.imports if i.name}
    if set(imports) != {"KERNEL32.DLL"} or imports["KERNEL32.DLL"] != ALLOWED_IMPORTS:
        problems.append(f"imports: expected only KERNEL32 {sorted(ALLOWED_IMPORTS)} but got {imports}")

    bitmaps, others = {}, []
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for rtype in resources.entries if resources else []:
        for rname in rtype.directory.entries:
            for lang in rname.directory.entries:
                key = (rtype.id, rname.id, lang.id)
                if rtype.id == RT_BITMAP:
                    data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                    if (rname.id, lang.id) in bitmaps:
                        problems.append(f"bitmap 0x{rname.id:X}: expected it held once but got it more than once")
                    bitmaps[(rname.id, lang.id)] = data
                elif rtype.id == RT_VERSION and lang.id == LANG_EN_US:
                    pass
                else:
                    others.append(key)
    if others:
        problems.append(f"resources: expected bitmaps and the version alone but got others {others}")
    want = {(i, LANG_EN_US) for i in expected["bitmaps"]}
    if set(bitmaps) != want:
        problems.append(f"bitmaps: expected {sorted((hex(i), hex(l)) for i, l in want)} "
                        f"but got {sorted((hex(i), hex(l)) for i, l in bitmaps)}")
    for (bitmap_id, lang), data in sorted(bitmaps.items()):
        if bitmap_id in expected["bitmaps"]:
            for p in check_dib(data, expected["bitmaps"][bitmap_id]):
                problems.append(f"bitmap 0x{bitmap_id:X}: {p}")

    problems += version_problems(pe)

    problems += text_problems(pe, exports, name, expected["tooltip"])
    problems += record_problems(pe, expected)
    return problems


def sound_library_problems(dist):
    """The host's GaugeSound stand-ins, each a DLL exporting TerminateSounds
    or not as its name says; no file anywhere in dist named like the real
    library, which a copy of the folder would shadow."""
    problems = []
    for folder, _, found in os.walk(dist):
        for name in found:
            if name.lower().split(".")[0] == "gaugesound":
                problems.append(f"{os.path.relpath(os.path.join(folder, name), dist)}: "
                                f"expected no file named like the real GaugeSound library but got this one")
    for library in SOUND_LIBRARIES:
        path = os.path.join(dist, library)
        if not os.path.isfile(path):
            problems.append(f"{library}: expected it in {dist} but got none")
            continue
        pe = pefile.PE(path)
        exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
        names = {e.name for e in exports.symbols} if exports else set()
        terminates = "no-terminate" not in library
        if not pe.is_dll():
            problems.append(f"{library}: expected a DLL but got another kind of image")
        elif (b"TerminateSounds" in names) != terminates:
            problems.append(f"{library}: expected {'a' if terminates else 'no'} TerminateSounds export but got "
                            f"{'none' if terminates else 'one'}")
    return problems


def main(argv):
    dist = argv[1]
    folder_only = argv[2:] == ["--dist"]
    names = [] if folder_only else argv[2:] or sorted(MODULES)
    status = 0
    for name in names:
        path = os.path.join(dist, f"{name}.gau")
        if not os.path.isfile(path):
            print(f"{name}.gau: expected it in {dist} but got none")
            status = 1
            continue
        if name not in MODULES:
            # Named once, by expectations.complete; nothing to hold it to here.
            print(f"{name}.gau: no expectations to audit it against")
            continue
        for problem in audit(path, name, MODULES[name]):
            label = problem.split(": ", 1)[0]
            print(f"{where(MODULES[name], label)}: {name}.gau {problem}")
            status = 1
    if argv[2:] and not folder_only:
        if status == 0:
            print(f"{len(names)} modules pass the file audit")
        return status
    shipped = {f[:-4] for f in os.listdir(dist) if f.endswith(".gau")}
    for extra in sorted(shipped - set(MODULES)):
        # Named once, by expectations.complete.
        print(f"{extra}.gau: shipped without expectations, not audited")
    for problem in sound_library_problems(dist):
        print(problem)
        status = 1
    if status == 0:
        print(f"{len(names)} modules pass the file audit" if names else
              f"{dist}: the test libraries as they should be")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
