#!/bin/sh
# A throwaway copy of the test prefix with a wineserver of its own, for tests that change the
# registry's root values or the Program Files folder.
#   e2e-prefix.sh setup   SOURCE COPY   clone SOURCE into COPY and start COPY's server
#   e2e-prefix.sh cleanup SOURCE COPY   stop COPY's server and remove COPY
set -eu
action=$1
source=$2
copy=$3
tools_lib=$(dirname "$0")/../../tools/lib
case $action in
  setup)
    "$tools_lib/wine-prefix.sh" stop "$copy" 2>/dev/null || true
    "$tools_lib/wine-prefix.sh" clone "$source" "$copy"
    "$tools_lib/wine-prefix.sh" start "$copy"
    ;;
  cleanup)
    "$tools_lib/wine-prefix.sh" stop "$copy"
    rm -rf "$copy"
    ;;
  *) echo "usage: $0 setup|cleanup SOURCE COPY" >&2; exit 2 ;;
esac
