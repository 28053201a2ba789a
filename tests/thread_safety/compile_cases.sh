#!/bin/sh
# Builds the thread-safety cases of guarded_state.cc in the configured tree:
#   compile_cases.sh CMAKE BUILD_DIR CASE...
# "held" keeps every locking rule and must compile; each CASE breaks one and must be rejected
# by a thread-safety diagnostic (a failure for any other reason does not count).
set -u
cmake=$1
build=$2
shift 2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0

if "$cmake" --build "$build" --target tsa_held >"$out" 2>&1; then
  echo "ok: held compiles"
else
  echo "FAIL: held, which keeps every rule, does not compile:"
  cat "$out"
  status=1
fi

for case in "$@"; do
  if "$cmake" --build "$build" --target "tsa_$case" >"$out" 2>&1; then
    echo "FAIL: $case compiled: the thread-safety analysis did not reject it"
    status=1
  elif grep -q 'Werror,-Wthread-safety' "$out"; then
    echo "ok: $case rejected: $(grep -m1 'error:' "$out" | sed 's/^.*error: //')"
  else
    echo "FAIL: $case failed to compile for another reason than the analysis:"
    cat "$out"
    status=1
  fi
done
exit $status
