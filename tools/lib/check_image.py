#!/usr/bin/env python3
# Checks a built Quorvin.exe: i386 machine, GUI subsystem 5.01, its imports (listed; the XP
# audit is tools/lib/audit_imports.py), the icon group, the version block and the manifest.
#
# Usage: check_image.py --version A.B.C.D Quorvin.exe
# Prints what it finds; exits 1 with one line per mismatch, 2 when the file cannot be read.

import argparse
import struct
import sys
import xml.etree.ElementTree as ET

import pe_reader
from pe_reader import BadImage, dotted, read_imports, read_resources, text_value, version_blocks

IMAGE_SUBSYSTEM_WINDOWS_GUI = 2

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = pe_reader.RT_VERSION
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
        self.expect(not image.is_64, "the optional header is PE32+ (64-bit), not PE32")
        self.expect(image.machine == pe_reader.MACHINE_I386,
                    "machine is 0x%x, not i386 (0x14c)" % image.machine)
        self.expect(image.subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI,
                    "subsystem is %d, not Windows GUI (2)" % image.subsystem)
        self.expect(image.subsystem_version == (5, 1),
                    "subsystem version is %d.%d, not 5.01" % image.subsystem_version)

    def imports(self, image):
        print("Imports:")
        for dll, functions in read_imports(image):
            print("  %s" % dll)
            for function in functions:
                print("    %s" % function)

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


def main(argv):
    parser = argparse.ArgumentParser(description="Check a built Quorvin.exe.")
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
        image = pe_reader.load(args.image)
        checker = Checker()
        checker.headers(image)
        checker.imports(image)
        resources = read_resources(image)
        checker.icons(resources)
        checker.version(resources)
        checker.manifest(resources)
    except (OSError, BadImage, struct.error) as e:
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
