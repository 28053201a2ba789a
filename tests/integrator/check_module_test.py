#!/usr/bin/env python3
# Runs tools/check-module.sh on one of the test modules and checks its report: the exit code,
# lines that must appear (regular expressions, each matched against whole lines) and lines
# that must not.
# Usage: check_module_test.py CASE CHECK_MODULE_SH QUORVIN_EXE WINE_PREFIX MODULES_DIR DEMO_DLL

import re
import subprocess
import sys

ENTRY_PROTOTYPE = re.escape('extern "C" __declspec(dllexport) int AVQuorvin(HINSTANCE instance)')
LOADED_BESIDE = r"ok +ran: Framework\.dll was loaded from C:\\quorvin-check\\Framework\.dll"
NOT_LOADED = r"FAIL +ran: Framework\.dll was not loaded"
RAN = r"ok +ran: AVQuorvin was called and returned 3"
NOT_RAN = r"FAIL +ran: AVQuorvin was not called"
RELAUNCH_RAN = r"ok +ran: RelaunchQuorvinWithNewCommandLineIfNeeded was called and returned"
WORKS = r"VERDICT: .* works with Quorvin\.exe"
FAILS = r"VERDICT: .* will not work with Quorvin\.exe: \d+ check\(s\) failed"
BOX = (r"note +message box: the launcher showed its error box \"%d\" \(%s\) when "
       r"Framework\.dll did not load beside it; on Windows the box waits for a person to "
       r"dismiss it \(here, with no display, it returned at once\)")
NO_VERSION = r" +\[\d{4}/\d{6}:ERROR:MainLoader\(150\)\] Could not get AVQuorvin DLL version\."
NO_RELAUNCH = (r" +\[\d{4}/\d{6}:ERROR:MainLoader\(208\)\] Could not find exported function "
               r"RelaunchQuorvinWithNewCommandLineIfNeeded")

# case: (module, arguments, exit code, lines that must appear, lines that must not)
CASES = {
    "good": ("module_good/module_good.dll", [], 0, [
        r"ok +machine: i386 \(32-bit x86\), PE32: Quorvin\.exe \(32-bit\) can load it",
        r"ok +export AVQuorvin: present under its exact name",
        r"ok +export RelaunchQuorvinWithNewCommandLineIfNeeded: present under its exact name",
        r"ok +imports: none of the \d+ functions imported from the system is a known "
        r"Windows Vista\+ one",
        r"ok +DLL KERNEL32\.dll \(imported by module_good\.dll\): a Windows XP system DLL",
        r"note +exit code: 0", r"note +log records \(debug\.log\): none",
        LOADED_BESIDE,
        r" +test module: entry ran, DRAXEN_VERSION=, command line: .*Quorvin\.exe\"?",
        RAN, r" +test module: relaunch export ran", RELAUNCH_RAN, WORKS,
    ], [r"FAIL .*", r"warn .*", r"note +message box: .*"]),
    "versioned": ("module_good/module_good.dll",
                  ["--versioned", "2.1.4.1905", "--", "--alpha", "two words"], 0, [
        r"note +run: C:\\quorvin-check\\Quorvin\.exe --alpha two words with Framework\.dll in "
        r"C:\\quorvin-check\\2\.1\.4\.1905 and HKCU pv = 2\.1\.4\.1905, .*",
        r"ok +ran: Framework\.dll was loaded from "
        r"C:\\quorvin-check\\2\.1\.4\.1905\\Framework\.dll",
        r" +test module: entry ran, DRAXEN_VERSION=2\.1\.4\.1905, command line: "
        r".*Quorvin\.exe\"? --alpha \"two words\"",
        BOX % (126, r"the module, or a DLL it needs, was not found"),
        RAN, RELAUNCH_RAN, WORKS,
    ], [r"FAIL .*"]),
    "stdcall": ("module_stdcall/module_stdcall.dll", [], 1, [
        r"FAIL +export AVQuorvin: missing; found AVQuorvin@4, __stdcall-decorated: the launcher "
        r"cannot find it, so none of the module runs .*\. Fix: define it as " + ENTRY_PROTOTYPE +
        r", without __stdcall/WINAPI/CALLBACK/__fastcall: .*",
        r"ok +export RelaunchQuorvinWithNewCommandLineIfNeeded: present under its exact name",
        LOADED_BESIDE, NOT_RAN, RELAUNCH_RAN, FAILS,
    ], [r" +test module: entry ran.*"]),
    "msvc_stdcall": ("module_msvc_stdcall/module_msvc_stdcall.dll", [], 1, [
        r"FAIL +export AVQuorvin: missing; found _AVQuorvin@4, __stdcall-decorated: .*",
        LOADED_BESIDE, NOT_RAN, RELAUNCH_RAN, FAILS,
    ], []),
    "case": ("module_case/module_case.dll", [], 1, [
        r"FAIL +export AVQuorvin: missing; found AvQuorvin, in another case \(AvQuorvin\): .*"
        r"Fix: rename it to AVQuorvin exactly: export names are compared case-sensitively",
        LOADED_BESIDE, NOT_RAN, FAILS,
    ], []),
    "mangled": ("module_mangled/module_mangled.dll", [], 1, [
        r"FAIL +export AVQuorvin: missing; found _Z9AVQuorvinP11HINSTANCE__, C\+\+-mangled "
        r"\(GCC/Clang\): .*Fix: define it as " + ENTRY_PROTOTYPE + r": extern \"C\" keeps .*",
        r"FAIL +export RelaunchQuorvinWithNewCommandLineIfNeeded: missing; found "
        r"_Z41RelaunchQuorvinWithNewCommandLineIfNeededv, C\+\+-mangled \(GCC/Clang\): the "
        r"launcher cannot find it: it is never called and record 208 .*",
        LOADED_BESIDE, NOT_RAN, r"note +log records \(debug\.log\): 1", NO_RELAUNCH,
        r"warn +ran: RelaunchQuorvinWithNewCommandLineIfNeeded was not called", FAILS,
    ], [r" +test module: .*"]),
    "x64": ("module_x64/module_x64.dll", [], 1, [
        r"FAIL +machine: x86-64 \(64-bit\), PE32\+: Quorvin\.exe is a 32-bit process and can "
        r"never load it \(error 193\)\. Fix: build Framework\.dll for 32-bit x86 \(i686, Win32\)",
        r"ok +export AVQuorvin: present under its exact name",
        r"ok +imports: no function from the system",
        BOX % (193, r"it is not a 32-bit Windows module"),
        NOT_LOADED, NOT_RAN, NO_VERSION, NO_RELAUNCH, FAILS,
    ], []),
    "vista": ("module_vista/module_vista.dll", [], 1, [
        r"FAIL +imports: Windows XP lacks KERNEL32\.dll!GetTickCount64 \(Windows Vista or "
        r"later\): the module does not load on XP\. .*",
        # Wine has the function, so the module runs here; on XP it would not load.
        r" +test module: uptime read \(1\)", RAN, FAILS,
    ], []),
    "missing_dep": ("module_dep/module_dep.dll", [], 1, [
        r"FAIL +DLL quorvin_check_dep\.dll \(imported by module_dep\.dll\): neither a Windows "
        r"XP system DLL nor beside the module: ship it beside Framework\.dll; the module does "
        r"not load without it",
        r"note +Wine: Library quorvin_check_dep\.dll \(which is needed by "
        r"L\".*Framework\.dll\"\) not found",
        BOX % (126, r"the module, or a DLL it needs, was not found"),
        NOT_LOADED, NOT_RAN, NO_VERSION, NO_RELAUNCH, FAILS,
    ], []),
    "dep_beside": ("with_dep/module_dep.dll", [], 0, [
        r"ok +DLL quorvin_check_dep\.dll \(imported by module_dep\.dll\): beside the module",
        LOADED_BESIDE, r" +test module: dependency answered 42", RAN, RELAUNCH_RAN, WORKS,
    ], [r"FAIL .*"]),
    "demo": (None, [], 0, [
        LOADED_BESIDE, r" +demo Framework\.dll: AVQuorvin called",
        r"ok +ran: AVQuorvin was called and returned 0", RELAUNCH_RAN, WORKS,
    ], [r"FAIL .*"]),
}


def main(argv):
    case, check_module, exe, prefix, modules, demo = argv[1:7]
    module, arguments, want_code, present, absent = CASES[case]
    module = demo if module is None else modules + "/" + module
    done = subprocess.run(["sh", check_module, module, "--exe", exe, "--prefix-from", prefix]
                          + arguments, capture_output=True, text=True, timeout=170)
    print(done.stdout)
    print(done.stderr, file=sys.stderr)
    lines = done.stdout.splitlines()
    failures = []
    if done.returncode != want_code:
        failures.append("exit code %d, not %d" % (done.returncode, want_code))
    for pattern in present:
        if not any(re.fullmatch(pattern, line) for line in lines):
            failures.append("no line matches: %s" % pattern)
    for pattern in absent:
        unexpected = [line for line in lines if re.fullmatch(pattern, line)]
        if unexpected:
            failures.append("unexpected line(s): %s" % "; ".join(unexpected))
    for failure in failures:
        print("FAIL: %s: %s" % (case, failure))
    checks = 1 + len(present) + len(absent)
    print("%d passed, %d failed" % (checks - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
