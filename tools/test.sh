#!/bin/sh
# Builds everything and runs every test under Wine, once per compiler: the gcc tree (the
# compiler Quorvin.exe ships from, and the release gates) and the clang tree (the locking
# rules proven by the thread-safety analysis, undefined behaviour as traps, a clang-built
# Quorvin.exe in the end-to-end tests). Set-up free on Debian bookworm (as root): installs
# what is missing first.
#   tools/test.sh [extra ctest arguments]
# QUORVIN_COMPILERS picks the trees (default "gcc clang"). Every tree runs even when an
# earlier one failed; the exit status is non-zero when any did.
set -eu
cd "$(dirname "$0")/.."
status=0
for compiler in ${QUORVIN_COMPILERS:-gcc clang}; do
  echo "== $compiler tree"
  build=$(./tools/configure.sh "$compiler")
  if ! cmake --build "$build"; then
    status=1
    continue
  fi
  (cd "$build" && ctest --output-on-failure "$@") || status=1
done
exit $status
