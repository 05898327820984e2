"""Reads a shipped module's gauge records out of the file, the way a host
reaches them: from the `Linkage` export through the gauge list, the gauge's
definition, the root cell, the element tree with its children, failure lists
and calibration tables, and the mouse list with its tooltip texts and
argument lists; the `ImportTable` by its export name.

The records are read at the module's preferred image base: a pointer in the
data is an address (VA); the reader subtracts the image base and reads the
section data at that relative address.  Every pointer is checked to lie
inside a section of the image, with the whole record it points at, and every
list is bounded, so a damaged file gives a RecordError, not a crash or a loop.

The byte layout is the 32-bit one of runtime/gauge_records.h (our host
binding); only offsets are taken from there.

What the reader gives back is plain data in the shape of the expectations in
expected_modules.py: numbers, tuples, texts, lists and dicts.  A reference to
a callback becomes CODE when it points into an executable section (the text
fixes which callbacks exist, never their addresses), NULL when it is null.

The module-variable list is not reachable from the records: only the service
handler's code knows where it is.  find_variable_list() therefore looks for
it by content (see there)."""

import struct

IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_WRITE = 0x80000000

CODE = "code"  # a callback reference into an executable section
NULL = None

MAX_LIST = 64  # longer lists than any module has; a bound against loops
MAX_DEPTH = 4  # the trees are two deep; a bound against cycles
MAX_TEXT = 256

# Sizes and offsets of the 32-bit records (runtime/gauge_records.h).
LINKAGE_SIZE = 28
IMPORT_ENTRY_SIZE = 8
GAUGE_SIZE = 24
ELEMENT_HEADER_SIZE = 64
NEEDLE_SIZE = 80
ICON_SIZE = 80
POINT_SIZE = 24
FAILURE_SIZE = 8
MOUSE_ENTRY_SIZE = 44
ARGUMENT_SIZE = 8
VARIABLE_SIZE = 24

KIND_STATIC, KIND_NEEDLE, KIND_ICON = 0, 1, 4
MOUSE_END_OF_LIST, MOUSE_TOOLTIP = 0, 4


class RecordError(Exception):
    """The records cannot be followed: a pointer outside the image, a record
    that runs past its section, or a list without its terminator."""


class Image:
    """A PE file's memory image at its preferred base, read by address."""

    def __init__(self, pe):
        self.pe = pe
        self.base = pe.OPTIONAL_HEADER.ImageBase
        self.memory = pe.get_memory_mapped_image()
        self.sections = [(s.VirtualAddress, s.VirtualAddress + s.Misc_VirtualSize,
                          s.Characteristics) for s in pe.sections]
        self.written = []  # (va, size, what) of every record that holds host-written fields

    def section(self, va, size):
        """The characteristics of the section holding [va, va + size), or
        RecordError when no one section holds it all."""
        rva = va - self.base
        for start, end, characteristics in self.sections:
            if start <= rva and rva + size <= end and rva + size <= len(self.memory):
                return characteristics
        raise RecordError(f"address 0x{va:x} (+{size}) outside the image's sections")

    def read(self, va, size, what):
        try:
            self.section(va, size)
        except RecordError as error:
            raise RecordError(f"{what}: {error}") from None
        rva = va - self.base
        return self.memory[rva:rva + size]

    def unpack(self, fmt, va, what):
        return struct.unpack(fmt, self.read(va, struct.calcsize(fmt), what))

    def text(self, va, what):
        self.read(va, 1, what)
        rva = va - self.base
        end = self.memory.find(b"\0", rva, rva + MAX_TEXT)
        if end < 0:
            raise RecordError(f"{what}: no zero-terminated text at 0x{va:x}")
        self.read(va, end - rva + 1, what)
        return self.memory[rva:end].decode("latin-1")

    def callback(self, va, what):
        """CODE for a reference into code, NULL for null; else RecordError."""
        if va == 0:
            return NULL
        if not self.section(va, 1) & IMAGE_SCN_MEM_EXECUTE:
            raise RecordError(f"{what}: 0x{va:x} is not in an executable section")
        return CODE

    def writable(self, va, size):
        return bool(self.section(va, size) & IMAGE_SCN_MEM_WRITE)


def export_address(pe, name):
    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    for symbol in exports.symbols if exports else []:
        if symbol.name == name.encode():
            return pe.OPTIONAL_HEADER.ImageBase + symbol.address
    raise RecordError(f"no export named {name}")


def null_terminated(image, va, entry_size, is_end, what):
    """Addresses of the entries of a list that ends with an entry for which
    is_end(address) holds, the terminator included."""
    entries = []
    for index in range(MAX_LIST):
        address = va + index * entry_size
        image.read(address, entry_size, f"{what} entry {index}")
        entries.append(address)
        if is_end(address):
            return entries
    raise RecordError(f"{what}: no terminator within {MAX_LIST} entries")


def pointer_list(image, va, what):
    """The non-null pointers of a null-terminated list of pointers."""
    cells = null_terminated(image, va, 4,
                            lambda a: image.unpack("<I", a, what)[0] == 0, what)
    return [image.unpack("<I", cell, what)[0] for cell in cells[:-1]]


def read_variable(image, va, what):
    token, host_handle, value, data0, data1 = image.unpack("<IIdII", va, what)
    return {"token": token, "host fields": (host_handle, value, data0, data1)}


def read_failures(image, va, what):
    """The failure list as (key, action) pairs, the terminator included."""
    if va == 0:
        return NULL
    ends = null_terminated(image, va, FAILURE_SIZE,
                           lambda a: image.unpack("<I", a, what)[0] == 0, what)
    return [image.unpack("<II", a, what) for a in ends]


def read_element(image, va, gauge_va, depth, what):
    if depth > MAX_DEPTH:
        raise RecordError(f"{what}: element tree deeper than {MAX_DEPTH}")
    (kind, bitmap_id, px, py, vx, vy, gauge, children, failures,
     draw_flags) = image.unpack("<IIiiiiIIII", va, what)
    element = {
        "kind": kind,
        "bitmap id": bitmap_id,
        "position": (px, py),
        "pivot": (vx, vy),
        "gauge": "this gauge" if gauge == gauge_va else f"0x{gauge:x}",
        "failures": read_failures(image, failures, f"{what} failure list"),
        "draw flags": draw_flags,
    }
    source = read_variable(image, va + 40, f"{what} source")
    element["source token"] = source["token"]
    element["source host fields"] = source["host fields"]
    size = ELEMENT_HEADER_SIZE
    if kind == KIND_NEEDLE:
        size = NEEDLE_SIZE
        table, count, callback, reserved = image.unpack("<IIII", va + 64, what)
        element["calibration count"] = count
        if count > MAX_LIST:
            raise RecordError(f"{what}: calibration count {count}")
        points = []
        for index in range(count):
            x, y, value, angle = image.unpack("<iidd", table + index * POINT_SIZE,
                                              f"{what} calibration point {index}")
            points.append({"xy": (x, y), "value": value, "angle": angle})
        element["calibration"] = points
        element["value callback"] = image.callback(callback, f"{what} value callback")
        element["host reserved"] = reserved
    elif kind == KIND_ICON:
        size = ICON_SIZE
        mode, frames, callback, reserved = image.unpack("<IIII", va + 64, what)
        element["switch mode"] = mode
        element["frame count"] = frames
        element["value callback"] = image.callback(callback, f"{what} value callback")
        element["host reserved"] = reserved
    image.read(va, size, what)
    image.written.append((va, size, what))  # the host refreshes its source
    if children == 0:
        element["children"] = NULL
    else:
        element["children"] = [
            read_element(image, child, gauge_va, depth + 1, f"{what} child {index}")
            for index, child in enumerate(pointer_list(image, children, f"{what} children"))]
    return element


def read_arguments(image, va, what):
    if va == 0:
        return NULL
    ends = null_terminated(image, va, ARGUMENT_SIZE,
                           lambda a: image.unpack("<I", a, what)[0] == 0, what)
    return [image.unpack("<II", a, what) for a in ends]


def read_mouse_list(image, va):
    entries = []
    for address in null_terminated(
            image, va, MOUSE_ENTRY_SIZE,
            lambda a: image.unpack("<I", a, "mouse list")[0] == MOUSE_END_OF_LIST,
            "mouse list"):
        what = f"mouse entry {len(entries)}"
        (kind, left, top, width, height, cursor, help_id, flags, event, handler,
         arguments) = image.unpack("<IiiiiiIIIII", address, what)
        if kind == MOUSE_TOOLTIP and handler != 0:
            content = image.text(handler, f"{what} tooltip text")
        else:
            content = image.callback(handler, f"{what} handler")
        entries.append({
            "kind": kind,
            "box": (left, top, width, height),
            "cursor": cursor,
            "help id": help_id,
            "mouse flags": flags,
            "event id": event,
            "handler": content,
            "arguments": read_arguments(image, arguments, f"{what} argument list"),
        })
    return entries


def read_import_table(image):
    va = export_address(image.pe, "ImportTable")
    ends = null_terminated(image, va, IMPORT_ENTRY_SIZE,
                           lambda a: image.unpack("<I", a, "import table")[0] == 0,
                           "import table")
    image.written.append((va, IMPORT_ENTRY_SIZE, "import table entry 0"))
    return [image.unpack("<II", a, "import table") for a in ends]


def read_gauge(image, va):
    version, name, root_cell, width, mouse, service = image.unpack("<IIIIII", va, "gauge")
    root = image.unpack("<I", root_cell, "root element cell")[0]
    return {
        "header version": version,
        "gauge name": image.text(name, "gauge name"),
        "default width": width,
        "service handler": image.callback(service, "service handler"),
        "root": read_element(image, root, va, 0, "root element"),
        "mouse list": read_mouse_list(image, mouse),
    }


def read_module(pe):
    """Every record a host reaches from the exports, as plain data, and the
    Image they were read from (for the writable-record and variable checks).
    Raises RecordError when the records cannot be followed."""
    image = Image(pe)
    va = export_address(pe, "Linkage")
    module_id, initialise, release, flags, version, link_version, gauge_list = image.unpack(
        "<IIIIIII", va, "linkage")
    gauges = pointer_list(image, gauge_list, "gauge list")
    module = {
        "linkage": {
            "module id": module_id,
            "initialise routine": image.callback(initialise, "initialise routine"),
            "release routine": image.callback(release, "release routine"),
            "flags": flags,
            "version": version,
            "link version": link_version,
            "gauge count": len(gauges),
        },
        "import table": read_import_table(image),
        "gauges": [read_gauge(image, g) for g in gauges],
    }
    return module, image


def find_variable_list(image, tokens):
    """Where the module-variable list with these tokens lies, or None.

    Nothing in the records points at the list; the service handler's code
    alone reaches it.  So it is looked for by content: consecutive
    ModuleVariable records (24 bytes, 8-aligned) carrying the tokens in this
    order, with every host field zero (as at load), in writable data that is
    not one of the element records already read.  Finding it shows the
    declared tokens and their order are in the file; it cannot show that the
    service handler refreshes exactly that run (the scenarios check the
    refresh calls themselves), and an empty list cannot be looked for."""
    size = VARIABLE_SIZE * len(tokens)
    taken = [(va - image.base, va - image.base + n) for va, n, _ in image.written]
    for start, end, characteristics in image.sections:
        if not characteristics & IMAGE_SCN_MEM_WRITE:
            continue
        for rva in range((start + 7) & ~7, min(end, len(image.memory)) - size + 1, 8):
            if any(a < rva + size and rva < b for a, b in taken):
                continue
            records = [struct.unpack_from("<IIdII", image.memory, rva + i * VARIABLE_SIZE)
                       for i in range(len(tokens))]
            if all(r[0] == t and r[1:] == (0, 0.0, 0, 0) for r, t in zip(records, tokens)):
                return image.base + rva
    return None
