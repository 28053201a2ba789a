#!/bin/sh
# Runs terminate_probe.exe (linked with the launcher's terminate handler) under Wine in each
# way it can end and compares what it writes to standard error with the handler's lines.
# Usage: terminate_handler_test.sh WINE_RUN PREFIX PROBE_EXE
set -u
wine_run=$1 prefix=$2 probe=$3
failed=0 passed=0
check() {
  how=$1 want=$2
  got=$("$wine_run" "$prefix" "$probe" "$how" 2>&1 >/dev/null </dev/null | tr -d '\r')
  if printf '%s\n' "$got" | grep -qxF -- "$want"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: expected the line\n  %s\nin\n%s\n' "$how" "$want" "$got"
  fi
}
check throw "terminate called after throwing an instance of 'St13runtime_error'"
check throw "  what():  probe failure"
check int "terminate called after throwing an instance of 'i'"
check none "terminate called without an active exception"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
