#!/bin/sh
# The main job: builds Quorvin.exe and an example main module, lays out a demo install with
# the module only in its versioned sub-directory and the version in the registry, starts the
# launcher under Wine and shows what happened. Set-up free on Debian bookworm (as root).
set -eu
cd "$(dirname "$0")/.."
./tools/bootstrap.sh
# The gcc test tree (preset "test"), whose shipped tree holds Quorvin.exe.
build=build/test
cmake --preset test --no-warn-unused-cli >/dev/null
cmake --build "$build" --target shipped demo_framework >/dev/null

demo=$(pwd)/$build/demo
prefix=$demo/wineprefix
# The version is written once, in the top CMakeLists.txt (project(Quorvin VERSION ...)).
version=$(sed -n 's/^project(Quorvin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
./tools/wine-prefix.sh create "$prefix" win32
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY  # the error box returns at once instead of waiting for a click

install=$demo/install
rm -rf "$install"
mkdir -p "$install/$version"
cp "$build/shipped/app/Quorvin.exe" "$install/"
cp "$build/demo/module/Framework.dll" "$install/$version/"
wine reg add 'HKCU' /v pv /t REG_SZ /d "$version" /f >/dev/null 2>&1
win_install=$(winepath -w "$install")

# printf, not echo: the Windows paths hold backslashes.
printf '%s\n' "Demo install in $win_install:" "  Quorvin.exe" \
  "  $version\\Framework.dll        (nothing beside the executable)" \
  "  HKEY_CURRENT_USER value pv = $version" ""
echo "== Run 1: Quorvin.exe (the module is found through the registry) =="
echo "Framework.dll is not beside the executable: the launcher shows the error number (126)"
echo "in a message box (without a display it returns at once), then finds the version in the"
echo "registry and loads the module from the versioned directory:"
set +e
(cd /tmp && wine "$install/Quorvin.exe")
echo "exit code: $?"
echo
echo "== Run 2: Quorvin.exe --draxen-version=abc (an invalid version on the command line) =="
(cd /tmp && wine "$install/Quorvin.exe" --draxen-version=abc)
echo "exit code: $?"
set -e
echo
printf '%s\n' "== The launcher's log, $win_install\\debug.log =="
cat "$install/debug.log" 2>/dev/null || echo "(empty)"
wine reg delete 'HKCU' /v pv /f >/dev/null 2>&1 || true
wineserver -k 2>/dev/null || true
