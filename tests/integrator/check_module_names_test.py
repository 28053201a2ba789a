#!/usr/bin/env python3
# Table tests of how tools/lib/module_check.py reads export names: the identifier inside each
# decoration and mangling, and which exports count as near misses of the two it looks for.
# Then the parts of the check that need no Wine run, on hostile input: a trace line that the
# module itself printed, what stands beside the module under the name of a DLL it imports, and
# versions in other scripts' digits.
#   check_module_names_test.py MODULE_DEP_DLL
# (MODULE_DEP_DLL imports quorvin_check_dep.dll; tools/lib/ on PYTHONPATH)

import contextlib
import io
import os
import shutil
import signal
import sys
import tempfile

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


# (stderr lines of a run, lines the report must have, lines it must not): how report_run reads
# the trace, including lines a module prints to look like one.
ENTRY_CALL = "0009:CALL Framework.AVQuorvin(00400000) ret=00401234"
TRACES = [
    ([ENTRY_CALL, "0009:RET  Framework.AVQuorvin() retval=00000003 ret=00401234"],
     ["ok    ran: AVQuorvin was called and returned 3"], []),
    ([ENTRY_CALL, "0009:RET  Framework.AVQuorvin()"],
     ["warn  ran: AVQuorvin was called and returned, its value not traced"], ["ok    ran: AVQ"]),
    ([ENTRY_CALL, "0009:RET  Framework.AVQuorvin() retval=zz"],
     ["warn  ran: AVQuorvin was called and returned, its value not traced"], []),
]

# What stands beside the module under the name of the DLL it imports.
BESIDE = ["the DLL", "a folder", "a named pipe", "a link to a secret file", "a link to the DLL"]


def check_trace(stderr, present, absent):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        try:
            module_check.report_run(0, 60, io.StringIO("".join(l + "\n" for l in stderr)), [], [],
                                    0x10000, module_check.Report())
        except Exception as e:  # noqa: BLE001 - any exception is the fault looked for
            return ["trace %r: %s: %s" % (stderr[-1], type(e).__name__, e)]
    lines = out.getvalue().splitlines()
    return (["trace %r: no line %r" % (stderr[-1], want) for want in present
             if not any(line.startswith(want) for line in lines)]
            + ["trace %r: line %r" % (stderr[-1], line) for line in lines
               if any(line.startswith(unwanted) for unwanted in absent)])


class Stuck(Exception):
    pass


def on_alarm(signum, frame):
    raise Stuck()


def check_beside(module_dep, what, work):
    """The check of a module whose quorvin_check_dep.dll is `what`: the real DLL is taken (its
    bytes to install), anything else is named in one FAIL line and not taken."""
    folder = os.path.join(work, what.replace(" ", "_"))
    os.mkdir(folder)
    module = shutil.copy(module_dep, folder)
    dep = os.path.join(folder, "quorvin_check_dep.dll")
    real_dep = os.path.join(os.path.dirname(os.path.abspath(module_dep)), "quorvin_check_dep.dll")
    secret = os.path.join(work, "secret.txt")
    with open(secret, "w") as f:
        f.write("s3cret\n")
    if what == "the DLL":
        shutil.copy(real_dep, dep)
    elif what == "a folder":
        os.mkdir(dep)
    elif what == "a named pipe":
        os.mkfifo(dep)
    elif what == "a link to a secret file":
        os.symlink(secret, dep)
    else:
        os.symlink(real_dep, dep)
    out = io.StringIO()
    signal.alarm(5)
    try:
        with contextlib.redirect_stdout(out):
            report = module_check.Report()
            needed = module_check.check_imports(module_check.pe_reader.load(module), module,
                                                report)
    except Stuck:
        return ["%s beside the module: still reading it after 5 s" % what]
    except Exception as e:  # noqa: BLE001 - any exception is the fault looked for
        return ["%s beside the module: %s: %s" % (what, type(e).__name__, e)]
    finally:
        signal.alarm(0)
    lines = out.getvalue().splitlines()
    dep_lines = [line for line in lines if "quorvin_check_dep.dll" in line]
    if what == "the DLL":
        with open(real_dep, "rb") as f:
            wanted = [("quorvin_check_dep.dll", f.read())]
        good = needed == wanted and report.failures == 0
    else:
        good = (needed == [] and report.failures == 1 and len(dep_lines) == 1
                and dep_lines[0].startswith("FAIL  DLL quorvin_check_dep.dll (imported by ")
                and "not taken" in dep_lines[0])
    if good:
        return []
    return ["%s beside the module: %d DLL(s) taken, %d failure(s), lines %r"
            % (what, len(needed), report.failures, dep_lines)]


def check_versioned(version):
    """=> None when --versioned refuses `version` before anything runs, else what happened."""
    err = io.StringIO()
    try:
        with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()):
            code = module_check.main(["module_check.py", "/nonexistent/Framework.dll", "--exe",
                                      "Quorvin.exe", "--prefix-from", "prefix", "--no-sandbox",
                                      "--versioned", version])
    except SystemExit as e:
        code = e.code
    if code == 2 and "--versioned needs a dotted version" in err.getvalue():
        return None
    return "--versioned %r: exit %s, %r" % (version, code, err.getvalue()[-200:])


def main(argv):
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
    for stderr, present, absent in TRACES:
        failures += check_trace(stderr, present, absent)
    signal.signal(signal.SIGALRM, on_alarm)
    work = tempfile.mkdtemp(prefix="check-module-beside-")
    try:
        for what in BESIDE:
            failures += check_beside(argv[1], what, work)
    finally:
        shutil.rmtree(work)
    # Arabic-Indic, Devanagari and full-width digits: \d takes them all.
    versions = ["\u0662.\u0661", "2.\u0967", "\uff12.1", "2..1", "2.1."]
    # More than a Windows version holds: a part past 65535, a fifth part, 300 digits (which
    # once failed only after the static checks, as a file name too long).
    versions += ["2.65536", "1.2.3.4.5", "9" * 300]
    failures += filter(None, map(check_versioned, versions))
    for failure in failures:
        print("FAIL: " + failure)
    total = len(UNDRESS) + len(NEAR) + 4 + len(TRACES) + len(BESIDE) + len(versions)
    print("%d passed, %d failed" % (total - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
