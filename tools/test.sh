#!/bin/sh
# Builds everything and runs every test under Wine, once per compiler: the gcc tree (the
# compiler Quorvin.exe ships from, and the release gates) and the clang tree (the locking
# rules proven by the thread-safety analysis, undefined behaviour as traps, a clang-built
# Quorvin.exe in the end-to-end tests). Set-up free on Debian bookworm (as root): installs
# what is missing first. The trees are the presets "test" and "test-clang" of
# CMakePresets.json, the one place their options are written.
#   tools/test.sh [extra ctest arguments]
#   tools/test.sh --only NAME     the inner loop: builds only what test NAME runs and runs it
#                                 (with its Wine fixtures), in the gcc tree unless
#                                 QUORVIN_COMPILERS names others
# QUORVIN_COMPILERS picks the trees (default "gcc clang"). Every tree runs even when an
# earlier one failed; the exit status is non-zero when any did. The output ends with each
# tree's CTest summary line, a failed tree's last, so the last line never hides a failure.
set -eu
cd "$(dirname "$0")/.."
only=""
if [ "${1:-}" = --only ]; then
  [ $# -eq 2 ] || { echo "usage: $0 --only TEST_NAME" >&2; exit 2; }
  only=$2
  set --
  compilers=${QUORVIN_COMPILERS:-gcc}
else
  compilers=${QUORVIN_COMPILERS:-gcc clang}
fi
./tools/bootstrap.sh
# The tests share Wine prefixes, their registries and a log file, so they run one at a time
# (ctest's -j still overrides this), and the tests' time-stamping servers listen on 127.0.0.1,
# which no proxy of the caller's should stand in front of.
export CTEST_PARALLEL_LEVEL=1
export no_proxy="127.0.0.1,localhost${no_proxy:+,$no_proxy}"
export NO_PROXY="127.0.0.1,localhost${NO_PROXY:+,$NO_PROXY}"

# Configures a tree from its preset. A tree configured before is left to the build, which
# reconfigures by itself when a CMake file changed, unless the preset's cache variables have
# changed since: re-running the preset would make CMake warn that the toolchain file, read
# only on a tree's first configure, went unused.
configure() {
  preset=$1 build=$2
  stamp=$build/quorvin-preset.json
  if [ -f "$build/CMakeCache.txt" ] && [ -f "$stamp" ] && cmp -s CMakePresets.json "$stamp"; then
    return 0
  fi
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake --preset "$preset" --no-warn-unused-cli >/dev/null
  else
    cmake --preset "$preset" >/dev/null
  fi
  cp CMakePresets.json "$stamp"
}

# The build target of test NAME: the program its command runs, when that is one of the
# tree's own targets; empty when the test runs a script or a program of the shipped tree
# (then the whole tree is built).
test_target() {
  ctest --test-dir "$1" -R "^$2\$" --show-only=json-v1 | python3 -c '
import json, os, subprocess, sys
build, name = sys.argv[1], sys.argv[2]
tests = [t for t in json.load(sys.stdin).get("tests", []) if t["name"] == name]
if not tests:
    sys.exit(f"test.sh: no test named {name} in {build}")
listed = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True,
                        text=True).stdout
targets = {line.split(":", 1)[0] for line in listed.splitlines()}
for arg in tests[0].get("command", []):
    target = os.path.basename(arg)[:-4]
    if arg.endswith(".exe") and target in targets and \
            os.path.realpath(arg).startswith(os.path.realpath(build) + os.sep):
        print(target)
        break
' "$1" "$2"
}

status=0
passed=""
failed=""
for compiler in $compilers; do
  case $compiler in
    gcc) preset=test build=build/test ;;
    clang) preset=test-clang build=build/test-clang ;;
    *) echo "QUORVIN_COMPILERS: gcc and/or clang" >&2; exit 2 ;;
  esac
  echo "== $compiler tree"
  configure "$preset" "$build"
  target=""
  if [ -n "$only" ]; then
    # Brings the tree's test list up to date first: a test just added to a CMakeLists.txt
    # exists only once CMake has run again.
    cmake --build "$build" --target build.ninja >/dev/null
    target=$(test_target "$build" "$only") || exit 2
    set -- -R "^$only\$"
  fi
  if ! cmake --build "$build" ${target:+--target} ${target:+"$target"}; then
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
