#!/usr/bin/env python3
"""Checks that every include arrow in base/ points down the library's layers.

The layers, bottom-up. A file may include files of its own level and of the levels below;
a level lists modules (a header and its source share a name). The foundation and text tiers
read and test on their own: neither they nor anything they include reaches <windows.h>.

  1 foundation   log_settings.h, log_stream, check.h          the debug checks' needs,
                 thread_annotations.h                         and the locking annotations
  2 text         strings/*, version, files/file_path           no Windows calls
  3 Windows      win/windows_includes.h (the one <windows.h>), win/scoped_handle.h,
                 win/scoped_co_mem.h, lock, files/file_util, win/registry, win/windows_version
  4 logging      logging
  5 services     callback_internal, at_exit, lazy_instance, command_line, environment,
                 threading/thread_local_storage_win, path_service with its two providers

The link keeps the same order: base/CMakeLists.txt makes one library per tier, each linking
only the tiers below (this script checks that every source is built in its tier's library),
and the test text_layer_test links the foundation and text tiers alone.
A failed check's record, which the logging facility makes, reaches the foundation through a
hook that logging installs. The path service and its providers ask each other, so they share
a level.

Usage: check_layers.py REPO_ROOT   (prints every arrow that points up and every source in
                                   another tier's library; exit 1 if any)
"""
import os
import re
import sys

# (tier, [levels]); each level is a list of module names relative to base/.
TIERS = [
    ("foundation", [["log_settings", "log_stream", "thread_annotations"], ["check"]]),
    ("text", [["strings/string_util"],
              ["strings/utf_string_conversions"],
              ["strings/string_split", "strings/string_number_conversions"],
              ["version", "files/file_path"]]),
    ("Windows", [["win/windows_includes"],
                 ["win/scoped_handle", "win/scoped_co_mem", "lock", "files/file_util"],
                 ["win/registry", "win/windows_version"]]),
    ("logging", [["logging"]]),
    ("services", [["callback_internal"],
                  ["at_exit"],
                  ["lazy_instance", "command_line", "environment",
                   "threading/thread_local_storage_win"],
                  ["path_service", "base_paths", "base_paths_win"]]),
]
# The CMake library of each tier (base/CMakeLists.txt): every source is built in its own.
LIBRARY_OF_TIER = {"foundation": "base_foundation", "text": "base_text", "Windows": "base_win",
                   "logging": "base_logging", "services": "base"}
ADD_LIBRARY = re.compile(r"add_library\((\w+)\s+STATIC\s+([^)]*)\)")
# Tiers whose files must not reach <windows.h> or any other Windows header.
WINDOWS_FREE_TIERS = {"foundation", "text"}
WINDOWS_HEADERS = re.compile(r"^(windows|objbase|shlobj|shellapi|shlwapi|winbase|winnt)\.h$",
                             re.IGNORECASE)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    level_of, tier_of = {}, {}
    level = 0
    for tier, levels in TIERS:
        for modules in levels:
            for module in modules:
                level_of[module] = level
                tier_of[module] = tier
            level += 1

    faults = []
    seen = set()
    base = os.path.join(root, "base")
    for folder, _, names in os.walk(base):
        for name in sorted(names):
            if not name.endswith((".h", ".cc")):
                continue
            path = os.path.join(folder, name)
            module = os.path.splitext(os.path.relpath(path, base))[0].replace(os.sep, "/")
            seen.add(module)
            if module not in level_of:
                faults.append(f"base/{module}: in no layer; add it to {sys.argv[0]}")
                continue
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for bracket, target in INCLUDE.findall(text):
                if bracket == "<":
                    if tier_of[module] in WINDOWS_FREE_TIERS and WINDOWS_HEADERS.match(target):
                        faults.append(f"base/{module}: <{target}> in the {tier_of[module]} tier")
                    continue
                if target.startswith("app/"):
                    faults.append(f"base/{module}: includes the launcher's {target}")
                    continue
                if not target.startswith("base/"):
                    continue
                included = os.path.splitext(target[len("base/"):])[0]
                if included not in level_of:
                    faults.append(f"base/{module}: includes {target}, which is in no layer")
                elif level_of[included] > level_of[module]:
                    faults.append(f"base/{module} ({tier_of[module]}) includes {target} "
                                  f"({tier_of[included]}): the arrow points up")
    libraries = {}
    with open(os.path.join(base, "CMakeLists.txt"), encoding="utf-8") as f:
        for library, sources in ADD_LIBRARY.findall(f.read()):
            for source in sources.split():
                libraries[os.path.splitext(source)[0]] = library
    for folder, _, names in os.walk(base):
        for name in sorted(names):
            if not name.endswith(".cc"):
                continue
            module = os.path.splitext(os.path.relpath(os.path.join(folder, name), base))[0]
            module = module.replace(os.sep, "/")
            if module not in tier_of:
                continue
            wanted = LIBRARY_OF_TIER[tier_of[module]]
            if libraries.get(module) != wanted:
                faults.append(f"base/{name}: built in {libraries.get(module, 'no library')}, "
                              f"not in {wanted} of its tier (base/CMakeLists.txt)")
    for module in sorted(set(level_of) - seen):
        faults.append(f"base/{module}: listed in a layer but no such file")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(seen)} modules of base/, every include arrow points down, every source "
              "in its tier's library")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
