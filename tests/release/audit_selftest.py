#!/usr/bin/env python3
# Checks that the import audit rejects a Vista-only import: once against the repository's
# allow-list, and once against an allow-list that wrongly names every import of the program,
# where only the deny-list can catch it.
# Usage: audit_selftest.py AUDIT_SCRIPT ALLOW_LIST VISTA_IMPORT_EXE
# with tools/lib/ on PYTHONPATH (for the PE reader).

import os
import subprocess
import sys
import tempfile

import pe_reader


def run(audit, allow_list, image):
    done = subprocess.run([sys.executable, audit, "--allow-list", allow_list, image],
                          capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def main(argv):
    audit, allow_list, image = argv[1:4]
    failures = []

    code, output = run(audit, allow_list, image)
    if code != 1 or "KERNEL32.dll!GetTickCount64 is a Windows Vista+ function" not in output:
        failures.append("repository allow-list: exit %d, output:\n%s" % (code, output))

    imports = pe_reader.read_imports(pe_reader.load(image))
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as listed:
        for dll, functions in imports:
            for function in functions:
                listed.write("%s!%s\n" % (dll, function))
    try:
        code, output = run(audit, listed.name, image)
    finally:
        os.unlink(listed.name)
    if (code != 1 or "KERNEL32.dll!GetTickCount64 is a Windows Vista+ function" not in output
            or "the allow-list names the Vista+ function kernel32.dll!GetTickCount64" not in output):
        failures.append("allow-list naming GetTickCount64: exit %d, output:\n%s" % (code, output))

    for failure in failures:
        print("FAIL: " + failure)
    print("%d passed, %d failed" % (2 - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
