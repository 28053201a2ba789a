#!/bin/sh
# Builds everything and runs every test under Wine. Set-up free on Debian bookworm (as root):
# installs what is missing first. Usage: tools/test.sh [extra ctest arguments]
set -eu
cd "$(dirname "$0")/.."
./tools/bootstrap.sh
build=${QUORVIN_BUILD_DIR:-build/test}
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-posix.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUORVIN_BUILD_TESTS=ON >/dev/null
cmake --build "$build"
cd "$build"
exec ctest --output-on-failure "$@"
