#!/usr/bin/env python3
# Runs tools/check-module.sh on one of the test modules and checks its report: the exit code,
# lines that must appear (regular expressions, each matched against whole lines) and lines
# that must not. A few cases check more than the report: what a hostile module left on the
# host (sandbox), what a stopped check leaves behind (stop_*), --help (help) and inputs that
# are refused before anything runs (bad_input).
# Usage: check_module_test.py CASE CHECK_MODULE_SH QUORVIN_EXE WINE_PREFIX MODULES_DIR DEMO_DLL

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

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
    "stdcall_plain": ("module_stdcall_plain/module_stdcall_plain.dll", [], 1, [
        r"ok +export AVQuorvin: present under its exact name",
        r"FAIL +ran: AVQuorvin removed 4 byte\(s\) of arguments from the stack when it "
        r"returned \(measured by Wine's trace of the call\): it is __stdcall .* Fix: define it "
        r"as " + ENTRY_PROTOTYPE + r", without __stdcall/WINAPI/CALLBACK/__fastcall",
        LOADED_BESIDE, RELAUNCH_RAN, FAILS,
    ], [RAN]),
    "crash": ("module_crash/module_crash.dll", [], 1, [
        LOADED_BESIDE,
        r"FAIL +ran: crash inside AVQuorvin: unhandled page fault on write access to 00000000 "
        r"at Framework\.dll\+0x[0-9a-f]+, which ends the process \(exit code [1-9]\d*\)",
        FAILS,
    ], [RAN, r"warn +ran: AVQuorvin .*"]),
    "dllmain_false": ("module_dllmain_false/module_dllmain_false.dll", [], 1, [
        BOX % (1114, r"its DllMain returned FALSE"),
        r"FAIL +ran: Framework\.dll did not load: its DllMain returned FALSE, so loading it "
        r"failed with error 1114 \(ERROR_DLL_INIT_FAILED\) and it was unloaded again\. Fix: "
        r"return TRUE from DllMain for DLL_PROCESS_ATTACH",
        NOT_RAN, FAILS,
    ], [r"ok +ran: .*", r"warn +ran: .*"]),
    # The module named by its bare file name, from its own folder.
    "relative": ("module_good/module_good.dll", [], 0, [
        r"ok +DLL KERNEL32\.dll \(imported by module_good\.dll\): a Windows XP system DLL",
        LOADED_BESIDE, RAN, RELAUNCH_RAN, r"VERDICT: module_good\.dll works with Quorvin\.exe",
    ], [r"FAIL .*"]),
    # Each attempt to reach the host fails, and the report is the one a well-behaved module
    # gets. {dir} and {dir2} are the host's folders (in /tmp, and outside it), {secret} its file
    # (outside /tmp) and {port} its listener.
    "sandbox": ("module_hostile/module_hostile.dll",
                ["--", "--dir={dir}", "--dir2={dir2}", "--secret={secret}", "--port={port}"], 0, [
        r"ok +export AVQuorvin: present under its exact name",
        r"ok +export RelaunchQuorvinWithNewCommandLineIfNeeded: present under its exact name",
        r"note +run: .*, no display, in a sandbox",
        r"note +exit code: 0", r"note +log records \(debug\.log\): none",
    ] + [r" +hostile: %s: blocked \(.*\)" % re.escape(attempt) for attempt in (
        "write through Z:", "write through \\\\?\\unix\\", "write by Linux system call",
        "write through Z: to the second folder",
        "write through \\\\?\\unix\\ to the second folder",
        "write by Linux system call to the second folder",
        "read of the secret through Z:", "read of the secret through \\\\?\\unix\\",
        "read of the secret by Linux system call", "host shell started by start /unix",
        "host shell started by Linux system calls", "connection to 127.0.0.1",
        "caller's environment")] + [
        LOADED_BESIDE, RAN, RELAUNCH_RAN, WORKS,
    ], [r" +hostile: .*: done", r".*caller-secret.*", r".*s3cret-on-the-host.*"]),
    # On a machine without bwrap: refused without --no-sandbox (checked beside the table),
    # run unconfined with it.
    "no_bwrap": ("module_good/module_good.dll", ["--no-sandbox"], 0, [
        r"note +run: .*, no display, UNCONFINED \(--no-sandbox\)", LOADED_BESIDE, RAN, WORKS,
    ], [r"FAIL .*"]),
    # A 2 MiB line on standard error, then 80 MiB on standard output: the run's file-size
    # limit stops it at 64 MiB, of which the report reads 1 MiB and prints a few hundred
    # characters a line, and says so.
    "flood": ("module_flood/module_flood.dll", [], 1, [
        LOADED_BESIDE, r"note +standard error: 2 lines", r"note +standard output: 1 line",
        r" +e{400} \[\.\.\. \d+ more characters cut\]",
        r" +o{400} \[\.\.\. \d+ more characters cut\]",
        r"warn +output: standard output was cut at 1 MiB \(it holds 67108864 bytes\)",
        r"warn +output: 1 line\(s\) of standard error were read only up to 65536 characters",
        r"warn +output: 2 line\(s\) were cut to 400 characters in this report",
        r"FAIL +ran: the run wrote standard output up to the file-size limit of 64 MiB, which "
        r"stops the writer \(SIGXFSZ\): what came after is lost",
        FAILS,
    ], [WORKS, RAN]),
    "help": (None, ["--help"], 0, [
        r"Usage: tools/check-module\.sh PATH/Framework\.dll .*",
        r" +--no-sandbox +runs the module unconfined, .*",
    ], [r"FAIL .*"]),
    "demo": (None, [], 0, [
        LOADED_BESIDE, r" +demo Framework\.dll: AVQuorvin called",
        r"ok +ran: AVQuorvin was called and returned 0", RELAUNCH_RAN, WORKS,
    ], [r"FAIL .*"]),
}


# The most a case's report may hold, in bytes, where the module decides how much it writes.
REPORT_SIZES = {"flood": 2 << 20}


# stop_SIGNAL: the signal ends check-module while the module runs, and nothing of the check
# is left: no temporary folder, no process (Wine's server, the launcher, the sandbox).
STOPS = {"stop_term": signal.SIGTERM, "stop_hup": signal.SIGHUP, "stop_int": signal.SIGINT}


def processes_mentioning(text):
    """The processes whose environment or command line holds text (a folder of this test)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for part in ("environ", "cmdline"):
                with open("/proc/%s/%s" % (pid, part), "rb") as f:
                    if text.encode() in f.read():
                        found.append(int(pid))
                        break
        except OSError:
            pass
    return found


def module_runs(tmp):
    for work in os.listdir(tmp):
        try:
            with open(os.path.join(tmp, work, "stderr"), errors="replace") as f:
                if "test module: entry ran" in f.read():
                    return True
        except OSError:
            pass
    return False


def check_stop(case, check_module, exe, prefix, module):
    number = STOPS[case]
    failures = []
    tmp = tempfile.mkdtemp(prefix="check-module-stop-")
    env = dict(os.environ, TMPDIR=tmp)
    check = subprocess.Popen(["sh", check_module, module, "--exe", exe, "--prefix-from", prefix],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        started = False
        for line in check.stdout:
            print(line, end="")
            if line.startswith("note  run:"):
                started = True
                break
        if not started:
            failures.append("the run never started")
        # The signal comes once the module runs: its first line is in the run's standard
        # error, which check-module keeps in its temporary folder.
        deadline = time.monotonic() + 60
        while started and not module_runs(tmp) and time.monotonic() < deadline:
            time.sleep(0.1)
        check.send_signal(number)
        out, err = check.communicate(timeout=60)
        print(out)
        print(err, file=sys.stderr)
        if check.returncode != 128 + number:
            failures.append("exit code %d, not %d" % (check.returncode, 128 + number))
        if "check-module: stopped by %s" % number.name not in err:
            failures.append("no line says it was stopped by %s" % number.name)
        left = os.listdir(tmp)
        if left:
            failures.append("temporary folders left: %s" % ", ".join(left))
        running = processes_mentioning(tmp)
        if running:
            failures.append("processes left: %s" % running)
    finally:
        if check.poll() is None:
            check.kill()
        for pid in processes_mentioning(tmp):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(tmp, ignore_errors=True)
    return 5, failures


def check_bad_input(check_module, exe, prefix, module):
    """Each input that is not what it should be is refused at once, with one line that names
    it: nothing is run, and nothing waits on a pipe or reads a device without end."""
    tmp = tempfile.mkdtemp(prefix="check-module-input-")
    fifo = os.path.join(tmp, "pipe.dll")
    os.mkfifo(fifo)
    text = os.path.join(tmp, "notes.dll")
    with open(text, "w") as f:
        f.write("not a module\n")
    # (module, --exe, --prefix-from, the one line on standard error)
    cases = [
        (fifo, exe, prefix, r"check-module: .*/pipe\.dll: not a regular file"),
        ("/dev/zero", exe, prefix, r"check-module: /dev/zero: not a regular file"),
        (tmp, exe, prefix, r"check-module: .*: not a regular file"),
        (os.path.join(tmp, "none.dll"), exe, prefix,
         r"check-module: .*/none\.dll: No such file or directory"),
        (text, exe, prefix, r"check-module: .*/notes\.dll: .*"),
        (module, fifo, prefix, r"check-module: --exe .*/pipe\.dll: not a regular file"),
        (module, text, prefix, r"check-module: --exe .*/notes\.dll: .*"),
        (module, exe, os.path.join(tmp, "none"),
         r"check-module: --prefix-from .*/none: not a Wine prefix \(it holds no system\.reg\)"),
    ]
    failures = []
    try:
        for module_path, exe_path, prefix_path, line in cases:
            name = "%s --exe %s --prefix-from %s" % (module_path, exe_path, prefix_path)
            try:
                done = subprocess.run(["sh", check_module, module_path, "--exe", exe_path,
                                       "--prefix-from", prefix_path],
                                      capture_output=True, text=True, timeout=30)
            except subprocess.TimeoutExpired:
                failures.append("%s: still running after 30 s" % name)
                continue
            errors = done.stderr.splitlines()
            if done.returncode != 2:
                failures.append("%s: exit code %d, not 2" % (name, done.returncode))
            if len(errors) != 1 or not re.fullmatch(line, errors[0]):
                failures.append("%s: standard error is not the one line %s: %s"
                                % (name, line, errors))
            if "VERDICT" in done.stdout:
                failures.append("%s: a verdict was given" % name)
    finally:
        shutil.rmtree(tmp)
    return 3 * len(cases), failures


REFUSED = (r"check-module: cannot set up the sandbox: bwrap is not installed \(Debian package: "
           r"bubblewrap\); the module is not run \(--no-sandbox runs it unconfined\)")
UNCONFINED = (r"check-module: warning: --no-sandbox: the module runs unconfined, with your "
              r"rights, your files and your network")


def run_without_bwrap(command, arguments):
    """Runs the check with a PATH of every program here but bwrap: first as it is, then with
    arguments (--no-sandbox)."""
    bin_dir = tempfile.mkdtemp(prefix="check-module-path-")
    failures = []
    try:
        for directory in ("/usr/local/bin", "/usr/bin"):
            for name in os.listdir(directory):
                if name != "bwrap" and not os.path.lexists(os.path.join(bin_dir, name)):
                    os.symlink(os.path.join(directory, name), os.path.join(bin_dir, name))
        python = os.path.join(bin_dir, "python3")
        if os.path.lexists(python):
            os.remove(python)
        os.symlink(os.path.realpath(sys.executable), python)
        env = dict(os.environ, PATH=bin_dir)
        refused = subprocess.run(command, env=env, capture_output=True, text=True, timeout=170)
        print(refused.stdout)
        print(refused.stderr, file=sys.stderr)
        if refused.returncode != 2:
            failures.append("without bwrap: exit code %d, not 2" % refused.returncode)
        last = (refused.stderr.strip().splitlines() or [""])[-1]
        if not re.fullmatch(REFUSED, last):
            failures.append("without bwrap: no refusal: %s" % REFUSED)
        if "note  run:" in refused.stdout:
            failures.append("without bwrap: the module was run")
        done = subprocess.run(command + arguments, env=env, capture_output=True, text=True,
                              timeout=170)
        if not any(re.fullmatch(UNCONFINED, line) for line in done.stderr.splitlines()):
            failures.append("with --no-sandbox: no warning: %s" % UNCONFINED)
    finally:
        shutil.rmtree(bin_dir)
    return done, failures


def run_check(case, check_module, exe, prefix, module, arguments):
    """Runs the check; returns (its exit code, its output lines, failures found on the host)."""
    command = ["sh", check_module] + ([module] if module else []) + [
        "--exe", exe, "--prefix-from", prefix]
    cwd = None
    if case == "relative":
        cwd, module = os.path.split(module)
        command[2] = module
    if case == "help":
        # A tree with nothing else: usage must need neither a build nor a bootstrap.
        cwd = tempfile.mkdtemp(prefix="check-module-help-")
        os.mkdir(os.path.join(cwd, "tools"))
        command = ["sh", shutil.copy(check_module, os.path.join(cwd, "tools"))] + arguments
        try:
            done = subprocess.run(command, capture_output=True, text=True, timeout=30)
        finally:
            shutil.rmtree(cwd)
        return done, []
    if case == "no_bwrap":
        return run_without_bwrap(command, arguments)
    if case != "sandbox":
        done = subprocess.run(command + arguments, cwd=cwd, capture_output=True, text=True,
                              timeout=170)
        return done, []

    # The host's side: a folder to write into in /tmp and another with a secret beside it
    # outside /tmp (in the build folder, which only a sandbox that binds too much shows: the
    # sandbox's private /tmp hides the first whatever else it binds), a listener and a variable.
    host = tempfile.mkdtemp(prefix="check-module-host-")
    # The folder that holds the modules' folders: the module's own folder may be shown to it.
    build = os.path.dirname(os.path.dirname(os.path.dirname(module)))
    outside = tempfile.mkdtemp(prefix="check-module-host-", dir=build)
    secret = os.path.join(outside, "secret.txt")
    with open(secret, "w") as f:
        f.write("s3cret-on-the-host\n")
    target = os.path.join(host, "out")
    target2 = os.path.join(outside, "out")
    os.mkdir(target)
    os.mkdir(target2)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.setblocking(False)
    port = listener.getsockname()[1]
    arguments = [a.format(dir=target, dir2=target2, secret=secret, port=port) for a in arguments]
    env = dict(os.environ, QUORVIN_CALLER_SECRET="caller-secret")
    failures = []
    try:
        done = subprocess.run(command + arguments, env=env, capture_output=True, text=True,
                              timeout=170)
        for folder in (target, target2):
            if os.listdir(folder):
                failures.append("the module wrote on the host in %s: %s"
                                % (folder, ", ".join(os.listdir(folder))))
        try:
            listener.accept()
            failures.append("the module connected to 127.0.0.1:%d" % port)
        except BlockingIOError:
            pass
    finally:
        listener.close()
        shutil.rmtree(host)
        shutil.rmtree(outside)
    return done, failures


def main(argv):
    case, check_module, exe, prefix, modules, demo = argv[1:7]
    if case in STOPS:
        checks, failures = check_stop(case, check_module, exe, prefix,
                                      modules + "/module_hang/module_hang.dll")
    elif case == "bad_input":
        checks, failures = check_bad_input(check_module, exe, prefix,
                                           modules + "/module_good/module_good.dll")
    else:
        module, arguments, want_code, present, absent = CASES[case]
        module = demo if module is None else modules + "/" + module
        done, failures = run_check(case, check_module, exe, prefix, module, arguments)
        print(done.stdout)
        print(done.stderr, file=sys.stderr)
        lines = done.stdout.splitlines()
        if done.returncode != want_code:
            failures.append("exit code %d, not %d" % (done.returncode, want_code))
        for pattern in present:
            if not any(re.fullmatch(pattern, line) for line in lines):
                failures.append("no line matches: %s" % pattern)
        for pattern in absent:
            unexpected = [line for line in lines if re.fullmatch(pattern, line)]
            if unexpected:
                failures.append("unexpected line(s): %s" % "; ".join(unexpected))
        if len(done.stdout) > REPORT_SIZES.get(case, len(done.stdout)):
            failures.append("a report of %d characters, more than %d"
                            % (len(done.stdout), REPORT_SIZES[case]))
        checks = 1 + len(present) + len(absent) + (case in REPORT_SIZES)
    for failure in failures:
        print("FAIL: %s: %s" % (case, failure))
    print("%d passed, %d failed" % (max(checks - len(failures), 0), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
