#!/usr/bin/env python3
# Table tests of how tools/lib/module_check.py reads export names: the identifier inside each
# decoration and mangling, and which exports count as near misses of the two it looks for.
# Needs tools/lib/ on PYTHONPATH.

import sys

import module_check

ENTRY = "AVQuorvin"
RELAUNCH = "RelaunchQuorvinWithNewCommandLineIfNeeded"

# (export name, identifier, dress)
UNDRESS = [
    ("AVQuorvin", "AVQuorvin", ""),
    ("AVQuorvin@4", "AVQuorvin", "__stdcall-decorated"),              # GCC, no underscore
    ("_AVQuorvin@4", "AVQuorvin", "__stdcall-decorated"),             # MSVC
    ("@AVQuorvin@4", "AVQuorvin", "__fastcall-decorated"),
    ("_AVQuorvin", "AVQuorvin", "with a leading underscore"),
    ("_Z9AVQuorvinP11HINSTANCE__", "AVQuorvin", "C++-mangled (GCC/Clang)"),
    ("_Z9AVQuorvinP11HINSTANCE__@4", "AVQuorvin", "C++-mangled (GCC/Clang)"),  # and __stdcall
    ("_ZN3app9AVQuorvinEP11HINSTANCE__", "AVQuorvin", "C++-mangled (GCC/Clang)"),  # app::
    ("_ZNK3app4Host9AVQuorvinEv", "AVQuorvin", "C++-mangled (GCC/Clang)"),  # const member
    ("?AVQuorvin@@YAHPAUHINSTANCE__@@@Z", "AVQuorvin", "C++-mangled (MSVC)"),
    ("?AVQuorvin@app@@YGHPAUHINSTANCE__@@@Z", "AVQuorvin", "C++-mangled (MSVC)"),
    ("_Z41RelaunchQuorvinWithNewCommandLineIfNeededv", RELAUNCH, "C++-mangled (GCC/Clang)"),
    ("DllGetVersion", "DllGetVersion", ""),
]

# (exports, wanted, [(near miss, description)])
NEAR = [
    (["AVQuorvin", "avquorvin"], ENTRY, [("avquorvin", "in another case (avquorvin)")]),
    (["AVQuorvin@4"], ENTRY, [("AVQuorvin@4", "__stdcall-decorated")]),
    (["_avquorvin@4"], ENTRY, [("_avquorvin@4", "__stdcall-decorated, in another case (avquorvin)")]),
    (["AVQuorvinEx", "MyAVQuorvin", "AVQuorvin2@4"], ENTRY, []),
    (["RelaunchQuorvinWithNewCommandLineIfNeeded@0"], RELAUNCH,
     [("RelaunchQuorvinWithNewCommandLineIfNeeded@0", "__stdcall-decorated")]),
    (["AVQuorvin@4"], RELAUNCH, []),
]


def main():
    failures = []
    for name, identifier, dress in UNDRESS:
        got = module_check.undress(name)
        if got != (identifier, dress):
            failures.append("undress(%r) = %r, not %r" % (name, got, (identifier, dress)))
    for names, wanted, misses in NEAR:
        got = module_check.near_misses(wanted, names)
        if got != misses:
            failures.append("near_misses(%r, %r) = %r, not %r" % (wanted, names, got, misses))
    # Every dress has a fix of its own, naming the prototype where the convention is at fault.
    for dress, words in [("__stdcall-decorated", "without __stdcall"),
                         ("C++-mangled (MSVC)", 'extern "C" keeps'),
                         ("with a leading underscore", "EXPORTS AVQuorvin"),
                         ("in another case (avquorvin)", "case-sensitively")]:
        fix = module_check.fix_for(ENTRY, dress)
        if words not in fix:
            failures.append("fix for %s lacks %r: %s" % (dress, words, fix))
    for failure in failures:
        print("FAIL: " + failure)
    total = len(UNDRESS) + len(NEAR) + 4
    print("%d passed, %d failed" % (total - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
