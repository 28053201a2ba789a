#!/bin/sh
# Runs a Windows program under Wine in the given prefix: wine-run.sh PREFIX PROGRAM [ARGS...]
# Without QUORVIN_KEEP_DISPLAY the X display is hidden, so that a message box returns at once.
# Wine refuses a relative WINEPREFIX ("not an absolute path"): make it absolute first.
case $1 in
  /*) prefix=$1 ;;
  *) prefix=$(pwd)/$1 ;;
esac
shift
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
[ -n "${QUORVIN_KEEP_DISPLAY:-}" ] || unset DISPLAY
exec wine "$@"
