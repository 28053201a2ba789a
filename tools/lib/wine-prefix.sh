#!/bin/sh
# Creates and serves private Wine prefixes for the tests.
#   wine-prefix.sh create PREFIX [win32|win64]   make the prefix if it is not there yet
#   wine-prefix.sh start  PREFIX [win32|win64]   create, then keep a wineserver running
#   wine-prefix.sh stop   PREFIX                 end the prefix's wineserver
#   wine-prefix.sh clone  PREFIX COPY            a throwaway copy (for tests that change HKLM)
set -eu
action=$1
# Wine refuses a relative WINEPREFIX: make it absolute first.
case $2 in
  /*) prefix=$2 ;;
  *) prefix=$(pwd)/$2 ;;
esac
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

create() {
  arch=${1:-win32}
  [ -f "$prefix/system.reg" ] && return 0
  mkdir -p "$(dirname "$prefix")"
  WINEARCH=$arch wineboot -i >/dev/null 2>&1
  # A crashing test program must end, not wait for someone to close a crash dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wineserver -w
}

case $action in
  create) create "${3:-win32}" ;;
  start)
    create "${3:-win32}"
    wineserver -p </dev/null >/dev/null 2>&1 || true  # already running: keep it
    # The first program of a session starts Wine's own background processes (services,
    # explorer). Started here with no pipes, they cannot keep a test's output pipe open.
    wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1
    ;;
  stop) wineserver -k </dev/null >/dev/null 2>&1 || true ;;
  clone)
    copy=$3
    rm -rf "$copy"
    mkdir -p "$copy"
    # A running wineserver saves the registry as reg*.tmp renamed over system.reg (and the
    # user files): a copy that lists the temporary file and reaches it after the rename
    # fails. Copying again then finds the saved file.
    tries=1
    until cp -a "$prefix/." "$copy/" 2>"$copy.cp-errors"; do
      [ "$tries" -lt 3 ] || { cat "$copy.cp-errors" >&2; rm -f "$copy.cp-errors"; exit 1; }
      tries=$((tries + 1))
      sleep 1
    done
    rm -f "$copy.cp-errors" "$copy"/reg*.tmp
    ;;
  *) echo "usage: $0 create|start|stop|clone PREFIX ..." >&2; exit 2 ;;
esac
