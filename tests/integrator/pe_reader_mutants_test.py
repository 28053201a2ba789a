#!/usr/bin/env python3
# The version-block reader of tools/lib/pe_reader.py on broken input: hand-made nodes that once
# hung it or threw, then truncated and randomly mutated copies of the real Quorvin.exe (seeded,
# so a failure names a case that can be run again). Each must give the strings or one BadImage,
# never a hang or another exception; the command line gives one "pe_reader: " line and exit 2.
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

    print("mutants: %s" % ", ".join("%d %s" % (n, k) for k, n in sorted(counts.items())))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
