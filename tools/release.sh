#!/bin/sh
# Packs the release: Quorvin.exe (signed when a certificate is given), the main-module header,
# the integrator's note (INTEGRATION.txt), the source it was built from (SOURCE.txt) and a
# SHA-256 list, in one zip whose bytes depend only on its contents (fixed order, time stamps
# and modes).
#
# Usage: tools/release.sh [--exe PATH] [--out DIR]
#                         [--cert CERT.pem --key KEY.pem | --pfx FILE.pfx --pass-file FILE]
#                         [--url URL] [--timestamp URL [--timestamp-limit SECONDS]]
#   Without --exe it builds Quorvin.exe first (win32-model compiler, Release) in build/release.
#   The zip is DIR/Quorvin-<version>.zip (DIR defaults to dist/); its SHA-256 is printed.
#   --cert/--key (PEM; an encrypted key needs --pass-file too) or --pfx/--pass-file (PKCS#12
#   and a file whose first line is its password) sign Quorvin.exe with an Authenticode SHA-256
#   signature (osslsigncode). The program name in the signature is the version block's
#   ProductName; its URL is --url, else a version-block value that holds an http(s) URL, else
#   none. --timestamp URL has an RFC 3161
#   time-stamping server counter-sign it, so that it stays valid after the certificate expires;
#   signing gives up when the server has not answered within --timestamp-limit (60 s).
#   A signed release also holds SHA256SUMS.p7s, a detached CMS signature of SHA256SUMS by the
#   same certificate, so that the files beside Quorvin.exe are signed too.
#   Without a certificate the release is unsigned. tools/verify-release.sh checks a release.
#   INT, TERM and HUP stop it: osslsigncode and the temporary folder go, and no zip is left.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: $0 [--exe PATH] [--out DIR] [--cert CERT --key KEY | --pfx FILE]"
usage="$usage [--pass-file FILE] [--url URL] [--timestamp URL [--timestamp-limit SECONDS]]"
exe=""
out="$root/dist"
. "$root/tools/lib/signing_options.sh"
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
  case $1 in
    --exe) exe=$2 ;;
    --out) out=$2 ;;
    *) signing_option "$1" "$2" || { echo "$usage" >&2; exit 2; } ;;
  esac
  shift 2
done

# printf, not echo: dash's echo would turn a backslash of a path into a line break.
fail() {
  printf 'release.sh: %s; no release was made\n' "$*" >&2
  exit 1
}

# The signing material is checked before anything is built, so that a wrong file costs no
# build and leaves no zip behind.
check_signing_options
[ ! -e "$out" ] || [ -d "$out" ] || fail "--out $out is not a folder"

if [ -z "$exe" ]; then
  [ -x "$root/tools/bootstrap.sh" ] && "$root/tools/bootstrap.sh"
  build="$root/build/release"
  "$root/tools/lib/build-release.sh" "$root" "$build" >/dev/null
  exe="$build/app/Quorvin.exe"
fi
[ -f "$exe" ] && [ -r "$exe" ] || fail "cannot read $exe (not a readable file)"

# The version is written once, in the top CMakeLists.txt (project(Quorvin VERSION ...)).
version=$(sed -n 's/^project(Quorvin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"

# osslsigncode (which may wait on a time-stamping server) runs in a process group of its own,
# waited for in the background, so that a signal reaches the trap at once and the trap can
# stop it; the zip is written under a temporary name and renamed last.
. "$root/tools/lib/process_group.sh"
stage=""
cleanup() {
  stop_group
  [ -z "$stage" ] || rm -rf "$stage"
  [ -z "${zip:-}" ] || rm -f "$zip.tmp"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
stage=$(mktemp -d)
if [ -n "$signing" ]; then
  # Name and URL come from the version block compiled into the executable being signed.
  strings=$(python3 "$root/tools/lib/pe_reader.py" version-strings "$exe") ||
    fail "cannot read the version block of $exe"
  name=$(printf '%s\n' "$strings" | sed -n 's/^ProductName=//p')
  [ -n "$name" ] || fail "the version block of $exe has no ProductName"
  if [ -z "$url" ]; then
    url=$(printf '%s\n' "$strings" | sed -n 's|^[A-Za-z]*=\(https\{0,1\}://[^ ]*\)$|\1|p' |
      head -1)
    [ -n "$url" ] || echo "release.sh: the version block holds no URL: the signature names" \
      "no program URL (--url sets one)" >&2
  fi
  set -- -h sha256 -n "$name"
  [ -z "$url" ] || set -- "$@" -i "$url"
  [ -z "$timestamp" ] || set -- "$@" -ts "$timestamp"
  if [ "$signing" = pem ]; then
    set -- "$@" -certs "$cert" -key "$key"
    [ -z "$pass_file" ] || set -- "$@" -readpass "$pass_file"
  else
    set -- "$@" -pkcs12 "$pfx" -readpass "$pass_file"
  fi
  # Only a time-stamping server can keep signing waiting; timeout stops it with 124.
  status=0
  in_group timeout "$timestamp_limit" osslsigncode sign "$@" -in "$exe" \
    -out "$stage/Quorvin.exe" >"$stage/sign.log" 2>&1 || status=$?
  if [ "$status" -eq 124 ]; then
    fail "osslsigncode did not finish within $timestamp_limit s" \
      "${timestamp:+(is the time-stamping server $timestamp answering?)}"
  elif [ "$status" -ne 0 ]; then
    cat "$stage/sign.log" >&2
    fail "osslsigncode could not sign $exe"
  fi
  # The release's claim is that the signed file is the built one plus a signature: check it.
  osslsigncode remove-signature -in "$stage/Quorvin.exe" -out "$stage/unsigned.exe" \
    >/dev/null 2>&1 && cmp -s "$stage/unsigned.exe" "$exe" ||
    fail "the signed executable does not give back $exe when its signature is removed"
  rm -f "$stage/sign.log" "$stage/unsigned.exe"
  echo "release.sh: Quorvin.exe signed by ${subject#subject=}" >&2
else
  cp "$exe" "$stage/Quorvin.exe"
fi

# Where the executable came from, so that tools/verify-release.sh can rebuild it. A checkout
# with changes that are not committed is said so: its build need not match the commit.
commit="unknown (not packed from a git checkout)"
changes=""
if top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null) && [ "$top" = "$root" ]; then
  commit=$(git -C "$root" rev-parse HEAD)
  if [ -n "$(git -C "$root" status --porcelain)" ]; then
    changes="yes: the checkout had changes that are not committed"
  else
    changes="none"
  fi
fi
compiler=$(i686-w64-mingw32-g++-win32 --version 2>/dev/null | head -1) || compiler=""
{
  echo "version $version"
  echo "commit $commit"
  [ -z "$changes" ] || echo "local changes $changes"
  echo "compiler ${compiler:-unknown}"
} > "$stage/SOURCE.txt"

cp "$root/app/main_module.h" "$stage/main_module.h"
sed "s/@VERSION@/$version/" "$root/INTEGRATION.txt" > "$stage/INTEGRATION.txt"
(cd "$stage" && sha256sum Quorvin.exe main_module.h INTEGRATION.txt SOURCE.txt > SHA256SUMS)
signed_files=""
if [ -n "$signing" ]; then
  # The Authenticode signature covers Quorvin.exe only; this one covers SHA256SUMS and, through
  # it, the other files. The private key goes through a pipe only, never a file.
  set -- cms -sign -binary -md sha256 -in "$stage/SHA256SUMS" -outform DER \
    -out "$stage/SHA256SUMS.p7s"
  if [ "$signing" = pem ]; then
    # The certificates after the first in the certificate file are the rest of its chain:
    # carried too, as osslsigncode carries them (openssl refuses the signer's twice).
    awk '/BEGIN CERTIFICATE/{n++} n>1' "$cert" > "$stage/chain.pem"
    [ ! -s "$stage/chain.pem" ] || set -- "$@" -certfile "$stage/chain.pem"
    openssl "$@" -signer "$cert" -inkey "$key" -passin "$passin" >/dev/null 2>&1
  else
    # openssl reads the signer's file twice (certificate, then key): the certificate, which
    # is public, goes through a file.
    openssl pkcs12 -in "$pfx" -passin "file:$pass_file" -nokeys -clcerts -out "$stage/signer.pem" \
      2>/dev/null &&
    openssl pkcs12 -in "$pfx" -passin "file:$pass_file" -nocerts -nodes 2>/dev/null |
      openssl "$@" -signer "$stage/signer.pem" -inkey /dev/stdin >/dev/null 2>&1
  fi || fail "openssl could not sign SHA256SUMS"
  rm -f "$stage/chain.pem" "$stage/signer.pem"
  signed_files=SHA256SUMS.p7s
fi

mkdir -p "$out" 2>/dev/null && [ -d "$out" ] || fail "cannot make the folder --out $out"
zip="$out/Quorvin-$version.zip"
python3 - "$stage" "$zip" "Quorvin-$version" $signed_files <<'PY'
import os, sys, zipfile
stage, target, folder = sys.argv[1:4]
names = ["Quorvin.exe", "main_module.h", "INTEGRATION.txt", "SOURCE.txt", "SHA256SUMS"]
names += sys.argv[4:]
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
