#!/bin/sh
# Quorvin.exe with Framework.dll only in its versioned sub-directory, on an Xvfb display: the
# box with the error number 126 as its caption and its text and one OK button must appear
# (screenshot kept as a test artifact), and once it is dismissed the module must load from the
# sub-directory named by DRAXEN_VERSION.
# Runs in its own copy of the prefix: Wine's desktop process picks its display driver when it
# starts, and one started by a display-less program of the shared prefix shows no window.
#   message_box_test.sh PREFIX LAUNCHER MODULE_DLL BOX_TEXT_EXE ARTIFACT_DIR WORK_DIR VERSION
set -u
prefix=$1 launcher=$2 module=$3 box_text=$4 artifacts=$5 work=$6 version=$7
here=$(cd "$(dirname "$0")" && pwd)
tools_lib=$here/../../tools/lib
wine_run=$tools_lib/wine-run.sh

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdotool import; do
  command -v $tool >/dev/null 2>&1 || fail "$tool is not installed"
done
[ -f "$launcher" ] || fail "launcher not built: $launcher"
[ -f "$module" ] || fail "module not built: $module"
[ -f "$box_text" ] || fail "box_text not built: $box_text"

# Windows view of a host path: drive Z: is the host's root.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

xvfb_pid= launcher_pid= own_prefix=
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null
  if [ -n "$own_prefix" ]; then
    WINEPREFIX=$own_prefix wineserver -k </dev/null >/dev/null 2>&1
    rm -rf "$own_prefix"
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work/$version" "$artifacts" || fail "cannot create $work"
cp "$launcher" "$work/Quorvin.exe" && cp "$module" "$work/$version/Framework.dll" ||
  fail "cannot lay out the install"
shot=$artifacts/message_box_126.png
rm -f "$shot"

# Xvfb picks a free display itself and writes its number to descriptor 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
DISPLAY=:$(cat "$work/display")
export DISPLAY

own_prefix=$work/prefix
"$tools_lib/wine-prefix.sh" clone "$prefix" "$own_prefix" || fail "cannot copy the prefix"
WINEPREFIX=$own_prefix wineserver -p </dev/null >/dev/null 2>&1

QUORVIN_TEST_RECORD=$(winpath "$work/record.txt") DRAXEN_VERSION=$version \
  QUORVIN_KEEP_DISPLAY=1 "$wine_run" "$own_prefix" "$work/Quorvin.exe" \
  </dev/null >/dev/null 2>"$work/stderr.txt" &
launcher_pid=$!

window=
for _ in $(seq 1 150); do
  # Visible only: the box is found by its caption, which it has before its text and
  # buttons; it is shown once they are in place.
  window=$(xdotool search --onlyvisible --name '^126$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$launcher_pid" 2>/dev/null || break
  sleep 0.2
done
[ -n "$window" ] || fail "no window titled 126 appeared"
sleep 0.5  # let the box paint before the screenshot
import -window root "$shot" || fail "screenshot failed"
# What the box holds, read by a program in the same Wine session: the number as its text too,
# and one OK button.
"$wine_run" "$own_prefix" "$box_text" 126 "$(winpath "$work/box.txt")" </dev/null >/dev/null 2>&1 ||
  fail "box_text could not read the box"
printf 'Button: OK\nStatic: 126\n' >"$work/box_expected.txt"
grep -v '^Static: $' "$work/box.txt" | sort >"$work/box_sorted.txt"
cmp -s "$work/box_sorted.txt" "$work/box_expected.txt" ||
  { cat "$work/box.txt" >&2; fail "the box does not hold the text 126 and one OK button"; }
# The fallback runs only after the box is dismissed: the module has not been called yet.
[ ! -e "$work/record.txt" ] || fail "the module ran while the message box was open"

for _ in 1 2 3; do
  xdotool windowfocus "$window" 2>/dev/null
  xdotool key Return
  for _ in $(seq 1 25); do
    kill -0 "$launcher_pid" 2>/dev/null || break 2
    sleep 0.2
  done
done
waited=0
while kill -0 "$launcher_pid" 2>/dev/null && [ $waited -lt 150 ]; do
  sleep 0.2; waited=$((waited + 1))
done
kill -0 "$launcher_pid" 2>/dev/null && fail "the launcher did not end after the box was dismissed"
wait "$launcher_pid"
code=$?
launcher_pid=
[ "$code" -eq 0 ] || fail "exit code $code"

record=$work/record.txt
[ -f "$record" ] || fail "the module did not run"
expect() {
  grep -qxF "$1" "$record" || { cat "$record" >&2; fail "record lacks: $1"; }
}
module_dir=$(winpath "$work/$version")
expect "call=entry"
expect "call=relaunch"
expect "entry.module=$module_dir\\Framework.dll"
expect "entry.cwd=$module_dir"
expect "entry.version=$version"
[ ! -s "$work/stderr.txt" ] || { cat "$work/stderr.txt" >&2; fail "unexpected standard error"; }
echo "message box 126 shown (screenshot $shot), then the module loaded from $module_dir"
