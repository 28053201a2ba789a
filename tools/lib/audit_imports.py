#!/usr/bin/env python3
# Lists every function an executable imports and fails on any that Windows XP SP3 lacks.
#
# Usage: audit_imports.py --allow-list tools/lib/xp_imports.txt IMAGE.exe
#
# Two lists decide: the allow-list (a file in the repository, "DLL!Function" lines) names what
# the executable may import; the deny-list below names functions known to exist only on
# Windows Vista and later. An import fails when it is not allowed or when it is denied, so a
# Vista-only name added to the allow-list by mistake is still caught, and such a line in the
# allow-list is reported as well.
# Exits 0 when every import passes, 1 on any failure, 2 when a file cannot be read.

import argparse
import re
import sys

import pe_reader

# Known Vista+ functions of the DLLs a Windows program commonly imports, by DLL (lower case).
DENIED = {
    "kernel32.dll": {
        # Time, synchronisation and one-time initialisation
        "GetTickCount64", "InitializeCriticalSectionEx",
        "InitializeSRWLock", "AcquireSRWLockExclusive", "AcquireSRWLockShared",
        "ReleaseSRWLockExclusive", "ReleaseSRWLockShared",
        "TryAcquireSRWLockExclusive", "TryAcquireSRWLockShared",
        "InitializeConditionVariable", "SleepConditionVariableCS", "SleepConditionVariableSRW",
        "WakeConditionVariable", "WakeAllConditionVariable",
        "InitOnceInitialize", "InitOnceExecuteOnce", "InitOnceBeginInitialize",
        "InitOnceComplete",
        "CreateEventExA", "CreateEventExW", "CreateMutexExA", "CreateMutexExW",
        "CreateSemaphoreExA", "CreateSemaphoreExW", "CreateWaitableTimerExW",
        "FlsAlloc", "FlsFree", "FlsGetValue", "FlsSetValue",
        "CreateThreadpoolWork", "SubmitThreadpoolWork", "CloseThreadpoolWork",
        "GetCurrentProcessorNumber", "GetThreadId", "GetProcessIdOfThread",
        # Module search path
        "SetDefaultDllDirectories", "AddDllDirectory", "RemoveDllDirectory",
        # Files and processes
        "GetFileInformationByHandleEx", "SetFileInformationByHandle",
        "GetFinalPathNameByHandleA", "GetFinalPathNameByHandleW",
        "CreateSymbolicLinkA", "CreateSymbolicLinkW", "CancelIoEx", "CancelSynchronousIo",
        "GetQueuedCompletionStatusEx", "QueryFullProcessImageNameA",
        "QueryFullProcessImageNameW", "GetErrorMode", "Wow64DisableWow64FsRedirection",
        "Wow64RevertWow64FsRedirection",
        # Locale names
        "GetLocaleInfoEx", "LCIDToLocaleName", "LocaleNameToLCID", "CompareStringEx",
        "GetUserDefaultLocaleName", "GetSystemDefaultLocaleName", "LCMapStringEx",
        "EnumSystemLocalesEx", "IsValidLocaleName",
    },
    "advapi32.dll": {
        "RegGetValueA", "RegGetValueW", "RegDeleteKeyExA", "RegDeleteKeyExW",
        "RegDeleteTreeA", "RegDeleteTreeW", "RegSetKeyValueA", "RegSetKeyValueW",
        "RegLoadMUIStringW", "RegCopyTreeW",
    },
    "shell32.dll": {
        "SHGetKnownFolderPath", "SHGetKnownFolderIDList", "SHCreateItemFromParsingName",
        "SHGetStockIconInfo",
    },
    "user32.dll": {
        "SetProcessDPIAware", "ChangeWindowMessageFilter", "ChangeWindowMessageFilterEx",
        "ShutdownBlockReasonCreate",
    },
    "comctl32.dll": {"TaskDialog", "TaskDialogIndirect"},
    "msvcrt.dll": {
        "_fseeki64", "_ftelli64", "rand_s", "_get_errno", "_set_errno",
        "_gmtime64_s", "_localtime64_s", "_wfopen_s", "_fopen_s",
    },
}
# Every "_s" function of msvcrt.dll came with Vista's msvcrt.dll (XP's has none of them).
DENIED_PATTERNS = {"msvcrt.dll": re.compile(r"_s$")}


def denied(dll, function):
    dll = dll.lower()
    if function in DENIED.get(dll, ()):
        return True
    pattern = DENIED_PATTERNS.get(dll)
    return bool(pattern and pattern.search(function))


def read_allow_list(path):
    """Returns {(dll in lower case, function)} from the allow-list file.

    One "DLL!Function" a line ("DLL!#123" for an import by ordinal); '#' at the start of a line
    or after blanks starts a comment. DLL names compare without regard to case, function names
    exactly.
    """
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


def audit(imports, allowed):
    """imports: [(dll, [functions])]; allowed: {(dll lower, function)} => problem lines."""
    problems = []
    for dll, functions in imports:
        for function in functions:
            if denied(dll, function):
                problems.append("%s!%s is a Windows Vista+ function (deny-list)" % (dll, function))
            elif (dll.lower(), function) not in allowed:
                problems.append("%s!%s is not in the allow-list" % (dll, function))
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description="Audit an executable's imports against XP SP3.")
    parser.add_argument("--allow-list", metavar="FILE", required=True,
                        help="the functions the executable may import (lines DLL!Function)")
    parser.add_argument("image", help="the executable to audit")
    args = parser.parse_args(argv[1:])
    try:
        allowed = read_allow_list(args.allow_list)
        image = pe_reader.load(args.image)
        # Delay-loaded functions are looked up on first call; one that the system lacks fails
        # then, so they are audited like the others.
        imports = pe_reader.read_imports(image) + pe_reader.read_delay_imports(image)
    except (OSError, ValueError, pe_reader.BadImage) as e:
        print("audit_imports: %s" % e, file=sys.stderr)
        return 2
    mistakes = sorted("%s!%s" % pair for pair in allowed if denied(*pair))
    problems = ["the allow-list names the Vista+ function %s" % m for m in mistakes]
    problems += audit(imports, allowed)
    count = 0
    for dll, functions in imports:
        print("%s (%d)" % (dll, len(functions)))
        for function in functions:
            print("  %s" % function)
        count += len(functions)
    print("%d functions from %d DLLs" % (count, len(imports)))
    for problem in problems:
        print("FAIL: %s" % problem, file=sys.stderr)
    if problems:
        print("audit_imports: %s: %d failure(s)" % (args.image, len(problems)), file=sys.stderr)
        return 1
    print("audit_imports: %s: every import exists on Windows XP SP3" % args.image)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
