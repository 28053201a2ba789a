#!/bin/sh
# Installs what is missing, then configures the test tree (tests, bench, demo and the shipped
# executable beside them). Prints the build directory. Used by test.sh, demo.sh and bench.sh.
set -eu
cd "$(dirname "$0")/.."
./tools/bootstrap.sh >&2
build=${QUORVIN_BUILD_DIR:-build/test}
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-posix.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUORVIN_BUILD_TESTS=ON >/dev/null
echo "$build"
