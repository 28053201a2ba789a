#!/bin/sh
# Packs the release: Quorvin.exe, the main-module header, a SHA-256 list and the integrator's
# note (INTEGRATION.txt) in one zip whose bytes depend only on its contents (fixed order, time
# stamps and modes).
#
# Usage: tools/release.sh [--exe PATH] [--out DIR]
#   Without --exe it builds Quorvin.exe first (win32-model compiler, Release) in build/release.
#   The zip is DIR/Quorvin-<version>.zip (DIR defaults to dist/); its SHA-256 is printed.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
exe=""
out="$root/dist"
while [ $# -gt 0 ]; do
  case $1 in
    --exe) exe=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--exe PATH] [--out DIR]" >&2; exit 2 ;;
  esac
done

if [ -z "$exe" ]; then
  [ -x "$root/tools/bootstrap.sh" ] && "$root/tools/bootstrap.sh"
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-win32.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target Quorvin >/dev/null
  exe="$build/app/Quorvin.exe"
fi

# The version is written once, in the top CMakeLists.txt (project(Quorvin VERSION ...)).
version=$(sed -n 's/^project(Quorvin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "release.sh: no project version in CMakeLists.txt" >&2; exit 1; }

mkdir -p "$out"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$exe" "$stage/Quorvin.exe"
cp "$root/app/main_module.h" "$stage/main_module.h"
sed "s/@VERSION@/$version/" "$root/INTEGRATION.txt" > "$stage/INTEGRATION.txt"
(cd "$stage" && sha256sum Quorvin.exe main_module.h INTEGRATION.txt > SHA256SUMS)

zip="$out/Quorvin-$version.zip"
python3 - "$stage" "$zip" "Quorvin-$version" <<'PY'
import os, sys, zipfile
stage, target, folder = sys.argv[1:4]
names = ["Quorvin.exe", "main_module.h", "INTEGRATION.txt", "SHA256SUMS"]
with zipfile.ZipFile(target + ".tmp", "w") as z:
    for name in names:
        info = zipfile.ZipInfo(folder + "/" + name, date_time=(2026, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3  # Unix, so that the mode below is read
        info.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
        with open(os.path.join(stage, name), "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
os.replace(target + ".tmp", target)
PY
echo "$zip"
sha256sum "$zip"
