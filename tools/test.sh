#!/bin/sh
# Builds everything and runs every test under Wine. Set-up free on Debian bookworm (as root):
# installs what is missing first. Usage: tools/test.sh [extra ctest arguments]
set -eu
cd "$(dirname "$0")/.."
build=$(./tools/configure.sh)
cmake --build "$build"
cd "$build"
exec ctest --output-on-failure "$@"
