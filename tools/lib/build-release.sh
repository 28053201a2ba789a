#!/bin/sh
# Builds the shipped Quorvin.exe as a release has it (win32-model compiler, Release) from the
# sources in SOURCE into BUILD/app/Quorvin.exe. One place for the release build, so that
# tools/release.sh, tools/verify-release.sh (which rebuilds a release to compare its bytes),
# tools/check-module.sh and the reproducible-build test cannot drift apart.
# Usage: build-release.sh SOURCE BUILD
set -eu
[ $# -eq 2 ] || { echo "usage: $0 SOURCE BUILD" >&2; exit 2; }
cmake -S "$1" -B "$2" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$1/cmake/toolchain-mingw-win32.cmake" \
  -DCMAKE_BUILD_TYPE=Release
cmake --build "$2" --target Quorvin
