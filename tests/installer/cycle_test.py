#!/usr/bin/env python3
"""The install cycle under Wine, with installers from tools/make-installer.sh.

  cycle_test.py setup   WORK PREFIX SOURCE_PREFIX SHIPPED_EXE
  cycle_test.py CASE    WORK PREFIX MODULE_DIR

setup clones the test prefix (the cases write root registry values, Program Files and the
Start menu) and packs two unsigned release zips: v1 with the shipped Quorvin.exe, v2 with the
same program plus an overlay, so that the test can tell which Quorvin.exe is in place.
The cases, each on that prefix, one at a time:
  cycle-user-flat, cycle-user-versioned, cycle-machine-flat, cycle-machine-versioned:
      install v1, start it (held running), install v2 meanwhile, let v1 return (its relaunch
      export starts v2), pin v1 with opv, remove the pin, uninstall; checked at each step
  interrupted   an install stopped before the switch still starts the old version; the next
                install repairs it
  stale-opv     opv naming a missing folder: the launcher's record, then the repair
  uninstall-kept  the uninstaller leaves what a running version uses, and files it did not
                install
  layout-switch  versioned, flat and versioned again over one another
  root          the registry root follows the folder (/D=), by the launcher's rule
  rebuild       two builds give the same bytes; bad input gives a one-line error
  signed        installer and the uninstaller it writes carry valid signatures (signing
                files named relative to the caller); a wrong key or a silent time-stamping
                server stops the build with one line
"""
import os
import pwd
import re
import shutil
import socket
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(ROOT, "tools")
TOOLS_LIB = os.path.join(TOOLS, "lib")
MAKE_INSTALLER = os.path.join(TOOLS, "make-installer.sh")
V1, V2 = "1.0.0.1", "1.0.0.2"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


def wait_for(predicate, what, limit=60.0):
    """Polls until predicate() is true; a bound against hangs, not a speed check."""
    end = time.monotonic() + limit
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("gave up waiting for " + what)
        time.sleep(0.05)


class Wine:
    def __init__(self, prefix):
        self.prefix = prefix
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("DISPLAY", None)  # the launcher's error box returns at once

    def run(self, *args, env=None):
        return subprocess.run(["wine", *args], env=dict(self.env, **(env or {})),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode

    def start(self, *args, env=None):
        return subprocess.Popen(["wine", *args], env=dict(self.env, **(env or {})),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def registry(self, name):
        """The values directly under HKCU and HKLM and those of NAME's uninstall entries, from
        one start of Wine: {"HKCU": {...}, "HKLM": {...}, "HKCU entry": ..., "HKLM entry": ...}."""
        command = []
        for section, key in (("HKCU", "HKCU"), ("HKLM", "HKLM"),
                             ("HKCU entry", "HKCU\\%s\\%s" % (UNINSTALL_KEY, name)),
                             ("HKLM entry", "HKLM\\%s\\%s" % (UNINSTALL_KEY, name))):
            command += ["echo", "@" + section.replace(" ", "_"), "&", "reg", "query", key, "&"]
        done = subprocess.run(["wine", "cmd", "/c", *command[:-1]], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="replace")
        out, section = {}, None
        for line in done.stdout.splitlines():
            if line.startswith("@"):
                section = line[1:].strip().replace("_", " ")
                out[section] = {}
                continue
            match = re.match(r"^\s+(\S+)\s+REG_\w+\s*(.*?)\s*$", line)
            if match and section:
                out[section][match.group(1)] = match.group(2)
        check(len(out) == 4, "reg query gave no answer:\n" + done.stdout + done.stderr)
        return out

    def reg_set(self, root, name, value):
        check(self.run("reg", "add", root, "/v", name, "/t", "REG_SZ", "/d", value, "/f") == 0,
              "reg add %s %s failed" % (root, name))

    def reg_delete(self, root, name):
        self.run("reg", "delete", root, "/v", name, "/f")

    def clear(self, work, name):
        """Removes pv, opv and NAME's uninstall entries under both roots, in one start."""
        path = os.path.join(work, "clear.reg")
        with open(path, "w", newline="\r\n") as f:
            f.write("REGEDIT4\n")
            for root in ("HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"):
                f.write('\n[%s]\n"pv"=-\n"opv"=-\n\n[-%s\\%s\\%s]\n' % (
                    root, root, UNINSTALL_KEY, name))
        check(self.run("regedit", "/S", windows(path)) == 0, "regedit failed")

    def unix(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        check(drive.upper() == "C", "not on C: " + windows_path)
        return os.path.join(self.prefix, "drive_c", *[p for p in rest.split("\\") if p])


def windows(unix_path):
    return "Z:" + unix_path.replace("/", "\\")


def make_installer(work, name, version, layout, scope, *extra, cwd=None):
    out = os.path.join(work, "%s-%s-%s-%s.exe" % (name, version, layout, scope))
    zip_path = os.path.join(work, "release-v2" if version == V2 else "release-v1",
                            "Quorvin-%s.zip" % project_version())
    done = subprocess.run([MAKE_INSTALLER, "--zip", zip_path, "--app",
                           os.path.join(work, "app-" + version), "--version", version,
                           "--name", name, "--layout", layout, "--scope", scope, "--out", out,
                           *extra], capture_output=True, text=True, cwd=cwd)
    check(done.returncode == 0, "make-installer.sh failed:\n" + done.stderr)
    return out


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(Quorvin VERSION ([0-9.]+)", f.read()).group(1)


class Records:
    """The lines the test module appends: start pid=.. running=.. draxen=.. module=.. args=..
    and exit pid=.."""

    def __init__(self, path):
        self.path = path
        if os.path.exists(path):
            os.remove(path)

    def lines(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def starts(self):
        out = []
        for line in self.lines():
            match = re.match(r"start pid=(\d+) running=(.*) draxen=(.*) module=(.*) args=(.*)$",
                             line)
            if match:
                out.append(dict(zip(("pid", "running", "draxen", "module", "args"),
                                    match.groups())))
        return out

    def exited(self, pid):
        return ("exit pid=" + pid) in self.lines()


class Install:
    """One application name installed in one scope: where it lives and where it writes."""

    def __init__(self, wine, work, name, layout, scope):
        self.wine, self.work, self.name, self.layout, self.scope = wine, work, name, layout, scope
        self.root = "HKLM" if scope == "machine" else "HKCU"
        self.other_root = "HKCU" if scope == "machine" else "HKLM"
        self.records = Records(os.path.join(work, name + "-records.txt"))
        self.hold = os.path.join(work, name + "-hold")
        self.env = {"QUORVIN_TEST_RECORD": windows(self.records.path),
                    "QUORVIN_TEST_HOLD": windows(self.hold)}
        self.windows_dir = None

    def clean_slate(self):
        self.wine.clear(self.work, self.name)

    def install(self, installer, *args, expect=0):
        if any(arg.startswith("/D=") for arg in args):
            # NSIS reads /D= to the end of its command line, unquoted; the wine command would
            # quote a folder with spaces, cmd /c passes the words on as they are.
            code = self.wine.run("cmd", "/c", windows(installer), "/S",
                                 *" ".join(args).split(" "))
        else:
            code = self.wine.run(installer, "/S", *args)
        check(code == expect, "%s exited with %d, expected %d" % (
            os.path.basename(installer), code, expect))
        if code == 0:
            location = self.wine.registry(self.name)[self.root + " entry"].get("InstallLocation")
            check(location, "no uninstall entry under %s" % self.root)
            self.windows_dir = location
        return code

    @property
    def dir(self):
        return self.wine.unix(self.windows_dir)

    def pv(self):
        return self.wine.registry(self.name)[self.root].get("pv")

    def values(self, root):
        return self.wine.registry(self.name)[root]

    def module_path(self, version):
        if self.layout == "versioned":
            return self.windows_dir + "\\" + version + "\\Framework.dll"
        return self.windows_dir + "\\Framework.dll"

    def run(self, *args):
        """Starts Quorvin.exe and waits for it (and for any process its relaunch starts)."""
        before = len(self.records.starts())
        code = self.wine.run(self.windows_dir + "\\Quorvin.exe", *args, env=self.env)
        check(code == 0, "Quorvin.exe exited with %d" % code)
        starts = self.records.starts()[before:]
        for start in starts:
            wait_for(lambda: self.records.exited(start["pid"]), "process %s" % start["pid"])
        return starts

    def check_start(self, start, version, what):
        check(start["running"] == version, "%s: running %s, expected %s" % (
            what, start["running"], version))
        check(start["module"] == self.module_path(version), "%s: module %s, expected %s" % (
            what, start["module"], self.module_path(version)))
        draxen = version if self.layout == "versioned" else ""
        check(start["draxen"] == draxen, "%s: DRAXEN_VERSION %r at the entry, expected %r" % (
            what, start["draxen"], draxen))

    def uninstall(self):
        uninstaller = self.windows_dir + "\\uninstall.exe"
        check(self.wine.run(uninstaller, "/S") == 0, "uninstall.exe /S failed")
        # Under Wine the uninstaller returns at once and finishes from a copy in %TEMP%.
        # The folder goes last, after the values and the entry (check_nothing_left).
        wait_for(lambda: not os.path.exists(self.dir), "the uninstaller to remove " + self.dir)

    def check_nothing_left(self):
        check(not os.path.exists(self.dir), "left behind: " + self.dir)
        registry = self.wine.registry(self.name)
        for root in ("HKCU", "HKLM"):
            check(registry[root] == {}, "left behind under %s: %s" % (root, registry[root]))
            check(registry[root + " entry"] == {}, "left behind: uninstall entry under " + root)
        check(not self.shortcut(), "left behind: the Start-menu shortcut")

    def shortcut(self):
        programs = os.path.join("Microsoft", "Windows", "Start Menu", "Programs",
                                self.name + ".lnk")
        if self.scope == "machine":
            path = os.path.join(self.wine.prefix, "drive_c", "ProgramData", programs)
        else:
            # Wine names the profile after the account, whatever USER says.
            path = os.path.join(self.wine.prefix, "drive_c", "users",
                                pwd.getpwuid(os.getuid()).pw_name, "AppData", "Roaming",
                                programs)
        return os.path.exists(path)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def case_cycle(wine, work, layout, scope):
    name = "Cycle%s%s" % (scope.capitalize(), layout.capitalize())
    app = Install(wine, work, name, layout, scope)
    app.clean_slate()
    v1 = make_installer(work, name, V1, layout, scope)
    v2 = make_installer(work, name, V2, layout, scope)

    # Install v1.
    app.install(v1)
    check(app.pv() == V1, "pv = %r after installing v1" % app.pv())
    check(app.values(app.other_root) == {}, "values written under " + app.other_root)
    check(app.shortcut(), "no Start-menu shortcut")
    beside = os.path.exists(os.path.join(app.dir, "Framework.dll"))
    check(beside == (layout == "flat"), "Framework.dll beside Quorvin.exe: %s" % beside)
    check(read(os.path.join(app.dir, "Quorvin.exe")) == read(os.path.join(work, "Quorvin-v1.exe")),
          "Quorvin.exe is not v1's")

    # Start v1 and hold it running.
    open(app.hold, "w").close()
    # The version switch (which a versioned launcher obeys) must not reach the restarted
    # process, or it would load v1 again.
    held = wine.start(app.windows_dir + "\\Quorvin.exe", "--demo", "two words",
                      "/Draxen-Version=" + V1, env=app.env)
    start = wait_for(lambda: app.records.starts(), "v1 to start")[0]
    app.check_start(start, V1, "v1")

    # Install v2 while v1 runs.
    app.install(v2)
    check(held.poll() is None, "v1 ended while v2 was installed")
    check(app.pv() == V2, "pv = %r after installing v2" % app.pv())
    check(read(os.path.join(app.dir, "Quorvin.exe")) == read(os.path.join(work, "Quorvin-v2.exe")),
          "Quorvin.exe was not replaced by v2's")
    # The running Quorvin.exe (and a flat install's loaded Framework.dll) moved aside, kept
    # while in use.
    aside = [read(os.path.join(app.dir, "_old", entry))
             for entry in os.listdir(os.path.join(app.dir, "_old"))]
    check(read(os.path.join(work, "Quorvin-v1.exe")) in aside, "v1's Quorvin.exe is not in _old")
    if layout == "flat":
        check(read(os.path.join(app.dir, "Framework.dll")) in aside,
              "v1's Framework.dll is not in _old")
    if layout == "versioned":
        for name in ("Framework.dll", "version.txt", os.path.join("data", "notes.txt")):
            check(os.path.exists(os.path.join(app.dir, V1, name)),
                  "v1's %s was removed while v1 ran" % name)
        check(os.path.exists(os.path.join(app.dir, V2, "Framework.dll")), "no v2 folder")
    else:
        with open(os.path.join(app.dir, "version.txt")) as f:
            check(f.read().strip() == V2, "version.txt is not v2's")
        check(not os.path.exists(os.path.join(app.dir, "only-in-v1.txt")),
              "a file v2 no longer ships stayed")

    # v1 returns; its relaunch export starts v2 with the same arguments.
    os.remove(app.hold)
    held.wait(timeout=60)
    wait_for(lambda: app.records.exited(start["pid"]), "v1 to end")
    child = wait_for(lambda: app.records.starts()[1:], "the relaunched process")[0]
    app.check_start(child, V2, "relaunched")
    check(start["args"] == '--demo "two words" /Draxen-Version=' + V1 and
          child["args"] == '--demo "two words"',
          "arguments %r, then %r" % (start["args"], child["args"]))
    wait_for(lambda: app.records.exited(child["pid"]), "the relaunched process to end")

    # Pin v1 (a versioned install starts it; a flat one ignores the pin), then unpin.
    wine.reg_set(app.root, "opv", V1)
    starts = app.run()
    check(len(starts) == 1, "%d starts with the pin" % len(starts))
    app.check_start(starts[0], V1 if layout == "versioned" else V2, "pinned")
    wine.reg_delete(app.root, "opv")
    starts = app.run()
    check(len(starts) == 1, "%d starts without the pin" % len(starts))
    app.check_start(starts[0], V2, "unpinned")
    check(not os.path.exists(os.path.join(app.dir, "debug.log")),
          "the launcher wrote records: " + (read(os.path.join(app.dir, "debug.log")).decode(
              "utf-8", "replace") if os.path.exists(os.path.join(app.dir, "debug.log")) else ""))

    app.uninstall()
    app.check_nothing_left()


def case_interrupted(wine, work):
    name = "Interrupted"
    app = Install(wine, work, name, "versioned", "user")
    app.clean_slate()
    app.install(make_installer(work, name, V1, "versioned", "user"))
    # Built under the same name: it installs over the same folder and values.
    stopped = make_installer(work, name, V2, "versioned", "user", "--interrupt-before-switch")
    app.install(stopped, expect=3)
    check(os.path.exists(os.path.join(app.dir, V2, "Framework.dll")), "the copy did not happen")
    check(app.pv() == V1, "pv = %r before the switch" % app.pv())
    starts = app.run()
    check(len(starts) == 1, "%d starts" % len(starts))
    app.check_start(starts[0], V1, "half-installed v2")
    # A copy cut short leaves _new\ behind too.
    os.makedirs(os.path.join(app.dir, "_new", "app"), exist_ok=True)
    open(os.path.join(app.dir, "_new", "app", "partial.bin"), "w").close()

    app.install(make_installer(work, name, V2, "versioned", "user"))
    check(app.pv() == V2, "pv = %r after the repair" % app.pv())
    starts = app.run()
    app.check_start(starts[0], V2, "repaired")
    left = sorted(os.listdir(app.dir))
    check(left == sorted([V2, "Quorvin.exe", "install-manifest.txt", "uninstall.exe"]),
          "after the repair the folder holds %s" % left)
    app.uninstall()
    app.check_nothing_left()


def case_stale_opv(wine, work):
    name = "StaleOpv"
    app = Install(wine, work, name, "versioned", "user")
    app.clean_slate()
    v1 = make_installer(work, name, V1, "versioned", "user")
    app.install(v1)
    wine.reg_set("HKCU", "opv", "9.9.9.9")
    starts = app.run()
    check(starts == [], "the module ran with opv naming a missing folder")
    with open(os.path.join(app.dir, "debug.log"), encoding="utf-8") as f:
        log = f.read()
    expected = ":ERROR:MainLoader(160)] Failed to load DraxenMain DLL from %s\\9.9.9.9\\Framework.dll" % (
        app.windows_dir)
    check(expected in log, "no record 160 for the stale pin; debug.log holds:\n" + log)
    app.install(v1)
    check("opv" not in app.values("HKCU"), "the repair left opv")
    starts = app.run()
    check(len(starts) == 1, "%d starts after the repair" % len(starts))
    app.check_start(starts[0], V1, "repaired")
    app.uninstall()
    app.check_nothing_left()


def case_uninstall_kept(wine, work):
    name = "UninstallKept"
    app = Install(wine, work, name, "versioned", "user")
    app.clean_slate()
    app.install(make_installer(work, name, V1, "versioned", "user"))
    # While v1 runs the uninstaller removes nothing v1 uses, says so (exit code 2) and stays
    # for another run. _?= runs it in place, so that its exit code is seen.
    open(app.hold, "w").close()
    held = wine.start(app.windows_dir + "\\Quorvin.exe", env=app.env)
    wait_for(lambda: app.records.starts(), "v1 to start")
    code = wine.run(app.windows_dir + "\\uninstall.exe", "/S", "_?=" + app.windows_dir)
    check(code == 2, "uninstall while v1 runs exited with %d, expected 2" % code)
    check(held.poll() is None, "v1 ended during the uninstall")
    for kept in ("Quorvin.exe", "uninstall.exe", "install-manifest.txt",
                 os.path.join(V1, "Framework.dll"), os.path.join(V1, "version.txt")):
        check(os.path.exists(os.path.join(app.dir, kept)), kept + " was removed while in use")
    check(app.pv() == V1, "pv went while v1 runs")
    os.remove(app.hold)
    held.wait(timeout=60)
    # A file the installer did not put there stays, and with it the folder.
    with open(os.path.join(app.dir, "notes-of-the-user.txt"), "w") as f:
        f.write("mine\n")
    # The manifest lies where its user can write: lines that would reach outside the folder,
    # the folder itself or every file in it are not acted on.
    victim = os.path.join(os.path.dirname(app.dir), "VictimOf" + name)
    os.makedirs(victim, exist_ok=True)
    with open(os.path.join(victim, "keep.txt"), "w") as f:
        f.write("not the installer's\n")
    with open(os.path.join(app.dir, "install-manifest.txt"), "ab") as f:
        f.write(b"V ..\\VictimOf" + name.encode() + b"\r\nV .\r\nF *\r\nF ..\\VictimOf"
                + name.encode() + b"\\keep.txt\r\n")
    uninstaller = app.windows_dir + "\\uninstall.exe"
    check(wine.run(uninstaller, "/S") == 0, "the second uninstall failed")
    wait_for(lambda: not os.path.exists(os.path.join(app.dir, "uninstall.exe")),
             "the uninstaller to finish")
    left = os.listdir(app.dir) if os.path.isdir(app.dir) else []
    check(left == ["notes-of-the-user.txt"], "after the uninstall the folder holds %s" % left)
    check(os.path.isfile(os.path.join(victim, "keep.txt")),
          "a forged manifest line removed %s" % victim)
    shutil.rmtree(victim, ignore_errors=True)
    # The uninstaller's last step, removing the folder, may still come once the file is gone.
    shutil.rmtree(app.dir, ignore_errors=True)
    app.check_nothing_left()


def case_layout_switch(wine, work):
    # Versioned v1, then flat v1 (the same version in the other layout), then versioned v2:
    # each install removes what the other layout left, and the right module starts.
    name = "LayoutSwitch"
    steps = [("versioned", V1, [V1]), ("flat", V1, ["Framework.dll", "data", "only-in-v1.txt", "version.txt"]),
             ("versioned", V2, [V2])]
    for layout, version, owned in steps:
        what = "%s %s" % (layout, version)
        app = Install(wine, work, name, layout, "user")
        if layout == "versioned" and version == V1:
            app.clean_slate()
        app.install(make_installer(work, name, version, layout, "user"))
        left = sorted(os.listdir(app.dir))
        expected = sorted(owned + ["Quorvin.exe", "install-manifest.txt", "uninstall.exe"])
        check(left == expected, "%s: the folder holds %s, expected %s" % (what, left, expected))
        starts = app.run()
        check(len(starts) == 1, "%s: %d starts" % (what, len(starts)))
        app.check_start(starts[0], version, what)
    app.uninstall()
    app.check_nothing_left()


def case_root(wine, work):
    # (scope the installer was built for, folder given with /D=, root the launcher reads)
    rows = [("user", r"C:\PROGRAM FILES\RootCase", "HKLM"),  # letters in any case
            ("machine", r"C:\Program FilesExtra\RootCase", "HKCU")]  # outside the folder
    for scope, folder, root in rows:
        what = "%s installer, /D=%s" % (scope, folder)
        app = Install(wine, work, "RootCase", "versioned", "machine" if root == "HKLM" else "user")
        app.clean_slate()
        app.install(make_installer(work, "RootCase", V1, "versioned", scope), "/D=" + folder)
        check(app.windows_dir.lower() == folder.lower(), "%s: installed in %s" % (
            what, app.windows_dir))
        other = "HKCU" if root == "HKLM" else "HKLM"
        registry = wine.registry(app.name)
        check(registry[root] == {"pv": V1} and registry[other] == {},
              "%s: values under %s %s, under %s %s" % (what, root, registry[root], other,
                                                      registry[other]))
        starts = app.run()
        check(len(starts) == 1, "%s: the launcher did not start the module" % what)
        app.uninstall()
        app.check_nothing_left()


def case_rebuild(work):
    first = make_installer(work, "Rebuild", V1, "flat", "user")
    moved = os.path.join(work, "rebuild-copy")
    shutil.rmtree(moved, ignore_errors=True)
    os.makedirs(moved)
    # Another output path and an application folder copied with other file times.
    shutil.move(first, os.path.join(moved, "first.exe"))
    app_copy = os.path.join(work, "app-copy")
    shutil.rmtree(app_copy, ignore_errors=True)
    shutil.copytree(os.path.join(work, "app-" + V1), app_copy)
    for folder, _, names in os.walk(app_copy):
        for entry in names:
            os.utime(os.path.join(folder, entry), (1e9, 1e9))
    second = os.path.join(moved, "second.exe")
    zip_path = os.path.join(work, "release-v1", "Quorvin-%s.zip" % project_version())
    done = subprocess.run([MAKE_INSTALLER, "--zip", zip_path, "--app", app_copy, "--version", V1,
                           "--name", "Rebuild", "--out", second], capture_output=True, text=True)
    check(done.returncode == 0, "second build failed:\n" + done.stderr)
    check(read(os.path.join(moved, "first.exe")) == read(second), "two builds differ")

    # Bad input: one line on standard error, no installer.
    not_zip = os.path.join(work, "not-a-zip.zip")
    with open(not_zip, "wb") as f:
        f.write(b"PK\x03\x04 cut short")
    no_module = os.path.join(work, "empty-app")
    os.makedirs(no_module, exist_ok=True)
    tampered = os.path.join(work, "tampered.zip")
    make_tampered_zip(zip_path, tampered)
    damaged = os.path.join(work, "damaged.zip")
    make_damaged_zip(zip_path, damaged)
    pipe = os.path.join(work, "pipe.zip")
    if not os.path.exists(pipe):
        os.mkfifo(pipe)
    linked = os.path.join(work, "linked-app")
    if not os.path.exists(linked):
        shutil.copytree(app_copy, linked)
        os.symlink("/etc/passwd", os.path.join(linked, "settings.txt"))
    # Names that would escape NSIS strings, split a line of the manifest (NSIS expands $\r$\n
    # when it writes it: this folder forged "V ..\victim", which the uninstaller removed),
    # stand for . or .. on Windows (trailing dots go) or hold ".."; each in an application of
    # its own.
    bad_names = []
    for number, (entry, is_folder, shown) in enumerate([
            ("x$\\r$\\nV ..\\victim", True, "x$\\r$\\nV ..\\victim"),
            ("tab\there.txt", False, "tab?here.txt"), ("...", True, "/..."),
            # The installed programs skip a manifest line with "..": it could not be removed.
            ("notes..txt", False, "notes..txt"),
            # A wildcard to the uninstaller's Delete: every file of the folder.
            ("all*.txt", False, "all*.txt")]):
        bad_app = os.path.join(work, "bad-name-%d" % number)
        shutil.rmtree(bad_app, ignore_errors=True)
        shutil.copytree(app_copy, bad_app)
        os.makedirs(os.path.join(bad_app, "sub"))
        if is_folder:
            os.makedirs(os.path.join(bad_app, "sub", entry))
        else:
            open(os.path.join(bad_app, "sub", entry), "w").close()
        bad_names.append((zip_path, bad_app, V1, [], shown))
    # --out pasted into the generated script ran this at build time.
    # (The marker's path absolute: makensis runs in a folder of its own.)
    marker, old_out = os.path.abspath(os.path.join(work, "injected")), os.path.join(work, "x.exe")
    for path in (marker, old_out):
        if os.path.exists(path):
            os.remove(path)
    injecting = os.path.join(work, 'x.exe"\n!system "touch $%QUORVIN_TEST_MARKER%"\n!define Z "')
    # --out inside the application, by another path: the next build would pack it.
    app_link = os.path.join(work, "app-copy-link")
    if not os.path.islink(app_link):
        os.symlink(app_copy, app_link)
    out_folder = os.path.join(work, "out-folder")
    os.makedirs(out_folder, exist_ok=True)
    rows = [(not_zip, app_copy, V1, [], "cannot read it as a zip"),
            *bad_names,
            (zip_path, app_copy, V1, ["--out", injecting], "holds a control character", marker,
             old_out),
            (zip_path, app_copy, V1, ["--out", out_folder], "out-folder is a folder"),
            (zip_path, app_copy, V1, ["--out", os.path.join(app_link, "setup.exe")],
             "lies inside the application folder"),
            # A pipe would leave the reader waiting for a writer.
            (pipe, app_copy, V1, [], "cannot read it as a zip of a release: is not a regular"),
            (zip_path, linked, V1, [], "settings.txt, which is not a plain file or folder"),
            (damaged, app_copy, V1, [], "cannot read it as a zip"),
            (tampered, app_copy, V1, [], "does not match the SHA-256"),
            (zip_path, no_module, V1, [], "has no Framework.dll"),
            (zip_path, app_copy, "1.x", [], "is not 1 to 4 numbers"),
            # "00" is zero to timeout(1) too, which would mean no limit.
            (zip_path, app_copy, V1, ["--timestamp-limit", "00"], "seconds above 0")]
    for zip_file, app_dir, version, extra, message, *absent in rows:
        # A later --out wins.
        out = os.path.join(work, "bad.exe")
        if "--out" in extra:
            out = extra[extra.index("--out") + 1]
        if os.path.isfile(out):
            os.remove(out)
        done = subprocess.run([MAKE_INSTALLER, "--zip", zip_file, "--app", app_dir, "--version",
                               version, "--out", os.path.join(work, "bad.exe"), *extra],
                              capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, QUORVIN_TEST_MARKER=marker))
        lines = done.stderr.strip().splitlines()
        check(done.returncode != 0 and len(lines) == 1 and message in lines[0],
              "%s: exit %d, stderr %r" % (message, done.returncode, done.stderr))
        for path in [out, *absent]:
            check(not os.path.isfile(path), "%s: %s was written" % (message, path))


def make_tampered_zip(source, target):
    import zipfile
    with zipfile.ZipFile(source) as z, zipfile.ZipFile(target, "w") as out:
        for info in z.infolist():
            data = z.read(info)
            if info.filename.endswith("/Quorvin.exe"):
                data = data[:-1] + bytes([data[-1] ^ 1])
            out.writestr(info, data)


def make_damaged_zip(source, target):
    """The release compressed, with bytes of Quorvin.exe's deflate stream inverted: the zip's
    directory reads, its member does not expand."""
    import zipfile
    with zipfile.ZipFile(source) as z, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
        for info in z.infolist():
            out.writestr(info.filename, z.read(info))
    data = bytearray(read(target))
    with zipfile.ZipFile(target) as z:
        info = [i for i in z.infolist() if i.filename.endswith("/Quorvin.exe")][0]
    start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
    for offset in range(start + 10, start + 40):
        data[offset] ^= 0xFF
    with open(target, "wb") as f:
        f.write(bytes(data))


def case_signed(wine, work):
    keys = os.path.join(work, "keys")
    os.makedirs(keys, exist_ok=True)
    cert, key = os.path.join(keys, "cert.pem"), os.path.join(keys, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Quorvin installer test", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    # A key that is not the certificate's: one line, no installer.
    other = os.path.join(keys, "other-key.pem")
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-out", other], check=True,
                   capture_output=True)
    out = os.path.join(work, "bad-signed.exe")
    done = subprocess.run([MAKE_INSTALLER, "--zip", os.path.join(
        work, "release-v1", "Quorvin-%s.zip" % project_version()), "--app",
        os.path.join(work, "app-" + V1), "--version", V1, "--cert", cert, "--key", other,
        "--out", out], capture_output=True, text=True)
    check(done.returncode != 0 and len(done.stderr.strip().splitlines()) == 1 and
          "does not belong to the certificate" in done.stderr and not os.path.exists(out),
          "a key of another certificate: exit %d, stderr %r" % (done.returncode, done.stderr))

    # A time-stamping server that accepts the connection and never answers: signing is given
    # up after the limit, with one line and no installer.
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    try:
        done = subprocess.run([MAKE_INSTALLER, "--zip", os.path.join(
            work, "release-v1", "Quorvin-%s.zip" % project_version()), "--app",
            os.path.join(work, "app-" + V1), "--version", V1, "--cert", cert, "--key", key,
            "--timestamp", "http://127.0.0.1:%d/" % server.getsockname()[1],
            "--timestamp-limit", "2", "--out", out], capture_output=True, text=True,
            timeout=60)
    finally:
        server.close()
    check(done.returncode != 0 and len(done.stderr.strip().splitlines()) == 1 and
          "did not finish within 2 s" in done.stderr and not os.path.exists(out),
          "a silent time-stamping server: exit %d, stderr %r" % (done.returncode, done.stderr))

    # The signing files named relative to the caller's folder (makensis signs the uninstaller
    # from a folder of its own).
    name = "Signed"
    app = Install(wine, work, name, "flat", "user")
    app.clean_slate()
    installer = make_installer(work, name, V1, "flat", "user", "--cert", "cert.pem", "--key",
                               "key.pem", cwd=keys)
    app.install(installer)
    for path in (installer, os.path.join(app.dir, "uninstall.exe")):
        done = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", path],
                              capture_output=True, text=True)
        check(done.returncode == 0 and "Signature verification: ok" in done.stdout,
              "%s: not validly signed:\n%s" % (path, done.stdout + done.stderr))
    app.uninstall()
    app.check_nothing_left()


def setup(work, prefix, source_prefix, shipped):
    subprocess.run([os.path.join(TOOLS_LIB, "wine-prefix.sh"), "stop", prefix], check=False)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    subprocess.run([os.path.join(TOOLS_LIB, "wine-prefix.sh"), "clone", source_prefix, prefix],
                   check=True)
    subprocess.run([os.path.join(TOOLS_LIB, "wine-prefix.sh"), "start", prefix], check=True)
    # v2's Quorvin.exe: the same program with bytes appended (an overlay the loader ignores).
    shutil.copy(shipped, os.path.join(work, "Quorvin-v1.exe"))
    with open(os.path.join(work, "Quorvin-v2.exe"), "wb") as f:
        f.write(read(shipped) + b"quorvin v2")
    for version, tag in ((V1, "v1"), (V2, "v2")):
        subprocess.run([os.path.join(TOOLS, "release.sh"), "--exe",
                        os.path.join(work, "Quorvin-%s.exe" % tag), "--out",
                        os.path.join(work, "release-" + tag)], check=True,
                       stdout=subprocess.DEVNULL)


def main():
    action, work = sys.argv[1], sys.argv[2]
    if action == "setup":
        setup(work, *sys.argv[3:6])
        return 0
    prefix, module_dir = sys.argv[3], sys.argv[4]
    # Each version's application folder: the module, a file that tells the versions apart,
    # and in v1 a file that v2 no longer ships.
    for version in (V1, V2):
        app = os.path.join(work, "app-" + version)
        shutil.rmtree(app, ignore_errors=True)
        os.makedirs(os.path.join(app, "data"))
        shutil.copy(os.path.join(module_dir, "Framework.dll"), app)
        with open(os.path.join(app, "version.txt"), "w") as f:
            f.write(version + "\n")
        with open(os.path.join(app, "data", "notes.txt"), "w") as f:
            f.write("notes of " + version + "\n")
        if version == V1:
            open(os.path.join(app, "only-in-v1.txt"), "w").close()
    wine = Wine(prefix)
    try:
        if action.startswith("cycle-"):
            _, scope, layout = action.split("-")
            case_cycle(wine, work, layout, scope)
        elif action == "interrupted":
            case_interrupted(wine, work)
        elif action == "stale-opv":
            case_stale_opv(wine, work)
        elif action == "uninstall-kept":
            case_uninstall_kept(wine, work)
        elif action == "layout-switch":
            case_layout_switch(wine, work)
        elif action == "root":
            case_root(wine, work)
        elif action == "rebuild":
            case_rebuild(work)
        elif action == "signed":
            case_signed(wine, work)
        else:
            print("unknown case " + action, file=sys.stderr)
            return 2
    except Failure as failure:
        print("FAIL %s: %s" % (action, failure), file=sys.stderr)
        return 1
    print("ok " + action)
    return 0


if __name__ == "__main__":
    sys.exit(main())
