#!/bin/sh
# Builds Quorvin.exe from two copies of the sources in two different directories and checks
# that the executables are byte-for-byte the same, then packs the release from each copy and
# checks that the two zips are the same too. Only the Quorvin target is built.
# Usage: reproducible_build.sh SOURCE_DIR VERSION   (VERSION names the zip: the project's)
set -eu
source_dir=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d /tmp/quorvin-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT

# What the shipped tree and the release script read; directories of different names and
# depths, so that any path that leaks into the binary shows up as a difference.
copies="$work/a/quorvin $work/second-copy/deeper/src"
for copy in $copies; do
  mkdir -p "$copy/tools/lib"
  (cd "$source_dir" && cp -R CMakeLists.txt INTEGRATION.txt app base cmake resources "$copy/")
  cp "$source_dir/tools/release.sh" "$copy/tools/"
  cp "$source_dir/tools/lib/process_group.sh" "$source_dir/tools/lib/signing_options.sh" \
    "$copy/tools/lib/"
  sh "$source_dir/tools/lib/build-release.sh" "$copy" "$copy/build" >/dev/null
  sh "$copy/tools/release.sh" --exe "$copy/build/app/Quorvin.exe" --out "$copy/dist" >/dev/null
done

set -- $copies
failed=0
for artifact in build/app/Quorvin.exe dist/Quorvin-$version.zip; do
  if cmp -s "$1/$artifact" "$2/$artifact"; then
    echo "same bytes: $artifact ($(sha256sum < "$1/$artifact" | cut -c1-16)...)"
  else
    failed=$((failed + 1))
    echo "DIFFERENT: $artifact"
    cmp -l "$1/$artifact" "$2/$artifact" | head -20 || true
  fi
done
echo "$((2 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
