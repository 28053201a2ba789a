#!/usr/bin/env python3
# Checks an integrator's main module (Framework.dll) against what Quorvin.exe needs, then runs
# it: the worker behind tools/check-module.sh, which builds Quorvin.exe and makes the Wine
# prefix to copy when they are not given.
#
# Usage: module_check.py MODULE --exe Quorvin.exe --prefix-from PREFIX [--versioned VERSION]
#                        [--timeout SECONDS] [--no-sandbox] [-- ARGS...]
#
# From the file alone: the machine type (Quorvin.exe is a 32-bit process), the two exports
# under their exact names (else the near misses found: __stdcall- or __fastcall-decorated,
# C++-mangled by GCC/Clang or MSVC, a leading underscore, another case, with the fix), the
# imports that Windows XP lacks (the release audit's deny-list; imports missing from its
# allow-list are listed as not vouched for), and the imported DLLs that are neither Windows
# XP system DLLs nor beside the module (followed through the DLLs beside it).
#
# Then a run: a throwaway copy of PREFIX (cut off from the host's files, see confine_prefix),
# the module (with the DLLs beside it) installed beside Quorvin.exe or in its versioned
# sub-directory with the version in HKCU "pv", Quorvin.exe started with ARGS and without a
# display (its message box returns at once).
# Whether each export ran is read from Wine's "snoop" debug channel, which traces calls into
# the exports of native DLLs when they are resolved: it needs nothing from the module, so it
# works for a module of any origin on any machine with Wine; SnoopInclude limits it to the two
# export names. Its return line also shows the arguments the function removed from the stack
# (it compares the stack pointer before the call and after the return), which is how an entry
# compiled __stdcall but exported under the plain name is caught whether or not the launcher
# survives it. Unhandled exceptions are read from Wine's own report of them.
#
# The module is someone else's code and Wine is no boundary, so the run happens in a
# bubblewrap sandbox (see sandbox_command); with --no-sandbox it runs unconfined after a
# warning, and without it a machine where the sandbox cannot be set up refuses the run.
# Exits 0 when nothing failed (warnings allowed), 1 when a check failed, 2 on a usage error,
# a file that cannot be read or a sandbox that cannot be set up; 128+N when signal N (TERM,
# HUP, INT) stopped it, after removing its temporary folders and Wine processes.

import argparse
import os
import pwd
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

import audit_imports
import pe_reader

ENTRY = "AVQuorvin"
RELAUNCH = "RelaunchQuorvinWithNewCommandLineIfNeeded"
PROTOTYPES = {
    ENTRY: 'extern "C" __declspec(dllexport) int AVQuorvin(HINSTANCE instance)',
    RELAUNCH: 'extern "C" __declspec(dllexport) void RelaunchQuorvinWithNewCommandLineIfNeeded(void)',
}
LIB = os.path.dirname(os.path.abspath(__file__))
ALLOW_LIST = os.path.join(LIB, "xp_imports.txt")

# DLLs of Windows XP SP3's system directory that programs import (lower case).
XP_SYSTEM_DLLS = {
    "advapi32.dll", "atl.dll", "avicap32.dll", "avifil32.dll", "cabinet.dll", "comctl32.dll",
    "comdlg32.dll", "crypt32.dll", "cryptui.dll", "d3d8.dll", "d3d9.dll", "d3dim.dll",
    "ddraw.dll", "dbghelp.dll", "dinput.dll", "dinput8.dll", "dnsapi.dll", "dsound.dll",
    "gdi32.dll", "gdiplus.dll", "glu32.dll", "hid.dll", "hlink.dll", "imagehlp.dll",
    "imm32.dll", "iphlpapi.dll", "kernel32.dll", "lz32.dll", "mapi32.dll", "mfc42.dll",
    "mfc42u.dll", "mlang.dll", "mpr.dll", "msacm32.dll", "mscms.dll", "msctf.dll", "msi.dll",
    "msimg32.dll", "msvcp60.dll", "msvcrt.dll", "msvfw32.dll", "mswsock.dll", "netapi32.dll",
    "ntdll.dll", "odbc32.dll", "ole32.dll", "oleacc.dll", "oleaut32.dll", "oledlg.dll",
    "olepro32.dll", "opengl32.dll", "powrprof.dll", "psapi.dll", "rasapi32.dll",
    "riched20.dll", "riched32.dll", "rpcrt4.dll", "secur32.dll", "sensapi.dll", "setupapi.dll",
    "shdocvw.dll", "shell32.dll", "shfolder.dll", "shlwapi.dll", "snmpapi.dll", "tapi32.dll",
    "urlmon.dll", "user32.dll", "userenv.dll", "usp10.dll", "uxtheme.dll", "version.dll",
    "winhttp.dll", "wininet.dll", "winmm.dll", "winscard.dll", "winspool.drv", "wintrust.dll",
    "wldap32.dll", "ws2_32.dll", "wsock32.dll", "wtsapi32.dll", "credui.dll", "dhcpcsvc.dll",
    "msasn1.dll", "rsaenh.dll", "schannel.dll", "comsvcs.dll", "activeds.dll", "dciman32.dll",
}
# System DLLs that came with Windows Vista or later: a module importing one cannot load on XP.
LATER_SYSTEM_DLLS = {
    "dwmapi.dll", "bcrypt.dll", "ncrypt.dll", "d2d1.dll", "dwrite.dll", "d3d10.dll",
    "d3d10_1.dll", "d3d11.dll", "d3d12.dll", "dxgi.dll", "propsys.dll", "wevtapi.dll",
    "ktmw32.dll", "tdh.dll", "mfplat.dll", "mfreadwrite.dll", "mf.dll", "evr.dll",
    "shcore.dll", "ucrtbase.dll", "taskschd.dll", "wer.dll", "xmllite.dll",
}
LATER_SYSTEM_PREFIXES = ("api-ms-win-", "ext-ms-win-")
# Runtime DLLs of compilers, which a module must carry beside it (or link statically).
RUNTIME_HINTS = (
    (re.compile(r"^(libgcc_s_.*|libstdc\+\+-\d+|libwinpthread-\d+)\.dll$"),
     "a MinGW runtime DLL: link with -static (or -static-libgcc -static-libstdc++), or ship it"),
    (re.compile(r"^(msvcp|msvcr|vcruntime|concrt|vcomp|mfc)\d+\w*\.dll$"),
     "a Visual C++ runtime DLL: link the runtime statically (/MT), or ship it beside the module"),
)


# A run may grow no file past FILE_LIMIT (RLIMIT_FSIZE: the writer is stopped by SIGXFSZ), so
# that no one file of its output or of the prefix copy can fill the disk (many smaller files
# still can: the limit is per file); Wine's own files there stay far below it. Of what the run wrote, the report reads at most READ_LIMIT of
# standard output and of debug.log, lines of standard error up to LINE_LIMIT characters each,
# and prints each line cut to SHOWN_WIDTH characters: the module decides how much it writes,
# and neither this process's memory nor the report may grow with it.
FILE_LIMIT = 64 << 20
READ_LIMIT = 1 << 20
LINE_LIMIT = 64 << 10
SHOWN_WIDTH = 400


def size_text(size):
    return "%d MiB" % (size >> 20) if size >= 1 << 20 and not size % (1 << 20) else "%d bytes" % size


class Report:
    """Collects one line per finding and decides the verdict."""

    def __init__(self):
        self.failures = 0
        self.warnings = 0

    def line(self, status, text):
        print("%-5s %s" % (status, text))
        sys.stdout.flush()

    def ok(self, text):
        self.line("ok", text)

    def fail(self, text):
        self.failures += 1
        self.line("FAIL", text)

    def warn(self, text):
        self.warnings += 1
        self.line("warn", text)

    def note(self, text):
        self.line("note", text)


def itanium_name(symbol):
    """'_Z9AVQuorvinP11HINSTANCE__' => 'AVQuorvin'; the innermost name of a nested one."""
    at = 2
    nested = symbol[at:at + 1] == "N"
    if nested:
        at += 1
        while symbol[at:at + 1] in ("r", "V", "K"):
            at += 1
    name = None
    while at < len(symbol) and symbol[at].isdigit():
        digits = re.match(r"\d+", symbol[at:]).group()
        at += len(digits)
        name = symbol[at:at + int(digits)]
        at += int(digits)
        if not nested:
            break
    return name


def undress(export):
    """An export name => (the identifier in it, how it is dressed or '').

        AVQuorvin@4 / _AVQuorvin@4 => AVQuorvin, __stdcall   @AVQuorvin@4 => __fastcall
        _Z9AVQuorvinP11HINSTANCE__ => AVQuorvin, GCC/Clang C++   ?AVQuorvin@@YAHPAUHINSTANCE__@@@Z => MSVC C++
    """
    match = re.fullmatch(r"@([A-Za-z_]\w*)@(\d+)", export)
    if match:
        return match.group(1), "__fastcall-decorated"
    if export.startswith("_Z"):
        return itanium_name(export) or export, "C++-mangled (GCC/Clang)"
    if export.startswith("?"):
        return export[1:].split("@", 1)[0], "C++-mangled (MSVC)"
    match = re.fullmatch(r"_?([A-Za-z_]\w*?)@(\d+)", export)
    if match:
        return match.group(1), "__stdcall-decorated"
    match = re.fullmatch(r"_([A-Za-z]\w*)", export)
    if match:
        return match.group(1), "with a leading underscore"
    return export, ""


def near_misses(wanted, names):
    """[(export, description)] of the exports that are `wanted` in another dress or case."""
    found = []
    for name in names:
        core, dress = undress(name)
        if name == wanted or core.lower() != wanted.lower():
            continue
        parts = [dress] if dress else []
        if core != wanted:
            parts.append("in another case (%s)" % core)
        found.append((name, ", ".join(parts)))
    return found


def fix_for(wanted, description):
    prototype = PROTOTYPES[wanted]
    if "stdcall" in description or "fastcall" in description:
        return ("define it as %s, without __stdcall/WINAPI/CALLBACK/__fastcall: the launcher "
                "calls it with the C calling convention (the caller removes the argument), so "
                "only renaming the export (a .def alias) would unbalance the stack" % prototype)
    if "C++" in description:
        return ('define it as %s: extern "C" keeps its name plain (including app/main_module.h '
                "with QUORVIN_MAIN_MODULE_IMPLEMENTATION defined declares it so)" % prototype)
    if "underscore" in description:
        return ("export it as %s (a .def file names the C function without the underscore: "
                "EXPORTS %s)" % (wanted, wanted))
    return "rename it to %s exactly: export names are compared case-sensitively" % wanted


def check_exports(image, report):
    dll_name, exports = pe_reader.read_exports(image)
    names = [name for _, name, _ in exports if name]
    forwarders = {name: forwarder for _, name, forwarder in exports if name and forwarder}
    for wanted in (ENTRY, RELAUNCH):
        if wanted in names:
            where = (", forwarded to %s" % forwarders[wanted]) if wanted in forwarders else ""
            report.ok("export %s: present under its exact name%s" % (wanted, where))
            continue
        misses = near_misses(wanted, names)
        if wanted == ENTRY:
            effect = ("the launcher cannot find it, so none of the module runs (no message box, "
                      "no record, exit code 0)")
        else:
            effect = ("the launcher cannot find it: it is never called and record 208 "
                      "\"Could not find exported function\" is written")
        if misses:
            for name, description in misses:
                report.fail("export %s: missing; found %s, %s: %s. Fix: %s" % (
                    wanted, name, description, effect, fix_for(wanted, description)))
        elif wanted == ENTRY:
            report.fail("export %s: missing, and no near miss among the %d exports: %s. "
                        "Fix: define %s" % (wanted, len(names), effect, PROTOTYPES[wanted]))
        else:
            report.warn("export %s: missing (it is optional): record 208 \"Could not find "
                        "exported function\" is written after %s returns" % (wanted, ENTRY))
    return names


def classify_dll(name, directory):
    """=> ('system' | 'beside' | 'later' | 'missing', the path beside the module or None)."""
    lower = name.lower()
    beside = {entry.lower(): entry for entry in os.listdir(directory)}
    if lower in beside:
        return "beside", os.path.join(directory, beside[lower])
    if lower in XP_SYSTEM_DLLS:
        return "system", None
    if lower in LATER_SYSTEM_DLLS or lower.startswith(LATER_SYSTEM_PREFIXES):
        return "later", None
    return "missing", None


def reason(error):
    """An error as one line: an OSError's text without its number and the name it repeats."""
    return error.strerror if isinstance(error, OSError) and error.strerror else error


def read_beside(path, folder):
    """The bytes of a DLL found beside the module, else ValueError saying why it is not taken.
    Only a regular file that is itself in the module's folder is: a link could lead to any file
    on this machine (a key, a password file), which would be copied into the run, and a pipe or
    a device would never end."""
    info = os.lstat(path)
    if stat.S_ISLNK(info.st_mode):
        raise ValueError("a symbolic link (to %s), which is not followed: put the DLL itself "
                         "beside the module" % os.readlink(path))
    if not stat.S_ISREG(info.st_mode):
        raise ValueError("not a regular file")
    if os.path.dirname(os.path.realpath(path)) != os.path.realpath(folder):
        raise ValueError("its real path %s is outside the module's folder"
                         % os.path.realpath(path))
    # Checked again once open, in case the name was swapped in between.
    with pe_reader.open_regular(path, follow_links=False) as f:
        return f.read()


def check_imports(image, path, report):
    """Checks the imports of the module and of the DLLs beside it that it needs; returns those
    DLLs as [(file name, bytes)]."""
    # The DLLs it imports, and those that the DLLs beside it import in turn.
    needed = []
    files = [(os.path.basename(path), image)]
    seen = set()
    dll_lines = []
    own = set()  # DLLs beside the module: theirs are not system imports
    tables = []  # (file name, its import table, its delay-load table), read once
    at = 0
    while at < len(files):
        importer_name, importer = files[at]
        at += 1
        direct = pe_reader.read_imports(importer)
        lazy = pe_reader.read_delay_imports(importer)
        tables.append((importer_name, direct, lazy))
        for dll, delay in [(dll, False) for dll, _ in direct] + [(dll, True) for dll, _ in lazy]:
            if dll.lower() in seen:
                continue
            seen.add(dll.lower())
            folder = os.path.dirname(os.path.abspath(path))
            kind, beside = classify_dll(dll, folder)
            how = "delay-loaded by" if delay else "imported by"
            if kind == "system":
                dll_lines.append((report.ok, "DLL %s (%s %s): a Windows XP system DLL"
                                  % (dll, how, importer_name)))
            elif kind == "beside":
                own.add(dll.lower())
                try:
                    data = read_beside(beside, folder)
                    files.append((os.path.basename(beside), pe_reader.PeImage(data)))
                except (OSError, ValueError, pe_reader.BadImage) as e:
                    dll_lines.append((report.fail, "DLL %s (%s %s): %s is beside the module "
                                      "but not taken: %s; the module does not load without it"
                                      % (dll, how, importer_name, beside, reason(e))))
                    continue
                needed.append((os.path.basename(beside), data))
                dll_lines.append((report.ok, "DLL %s (%s %s): beside the module"
                                  % (dll, how, importer_name)))
            else:
                if kind == "later":
                    text = "a system DLL that Windows XP does not have"
                else:
                    text = ("neither a Windows XP system DLL nor beside the module: ship it "
                            "beside Framework.dll")
                    for pattern, hint in RUNTIME_HINTS:
                        if pattern.match(dll.lower()):
                            text += " (%s)" % hint
                if delay:
                    dll_lines.append((report.warn, "DLL %s (%s %s): %s; the call that first "
                                      "needs it fails" % (dll, how, importer_name, text)))
                else:
                    dll_lines.append((report.fail, "DLL %s (%s %s): %s; the module does not "
                                      "load without it" % (dll, how, importer_name, text)))

    # The functions they take from the system, against the release audit's lists.
    allowed = audit_imports.read_allow_list(ALLOW_LIST)
    denied, lazily_denied = [], []
    unvouched = {}
    count = 0
    for name, direct, lazy in tables:
        for table, delay in ((direct, False), (lazy, True)):
            for dll, functions in table:
                if dll.lower() in own:
                    continue
                for function in functions:
                    count += 1
                    where = "%s!%s" % (dll, function) + ("" if name == files[0][0]
                                                         else " (in %s)" % name)
                    if audit_imports.denied(dll, function):
                        (lazily_denied if delay else denied).append(where)
                    elif (dll.lower(), function) not in allowed:
                        unvouched.setdefault(dll, []).append(where)
    if denied:
        report.fail("imports: Windows XP lacks %s (Windows Vista or later): the module does "
                    "not load on XP. Fix: look it up at run time with GetProcAddress and fall "
                    "back when it is missing, or use the XP function" % ", ".join(denied))
    if lazily_denied:
        report.warn("imports: Windows XP lacks the delay-loaded %s (Windows Vista or later): "
                    "the first call fails on XP unless the module checks the version first"
                    % ", ".join(lazily_denied))
    if not count:
        report.ok("imports: no function from the system")
    elif not denied and not lazily_denied:
        report.ok("imports: none of the %d functions imported from the system is a known "
                  "Windows Vista+ one" % count)
    if unvouched:
        # A few are named; a long list would bury the lines that matter, so it is counted.
        names = [where for wheres in unvouched.values() for where in wheres]
        listed = (", ".join(names) if len(names) <= 12 else
                  ", ".join("%d from %s" % (len(w), dll) for dll, w in unvouched.items()))
        report.note("imports: %d are not on tools/lib/xp_imports.txt (the launcher's own XP SP3 "
                    "list), so they are not vouched for: %s" % (len(names), listed))
    for line, text in dll_lines:
        line(text)
    return needed


def image_size(image):
    """The bytes the module spans once loaded (to tell whether a fault lies in it)."""
    return max([rva + size for _, rva, size, _, _ in image.sections] or [0])


def static_checks(path, report):
    """Checks the file; returns its image and the DLLs beside it to install with it. What runs
    is what was checked: the module is installed from the bytes read here."""
    image = pe_reader.load(path)
    machine = pe_reader.machine_name(image.machine)
    if image.machine == pe_reader.MACHINE_I386 and not image.is_64:
        report.ok("machine: %s, PE32: Quorvin.exe (32-bit) can load it" % machine)
    else:
        report.fail("machine: %s%s: Quorvin.exe is a 32-bit process and can never load it "
                    "(error 193). Fix: build Framework.dll for 32-bit x86 (i686, Win32)" % (
                        machine, ", PE32+" if image.is_64 else ""))
    if not image.is_dll:
        report.fail("type: the file is not a DLL (its DLL flag is clear): build it as a DLL")
    if image.directory(pe_reader.DIRECTORY_CLR)[0]:
        report.note("type: a .NET assembly: the launcher calls native exports only")
    check_exports(image, report)
    return image, check_imports(image, path, report)


def wine_env(prefix, debug, home):
    """The environment of every Wine command: built here, so that nothing of the caller's (a
    token, a key's path, DISPLAY, DRAXEN_VERSION) reaches the module."""
    try:
        user = pwd.getpwuid(os.getuid()).pw_name
    except KeyError:
        user = str(os.getuid())
    return {
        "PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": home, "USER": user, "LOGNAME": user,
        "LANG": "C.UTF-8", "WINEPREFIX": prefix, "WINEDEBUG": debug,
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
    }


# What of /etc Wine reads: the loader's cache, the user's name, time zone and fonts, and the
# alternatives links through which Debian installs the wine commands. The rest (keys, shadow
# passwords, tokens in configuration files) stays hidden.
ETC_FOR_WINE = ("alternatives", "fonts", "group", "ld.so.cache", "ld.so.conf",
                "ld.so.conf.d", "localtime", "nsswitch.conf", "passwd")


def sandbox_command(writable, env):
    """bubblewrap's command line: the program folders read-only, a private /tmp, /dev and
    /proc, no namespace shared (so no network, not even the host's loopback or abstract
    sockets, and no host process to see or signal), no capabilities, and `writable` (the
    prefix copy) the only place it can write that outlasts the sandbox."""
    command = ["bwrap", "--unshare-all", "--die-with-parent", "--new-session",
               "--cap-drop", "ALL", "--clearenv"]
    for top in ("usr", "bin", "sbin", "lib", "lib32", "lib64", "libx32"):
        path = "/" + top
        if os.path.islink(path):
            command += ["--symlink", os.readlink(path), path]
        elif os.path.isdir(path):
            command += ["--ro-bind", path, path]
    command += ["--dir", "/etc"]
    for name in ETC_FOR_WINE:
        if os.path.lexists("/etc/" + name):
            command += ["--ro-bind", "/etc/" + name, "/etc/" + name]
    command += ["--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp", "--dir", env["HOME"],
                "--bind", writable, writable, "--chdir", writable]
    for name, value in env.items():
        command += ["--setenv", name, value]
    return command


def check_sandbox():
    """None when bubblewrap can set up the sandbox here, else why not (one line)."""
    if not shutil.which("bwrap"):
        return "bwrap is not installed (Debian package: bubblewrap)"
    work = tempfile.mkdtemp(prefix="quorvin-check-")
    try:
        env = wine_env(work, "-all", "/tmp/home")
        done = subprocess.run(sandbox_command(work, env) + ["true"], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return "bwrap did not start within 60 s"
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if done.returncode != 0:
        lines = done.stderr.strip().splitlines() or ["exit code %d" % done.returncode]
        return lines[-1]
    return None


def confine_prefix(prefix):
    """Cuts the prefix copy off from the host's files as far as Wine's own doors go: drive
    letters other than C: go (Z: maps the host's /), and links that lead out of the prefix
    (the user folders link to $HOME) become empty folders of the prefix. This alone is no
    boundary, since Wine's \\?\\unix\\ paths and plain system calls reach the host's files
    without a drive letter: the sandbox is what hides them."""
    dosdevices = os.path.join(prefix, "dosdevices")
    for name in os.listdir(dosdevices):
        if name != "c:":
            os.remove(os.path.join(dosdevices, name))
    inside = os.path.realpath(prefix) + os.sep
    for directory, folders, files in os.walk(os.path.join(prefix, "drive_c")):
        for name in folders + files:
            path = os.path.join(directory, name)
            if os.path.islink(path) and not os.path.realpath(path).startswith(inside):
                os.remove(path)
                os.mkdir(path)


def read_result(path, prefix):
    """(The lines of a file the run left in the prefix, its size), or None. The module may have
    replaced it, or a folder on its way, with a link to a host file, so only a regular file
    reached without leaving the prefix is read, and of it at most READ_LIMIT bytes."""
    if not os.path.realpath(path).startswith(os.path.realpath(prefix) + os.sep):
        return None
    try:
        f = pe_reader.open_regular(path, follow_links=False)
    except (OSError, pe_reader.BadImage):
        return None
    with f:
        return (f.read(READ_LIMIT).decode("utf-8", errors="replace").splitlines(),
                os.fstat(f.fileno()).st_size)


# Runs inside the sandbox: a server of its own, the registry set-up, then Quorvin.exe. Wine's
# background processes start with no pipes, so that they cannot hold the run's output open.
RUN_SCRIPT = """
reg=$1 exe=$2 debug=$3
shift 3
WINEDEBUG=-all wineserver -p </dev/null >/dev/null 2>&1
WINEDEBUG=-all wine regedit /S "$reg" </dev/null >/dev/null 2>&1
WINEDEBUG=$debug exec wine "$exe" "$@"
"""


def limit_files():
    """Run in the child before it starts: bounds every file the run writes, and makes no core
    file (the writer that SIGXFSZ stops would dump one)."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_LIMIT, FILE_LIMIT))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def files_at_limit(prefix):
    """The files of the prefix copy that reached FILE_LIMIT (paths relative to it)."""
    found = []
    for directory, folders, files in os.walk(prefix):
        for name in files:
            path = os.path.join(directory, name)
            try:
                if os.lstat(path).st_size >= FILE_LIMIT:
                    found.append(os.path.relpath(path, prefix))
            except OSError:
                pass
    return sorted(found)


def open_up(path):
    """Makes every folder under PATH readable again, also those the module made mode 000 (their
    owner may), never following a link, so that they can be searched and removed."""
    for directory, folders, _ in os.walk(path):
        for name in folders:
            folder = os.path.join(directory, name)
            try:
                if stat.S_ISDIR(os.lstat(folder).st_mode):
                    os.chmod(folder, 0o700)
            except OSError:
                pass


def remove_tree(path):
    """Removes the run's folder, also what the module made unreadable in it."""
    open_up(path)
    shutil.rmtree(path, ignore_errors=True)


def run_under_wine(module, needed, exe, template, versioned, args, timeout, sandbox, report):
    """Runs Quorvin.exe (the bytes EXE) with the module (its checked image) and the DLLs it
    needs in a copy of the prefix TEMPLATE, and reports what happened."""
    work = tempfile.mkdtemp(prefix="quorvin-check-")
    prefix = os.path.join(work, "prefix")
    home = os.path.join(work, "home") if not sandbox else "/tmp/home"
    quiet = wine_env(prefix, "-all", home)
    try:
        # A copy of the prefix, so that the registry values and whatever the module changes
        # go away with it.
        cloned = subprocess.run(["sh", os.path.join(LIB, "wine-prefix.sh"), "clone", template,
                                 prefix], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, errors="replace")
        if cloned.returncode:
            raise OSError("cannot copy the prefix %s: %s" % (
                template, (cloned.stderr.strip().splitlines() or ["cp failed"])[-1]))
        confine_prefix(prefix)
        os.makedirs(home, exist_ok=True)
        install = os.path.join(prefix, "drive_c", "quorvin-check")
        target = os.path.join(install, versioned) if versioned else install
        os.makedirs(target)
        files = [(install, "Quorvin.exe", exe), (target, "Framework.dll", module.data)]
        for folder, name, data in files + [(target, name, data) for name, data in needed]:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        windows_install = "C:\\quorvin-check"
        where = (windows_install + "\\" + versioned if versioned else windows_install)

        # No version may linger in the copied registry; the versioned layout sets its own.
        reg = os.path.join(prefix, "drive_c", "quorvin-check-setup.reg")
        with open(reg, "w", encoding="utf-16") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n")
            for root in ("HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"):
                f.write('[%s]\r\n"opv"=-\r\n"pv"=-\r\n' % root)
                if versioned and root == "HKEY_CURRENT_USER":
                    f.write('"pv"="%s"\r\n' % versioned)
                f.write("\r\n")
            f.write('[HKEY_CURRENT_USER\\Software\\Wine\\Debug]\r\n"SnoopInclude"="%s;%s"\r\n'
                    '"RelayInclude"="user32.MessageBoxW"\r\n' % (ENTRY, RELAUNCH))

        report.note("run: %s\\Quorvin.exe%s with Framework.dll in %s%s, under Wine in a "
                    "throwaway prefix, no display, %s" % (
                        windows_install, "".join(" " + a for a in args), where,
                        " and HKCU pv = %s" % versioned if versioned else "",
                        "in a sandbox" if sandbox else "UNCONFINED (--no-sandbox)"))
        out_path = os.path.join(work, "stdout")
        err_path = os.path.join(work, "stderr")
        # Windows paths: with no drive letter for the host's /, Wine would make a Unix path
        # a \\?\unix\ one, which is not where the launcher looks for its module.
        run = ["sh", "-c", RUN_SCRIPT, "sh", "C:\\quorvin-check-setup.reg",
               windows_install + "\\Quorvin.exe",
               "-all,err+module,+loaddll,+snoop,+relay"] + args
        if sandbox:
            run = sandbox_command(prefix, quiet) + run
        # The run's streams are files of ours outside the prefix: the sandbox reaches them only
        # through the descriptors it is handed.
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            try:
                code = subprocess.run(run, env=quiet, cwd=prefix, stdin=subprocess.DEVNULL,
                                      stdout=out, stderr=err, timeout=timeout,
                                      preexec_fn=limit_files).returncode
            except subprocess.TimeoutExpired:
                code = None
        if not sandbox:
            subprocess.run(["wineserver", "-k"], env=quiet, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=quiet, stderr=subprocess.DEVNULL)
        records = []
        limits = Limits()
        # Beside the executable, else in the current directory: the module's, or the start's.
        for directory in dict.fromkeys((install, target, prefix)):
            found = read_result(os.path.join(directory, "debug.log"), prefix)
            if found:
                records += found[0]
                limits.read("debug.log", found[1])
        stdout, size = read_lines(out_path)
        limits.read("standard output", size)
        limits.full = [name for path, name in ((out_path, "standard output"),
                                               (err_path, "standard error"))
                       if os.path.getsize(path) >= FILE_LIMIT]
        open_up(prefix)  # a file at the limit may lie in a folder the module closed
        limits.full += files_at_limit(prefix)
        limits.signalled = code == -signal.SIGXFSZ
        # Standard error is read a line at a time: with the relay channel on, a module that
        # runs a window's messages makes it long.
        with open(err_path, encoding="utf-8", errors="replace") as stderr:
            report_run(code, timeout, stderr, stdout, records, image_size(module), report,
                       limits)
    finally:
        if not sandbox:
            subprocess.run(["wineserver", "-k"], env=quiet, stderr=subprocess.DEVNULL)
        remove_tree(work)


WINE_LINE = re.compile(r"^[0-9a-f]{4}:(CALL|RET|Call|Ret|Starting thread|trace:|err:|warn:|"
                       r"fixme:)")
# Snoop learns how many argument bytes a function takes by measuring the stack pointer when it
# returns: its RET line lists as many arguments as the function removed from the stack.
SNOOP = re.compile(r"^[0-9a-f]{4}:(CALL|RET ) +[^ ]+?\.(%s|%s)\((.*?)\)(?: retval=([0-9a-f]+))?"
                   % (ENTRY, RELAUNCH))
BOX = re.compile(r'^[0-9a-f]{4}:Call user32\.MessageBoxW\([0-9a-f]+,[0-9a-f]+ L"(.*?)",'
                 r'[0-9a-f]+ L"(.*?)",[0-9a-f]+\)')
# Wine's line for an exception that nothing handled, before it ends the process.
CRASH = re.compile(r"^wine: Unhandled (.*?)(?: at address ([0-9A-Fa-f]+))?(?: \(thread \w+\))?"
                   r", starting debugger")
# What the launcher's error box number means when loading a module.
LOAD_ERRORS = {
    2: "the file was not found",
    3: "the path was not found",
    5: "access was denied",
    126: "the module, or a DLL it needs, was not found",
    127: "a function it imports is missing from its DLL",
    193: "it is not a 32-bit Windows module",
    998: "an invalid memory access while loading it (in its DllMain?)",
    1114: "its DllMain returned FALSE",
    14001: "its side-by-side configuration (manifest) is wrong",
}
LOADED = re.compile(r'^[0-9a-f]{4}:trace:loaddll:\w+ Loaded L"(.*\\framework\.dll)" at (\w+): \w+',
                    re.IGNORECASE)
UNLOADED = re.compile(r'^[0-9a-f]{4}:trace:loaddll:\w+ Unloaded module L".*\\framework\.dll"',
                      re.IGNORECASE)


SHOWN_LINES = 200
# The state of an export whose return line carried no value.
RETURNED = "returned"


class Limits:
    """What of the run's output was cut, and which files met FILE_LIMIT: each is a warning
    line, and a file at the limit a failure, so that a report never passes over output it did
    not read."""

    def __init__(self):
        self.streams = []  # (name, bytes written): read only up to READ_LIMIT
        self.long_lines = 0  # lines of standard error longer than LINE_LIMIT
        self.stderr_cut = False  # standard error read no further than FILE_LIMIT
        self.cut_lines = 0  # lines printed cut to SHOWN_WIDTH
        self.full = []  # files that reached FILE_LIMIT
        self.signalled = False  # the run ended by SIGXFSZ

    def read(self, name, size):
        if size > READ_LIMIT:
            self.streams.append((name, size))

    def shown(self, text):
        """text cut to SHOWN_WIDTH characters, with a marker saying how much went."""
        if len(text) <= SHOWN_WIDTH:
            return text
        self.cut_lines += 1
        return "%s [... %d more characters cut]" % (text[:SHOWN_WIDTH], len(text) - SHOWN_WIDTH)

    def report(self, report):
        for name, size in self.streams:
            report.warn("output: %s was cut at %s (it holds %d bytes)"
                        % (name, size_text(READ_LIMIT), size))
        if self.long_lines:
            report.warn("output: %d line(s) of standard error were read only up to %d "
                        "characters" % (self.long_lines, LINE_LIMIT))
        if self.stderr_cut:
            report.warn("output: standard error was read only up to %s"
                        % size_text(FILE_LIMIT))
        if self.cut_lines:
            report.warn("output: %d line(s) were cut to %d characters in this report"
                        % (self.cut_lines, SHOWN_WIDTH))
        if self.full:
            report.fail("ran: the run wrote %s up to the file-size limit of %s, which stops "
                        "the writer (SIGXFSZ): what came after is lost" % (
                            ", ".join(self.full), size_text(FILE_LIMIT)))
        elif self.signalled:
            report.fail("ran: stopped by SIGXFSZ: it wrote a file past the file-size limit of "
                        "%s" % size_text(FILE_LIMIT))


def read_lines(path):
    """(The lines of the first READ_LIMIT bytes of the file, its size)."""
    with open(path, "rb") as f:
        return (f.read(READ_LIMIT).decode("utf-8", errors="replace").splitlines(),
                os.fstat(f.fileno()).st_size)


def read_stderr(stderr, limits):
    """The lines of standard error, each of at most LINE_LIMIT characters (the rest of a longer
    one is skipped), up to FILE_LIMIT characters in all."""
    total = 0
    while total < FILE_LIMIT:
        line = stderr.readline(LINE_LIMIT)
        if not line:
            return
        total += len(line)
        if not line.endswith("\n") and len(line) == LINE_LIMIT:
            skipped = 0
            while total < FILE_LIMIT:
                rest = stderr.readline(LINE_LIMIT)
                total += len(rest)
                skipped += len(rest.rstrip("\n"))
                if not rest or rest.endswith("\n"):
                    break
            if skipped:
                limits.long_lines += 1
        yield line
    limits.stderr_cut = bool(stderr.read(1))


def print_lines(lines, limits):
    for line in lines[:SHOWN_LINES]:
        print("        %s" % limits.shown(line))
    if len(lines) > SHOWN_LINES:
        print("        ... and %d more lines" % (len(lines) - SHOWN_LINES))


def report_run(code, timeout, stderr, stdout, records, module_size, report, limits=None):
    limits = limits or Limits()
    calls = {ENTRY: None, RELAUNCH: None}  # None: no call; "": no return seen; else retval
    popped = {ENTRY: 0, RELAUNCH: 0}  # argument bytes the function removed on return
    loaded = base = None
    refused = False  # mapped, then unloaded before its entry ran: its DllMain said no
    crashes = []
    wine_errors = []
    program = []
    boxes = []
    program_count = 0  # what is kept of the program's own lines is capped, the count is not
    for line in read_stderr(stderr, limits):
        line = line.rstrip("\n")
        box = BOX.match(line)
        if box:
            boxes.append(box.groups())
            continue
        snoop = SNOOP.match(line)
        if snoop:
            kind, name, arguments, retval = snoop.groups()
            if kind == "CALL":
                calls[name] = ""
            elif calls[name] is not None:
                calls[name] = retval or RETURNED
                popped[name] = 4 * len(arguments.split(",")) if arguments else 0
            continue
        load = LOADED.match(line)
        if load:
            loaded = load.group(1).replace("\\\\", "\\")
            base = int(load.group(2), 16)
            refused = False
            continue
        if UNLOADED.match(line):
            refused = calls[ENTRY] is None
            continue
        crash = CRASH.match(line)
        if crash:
            crashes.append(crash.groups())
        if WINE_LINE.match(line):
            if ":err:" in line and len(wine_errors) < SHOWN_LINES:
                wine_errors.append(limits.shown(re.sub(r"^[0-9a-f]{4}:err:\w+:\w+ ", "",
                                                       line)))
            continue
        program_count += 1
        if len(program) < SHOWN_LINES:
            program.append(line)

    if code is None:
        report.warn("exit code: none, still running after %d s, so Wine was stopped" % timeout)
    else:
        report.note("exit code: %d" % code)
    report.note("log records (debug.log): %s" % (len(records) or "none"))
    print_lines(records, limits)
    report.note("standard error: %s" % (
        "%d line%s" % (program_count, "s"[:program_count != 1]) if program_count else "empty"))
    print_lines(program, limits)
    if program_count > len(program):
        print("        ... and %d more lines" % (program_count - len(program)))
    if stdout:
        report.note("standard output: %d line%s" % (len(stdout), "s"[:len(stdout) != 1]))
        print_lines(stdout, limits)
    for error in wine_errors:
        report.note("Wine: %s" % error)
    for text, caption in boxes:
        if text == caption and text.isdigit():
            report.note("message box: the launcher showed its error box \"%s\" (%s) when "
                        "Framework.dll did not load beside it; on Windows the box waits for "
                        "a person to dismiss it (here, with no display, it returned at once)"
                        % (text, LOAD_ERRORS.get(int(text), "see the system error codes")))
        else:
            report.note("message box: \"%s\", titled \"%s\"" % (limits.shown(text),
                                                                    limits.shown(caption)))
    limits.report(report)
    if loaded and refused:
        report.fail("ran: Framework.dll did not load: its DllMain returned FALSE, so loading it "
                    "failed with error 1114 (ERROR_DLL_INIT_FAILED) and it was unloaded again. "
                    "Fix: return TRUE from DllMain for DLL_PROCESS_ATTACH")
    elif loaded:
        report.ok("ran: Framework.dll was loaded from %s" % loaded)
    else:
        report.fail("ran: Framework.dll was not loaded")
    for fault, address in crashes:
        where = ""
        if address:
            at = int(address, 16)
            inside = base is not None and base <= at < base + module_size
            where = (" at Framework.dll+0x%x" % (at - base) if inside else
                     " at address %08X, outside Framework.dll" % at)
        during = [name for name in (ENTRY, RELAUNCH) if calls[name] == ""]
        report.fail("ran: %s: unhandled %s%s, which ends the process (exit code %s)" % (
            "crash inside %s" % during[0] if during else "crash", fault, where,
            "none" if code is None else code))
    for name in (ENTRY, RELAUNCH):
        state = calls[name]
        if state is None:
            text = "ran: %s was not called" % name
            if name == ENTRY:
                report.fail(text)
            elif loaded and not refused:
                report.warn(text)
            else:
                report.note(text)
        elif state == "":
            if crashes:
                report.note("ran: %s was called and did not return (it crashed)" % name)
            else:
                report.warn("ran: %s was called and did not return" % name)
        elif popped[name]:
            # The launcher removes the argument itself; a function that removes it too moves
            # the launcher's stack pointer, which it may or may not survive.
            report.fail("ran: %s removed %d byte(s) of arguments from the stack when it "
                        "returned (measured by Wine's trace of the call): it is __stdcall (or "
                        "WINAPI/CALLBACK) though exported under the plain name, and the "
                        "launcher calls it with the C calling convention, so the launcher's "
                        "stack is unbalanced. Fix: define it as %s, without __stdcall/WINAPI/"
                        "CALLBACK/__fastcall" % (name, popped[name], PROTOTYPES[name]))
        elif name == ENTRY and state == RETURNED:
            report.warn("ran: %s was called and returned, its value not traced" % name)
        elif name == ENTRY:
            report.ok("ran: %s was called and returned %d" % (name, int(state, 16)))
        else:
            report.ok("ran: %s was called and returned" % name)


def main(argv):
    if "--" in argv:
        split = argv.index("--")
        argv, args = argv[:split], argv[split + 1:]
    else:
        args = []
    parser = argparse.ArgumentParser(description="Check a main module for Quorvin.exe.")
    parser.add_argument("module", help="the main module (Framework.dll)")
    parser.add_argument("--exe", required=True, help="the Quorvin.exe to run it with")
    parser.add_argument("--prefix-from", required=True, metavar="PREFIX",
                        help="the Wine prefix to copy for the run")
    parser.add_argument("--versioned", metavar="VERSION",
                        help="install the module in the sub-directory VERSION, with the "
                             "version in HKCU pv")
    parser.add_argument("--timeout", type=int, default=60,
                        help="seconds the run may take (default 60)")
    parser.add_argument("--no-sandbox", action="store_true",
                        help="run the module unconfined, as the user running this")
    options = parser.parse_args(argv[1:])
    # [0-9], not \d, which takes any script's digits: the version names a folder and goes
    # into the registry as ASCII.
    # At most four parts of 0 to 65535, as a Windows version has: a longer one would only fail
    # later as a folder name too long, after the static checks.
    if (options.versioned is not None
            and (not re.fullmatch(r"[0-9]{1,5}(\.[0-9]{1,5}){0,3}", options.versioned)
                 or max(map(int, options.versioned.split("."))) > 65535)):
        parser.error("--versioned needs a dotted version of at most 4 numbers, each at most "
                     "65535, e.g. 2.1.4.1905")
    if options.timeout < 1:
        parser.error("--timeout needs a number of seconds of at least 1")
    try:
        exe = pe_reader.load(options.exe).data
    except (OSError, pe_reader.BadImage) as e:
        print("check-module: --exe %s: %s" % (options.exe, reason(e)), file=sys.stderr)
        return 2
    if not os.path.isfile(os.path.join(options.prefix_from, "system.reg")):
        print("check-module: --prefix-from %s: not a Wine prefix (it holds no system.reg)"
              % options.prefix_from, file=sys.stderr)
        return 2

    # Refused before anything runs: the module is someone else's code.
    if options.no_sandbox:
        print("check-module: warning: --no-sandbox: the module runs unconfined, with your "
              "rights, your files and your network", file=sys.stderr)
    else:
        problem = check_sandbox()
        if problem:
            print("check-module: cannot set up the sandbox: %s; the module is not run "
                  "(--no-sandbox runs it unconfined)" % problem, file=sys.stderr)
            return 2

    report = Report()
    print("Checking %s" % options.module)
    try:
        image, needed = static_checks(options.module, report)
    except (OSError, ValueError, pe_reader.BadImage) as e:
        print("check-module: %s: %s" % (options.module, reason(e)), file=sys.stderr)
        return 2
    # The run goes ahead whatever the file showed: it shows what the launcher then does.
    try:
        run_under_wine(image, needed, exe, os.path.abspath(options.prefix_from),
                       options.versioned, args, options.timeout, not options.no_sandbox, report)
    except OSError as e:
        print("check-module: %s" % reason(e), file=sys.stderr)
        return 2
    if report.failures:
        print("VERDICT: %s will not work with Quorvin.exe: %d check(s) failed" % (
            options.module, report.failures))
        return 1
    print("VERDICT: %s works with Quorvin.exe%s" % (
        options.module, " (%d warning(s))" % report.warnings if report.warnings else ""))
    return 0


class Stopped(Exception):
    """A signal asked us to stop: raised where the program is, so that the subprocess it
    waits for is killed (the sandbox and every Wine process in it go with bwrap) and the
    clean-up of each temporary folder runs."""


def stop(signum, _frame):
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_IGN)  # the clean-up is not cut short in turn
    raise Stopped(signum)


if __name__ == "__main__":
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, stop)
    try:
        sys.exit(main(sys.argv))
    except Stopped as e:
        print("check-module: stopped by %s" % signal.Signals(e.args[0]).name, file=sys.stderr)
        sys.exit(128 + e.args[0])
