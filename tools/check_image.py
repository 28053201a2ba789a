#!/usr/bin/env python3
# Checks a built Quorvin.exe: i386 machine, GUI subsystem 5.01, its imports (optionally
# against an allow-list), the icon group, the version block and the manifest.
#
# Usage: check_image.py [--allow-list FILE] Quorvin.exe
#   The allow-list holds one "DLL!Function" per line ("DLL!#123" for an import by ordinal);
#   '#' at the start of a line or after blanks starts a comment. DLL names compare without
#   regard to case, function names exactly.
# Prints what it finds; exits 1 with one line per mismatch, 2 when the file cannot be read.

import argparse
import re
import struct
import sys
import xml.etree.ElementTree as ET

IMAGE_FILE_MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
DIRECTORY_IMPORT = 1
DIRECTORY_RESOURCE = 2

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24

ICON_GROUP_ID = 1000
ICON_SIZES = (256, 128, 64, 48, 32, 24, 16)
# The version comes from the build (--version), where it is written once; main sets these.
VERSION = None
STRING_TABLE = "040904B0"
STRINGS = {
    "CompanyName": "Quorvin",
    "FileDescription": "Quorvin",
    "FileVersion": None,
    "InternalName": "Quorvin",
    "LegalCopyright": "Copyright (C) 2026 Quorvin",
    "OriginalFilename": "Quorvin.exe",
    "ProductName": "Quorvin",
    "ProductVersion": None,
}
TRANSLATION = (0x0409, 1200)
VOS_NT_WINDOWS32 = 0x00040004
VFT_APP = 1
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD

COMMON_CONTROLS = "Microsoft.Windows.Common-Controls"
COMMON_CONTROLS_VERSION = "6.0.0.0"
COMMON_CONTROLS_TOKEN = "6595b64144ccf1df"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
}
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


class BadImage(Exception):
    """The file is not a PE image this tool can walk."""


class PeImage:
    """Just enough of a PE32 file: headers, sections, RVA reads."""

    def __init__(self, data):
        self.data = data
        if len(data) < 0x40 or data[:2] != b"MZ":
            raise BadImage("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise BadImage("no PE signature")
        coff = pe + 4
        (self.machine, sections, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, coff)
        opt = coff + 20
        self.magic = self.u16(opt)
        if self.magic != PE32_MAGIC:
            raise BadImage("optional header magic 0x%x is not PE32" % self.magic)
        self.subsystem_version = (self.u16(opt + 48), self.u16(opt + 50))
        self.subsystem = self.u16(opt + 68)
        directory_count = self.u32(opt + 92)
        self.directories = [struct.unpack_from("<II", data, opt + 96 + 8 * i)
                            for i in range(min(directory_count, 16))]
        self.sections = []
        table = opt + optional_size
        for i in range(sections):
            fields = struct.unpack_from("<8sIIII", data, table + 40 * i)
            name, virtual_size, rva, raw_size, raw_offset = fields
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), rva,
                                  max(virtual_size, raw_size), raw_offset, raw_size))

    def u16(self, offset):
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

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
        end = self.data.index(b"\0", start)
        return self.data[start:end].decode("latin-1")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)


def read_imports(image):
    """Returns [(dll, [function or '#ordinal', ...]), ...] in table order."""
    rva, size = image.directory(DIRECTORY_IMPORT)
    imports = []
    if not rva or not size:
        return imports
    while True:
        lookup, _, _, name_rva, thunks = struct.unpack("<IIIII", image.read(rva, 20))
        if not lookup and not name_rva and not thunks:
            break
        dll = image.c_string(name_rva)
        functions = []
        entry = lookup or thunks
        while True:
            value = struct.unpack("<I", image.read(entry, 4))[0]
            if value == 0:
                break
            if value & 0x80000000:
                functions.append("#%d" % (value & 0xFFFF))
            else:
                functions.append(image.c_string(value + 2))  # skip the hint
            entry += 4
        imports.append((dll, functions))
        rva += 20
    return imports


def read_resources(image):
    """Returns {(type, name): [(language, bytes), ...]} for ids and names alike."""
    root, size = image.directory(DIRECTORY_RESOURCE)
    found = {}
    if not root or not size:
        return found

    def entries(table_rva):
        _, _, _, _, named, ids = struct.unpack("<IIHHHH", image.read(table_rva, 16))
        for i in range(named + ids):
            name, target = struct.unpack("<II", image.read(table_rva + 16 + 8 * i, 8))
            if name & 0x80000000:
                at = root + (name & 0x7FFFFFFF)
                length = struct.unpack("<H", image.read(at, 2))[0]
                name = image.read(at + 2, 2 * length).decode("utf-16-le")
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
                found.setdefault((kind, name), []).append(
                    (language, image.read(data_rva, data_size)))
    return found


def icon_image_facts(data):
    """An RT_ICON's bytes => (width, height, bits per pixel, 'PNG' or 'DIB')."""
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        width, height, depth, colour = struct.unpack_from(">IIBB", data, 16)
        # Colour type 6 is RGBA: four channels of the given depth.
        return width, height, depth * 4 if colour == 6 else depth, "PNG"
    header, width, height, _, bits = struct.unpack_from("<IiiHH", data, 0)
    if header < 40:
        raise BadImage("icon image with a %d-byte bitmap header" % header)
    # An icon DIB's height counts the colour rows and the AND-mask rows.
    return width, height // 2, bits, "DIB"


def version_blocks(data, offset=0):
    """Parses one VS_VERSIONINFO-style node => (key, value bytes, value is text, children)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    at = offset + 6
    key_end = at
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at:key_end].decode("utf-16-le")
    at = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[at:at + value_bytes]
    at = (at + value_bytes + 3) & ~3
    children = []
    while at < end:
        child = version_blocks(data, at)
        children.append(child[:4])
        at = (at + child[4] + 3) & ~3
    return key, value, value_type == 1, children, length


def text_value(raw):
    return raw.decode("utf-16-le").split("\0", 1)[0]


def dotted(ms, ls):
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


class Checker:
    def __init__(self):
        self.problems = []

    def expect(self, ok, message):
        if not ok:
            self.problems.append(message)
        return ok

    def headers(self, image):
        print("Machine: 0x%x, subsystem %d, subsystem version %d.%02d" % (
            image.machine, image.subsystem, *image.subsystem_version))
        self.expect(image.machine == IMAGE_FILE_MACHINE_I386,
                    "machine is 0x%x, not i386 (0x14c)" % image.machine)
        self.expect(image.subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI,
                    "subsystem is %d, not Windows GUI (2)" % image.subsystem)
        self.expect(image.subsystem_version == (5, 1),
                    "subsystem version is %d.%d, not 5.01" % image.subsystem_version)

    def imports(self, image, allowed):
        imports = read_imports(image)
        print("Imports:")
        for dll, functions in imports:
            print("  %s" % dll)
            for function in functions:
                print("    %s" % function)
                if allowed is not None and (dll.lower(), function) not in allowed:
                    self.problems.append("import %s!%s is not in the allow-list" % (dll, function))

    def icons(self, resources):
        group = resources.get((RT_GROUP_ICON, ICON_GROUP_ID))
        if not self.expect(group, "no icon group %d" % ICON_GROUP_ID):
            return
        data = group[0][1]
        _, kind, count = struct.unpack_from("<HHH", data, 0)
        self.expect(kind == 1, "icon group %d has type %d, not 1" % (ICON_GROUP_ID, kind))
        sizes = []
        print("Icon group %d: %d images" % (ICON_GROUP_ID, count))
        for i in range(count):
            width, height, _, _, planes, bits, size, icon_id = struct.unpack_from(
                "<BBBBHHIH", data, 6 + 14 * i)
            width, height = width or 256, height or 256
            sizes.append(width)
            line = "  %dx%d, %d bits, %d bytes, RT_ICON %d" % (width, height, bits, size, icon_id)
            self.expect(width == height, "icon %d is %dx%d, not square" % (icon_id, width, height))
            self.expect(bits == 32, "the %d px icon has %d bits per pixel, not 32" % (width, bits))
            image = resources.get((RT_ICON, icon_id))
            if not self.expect(image, "icon group entry %d names a missing RT_ICON" % icon_id):
                print(line)
                continue
            actual = icon_image_facts(image[0][1])
            print(line + " (%s %dx%d, %d bits)" % (actual[3], actual[0], actual[1], actual[2]))
            self.expect(actual[:3] == (width, height, 32),
                        "RT_ICON %d holds a %dx%d %d-bit image, the group says %dx%d 32-bit" % (
                            icon_id, actual[0], actual[1], actual[2], width, height))
        self.expect(sorted(sizes, reverse=True) == list(ICON_SIZES),
                    "icon sizes are %s, not %s" % (sizes, list(ICON_SIZES)))

    def version(self, resources):
        entry = resources.get((RT_VERSION, 1))
        if not self.expect(entry, "no version block (RT_VERSION 1)"):
            return
        key, fixed, _, children = version_blocks(entry[0][1])[:4]
        self.expect(key == "VS_VERSION_INFO", "version block key is %r" % key)
        if not self.expect(len(fixed) >= 52, "no VS_FIXEDFILEINFO in the version block"):
            return
        (signature, _, file_ms, file_ls, product_ms, product_ls, _, _,
         file_os, file_type) = struct.unpack_from("<10I", fixed, 0)
        file_version = dotted(file_ms, file_ls)
        product_version = dotted(product_ms, product_ls)
        print("Version: file %s, product %s, OS 0x%x, type %d" % (
            ".".join(map(str, file_version)), ".".join(map(str, product_version)),
            file_os, file_type))
        self.expect(signature == VS_FIXEDFILEINFO_SIGNATURE, "bad VS_FIXEDFILEINFO signature")
        self.expect(file_version == VERSION, "file version is %s" % (file_version,))
        self.expect(product_version == VERSION, "product version is %s" % (product_version,))
        self.expect(file_os == VOS_NT_WINDOWS32, "file OS is 0x%x, not VOS_NT_WINDOWS32" % file_os)
        self.expect(file_type == VFT_APP, "file type is %d, not VFT_APP" % file_type)

        strings = None
        translation = None
        for child_key, _, _, grandchildren in children:
            if child_key == "StringFileInfo":
                for table_key, _, _, values in grandchildren:
                    if table_key.upper() == STRING_TABLE:
                        strings = {k: text_value(v) for k, v, _, _ in values}
            elif child_key == "VarFileInfo":
                for var_key, value, _, _ in grandchildren:
                    if var_key == "Translation" and len(value) >= 4:
                        translation = struct.unpack_from("<HH", value, 0)
        if self.expect(strings is not None, "no string table %s" % STRING_TABLE):
            for name, value in strings.items():
                print("  %s = %s" % (name, value))
            for name, want in STRINGS.items():
                self.expect(strings.get(name) == want, "version string %s is %r, not %r" % (
                    name, strings.get(name), want))
        print("  Translation = %s" % (translation and "0x%04x, %d" % translation))
        self.expect(translation == TRANSLATION, "translation is %r, not 0x409, 1200" % (translation,))

    def manifest(self, resources):
        entry = resources.get((RT_MANIFEST, 1))
        if not self.expect(entry, "no manifest (RT_MANIFEST 1)"):
            return
        raw = entry[0][1]
        text = raw.decode("utf-8-sig", errors="replace")
        print("Manifest:")
        print(text.rstrip())
        try:
            root = ET.fromstring(raw)
        except ET.ParseError as e:
            self.problems.append("manifest is not well-formed XML: %s" % e)
            return

        def local(tag):
            return tag.rsplit("}", 1)[-1]

        levels = [e for e in root.iter() if local(e.tag) == "requestedExecutionLevel"]
        self.expect(len(levels) == 1 and levels[0].get("level") == "asInvoker",
                    "manifest does not request the asInvoker execution level")
        if levels:
            self.expect(levels[0].get("uiAccess", "false") == "false",
                        "manifest asks for uiAccess")
        controls = [e for e in root.iter() if local(e.tag) == "assemblyIdentity"
                    and e.get("name") == COMMON_CONTROLS]
        if self.expect(len(controls) == 1, "manifest has no dependency on %s" % COMMON_CONTROLS):
            c = controls[0]
            self.expect(c.get("version") == COMMON_CONTROLS_VERSION,
                        "common controls version is %r" % c.get("version"))
            self.expect((c.get("publicKeyToken") or "").lower() == COMMON_CONTROLS_TOKEN,
                        "common controls public key token is %r" % c.get("publicKeyToken"))
            self.expect(c.get("processorArchitecture") in ("x86", "*"),
                        "common controls architecture is %r" % c.get("processorArchitecture"))
        ids = {(e.get("Id") or "").lower() for e in root.iter() if local(e.tag) == "supportedOS"}
        for os_id, name in SUPPORTED_OS.items():
            self.expect(os_id in ids, "manifest does not declare %s %s" % (name, os_id))
        self.expect(WINDOWS_10 not in ids, "manifest declares Windows 10 %s" % WINDOWS_10)
        for extra in sorted(ids - set(SUPPORTED_OS) - {WINDOWS_10}):
            self.problems.append("manifest declares an unexpected supportedOS %s" % extra)


def read_allow_list(path):
    """Returns {(dll in lower case, function)} from the allow-list file."""
    allowed = set()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            # A comment fills a line or follows blanks, so "DLL!#12" stays an ordinal.
            line = "" if line.lstrip().startswith("#") else re.sub(r"\s+#.*", "", line).strip()
            if not line:
                continue
            dll, sep, function = line.partition("!")
            if not sep or not dll.strip() or not function.strip():
                raise ValueError("%s:%d: expected DLL!Function, got %r" % (path, number, line))
            allowed.add((dll.strip().lower(), function.strip()))
    return allowed


def main(argv):
    parser = argparse.ArgumentParser(description="Check a built Quorvin.exe.")
    parser.add_argument("--allow-list", metavar="FILE",
                        help="fail on any import not listed (lines DLL!Function)")
    parser.add_argument("--version", required=True, metavar="A.B.C.D",
                        help="the version the build gave the executable")
    parser.add_argument("image", help="the executable to check")
    args = parser.parse_args(argv[1:])
    global VERSION
    VERSION = tuple(int(part) for part in args.version.split("."))
    if len(VERSION) != 4:
        parser.error("--version needs four numbers")
    STRINGS["FileVersion"] = STRINGS["ProductVersion"] = args.version
    try:
        allowed = read_allow_list(args.allow_list) if args.allow_list else None
        with open(args.image, "rb") as f:
            image = PeImage(f.read())
        checker = Checker()
        checker.headers(image)
        checker.imports(image, allowed)
        resources = read_resources(image)
        checker.icons(resources)
        checker.version(resources)
        checker.manifest(resources)
    except (OSError, ValueError, BadImage, struct.error) as e:
        print("check_image: %s: %s" % (args.image, e), file=sys.stderr)
        return 2
    if checker.problems:
        for problem in checker.problems:
            print("MISMATCH: %s" % problem, file=sys.stderr)
        print("check_image: %s: %d mismatch(es)" % (args.image, len(checker.problems)),
              file=sys.stderr)
        return 1
    print("check_image: %s: OK" % args.image)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
