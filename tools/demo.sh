#!/bin/sh
# The main job: builds Quorvin.exe and an example main module, lays out a demo install with
# the module only in its versioned sub-directory and the version in the registry, starts the
# launcher under Wine and shows what happened. Then the same module through the reference
# installer (tools/make-installer.sh): installed silently, started, uninstalled. Set-up free
# on Debian bookworm (as root).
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
./tools/lib/wine-prefix.sh create "$prefix" win32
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
echo

echo "== Run 3: the reference installer (per user, flat layout) =="
./tools/release.sh --exe "$build/shipped/app/Quorvin.exe" --out "$demo/release" >/dev/null
setup=$(./tools/make-installer.sh --zip "$demo/release/Quorvin-$version.zip" \
  --app "$build/demo/module" --version "$version" --name QuorvinDemo --out "$demo/setup.exe")
echo "Built $setup; installing it with /S:"
wine "$setup" /S
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuorvinDemo'
location=$(wine reg query "$key" /v InstallLocation 2>/dev/null |
  sed -n 's/^ *InstallLocation *REG_SZ *//p' | tr -d '\r')
printf '%s\n' "Installed in $location (pv = $version under HKEY_CURRENT_USER):"
(cd /tmp && wine "$location\\Quorvin.exe")
echo "Uninstalling (uninstall.exe /S):"
# Under Wine the uninstaller returns at once and finishes from a copy of itself in %TEMP%.
folder=$(winepath -u "$location" 2>/dev/null)
wine "$location\\uninstall.exe" /S
tries=0
while [ -e "$folder" ] && [ $tries -lt 200 ]; do sleep 0.1; tries=$((tries + 1)); done
[ ! -e "$folder" ] || echo "$folder is still there"
wine reg query "$key" >/dev/null 2>&1 && echo "the uninstall entry is still there" ||
  echo "The folder, the uninstall entry and pv are gone."
wineserver -k 2>/dev/null || true
