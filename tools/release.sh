#!/bin/sh
# Packs the release: Quorvin.exe, the main-module header, a SHA-256 list and the integrator's
# note in one zip whose bytes depend only on its contents (fixed order, time stamps and modes).
#
# Usage: tools/release.sh [--exe PATH] [--out DIR]
#   Without --exe it builds Quorvin.exe first (win32-model compiler, Release) in build/release.
#   The zip is DIR/Quorvin-<version>.zip (DIR defaults to dist/); its SHA-256 is printed.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
exe=""
out="$root/dist"
while [ $# -gt 0 ]; do
  case $1 in
    --exe) exe=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--exe PATH] [--out DIR]" >&2; exit 2 ;;
  esac
done

if [ -z "$exe" ]; then
  [ -x "$root/tools/bootstrap.sh" ] && "$root/tools/bootstrap.sh"
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-win32.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target Quorvin >/dev/null
  exe="$build/app/Quorvin.exe"
fi

# The version block is the one source of the version number.
version=$(sed -n 's/^ *FILEVERSION *\([0-9]*\),\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1.\2.\3.\4/p' \
  "$root/resources/quorvin.rc")
[ -n "$version" ] || { echo "release.sh: no FILEVERSION in resources/quorvin.rc" >&2; exit 1; }

mkdir -p "$out"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$exe" "$stage/Quorvin.exe"
cp "$root/app/main_module.h" "$stage/main_module.h"
cat > "$stage/INTEGRATION.txt" <<NOTE
Quorvin $version: notes for integrators
=======================================

Quorvin.exe is the application's start-up executable: a 32-bit GUI program for Windows XP SP3
and later that owns no window. It initialises COM, loads the main module Framework.dll into its
own process, calls its export AVQuorvin with the executable's instance handle, then calls the
optional export RelaunchQuorvinWithNewCommandLineIfNeeded, and exits with code 0. main_module.h
declares both exports for the authors of Framework.dll.

Install layout
  <install dir>\\Quorvin.exe
  <install dir>\\Framework.dll              loaded from here when present, else from
  <install dir>\\<version>\\Framework.dll    the directory named after the installed version.
  The module is loaded with LOAD_WITH_ALTERED_SEARCH_PATH, so its own DLLs are looked for in
  its directory first. The current directory is left at the directory it was loaded from.
  When Framework.dll is missing beside the executable, a message box shows the system error
  number (126: module not found) before the versioned directory is tried.

Version sources, in this order (only when Framework.dll is not beside the executable)
  1. the command-line switch --draxen-version=<version> (also -draxen-version, /draxen-version);
     a value that is not a dotted version of numbers ends the search with a log record;
  2. the environment variable DRAXEN_VERSION (1 to 127 characters, a valid version);
  3. the registry (below).
  Before AVQuorvin runs, DRAXEN_VERSION is set to the version the module was loaded under
  (empty text when it sat beside the executable); processes started later inherit it.

Registry values (REG_SZ, directly under the root key; no sub-key)
  Root: HKEY_LOCAL_MACHINE when the executable's directory lies inside the Program Files
  folder, otherwise HKEY_CURRENT_USER (a per-user install).
  "opv" is read first when Quorvin.exe exists in the executable's directory, then "pv".

Log file
  Failures are appended to debug.log beside the executable (to debug.log in the current
  directory when that file cannot be opened) and written to standard error, one line each:
    [MMDD/HHMMSS:ERROR:MainLoader(160)] Failed to load DraxenMain DLL from <path>
  The switch --debug opens a console that shows them.

Files of this release
  Quorvin.exe      the executable
  main_module.h    the contract for Framework.dll
  SHA256SUMS       SHA-256 of the two files above and of this note
NOTE
(cd "$stage" && sha256sum Quorvin.exe main_module.h INTEGRATION.txt > SHA256SUMS)

zip="$out/Quorvin-$version.zip"
python3 - "$stage" "$zip" "Quorvin-$version" <<'PY'
import os, sys, zipfile
stage, target, folder = sys.argv[1:4]
names = ["Quorvin.exe", "main_module.h", "INTEGRATION.txt", "SHA256SUMS"]
with zipfile.ZipFile(target + ".tmp", "w") as z:
    for name in names:
        info = zipfile.ZipInfo(folder + "/" + name, date_time=(2026, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3  # Unix, so that the mode below is read
        info.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
        with open(os.path.join(stage, name), "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
os.replace(target + ".tmp", target)
PY
echo "$zip"
sha256sum "$zip"
