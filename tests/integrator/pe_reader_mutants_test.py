#!/usr/bin/env python3
# The version-block reader of tools/lib/pe_reader.py on broken input: hand-made nodes that once
# hung it or threw, then truncated and randomly mutated copies of the real Quorvin.exe (seeded,
# so a failure names a case that can be run again). Each must give the strings or one BadImage,
# never a hang or another exception; the command line gives one "pe_reader: " line and exit 2.
# Then whole images made here whose tables point at each other so as to make the walk of the
# resource or import tables take time or memory far beyond the file's size: the command line
# must refuse each with one clear line, well within STUCK_SECONDS.
#   pe_reader_mutants_test.py QUORVIN_EXE
# (tools/lib/ on PYTHONPATH)

import random
import signal
import struct
import subprocess
import sys
import tempfile

import pe_reader
from pe_reader import BadImage

SEED = 15
MUTANTS = 2000
TRUNCATIONS = 300
# A case that takes this long is stuck in a loop: the watchdog names it rather than letting the
# test's time limit kill the whole run.
STUCK_SECONDS = 5
# Enough failures to show the pattern; a broken reader would otherwise cost STUCK_SECONDS each.
MAX_FAILURES = 5

failures = []


class Stuck(Exception):
    pass


def on_alarm(signum, frame):
    raise Stuck()


def outcome(call):
    """=> 'ok', 'BadImage', or what went wrong."""
    signal.alarm(STUCK_SECONDS)
    try:
        call()
        return "ok"
    except BadImage:
        return "BadImage"
    except Stuck:
        return "stuck for %d s" % STUCK_SECONDS
    except Exception as e:  # noqa: BLE001 - any other exception is the fault looked for
        return "%s: %s" % (type(e).__name__, e)
    finally:
        signal.alarm(0)


def node(key, children=b"", value=b"", length=None):
    """One version-block node with a UTF-16 key (bytes given as they are)."""
    body = struct.pack("<HHH", 0, len(value) // 2, 1) + key + b"\0\0"
    body += b"\0" * (-len(body) % 4) + value
    body += b"\0" * (-len(body) % 4) + children
    size = len(body) if length is None else length
    return struct.pack("<H", size) + body[2:]


def utf16(text):
    return text.encode("utf-16-le")


def crafted_cases():
    good = node(utf16("VS_VERSION_INFO"), node(utf16("StringFileInfo"),
                node(utf16("040904B0"), node(utf16("ProductName"), value=utf16("Quorvin\0")))))
    zero_child = node(utf16("VS_VERSION_INFO"), node(utf16("StringFileInfo"), length=0))
    return [
        # (name, bytes, expected outcome)
        ("a well-formed block", good, "ok"),
        ("a child of length 0", zero_child, "BadImage"),
        ("a key with no terminator before the end", struct.pack("<HHH", 14, 0, 1) + utf16("ABCD"),
         "BadImage"),
        ("an odd number of key bytes before the end",
         struct.pack("<HHH", 11, 0, 1) + utf16("AB") + b"C", "BadImage"),
        ("a key that is not UTF-16 (a lone surrogate)", node(b"\x00\xd8"), "BadImage"),
        ("a node longer than the block", node(utf16("VS_VERSION_INFO"), length=400), "BadImage"),
        ("a header cut short", b"\x10\x00\x00", "BadImage"),
        ("nodes nested 2000 deep", nested(2000), "BadImage"),
    ]


def nested(depth):
    block = node(utf16("K"))
    for _ in range(depth):
        block = node(utf16("K"), block)
        if len(block) > 0xFFFF:
            break
    return block


# Where the crafted images put their one section: every table lies in it.
SECTION_RVA = 0x1000


def crafted_image(body, directory, sections=1):
    """A 32-bit DLL whose data directory `directory` spans `body`, which is mapped at
    SECTION_RVA by the first of `sections` sections (the others are empty)."""
    table = 0x138  # after the DOS stub pointer, the PE signature and a PE32 optional header
    raw = (table + 40 * sections + 0x1FF) & ~0x1FF
    header = bytearray(raw)
    header[:2] = b"MZ"
    struct.pack_into("<I", header, 0x3C, 0x40)
    header[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", header, 0x44, 0x14C, sections, 0, 0, 0, 224, 0x2102)
    struct.pack_into("<H", header, 0x58, pe_reader.PE32_MAGIC)
    struct.pack_into("<I", header, 0x58 + 28, 0x10000000)
    struct.pack_into("<I", header, 0x58 + 92, 16)
    struct.pack_into("<II", header, 0x58 + 96 + 8 * directory, SECTION_RVA, len(body))
    struct.pack_into("<8sIIII", header, table, b".data", len(body), SECTION_RVA, len(body), raw)
    for i in range(1, sections):
        struct.pack_into("<8sIIII", header, table + 40 * i, b".empty", 0, 0x10000000 + i, 0, 0)
    return bytes(header) + body


def resource_tables(types, names, languages, leaf_size=4, distinct_types=False):
    """A resource directory of one type table, one name table and one language table, every
    entry of one table pointing at the same table below (or, with distinct_types, each type at
    a name table of its own with one name, at an empty language table of its own); every
    language at one leaf of leaf_size bytes."""
    def table(entries):
        return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, len(entries)) + b"".join(
            struct.pack("<II", i + 1, target) for i, target in enumerate(entries))
    if distinct_types:
        names_at = 16 + 8 * types
        languages_at = names_at + 24 * types
        return (table([0x80000000 | (names_at + 24 * i) for i in range(types)])
                + b"".join(table([0x80000000 | (languages_at + 16 * i)]) for i in range(types))
                + table([]) * types)
    name_at = 16 + 8 * types
    language_at = name_at + 16 + 8 * names
    leaf_at = language_at + 16 + 8 * languages
    data_at = SECTION_RVA + leaf_at + 16
    return (table([0x80000000 | name_at] * types) + table([0x80000000 | language_at] * names)
            + table([leaf_at] * languages) + struct.pack("<IIII", data_at, leaf_size, 0, 0)
            + b"\0" * leaf_size)


def import_tables(descriptors, thunks, name_length=8, delay=False, name_each_byte=False):
    """An import (or delay-load) table of `descriptors` entries that all share one list of
    `thunks` entries, each naming one function of name_length letters (or, with
    name_each_byte, each starting one letter further into it)."""
    size = 32 if delay else 20
    list_at = SECTION_RVA + size * (descriptors + 1)
    dll_at = list_at + 4 * (thunks + 1)
    name_at = dll_at + 8
    if delay:  # attribute bit 0: the table holds RVAs
        descriptor = struct.pack("<8I", 1, dll_at, 0, 0, list_at, 0, 0, 0)
    else:
        descriptor = struct.pack("<IIIII", list_at, 0, 0, dll_at, 0)
    thunk_list = b"".join(struct.pack("<I", name_at + (i % name_length if name_each_byte else 0))
                          for i in range(thunks))
    return (descriptor * descriptors + b"\0" * size + thunk_list + b"\0" * 4
            + b"dep.dll\0" + b"\0\0" + b"F" * name_length + b"\0")


def export_table(names, name_length):
    """An export directory of one function and `names` names for it, each starting one letter
    further into one name of name_length letters."""
    functions_at = SECTION_RVA + 40
    names_at = functions_at + 4
    ordinals_at = names_at + 4 * names
    name_at = ordinals_at + 2 * names
    return (struct.pack("<IIHHIIIIIII", 0, 0, 0, 0, name_at, 1, 1, names, functions_at,
                        names_at, ordinals_at) + struct.pack("<I", 0x10)
            + b"".join(struct.pack("<I", name_at + i % name_length) for i in range(names))
            + b"\0\0" * names + b"F" * name_length + b"\0")


def crafted_images():
    """(name, pe_reader.py command, image, words of the expected error)"""
    resources, imports, delayed = (pe_reader.DIRECTORY_RESOURCE, pe_reader.DIRECTORY_IMPORT,
                                   pe_reader.DIRECTORY_DELAY_IMPORT)
    return [
        ("types, names and languages each sharing one table below (n^3 walk)",
         "version-strings", crafted_image(resource_tables(1000, 1000, 1000), resources),
         "resource table at"),
        ("languages sharing one leaf that spans the file",
         "version-strings", crafted_image(resource_tables(1, 1, 400, leaf_size=0x10000),
                                          resources), "resource data"),
        ("33000 types with a name table each, 66000 entries in all",
         "version-strings", crafted_image(resource_tables(33000, 0, 0, distinct_types=True),
                                          resources), "more than"),
        ("import descriptors sharing one long thunk list",
         "imports", crafted_image(import_tables(20000, 20000), imports), "thunks"),
        ("delay-load descriptors sharing one long thunk list",
         "imports", crafted_image(import_tables(20000, 20000, delay=True), delayed), "thunks"),
        ("thunks naming each byte of one long function name",
         "imports", crafted_image(import_tables(1, 60000, name_length=60000,
                                                name_each_byte=True), imports), "names"),
        ("export names each starting one letter further into one long name",
         "exports", crafted_image(export_table(60000, 60000), pe_reader.DIRECTORY_EXPORT),
         "names"),
        ("more sections than the loader takes",
         "imports", crafted_image(import_tables(1, 1), imports, sections=97), "sections"),
    ]


def check_crafted(failures):
    for name, command, image, words in crafted_images():
        with tempfile.NamedTemporaryFile(suffix=".dll") as f:
            f.write(image)
            f.flush()
            try:
                done = subprocess.run([sys.executable, pe_reader.__file__, command, f.name],
                                      capture_output=True, text=True, timeout=STUCK_SECONDS)
            except subprocess.TimeoutExpired:
                failures.append("%s: pe_reader.py %s still running after %d s"
                                % (name, command, STUCK_SECONDS))
                continue
        lines = done.stderr.splitlines()
        if (done.returncode != 2 or len(lines) != 1 or not lines[0].startswith("pe_reader: ")
                or words not in lines[0]):
            failures.append("%s: exit %d, stderr %r, not one line with %r"
                            % (name, done.returncode, done.stderr[-300:], words))


def version_span(data):
    """Where the version resource's bytes lie in the file."""
    image = pe_reader.PeImage(data)
    block = pe_reader.read_resources(image)[(pe_reader.RT_VERSION, 1)][0][1]
    start = data.find(block)
    if start < 0:
        sys.exit("cannot find the version block in the file")
    return start, len(block)


def mutants(data, rng):
    start, size = version_span(data)
    for i in range(TRUNCATIONS):
        # Half inside the version block, half anywhere.
        cut = start + rng.randrange(size) if i % 2 else rng.randrange(len(data))
        yield "truncated to %d bytes" % cut, data[:cut]
    for i in range(MUTANTS):
        copy = bytearray(data)
        changes = []
        for _ in range(rng.randint(1, 4)):
            at = start + rng.randrange(size)
            # Lengths and terminators are where a reader goes wrong: write small values and
            # zeros as often as random bytes.
            copy[at] = rng.choice((0, 0, 1, 2, 0xFF, rng.randrange(256)))
            changes.append("0x%x=%02x" % (at, copy[at]))
        yield "mutant %d (%s)" % (i, " ".join(changes)), bytes(copy)


def main(argv):
    exe = argv[1]
    signal.signal(signal.SIGALRM, on_alarm)
    for name, block, expected in crafted_cases():
        got = outcome(lambda: pe_reader.version_blocks(block))
        if got != expected:
            failures.append("%s: %s, not %s" % (name, got, expected))

    with open(exe, "rb") as f:
        data = f.read()
    if not pe_reader.version_strings(pe_reader.PeImage(data)).get("ProductName"):
        sys.exit("the version block of %s has no ProductName" % exe)
    rng = random.Random(SEED)
    counts = {}
    for name, mutant in mutants(data, rng):
        got = outcome(lambda: pe_reader.version_strings(pe_reader.PeImage(mutant)))
        counts[got] = counts.get(got, 0) + 1
        if got not in ("ok", "BadImage"):
            failures.append("%s (seed %d): %s" % (name, SEED, got))
            if len(failures) >= MAX_FAILURES:
                break

    # The command line on a child of length 0 inside the real file: one clear line, exit 2.
    start, _ = version_span(data)
    child = data.find(utf16("StringFileInfo"), start) - 6
    zero_length = bytearray(data)
    zero_length[child:child + 2] = b"\0\0"
    with tempfile.NamedTemporaryFile(suffix=".exe") as f:
        f.write(zero_length)
        f.flush()
        try:
            done = subprocess.run([sys.executable, pe_reader.__file__, "version-strings", f.name],
                                  capture_output=True, text=True, timeout=STUCK_SECONDS * 3)
            lines = done.stderr.splitlines()
            if done.returncode != 2 or len(lines) != 1 or not lines[0].startswith("pe_reader: "):
                failures.append("pe_reader.py on a child of length 0: exit %d, stderr %r"
                                % (done.returncode, done.stderr))
        except subprocess.TimeoutExpired:
            failures.append("pe_reader.py on a child of length 0 did not finish")

    check_crafted(failures)

    print("mutants: %s" % ", ".join("%d %s" % (n, k) for k, n in sorted(counts.items())))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
