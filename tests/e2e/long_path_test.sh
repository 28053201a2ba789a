#!/bin/sh
# Quorvin.exe in install folders whose executable path is 259, 260, 262 and 280 units long.
#   long_path_test.sh WINE_RUN PREFIX QUORVIN_EXE MODULE_DIR
# MODULE_DIR holds the test main modules (module_full.dll, module_chdir.dll).
#
# For every length, the parent of the install folder holds a decoy Framework.dll. A launcher
# that took its folder from a path the system cut at 260 units would name that parent for a
# long path, load the decoy, or write debug.log into whatever folder is current. Two runs:
#   beside  Framework.dll beside the executable: it is the one loaded, from there, and the
#           install folder is current while it runs;
#   chdir   the module makes another folder current before it returns and has no relaunch
#           export: record 208 lands in debug.log beside the executable, nowhere else.
# Wine loads modules, changes directory and opens files at these lengths; Windows refuses
# several of them and takes its ordinary failure paths instead, which these runs cannot show.
set -u
wine_run=$1
prefix=$2
launcher=$3
modules=$4

work=$(mktemp -d /tmp/qvlong.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  printf 'FAIL [%s]: %s\n' "$case" "$*"
  failures=$((failures + 1))
}

# The Windows form of a host path, through Wine's drive Z:.
windows_path() {
  printf 'Z:%s' "$1" | tr / '\\'
}

# The value of "key=value" in the module's record file, or "<missing>".
record_value() {
  value=$(grep -F -m1 "$1=" "$work/record.txt" 2>/dev/null | cut -d= -f2-)
  printf '%s' "${value:-<missing>}"
}

run_launcher() {
  rm -f "$work/record.txt"
  (cd "$work/start" &&
    env -u DRAXEN_VERSION QUORVIN_TEST_RECORD="$(windows_path "$work/record.txt")" \
      QUORVIN_TEST_CHDIR="$(windows_path "$work/foreign")" \
      "$wine_run" "$prefix" "$1" </dev/null >/dev/null 2>&1)
}

mkdir -p "$work/start" "$work/foreign"
for length in 259 260 262 280; do
  failures_before=$failures
  parent="$work/L$length"
  # Z: + parent + \ + folder + \Quorvin.exe is `length` units.
  fixed=$(printf 'Z:%s/' "$parent" | wc -c)
  units=$((length - fixed - 12))
  folder=$(printf "%${units}s" | tr ' ' d)
  install="$parent/$folder"
  exe="$install/Quorvin.exe"
  mkdir -p "$install"
  cp "$launcher" "$exe"
  cp "$modules/module_full.dll" "$parent/Framework.dll"
  win_install=$(windows_path "$install")
  if [ "$(windows_path "$exe" | wc -c)" -ne "$length" ]; then
    echo "setup: $exe is not $length units"
    exit 1
  fi

  case="$length beside"
  cp "$modules/module_full.dll" "$install/Framework.dll"
  run_launcher "$exe"
  [ "$(record_value entry.module)" = "$win_install\\Framework.dll" ] ||
    fail "module loaded from $(record_value entry.module)"
  [ "$(record_value entry.cwd)" = "$win_install" ] ||
    fail "current directory $(record_value entry.cwd)"
  [ "$(record_value relaunch.version_present)" = 1 ] || fail "relaunch export not called"
  for log in "$install/debug.log" "$parent/debug.log" "$work/start/debug.log"; do
    [ ! -e "$log" ] || fail "records written: $(cat "$log")"
  done

  case="$length chdir"
  cp "$modules/module_chdir.dll" "$install/Framework.dll"
  run_launcher "$exe"
  [ "$(record_value entry.module)" = "$win_install\\Framework.dll" ] ||
    fail "module loaded from $(record_value entry.module)"
  [ "$(record_value entry.chdir)" = 1 ] || fail "the module did not change directory"
  expected=":ERROR:MainLoader(208)] Could not find exported function RelaunchQuorvinWithNewCommandLineIfNeeded"
  if [ ! -f "$install/debug.log" ]; then
    fail "no debug.log beside the executable"
  elif [ "$(wc -l <"$install/debug.log")" -ne 1 ] || ! grep -qF "$expected" "$install/debug.log"; then
    fail "debug.log beside the executable: $(cat "$install/debug.log")"
  fi
  for log in "$work/foreign/debug.log" "$parent/debug.log" "$work/start/debug.log"; do
    [ ! -e "$log" ] || fail "record written to $log"
  done
  rm -f "$install/debug.log" "$work/foreign/debug.log" "$parent/debug.log"
  [ "$failures" -ne "$failures_before" ] || echo "ok: $length units"
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
