#!/bin/sh
# Runs a Windows program under Wine in the given prefix: wine-run.sh PREFIX PROGRAM [ARGS...]
# Without QUORVIN_KEEP_DISPLAY the X display is hidden, so that a message box returns at once.
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
[ -n "${QUORVIN_KEEP_DISPLAY:-}" ] || unset DISPLAY
exec wine "$@"
