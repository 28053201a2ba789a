#!/bin/sh
# Installs what is missing, then configures one compiler's test tree (tests, bench, demo and
# the shipped executable beside them, all in one configure step) and prints its build
# directory. Used by test.sh, demo.sh and bench.sh.
#   configure.sh [gcc|clang]   gcc (default): build/test, with the compiler Quorvin.exe
#                              ships from; clang: build/test-clang, with the thread-safety
#                              analysis, undefined behaviour as traps, debug checks on
#                              and a stack guard
set -eu
cd "$(dirname "$0")/.."
./tools/bootstrap.sh >&2
compiler=${1:-gcc}
case $compiler in
  gcc)
    build=${QUORVIN_BUILD_DIR:-build/test}
    set -- -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-posix.cmake
    ;;
  clang)
    build=${QUORVIN_CLANG_BUILD_DIR:-build/test-clang}
    set -- -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-clang-posix.cmake -DQUORVIN_UB_TRAPS=ON \
      -DQUORVIN_CHECKED=ON
    ;;
  *) echo "usage: $0 [gcc|clang]" >&2; exit 2 ;;
esac
cmake -S . -B "$build" -G Ninja "$@" -DCMAKE_BUILD_TYPE=Release -DQUORVIN_BUILD_TESTS=ON >/dev/null
echo "$build"
