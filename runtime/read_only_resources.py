#!/usr/bin/python3
"""Makes the resource section of a linked module read-only, in place.

GNU ld writes every .rsrc section it links as writable, whatever its input
sections say, and has no option against it. A module only reads its
bitmaps and its version, and the loader maps each section as its header
says, so this clears IMAGE_SCN_MEM_WRITE in the .rsrc section header and
sets the image checksum again. No other byte changes; running it twice
changes nothing more.

Usage: read_only_resources.py MODULE"""

import struct
import sys

IMAGE_SCN_MEM_WRITE = 0x80000000
SECTION_HEADER_SIZE = 40
CHARACTERISTICS_IN_SECTION_HEADER = 36
CHECKSUM_IN_OPTIONAL_HEADER = 64


def image_checksum(image, checksum_offset):
    """The PE image checksum: the 16-bit one's complement sum of the file's
    words, the checksum field counted as zero, plus the file's length."""
    words = image[:checksum_offset] + b"\0\0\0\0" + image[checksum_offset + 4:]
    if len(words) % 2:
        words += b"\0"
    total = sum(struct.unpack_from(f"<{len(words) // 2}H", words))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(image)


def read_only_resources(image):
    """The image with its .rsrc section read-only; raises ValueError for a
    file that is no PE image or has no .rsrc section."""
    if image[:2] != b"MZ":
        raise ValueError("not a PE image (no MZ header)")
    pe_header = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe_header:pe_header + 4] != b"PE\0\0":
        raise ValueError("not a PE image (no PE signature)")
    file_header = pe_header + 4
    section_count, optional_size = struct.unpack_from("<H12xH", image, file_header + 2)
    optional_header = file_header + 20
    sections = optional_header + optional_size
    patched = bytearray(image)
    for index in range(section_count):
        header = sections + index * SECTION_HEADER_SIZE
        if image[header:header + 8].rstrip(b"\0") != b".rsrc":
            continue
        flags_at = header + CHARACTERISTICS_IN_SECTION_HEADER
        flags = struct.unpack_from("<I", image, flags_at)[0]
        struct.pack_into("<I", patched, flags_at, flags & ~IMAGE_SCN_MEM_WRITE)
        checksum_at = optional_header + CHECKSUM_IN_OPTIONAL_HEADER
        struct.pack_into("<I", patched, checksum_at, image_checksum(bytes(patched), checksum_at))
        return bytes(patched)
    raise ValueError("no .rsrc section")


def main(argv):
    if len(argv) != 2:
        print(__doc__.rsplit("\n", 1)[-1], file=sys.stderr)
        return 2
    with open(argv[1], "rb") as module:
        image = module.read()
    try:
        patched = read_only_resources(image)
    except ValueError as problem:
        print(f"{argv[1]}: {problem}", file=sys.stderr)
        return 1
    if patched != image:
        with open(argv[1], "wb") as module:
            module.write(patched)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
