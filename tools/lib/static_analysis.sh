#!/bin/sh
# Static analysis of our own code (app/, base/) with the win32-model compiler's view of it:
# the compile commands of a shipped tree (CMAKE_EXPORT_COMPILE_COMMANDS is on).
#   tools/lib/static_analysis.sh cppcheck|clang-tidy BUILD_DIR
# The checks are chosen in .clang-tidy and tools/lib/cppcheck-suppressions.txt. Any finding fails.
set -eu
tool=$1
build=$(cd "$2" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
commands="$build/compile_commands.json"
[ -f "$commands" ] || { echo "static_analysis.sh: no $commands" >&2; exit 2; }

# Our translation units in the compile commands: app/ and base/ of this source tree.
sources=$(python3 - "$commands" "$root" <<'PY'
import json, os, sys
commands, root = sys.argv[1], os.path.realpath(sys.argv[2])
seen = []
for entry in json.load(open(commands)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if rel.split(os.sep)[0] in ("app", "base") and path not in seen:
        seen.append(path)
print("\n".join(sorted(seen)))
PY
)
[ -n "$sources" ] || { echo "static_analysis.sh: no sources of app/ or base/ in $commands" >&2; exit 2; }
count=$(printf '%s\n' "$sources" | wc -l)

case $tool in
  cppcheck)
    # Windows API names and the mingw target: cppcheck's windows library and a 32-bit
    # Unicode platform. The compile commands give the defines and include paths; system
    # headers are not read (cppcheck needs only our code and its library descriptions).
    out=$(mktemp)
    trap 'rm -f "$out"' EXIT
    cppcheck --project="$commands" --library=windows --platform=win32W --std=c++17 \
      --enable=warning,style,performance,portability --inline-suppr \
      --suppressions-list="$root/tools/lib/cppcheck-suppressions.txt" \
      --file-filter="$root/app/*" --file-filter="$root/base/*" \
      -j 2 --quiet --error-exitcode=1 --template='{file}:{line}: {severity} [{id}] {message}' \
      >"$out" 2>&1 || status=$?
    cat "$out"
    if [ "${status:-0}" -ne 0 ] || [ -s "$out" ]; then
      echo "cppcheck: findings in $count files of app/ and base/"
      exit 1
    fi
    echo "cppcheck: $count files of app/ and base/, no findings"
    ;;
  clang-tidy)
    # clang does not find the Debian mingw-w64 libstdc++ by itself: take the include
    # directories from the compiler of the compile commands.
    compiler=$(python3 -c 'import json,sys,shlex; e=json.load(open(sys.argv[1]))[0]; print((e.get("arguments") or shlex.split(e["command"]))[0])' "$commands")
    extra=""
    for dir in $("$compiler" -x c++ -E -v - </dev/null 2>&1 |
                 sed -n '/#include <...> search starts here:/,/End of search list./p' |
                 grep '/c++' || true); do
      extra="$extra --extra-arg=-isystem$dir"
    done
    out=$(mktemp)
    trap 'rm -f "$out"' EXIT
    # Two at a time (the machine has two cores); --quiet leaves only findings and errors.
    printf '%s\n' "$sources" |
      xargs -P 2 -n 4 clang-tidy -p "$build" --quiet \
        --header-filter="^$root/(app|base)/" \
        --extra-arg=--target=i686-w64-mingw32 --extra-arg=-nostdinc++ $extra \
        >"$out" 2>&1 || status=$?
    # clang-tidy prints a count of suppressed system-header warnings on standard error.
    grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$out" || true
    if [ "${status:-0}" -ne 0 ] || grep -q -E '(warning|error):' "$out"; then
      echo "clang-tidy: findings in $count files of app/ and base/"
      exit 1
    fi
    echo "clang-tidy: $count files of app/ and base/, no findings"
    ;;
  *) echo "usage: $0 cppcheck|clang-tidy BUILD_DIR" >&2; exit 2 ;;
esac
