#!/usr/bin/env python3
# Reads what the release gates and tools/check-module.sh need from a Windows PE file (32-bit
# PE32 and 64-bit PE32+): headers, sections, imports (delay-loaded ones too), exports,
# resources and the version block's strings. A module of this folder; the scripts beside it
# import it as "import pe_reader".
#
# Run on its own it prints one part of a file:
#   pe_reader.py version-strings FILE    NAME=VALUE lines of the version block's string table
#   pe_reader.py exports FILE            one exported name a line (ordinal-only ones as #N)
#   pe_reader.py imports FILE            DLL!Function lines (delay-loaded ones too)

import os
import stat
import struct
import sys

PE32_MAGIC = 0x10B
PE32_PLUS_MAGIC = 0x20B

MACHINE_I386 = 0x14C
MACHINE_NAMES = {
    0x14C: "i386 (32-bit x86)",
    0x8664: "x86-64 (64-bit)",
    0xAA64: "ARM64 (64-bit)",
    0x1C4: "ARM Thumb-2 (32-bit ARM)",
    0x1C0: "ARM (32-bit ARM)",
    0x200: "IA-64 (64-bit Itanium)",
}

IMAGE_FILE_DLL = 0x2000

DIRECTORY_EXPORT = 0
DIRECTORY_IMPORT = 1
DIRECTORY_RESOURCE = 2
DIRECTORY_DELAY_IMPORT = 13
DIRECTORY_CLR = 14

RT_VERSION = 16

# The PE format's documentation: "the Windows loader limits the number of sections to 96".
MAX_SECTIONS = 96
# Far more resource entries than a module has (Wine's shell32.dll, with its thousands of icons,
# has about 5100), and few enough that walking them takes a fraction of a second.
MAX_RESOURCE_ENTRIES = 65536


class BadImage(Exception):
    """The file is not a PE image this reader can walk."""


def machine_name(machine):
    return MACHINE_NAMES.get(machine, "unknown machine 0x%x" % machine)


class PeImage:
    """Just enough of a PE32 or PE32+ file: headers, sections, RVA reads."""

    def __init__(self, data):
        self.data = data
        if len(data) < 0x40 or data[:2] != b"MZ":
            raise BadImage("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise BadImage("no PE signature")
        coff = pe + 4
        (self.machine, sections, _, _, _, optional_size,
         self.characteristics) = self.unpack("<HHIIIHH", coff)
        if sections > MAX_SECTIONS:
            raise BadImage("%d sections, more than the %d the Windows loader takes"
                           % (sections, MAX_SECTIONS))
        opt = coff + 20
        self.magic = self.u16(opt)
        if self.magic not in (PE32_MAGIC, PE32_PLUS_MAGIC):
            raise BadImage("optional header magic 0x%x is neither PE32 nor PE32+" % self.magic)
        self.is_64 = self.magic == PE32_PLUS_MAGIC
        # PE32+ widens the image base to 8 bytes in place of PE32's BaseOfData, so the fields
        # from SectionAlignment to the subsystem sit at the same offsets in both; the stack and
        # heap sizes after them widen too, which moves the data directories by 16 bytes.
        self.image_base = self.unpack("<Q", opt + 24)[0] if self.is_64 else self.u32(opt + 28)
        self.subsystem_version = (self.u16(opt + 48), self.u16(opt + 50))
        self.subsystem = self.u16(opt + 68)
        directories_at = opt + (112 if self.is_64 else 96)
        directory_count = self.u32(directories_at - 4)
        self.directories = [self.unpack("<II", directories_at + 8 * i)
                            for i in range(min(directory_count, 16))]
        self.sections = []
        table = opt + optional_size
        for i in range(sections):
            fields = self.unpack("<8sIIII", table + 40 * i)
            name, virtual_size, rva, raw_size, raw_offset = fields
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), rva,
                                  max(virtual_size, raw_size), raw_offset, raw_size))

    @property
    def is_dll(self):
        return bool(self.characteristics & IMAGE_FILE_DLL)

    def unpack(self, fmt, offset):
        try:
            return struct.unpack_from(fmt, self.data, offset)
        except struct.error:
            raise BadImage("the file ends inside its headers (offset 0x%x)" % offset) from None

    def u16(self, offset):
        return self.unpack("<H", offset)[0]

    def u32(self, offset):
        return self.unpack("<I", offset)[0]

    def offset(self, rva):
        for _, start, size, raw_offset, raw_size in self.sections:
            if start <= rva < start + size:
                if rva - start >= raw_size:
                    raise BadImage("RVA 0x%x lies in uninitialised data" % rva)
                return raw_offset + rva - start
        raise BadImage("RVA 0x%x is outside every section" % rva)

    def read(self, rva, size):
        start = self.offset(rva)
        if start + size > len(self.data):
            raise BadImage("RVA 0x%x + %d runs past the end of the file" % (rva, size))
        return self.data[start:start + size]

    def c_string(self, rva):
        start = self.offset(rva)
        end = self.data.find(b"\0", start)
        if end < 0:
            raise BadImage("text at RVA 0x%x runs past the end of the file" % rva)
        return self.data[start:end].decode("latin-1")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)


# Far above any executable or module these tools read (the format's own limit is 4 GiB); a
# bound on what a wrong path, such as a disk image or a growing file, can cost.
MAX_FILE = 1 << 30


def open_regular(path, follow_links=True):
    """PATH opened for binary reading when it is a regular file, checked on the open file so
    that a name swapped meanwhile changes nothing: a pipe would wait for a writer and a device
    such as /dev/zero would never end. Without FOLLOW_LINKS a link is refused as well. Raises
    OSError, or BadImage for a file of another kind."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | (0 if follow_links else os.O_NOFOLLOW))
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        raise BadImage("not a regular file")
    return os.fdopen(fd, "rb")


def load(path):
    """Reads and parses a PE file; raises OSError or BadImage."""
    with open_regular(path) as f:
        # Read no further than the bound, also if the file grows meanwhile.
        fits = os.fstat(f.fileno()).st_size <= MAX_FILE
        data = f.read(MAX_FILE + 1) if fits else b""
    if not fits or len(data) > MAX_FILE:
        raise BadImage("larger than %d MiB, which no Windows image this tool reads is"
                       % (MAX_FILE >> 20))
    return PeImage(data)


class _ThunkBudget:
    """What one walk of an import or export table may read. In a linked image each descriptor
    has a name table of its own and each name its own bytes, so the thunks number at most a
    quarter of the file and the names' text at most the file; a crafted one that points many
    descriptors at one long list, or many entries into one long name, would otherwise cost the
    product of the two."""

    def __init__(self, image):
        self.image = image
        self.lists = {}  # name-table address => its names, each list read once
        self.thunks = len(image.data) // 4
        self.text = len(image.data)

    def names(self, entry, rva_of):
        if entry not in self.lists:
            self.lists[entry] = self._read(entry, rva_of)
        functions = self.lists[entry]
        self.thunks -= len(functions)
        if self.thunks < 0:
            raise BadImage("the import tables name more thunks than the file (%d bytes) holds"
                           % len(self.image.data))
        return functions

    def _read(self, entry, rva_of):
        image = self.image
        width, ordinal_flag = (8, 1 << 63) if image.is_64 else (4, 1 << 31)
        functions = []
        while True:
            value = struct.unpack("<Q" if image.is_64 else "<I", image.read(entry, width))[0]
            if value == 0:
                return functions
            if len(functions) >= self.thunks:
                raise BadImage("the import name table at RVA 0x%x has more thunks than the "
                               "file (%d bytes) holds" % (entry, len(image.data)))
            if value & ordinal_flag:
                functions.append("#%d" % (value & 0xFFFF))
            else:
                functions.append(self.c_string(rva_of(value) + 2))  # skip the hint
            entry += width

    def c_string(self, rva):
        text = self.image.c_string(rva)
        self.text -= len(text) + 1
        if self.text < 0:
            raise BadImage("the names of the import or export table overlap: their text "
                           "exceeds the file (%d bytes)" % len(self.image.data))
        return text


def read_imports(image):
    """Returns [(dll, [function or '#ordinal', ...]), ...] in table order."""
    rva, size = image.directory(DIRECTORY_IMPORT)
    imports = []
    if not rva or not size:
        return imports
    budget = _ThunkBudget(image)
    while True:
        lookup, _, _, name_rva, thunks = struct.unpack("<IIIII", image.read(rva, 20))
        if not lookup and not name_rva and not thunks:
            break
        imports.append((budget.c_string(name_rva),
                        budget.names(lookup or thunks, lambda value: value)))
        rva += 20
    return imports


def read_delay_imports(image):
    """Returns [(dll, [function or '#ordinal', ...]), ...] of the delay-load table.

    Linkers before Visual C++ 7 wrote virtual addresses in this table (attribute bit 0 clear),
    later ones RVAs; both are read.
    """
    rva, size = image.directory(DIRECTORY_DELAY_IMPORT)
    imports = []
    if not rva or not size:
        return imports
    budget = _ThunkBudget(image)
    while True:
        attributes, name, _, _, names, _, _, _ = struct.unpack("<8I", image.read(rva, 32))
        if not name:
            break
        if attributes & 1:
            rva_of = lambda value: value  # noqa: E731
        else:
            rva_of = lambda value: value - image.image_base  # noqa: E731
        imports.append((budget.c_string(rva_of(name)),
                        budget.names(rva_of(names), rva_of)))
        rva += 32
    return imports


def read_exports(image):
    """Returns (the DLL's own name or None, [(ordinal, name or None, forwarder or None)]).

    An export whose address lies inside the export directory is a forwarder: its "address" is
    the text "OTHERDLL.Function" that the loader resolves instead.
    """
    rva, size = image.directory(DIRECTORY_EXPORT)
    if not rva or not size:
        return None, []
    (_, _, _, _, name_rva, base, function_count, name_count, functions_rva, names_rva,
     ordinals_rva) = struct.unpack("<IIHHIIIIIII", image.read(rva, 40))
    budget = _ThunkBudget(image)
    dll_name = budget.c_string(name_rva) if name_rva else None
    addresses = struct.unpack("<%dI" % function_count,
                              image.read(functions_rva, 4 * function_count))
    names = {}
    if name_count:
        name_rvas = struct.unpack("<%dI" % name_count, image.read(names_rva, 4 * name_count))
        indexes = struct.unpack("<%dH" % name_count, image.read(ordinals_rva, 2 * name_count))
        for name_at, index in zip(name_rvas, indexes):
            names.setdefault(index, []).append(budget.c_string(name_at))
    exports = []
    for index, address in enumerate(addresses):
        if not address:
            continue
        forwarder = budget.c_string(address) if rva <= address < rva + size else None
        for name in names.get(index) or [None]:
            exports.append((base + index, name, forwarder))
    return dll_name, exports


def read_resources(image):
    """Returns {(type, name): [(language, bytes), ...]} for ids and names alike."""
    root, size = image.directory(DIRECTORY_RESOURCE)
    found = {}
    if not root or not size:
        return found
    # Each table, name and leaf of a linked image is its own: a table reached twice, or more
    # bytes of names and data than the file has, can only be a crafted loop or overlap, which
    # would make the walk cost the product of the tables' sizes.
    visited = set()
    left = {"entries": MAX_RESOURCE_ENTRIES, "bytes": len(image.data)}

    def spend(amount, what):
        left["bytes"] -= amount
        if left["bytes"] < 0:
            raise BadImage("the resource %s overlap: together they exceed the file (%d bytes)"
                           % (what, len(image.data)))

    def entries(table_rva):
        if table_rva in visited:
            raise BadImage("resource table at RVA 0x%x is reached twice" % table_rva)
        visited.add(table_rva)
        _, _, _, _, named, ids = struct.unpack("<IIHHHH", image.read(table_rva, 16))
        left["entries"] -= named + ids
        if left["entries"] < 0:
            raise BadImage("the resource tables have more than %d entries"
                           % MAX_RESOURCE_ENTRIES)
        for i in range(named + ids):
            name, target = struct.unpack("<II", image.read(table_rva + 16 + 8 * i, 8))
            if name & 0x80000000:
                at = root + (name & 0x7FFFFFFF)
                length = struct.unpack("<H", image.read(at, 2))[0]
                spend(2 + 2 * length, "names")
                name = _utf16(image.read(at + 2, 2 * length), "resource name at 0x%x" % at)
            yield name, target

    for kind, type_target in entries(root):
        if not type_target & 0x80000000:
            raise BadImage("resource type entry points at data")
        for name, name_target in entries(root + (type_target & 0x7FFFFFFF)):
            if not name_target & 0x80000000:
                raise BadImage("resource name entry points at data")
            for language, leaf in entries(root + (name_target & 0x7FFFFFFF)):
                if leaf & 0x80000000:
                    raise BadImage("resource language entry points at a table")
                data_rva, data_size, _, _ = struct.unpack("<IIII", image.read(root + leaf, 16))
                spend(data_size, "data")
                found.setdefault((kind, name), []).append(
                    (language, image.read(data_rva, data_size)))
    return found


# Real version blocks nest four deep (root, StringFileInfo, table, string); a little room
# above that, and no deeper, keeps a crafted block from exhausting Python's stack.
VERSION_DEPTH = 8


def version_blocks(data, offset=0, end=None, depth=0):
    """Parses one VS_VERSIONINFO-style node => (key, value bytes, value is text, children,
    length). Every length is checked against the node that holds it (and the whole block);
    a node that breaks one raises BadImage."""
    end = len(data) if end is None else end
    if depth > VERSION_DEPTH:
        raise BadImage("version block nests deeper than %d levels" % VERSION_DEPTH)
    if offset + 6 > end:
        raise BadImage("version block node at 0x%x is cut short" % offset)
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    # A zero length would never advance the parent's walk; a node cannot outgrow its parent.
    if length < 6 or offset + length > end:
        raise BadImage("version block node at 0x%x has length %d, outside its 6..%d"
                       % (offset, length, end - offset))
    end = offset + length
    at = offset + 6
    key_end = at
    while key_end + 1 < end and data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    if key_end + 1 >= end:
        raise BadImage("version block node at 0x%x has a key with no terminator" % offset)
    key = _utf16(data[at:key_end], "version block key at 0x%x" % at)
    at = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if value_type == 1 else value_length
    if at + value_bytes > end and value_bytes:
        raise BadImage("version block value of %r runs past its node" % key)
    value = data[at:at + value_bytes]
    at = (at + value_bytes + 3) & ~3
    children = []
    while at < end:
        child = version_blocks(data, at, end, depth + 1)
        children.append(child[:4])
        at = (at + child[4] + 3) & ~3
    return key, value, value_type == 1, children, length


def _utf16(raw, what):
    try:
        return raw.decode("utf-16-le")
    except UnicodeDecodeError:
        raise BadImage("%s is not UTF-16 text" % what) from None


def text_value(raw):
    return _utf16(raw[:len(raw) & ~1], "version block value").split("\0", 1)[0]


def dotted(ms, ls):
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def version_strings(image):
    """The first string table of the version block (RT_VERSION 1) => {name: text}, or {}."""
    entry = read_resources(image).get((RT_VERSION, 1))
    if not entry:
        return {}
    for child_key, _, _, grandchildren in version_blocks(entry[0][1])[3]:
        if child_key == "StringFileInfo" and grandchildren:
            return {k: text_value(v) for k, v, _, _ in grandchildren[0][3]}
    return {}


def main(argv):
    if len(argv) != 3 or argv[1] not in ("version-strings", "exports", "imports"):
        print("usage: pe_reader.py version-strings|exports|imports FILE", file=sys.stderr)
        return 2
    try:
        image = load(argv[2])
        if argv[1] == "version-strings":
            lines = ["%s=%s" % item for item in version_strings(image).items()]
        elif argv[1] == "exports":
            lines = [name or "#%d" % ordinal for ordinal, name, _ in read_exports(image)[1]]
        else:
            lines = ["%s!%s" % (dll, function)
                     for dll, functions in read_imports(image) + read_delay_imports(image)
                     for function in functions]
    except (OSError, BadImage, struct.error) as e:
        print("pe_reader: %s: %s" % (argv[2], e), file=sys.stderr)
        return 2
    for line in lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
