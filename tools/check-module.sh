#!/bin/sh
# Checks your main module before you ship it with Quorvin.exe: machine type, the two exports
# (or the near misses found, with the fix), imports that Windows XP lacks, DLLs that are
# neither system DLLs nor beside it; then runs Quorvin.exe with it under Wine in a throwaway
# prefix, inside a bubblewrap sandbox, and prints the exit code, the log records, standard
# error, whether each export ran and returned as the launcher expects, and any crash.
# Set-up free on Debian bookworm (as root).
#
# Usage: tools/check-module.sh PATH/Framework.dll [--versioned VERSION] [--exe Quorvin.exe]
#                              [--prefix-from PREFIX] [--timeout SECONDS] [--no-sandbox]
#                              [-- ARGS...]
#   --versioned   installs the module in the sub-directory VERSION with the version in HKCU,
#                 instead of beside the executable
#   --exe         the Quorvin.exe to run it with (e.g. from a release zip); by default it is
#                 built from this checkout in build/release, as tools/release.sh does
#   --prefix-from the Wine prefix to copy for the run; by default one made once in
#                 build/check-module/wineprefix
#   --timeout     seconds the run may take (default 60)
#   --no-sandbox  runs the module unconfined, with your rights, files and network (a warning
#                 line says so); without it, a machine where the sandbox cannot be set up
#                 refuses the run
#   ARGS          Quorvin.exe's command line
# The work is done by tools/lib/module_check.py; the exit code is 0 when nothing failed (warnings
# allowed), 1 when a check failed, 2 on a usage error or when the sandbox cannot be set up.
# TERM, HUP and INT stop it, its temporary folders and its Wine processes with it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
have_exe="" have_prefix=""
for arg in "$@"; do
  case $arg in
    --) break ;;
    -h|--help) sed -n '/^# Usage:/,/^# TERM/p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --exe|--exe=*) have_exe=yes ;;
    --prefix-from|--prefix-from=*) have_prefix=yes ;;
  esac
done

# Each step before the check runs in a process group of its own, so that a signal stops the
# whole step (a build's compilers, a prefix's wineboot), not only the script that leads it.
. "$root/tools/lib/process_group.sh"
made_prefix=""
stop() {
  trap '' INT TERM HUP
  stop_group
  wait 2>/dev/null || true
  if [ -n "$made_prefix" ]; then
    # A prefix cut off half-made would pass for a whole one next time.
    WINEPREFIX=$made_prefix wineserver -k 2>/dev/null || true
    rm -rf "$made_prefix"
  fi
  echo "check-module: stopped by $1" >&2
  exit "$2"
}
trap 'stop SIGINT 130' INT
trap 'stop SIGTERM 143' TERM
trap 'stop SIGHUP 129' HUP

if [ -z "$have_exe" ] || [ -z "$have_prefix" ]; then
  if [ -x "$root/tools/bootstrap.sh" ]; then in_group "$root/tools/bootstrap.sh" >&2; fi
fi
if [ -z "$have_exe" ]; then
  build="$root/build/release"
  # The compilers' temporary files stay in the build folder, also when a signal cuts them off.
  mkdir -p "$build/tmp"
  in_group env TMPDIR="$build/tmp" "$root/tools/lib/build-release.sh" "$root" "$build" >/dev/null
  set -- --exe "$build/app/Quorvin.exe" "$@"
fi
if [ -z "$have_prefix" ]; then
  prefix="$root/build/check-module/wineprefix"
  [ -f "$prefix/system.reg" ] || made_prefix=$prefix
  in_group "$root/tools/lib/wine-prefix.sh" create "$prefix" win32
  made_prefix=""
  set -- --prefix-from "$prefix" "$@"
fi
trap - INT TERM HUP
exec python3 "$root/tools/lib/module_check.py" "$@"
