#!/bin/sh
# Builds the reference Windows installer (NSIS) of a Quorvin application: Quorvin.exe from a
# release zip (tools/release.sh), the integrator's application folder (Framework.dll and the
# files beside it) and its version. Two builds of the same input give the same bytes (when
# unsigned: a signature holds its signing time).
#
# Usage: tools/make-installer.sh --zip Quorvin-V.zip --app DIR --version VERSION
#          [--name NAME] [--layout flat|versioned] [--scope user|machine] [--out FILE]
#          [--cert CERT.pem --key KEY.pem | --pfx FILE.pfx --pass-file FILE]
#          [--url URL] [--timestamp URL [--timestamp-limit SECONDS]]
#   --name     the application's name: install folder, Start-menu entry, uninstall entry
#              (default Quorvin)
#   --layout   flat (default): the application's files beside Quorvin.exe, updated in place;
#              versioned: in DIR\VERSION\, side by side with the version that runs
#   --scope    user (default): LocalAppData and HKEY_CURRENT_USER; machine: Program Files
#              and HKEY_LOCAL_MACHINE, asks for elevation. Where the installer writes follows
#              the folder actually chosen (/D=), by the launcher's own Program Files rule.
#   --out      the installer (default dist/NAME-VERSION-LAYOUT-SCOPE-setup.exe); not a folder,
#              nor inside --app; written whole or not at all
#   signing    the options of tools/release.sh; the installer and the uninstaller it carries
#              are signed (osslsigncode, SHA-256), with NAME as the program name; each
#              signing is given up after --timestamp-limit seconds (default 60), so that a
#              time-stamping server that never answers cannot hold the build
#   --interrupt-before-switch  for tests: an installer that stops where one killed after
#              the copy and before the switch to the new version would stop
# The installer takes /S (silent) and /D=FOLDER (last, unquoted); its exit code is 0, or 2
# with a message when it could not finish. INTEGRATION.txt describes the protocol it follows.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: $0 --zip ZIP --app DIR --version VERSION [--name NAME] [--layout flat|versioned]"
usage="$usage [--scope user|machine] [--out FILE] [--cert C --key K | --pfx F --pass-file P]"
usage="$usage [--url URL] [--timestamp URL [--timestamp-limit SECONDS]]"
zip="" app="" version="" name="Quorvin" layout=flat scope=user out="" interrupt=""
. "$root/tools/lib/signing_options.sh"
while [ $# -gt 0 ]; do
  case $1 in
    --interrupt-before-switch) interrupt=1; shift; continue ;;
  esac
  [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
  case $1 in
    --zip) zip=$2 ;;
    --app) app=$2 ;;
    --version) version=$2 ;;
    --name) name=$2 ;;
    --layout) layout=$2 ;;
    --scope) scope=$2 ;;
    --out) out=$2 ;;
    *) signing_option "$1" "$2" || { echo "$usage" >&2; exit 2; } ;;
  esac
  shift 2
done

# printf, not echo: dash's echo would turn a backslash of a path into a line break.
fail() {
  printf 'make-installer.sh: %s; no installer was made\n' "$*" >&2
  exit 1
}
# A name as one line: control characters shown as ?.
shown() { printf '%s' "$1" | LC_ALL=C tr '\001-\037\177' '?'; }

[ -n "$zip" ] && [ -n "$app" ] && [ -n "$version" ] || { echo "$usage" >&2; exit 2; }
# The launcher takes a folder name for a version as it is; the installer asks for the form
# its version values have, so that the folder, pv and the uninstall entry agree.
printf '%s\n' "$version" | grep -Eqx '[0-9]+(\.[0-9]+){0,3}' ||
  fail "--version $version is not 1 to 4 numbers separated by dots"
printf '%s\n' "$name" | grep -Eqx '[A-Za-z0-9][A-Za-z0-9 ._-]*' ||
  fail "--name '$name' must be letters, digits, space, dot, underscore or hyphen"
case $layout in flat | versioned) ;; *) fail "--layout is flat or versioned, not $layout" ;; esac
case $scope in user | machine) ;; *) fail "--scope is user or machine, not $scope" ;; esac
[ -d "$app" ] || fail "--app $app is not a folder"
[ -f "$app/Framework.dll" ] || fail "--app $app has no Framework.dll"
# Files and folders only: a link would be packed as what it points to (anything on this
# machine), or dropped, and a pipe or device has no contents to install.
odd=$(find "$app" -mindepth 1 ! -type f ! -type d | head -n 1)
[ -z "$odd" ] || fail "--app $app holds $odd, which is not a plain file or folder"
# Every name reaches NSIS strings, the generated script's lines and install-manifest.txt,
# whose paths the uninstaller removes (elevated, for a machine install): NSIS strings cannot
# hold ", $ or ` as they are; a backslash or ":" would let a name reach another folder or a
# stream; a control character would split a line; Windows refuses < > | * ?, and * and ? are
# wildcards to the uninstaller's Delete. Windows drops trailing dots and spaces
# from a name, so a name of dots and spaces only could stand for . or .. there; and the
# installed programs skip any manifest line that holds "..", so such a name could not be
# removed again.
bad=$(LC_ALL=C find "$app" -regextype posix-extended -mindepth 1 \( -name '*["$`\\:<>|*?]*' \
  -o -name '*[[:cntrl:]]*' -o -name '*..*' -o -regex '.*/[. ]+' \) -print0 -quit |
  LC_ALL=C tr -d '\000')
[ -z "$bad" ] || fail "--app holds $(shown "$bad"), a name with \", \$, \`, \\, :, <, >, |," \
  "*, ?, \"..\", a control character (shown as ?), or dots and spaces only"
# Names the install itself owns beside Quorvin.exe.
for own in Quorvin.exe uninstall.exe debug.log install-manifest.txt _new _old; do
  [ ! -e "$app/$own" ] || fail "--app $app holds $own, a name the install itself uses"
done
command -v makensis >/dev/null || fail "makensis is missing (tools/bootstrap.sh installs nsis)"

# makensis signs the uninstaller from its own working folder: the signing files are named
# by absolute paths.
absolute() { case $1 in ''|/*) printf '%s' "$1" ;; *) printf '%s/%s' "$(pwd)" "$1" ;; esac; }
cert=$(absolute "$cert") key=$(absolute "$key") pfx=$(absolute "$pfx")
pass_file=$(absolute "$pass_file")
# The signing options of tools/release.sh, checked the same way.
check_signing_options

[ -n "$out" ] || out="$root/dist/$name-$version-$layout-$scope-setup.exe"
case $out in
  *[[:cntrl:]]*) fail "--out $(shown "$out") holds a control character (shown as ?)" ;;
esac
case $out in /*) ;; *) out=$(pwd)/$out ;; esac
case $out in */) fail "--out $out names a folder, not a file" ;; esac
[ ! -d "$out" ] || fail "--out $out is a folder"
# The next build would pack this installer into the application.
case $(realpath -m "$out") in
  "$(realpath "$app")"/*) fail "--out $out lies inside the application folder --app $app" ;;
esac
mkdir -p "$(dirname "$out")" 2>/dev/null || fail "cannot create the folder of --out $out"

# makensis and osslsigncode run in process groups of their own, waited for in the background,
# so that a signal reaches the trap at once and the trap stops them.
. "$root/tools/lib/process_group.sh"
stage=$(mktemp -d) part=""
trap 'stop_group; rm -rf "$stage" ${part:+"$part"}' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir "$stage/app"

# Quorvin.exe from the release, unpacked and checked against the release's own SHA256SUMS by
# verify-release.sh's own reader: the entries' count and sizes are bounded before anything is
# written, and every file must match its line.
release_check() { PYTHONPATH="$root/tools/lib" python3 "$root/tools/lib/release_check.py" "$@"; }
folder=$(release_check unpack "$zip" "$stage/release" 2>"$stage/unpack.log") ||
  fail "$zip: cannot read it as a zip of a release: $(head -n 1 "$stage/unpack.log")"
sums=$(release_check sums "$stage/release/$folder") ||
  fail "$zip: the release does not match the SHA-256 sums in its SHA256SUMS:" \
    "${sums#FAIL  checksums: }"
cp "$stage/release/$folder/Quorvin.exe" "$stage/Quorvin.exe"
# With their times, so that a test can show the times do not reach the installer.
cp -pR "$app/." "$stage/app/"

# The definitions and the flat layout's file macros, in a fixed (byte) order.
# (No name holds a line break: checked above.)
files=$(cd "$stage/app" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
folders=$(cd "$stage/app" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r)
win() { printf '%s' "$1" | sed 's|/|\\|g'; }
{
  printf '!define APP_NAME "%s"\n!define VERSION "%s"\n' "$name" "$version"
  printf '!define LAYOUT "%s"\n!define SCOPE "%s"\n' "$layout" "$scope"
  printf '!define STAGE "%s"\n' "$stage"
  [ -z "$interrupt" ] || printf '!define INTERRUPT_BEFORE_SWITCH\n'
  [ -z "$signing" ] || printf '!define SIGN_UNINSTALLER "sh %s/sign.sh"\n' "$stage"
  # IsShipped: Pop a relative path, Push 1 when this (flat) install ships it, else 0.
  printf 'Function IsShipped\n  Exch $R0\n'
  if [ "$layout" = flat ]; then
    printf '%s\n' "$files" | while IFS= read -r f; do
      printf '  StrCmp $R0 "%s" 0 +3\n  StrCpy $R0 1\n  Goto shipped\n' "$(win "$f")"
    done
  fi
  printf '  StrCpy $R0 0\n  shipped:\n  Exch $R0\nFunctionEnd\n'
  printf '!macro PLACE_FLAT_FILES\n'
  if [ "$layout" = flat ]; then
    printf '%s\n' "$folders" | LC_ALL=C sort | while IFS= read -r d; do
      [ -z "$d" ] || printf '  CreateDirectory "$INSTDIR\\%s"\n' "$(win "$d")"
    done
    printf '%s\n' "$files" | while IFS= read -r f; do
      printf '  !insertmacro PLACE "app\\%s" "%s"\n' "$(win "$f")" "$(win "$f")"
    done
  fi
  printf '!macroend\n!macro WRITE_FLAT_MANIFEST HANDLE\n'
  printf '%s\n' "$files" | while IFS= read -r f; do
    printf '  FileWrite ${HANDLE} "F %s$\\r$\\n"\n' "$(win "$f")"
  done
  printf '%s\n' "$folders" | while IFS= read -r d; do
    [ -z "$d" ] || printf '  FileWrite ${HANDLE} "D %s$\\r$\\n"\n' "$(win "$d")"
  done
  printf '!macroend\n'
} > "$stage/generated.nsh"

# makensis writes $stage/setup.exe (--out never reaches a script); signing writes
# $stage/signed.exe; the result reaches --out last.
# osslsigncode's options as tools/release.sh builds them.
if [ -n "$signing" ]; then
  set -- -h sha256 -n "$name"
  [ -z "$url" ] || set -- "$@" -i "$url"
  [ -z "$timestamp" ] || set -- "$@" -ts "$timestamp"
  if [ "$signing" = pem ]; then
    set -- "$@" -certs "$cert" -key "$key"
    [ -z "$pass_file" ] || set -- "$@" -readpass "$pass_file"
  else
    set -- "$@" -pkcs12 "$pfx" -readpass "$pass_file"
  fi
  # makensis runs this on the uninstaller before packing it (NSIS 3.08's !uninstfinalize).
  {
    echo 'set -eu'
    # --foreground: timeout stays in makensis's process group, which a signal stops whole.
    printf 'timeout --foreground %s osslsigncode sign' "$timestamp_limit"
    for arg in "$@"; do printf " '%s'" "$(printf '%s' "$arg" | sed "s/'/'\\\\''/g")"; done
    printf ' -in "$1" -out "$1.signed" >"$1.log" 2>&1 || { s=$?; { if [ $s -eq 124 ]; then echo "it did not finish within %s s"; else grep -i -m1 error "$1.log" || tail -1 "$1.log"; fi; } >%s; exit 1; }\n' \
      "$timestamp_limit" "$stage/sign-error"
    echo 'mv "$1.signed" "$1"'
  } > "$stage/sign.sh"
fi

cp "$root/tools/lib/installer/quorvin.nsi" "$stage/quorvin.nsi"
if ! in_group makensis -V2 -INPUTCHARSET UTF8 "$stage/quorvin.nsi" >"$stage/makensis.log" 2>&1; then
  [ ! -s "$stage/sign-error" ] ||
    fail "osslsigncode could not sign the uninstaller: $(cat "$stage/sign-error")"
  cat "$stage/makensis.log" >&2
  fail "makensis failed"
fi

if [ -n "$signing" ]; then
  # Only a time-stamping server can keep signing waiting; timeout stops it with 124.
  sign_status=0
  in_group timeout "$timestamp_limit" osslsigncode sign "$@" -in "$stage/setup.exe" \
    -out "$stage/signed.exe" >"$stage/sign.log" 2>&1 || sign_status=$?
  if [ "$sign_status" -eq 124 ]; then
    fail "osslsigncode did not finish within $timestamp_limit s" \
      "${timestamp:+(is the time-stamping server $timestamp answering?)}"
  elif [ "$sign_status" -ne 0 ]; then
    fail "osslsigncode could not sign the installer:" \
      "$(grep -i -m1 error "$stage/sign.log" || tail -1 "$stage/sign.log")"
  fi
  mv "$stage/signed.exe" "$stage/setup.exe"
fi
# Whole or not at all: copied beside --out (the stage may be on another file system), then
# renamed over it.
part=$(mktemp -d "$(dirname "$out")/.make-installer.XXXXXX" 2>/dev/null) &&
  cp "$stage/setup.exe" "$part/setup.exe" 2>/dev/null &&
  mv -fT "$part/setup.exe" "$out" 2>/dev/null || fail "cannot write --out $out"
rmdir "$part"
part=""
printf '%s\n' "$out"
