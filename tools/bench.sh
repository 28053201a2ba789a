#!/bin/sh
# Builds and runs the bench program under Wine, start-up bench included, and prints every
# figure again in one summary table at the end.
#   tools/bench.sh [SECTION...]      (sections by name, e.g. StartUp; default: all)
# QUORVIN_STARTUP_RUNS sets the start-up runs per program (default 41).
# QUORVIN_BENCH_COMPILER=clang builds the start-up programs with clang instead, to compare the
# two compilers' executables.
#
# The start-up bench needs Quorvin.exe and its two minimal launchers built by the win32-model
# compiler with the shipped flags: they come from a shipped tree of their own with
# QUORVIN_BUILD_STARTUP_BENCH=ON, and are laid out in one directory with the bench module as
# Framework.dll.
set -eu
cd "$(dirname "$0")/.."
./tools/bootstrap.sh
# The gcc test tree (preset "test") builds the bench program.
build=build/test
cmake --preset test --no-warn-unused-cli >/dev/null
cmake --build "$build" --target quorvin_bench >/dev/null

# The shipped tree of the chosen compiler (preset "ship" or "ship-clang"), in a folder of its
# own with the start-up bench's programs turned on.
case ${QUORVIN_BENCH_COMPILER:-gcc} in
  gcc) ship=$build/bench-shipped preset=ship ;;
  clang) ship=$build/bench-shipped-clang preset=ship-clang ;;
  *) echo "QUORVIN_BENCH_COMPILER: gcc or clang" >&2; exit 2 ;;
esac
cmake --preset $preset -B "$ship" --no-warn-unused-cli -DQUORVIN_BUILD_STARTUP_BENCH=ON >/dev/null
cmake --build "$ship" --target Quorvin startup_launcher_com startup_launcher_bare \
  startup_module >/dev/null

layout=$(pwd)/$build/startup-layout
rm -rf "$layout"
mkdir -p "$layout"
cp "$ship/app/Quorvin.exe" "$ship/startup/launcher_com.exe" "$ship/startup/launcher_bare.exe" \
  "$ship/startup/Framework.dll" "$layout/"

prefix=$(pwd)/$build/wineprefix
./tools/lib/wine-prefix.sh start "$prefix" win32
trap './tools/lib/wine-prefix.sh stop "$prefix"' EXIT
QUORVIN_STARTUP_DIR=$(WINEPREFIX="$prefix" WINEDEBUG=-all winepath -w "$layout")
export QUORVIN_STARTUP_DIR
./tools/lib/wine-run.sh "$prefix" "$build/bench/quorvin_bench.exe" "$@"
