#!/bin/sh
# Builds everything and runs every test under Wine, once per compiler: the gcc tree (the
# compiler Quorvin.exe ships from, and the release gates) and the clang tree (the locking
# rules proven by the thread-safety analysis, undefined behaviour as traps, a clang-built
# Quorvin.exe in the end-to-end tests). Set-up free on Debian bookworm (as root): installs
# what is missing first.
#   tools/test.sh [extra ctest arguments]
# QUORVIN_COMPILERS picks the trees (default "gcc clang"). Every tree runs even when an
# earlier one failed; the exit status is non-zero when any did. The output ends with each
# tree's CTest summary line, a failed tree's last, so the last line never hides a failure.
set -eu
cd "$(dirname "$0")/.."
status=0
passed=""
failed=""
for compiler in ${QUORVIN_COMPILERS:-gcc clang}; do
  echo "== $compiler tree"
  build=$(./tools/configure.sh "$compiler")
  if ! cmake --build "$build"; then
    status=1
    failed="$failed
== $compiler tree: the build failed"
    continue
  fi
  # dash has no pipefail: ctest's status travels through a file past tee.
  rm -f "$build/ctest.status"
  { rc=0; (cd "$build" && ctest --output-on-failure "$@") || rc=$?; echo $rc > "$build/ctest.status"; } |
    tee "$build/ctest.log"
  summary=$(grep -E '^[0-9]+% tests passed' "$build/ctest.log" | tail -n 1 || true)
  if [ "$(cat "$build/ctest.status")" = 0 ]; then
    passed="$passed
== $compiler tree
$summary"
  else
    status=1
    failed="$failed
== $compiler tree: FAILED
${summary:-no CTest summary}"
  fi
done
echo
echo "== summary$passed$failed"
exit $status
