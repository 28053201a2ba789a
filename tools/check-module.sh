#!/bin/sh
# Checks your main module before you ship it with Quorvin.exe: machine type, the two exports
# (or the near misses found, with the fix), imports that Windows XP lacks, DLLs that are
# neither system DLLs nor beside it; then runs Quorvin.exe with it under Wine in a throwaway
# prefix and prints the exit code, the log records, standard error and whether each export
# ran. Set-up free on Debian bookworm (as root).
#
# Usage: tools/check-module.sh PATH/Framework.dll [--versioned VERSION] [--exe Quorvin.exe]
#                              [--prefix-from PREFIX] [--timeout SECONDS] [-- ARGS...]
#   --versioned  installs the module in the sub-directory VERSION with the version in HKCU,
#                instead of beside the executable
#   --exe        the Quorvin.exe to run it with (e.g. from a release zip); by default it is
#                built from this checkout in build/release, as tools/release.sh does
#   --prefix-from  the Wine prefix to copy for the run; by default one made once in
#                build/check-module/wineprefix
#   ARGS         Quorvin.exe's command line
# The work is done by tools/check_module.py; the exit code is 0 when nothing failed (warnings
# allowed), 1 when a check failed, 2 on a usage error.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
have_exe="" have_prefix=""
for arg in "$@"; do
  case $arg in
    --) break ;;
    --exe|--exe=*) have_exe=yes ;;
    --prefix-from|--prefix-from=*) have_prefix=yes ;;
  esac
done
if [ -z "$have_exe" ] || [ -z "$have_prefix" ]; then
  [ -x "$root/tools/bootstrap.sh" ] && "$root/tools/bootstrap.sh" >&2
fi
if [ -z "$have_exe" ]; then
  build="$root/build/release"
  "$root/tools/build-release.sh" "$root" "$build" >/dev/null
  set -- --exe "$build/app/Quorvin.exe" "$@"
fi
if [ -z "$have_prefix" ]; then
  prefix="$root/build/check-module/wineprefix"
  "$root/tools/wine-prefix.sh" create "$prefix" win32
  set -- --prefix-from "$prefix" "$@"
fi
exec python3 "$root/tools/check_module.py" "$@"
