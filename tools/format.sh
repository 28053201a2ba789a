#!/bin/sh
# Formats our C and C++ sources with clang-format and the rules of .clang-format.
#   tools/format.sh           rewrites every file that is not formatted
#   tools/format.sh --check   changes nothing; lists the files that are not formatted and
#                             exits 1 when there is one (the CTest test format.check)
# The files: every .c, .cc, .cpp and .h under app/, base/, tests/, bench/ and demo/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=fix
case ${1:-} in
  --check) mode=check ;;
  "") ;;
  -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "format.sh: unknown argument $1 (try --help)" >&2; exit 2 ;;
esac
command -v clang-format >/dev/null || { echo "format.sh: clang-format is not installed" >&2; exit 2; }
files=$(find app base tests bench demo -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
if [ "$mode" = fix ]; then
  printf '%s\n' "$files" | xargs clang-format -i
  exit 0
fi
bad=""
for f in $files; do
  if ! clang-format "$f" | cmp -s - "$f"; then
    bad="$bad $f"
  fi
done
if [ -n "$bad" ]; then
  echo "not formatted (run tools/format.sh):"
  for f in $bad; do echo "  $f"; done
  exit 1
fi
echo "ok: $(printf '%s\n' "$files" | wc -l) files formatted"
