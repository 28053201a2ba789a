#!/bin/sh
# Checks a release zip made by tools/release.sh, one line per check and a verdict:
#   contents        the five files (six when signed: SHA256SUMS.p7s) in one Quorvin-<version>/
#                   folder; the entries' count and sizes are checked before anything is written
#   labels          the folder name, the version in SOURCE.txt and the version block of
#                   Quorvin.exe agree; SOURCE.txt's commit is a full 40-hex id, or says the
#                   release was packed outside git (then only --source can be compared)
#   checksums       SHA256SUMS has one well-formed line for each other file, and each matches
#   signature       the Authenticode signature of Quorvin.exe. The signer named is the one
#                   certificate the signature carries with the signer's issuer and serial
#                   number (two such certificates are refused). With --ca it must chain to a
#                   certificate in FILE; without, it is only checked to be intact
#   sums signature  SHA256SUMS.p7s, a detached CMS signature of SHA256SUMS, is by the same
#                   certificate as Quorvin.exe (and with --ca chains to FILE): so every file of
#                   the zip is covered by something the signer signed
#   reproducible    Quorvin.exe with its signature removed is byte-identical to a fresh build
#                   of the commit named in SOURCE.txt (taken from this repository with
#                   git archive), or of the sources in --source DIR
#
# Usage: tools/verify-release.sh ZIP [--ca FILE] [--source DIR] [--build-dir DIR]
#   --build-dir keeps the fresh build in DIR (new or empty the first time: the tool owns
#   it); its copy of the sources is compared with the commit's on every run, and files that
#   differ are replaced (and so rebuilt).
# Verdicts and exit codes:
#   0 VERIFIED      every check passed, with --ca: the signer chains to FILE
#   1 NOT VERIFIED  a check failed
#   2               usage error, or ZIP or FILE cannot be read
#   3 CONSISTENT    every check passed without --ca: the signatures are intact, but the signer
#                   was not checked against a CA (compare its fingerprint with the vendor's)
#   4 UNSIGNED      every check passed, but the release has no signature: nothing ties it to
#                   a signer (with --ca an unsigned release is NOT VERIFIED)
# INT, TERM and HUP stop it: the build it started and its temporary folder go.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: $0 ZIP [--ca FILE] [--source DIR] [--build-dir DIR]"
zip="" ca="" source="" build_dir=""
while [ $# -gt 0 ]; do
  case $1 in
    --ca|--source|--build-dir)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      case $1 in
        --ca) ca=$2 ;;
        --source)
          [ -d "$2" ] || { echo "verify-release.sh: --source $2 is not a folder" >&2; exit 2; }
          source=$(cd "$2" && pwd) ;;
        --build-dir)
          mkdir -p "$2" 2>/dev/null && [ -d "$2" ] ||
            { echo "verify-release.sh: cannot make the folder --build-dir $2" >&2; exit 2; }
          build_dir=$(cd "$2" && pwd) ;;
      esac
      shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) [ -z "$zip" ] || { echo "$usage" >&2; exit 2; }; zip=$1; shift ;;
  esac
done
[ -n "$zip" ] || { echo "$usage" >&2; exit 2; }
# A kept build folder is the tool's own: it replaces the sources in DIR/src and removes a
# DIR/build configured from other sources. A folder it did not make (a checkout named src, say)
# is refused rather than taken over.
if [ -n "$build_dir" ] && [ ! -f "$build_dir/.quorvin-verify-build" ]; then
  [ -z "$(ls -A "$build_dir")" ] || {
    echo "verify-release.sh: --build-dir $build_dir holds files that verify-release.sh did not" \
      "put there; give a new or empty folder" >&2
    exit 2
  }
  : > "$build_dir/.quorvin-verify-build"
fi
# Regular files only: a pipe or a device would leave the check waiting or reading forever.
for file in "$zip" ${ca:+"$ca"}; do
  [ -f "$file" ] && [ -r "$file" ] ||
    { echo "verify-release.sh: cannot read $file (not a readable file)" >&2; exit 2; }
done
[ -x "$root/tools/bootstrap.sh" ] && "$root/tools/bootstrap.sh" >&2

# A long child (the build) runs in a process group of its own, waited for in the background,
# so that a signal reaches the trap at once and the trap can stop the whole group.
. "$root/tools/lib/process_group.sh"
work=""
cleanup() {
  stop_group
  [ -z "$work" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvin-verify.XXXXXX")
check() { PYTHONPATH="$root/tools/lib" python3 "$root/tools/lib/release_check.py" "$@"; }

failed=0
checks=0
ok() { checks=$((checks + 1)); printf 'ok    %s\n' "$*"; }
bad() { checks=$((checks + 1)); failed=$((failed + 1)); printf 'FAIL  %s\n' "$*"; }
note() { printf 'note  %s\n' "$*"; }
# A check printed by release_check.py: its line is passed on and counted.
counted() {
  if "$@" > "$work/check.out"; then
    checks=$((checks + 1))
  else
    checks=$((checks + 1)); failed=$((failed + 1))
  fi
  cat "$work/check.out"
}
signed=""
verdict() {
  if [ "$failed" -ne 0 ]; then
    echo "NOT VERIFIED: $zip failed $failed of $checks checks"
    exit 1
  elif [ -z "$signed" ]; then
    echo "UNSIGNED: $zip passed all $checks checks, but has no signature: nothing ties it to" \
      "a signer"
    exit 4
  elif [ -z "$ca" ]; then
    echo "CONSISTENT: signature intact, signer not checked against a CA: $zip passed all" \
      "$checks checks; compare the signer's fingerprint $fingerprint with the vendor's"
    exit 3
  fi
  echo "VERIFIED: $zip passed all $checks checks; every file is covered by the signature of" \
    "$subject, which chains to a certificate in $ca"
  exit 0
}

# contents
if ! folder=$(check unpack "$zip" "$work/files" 2>"$work/contents.log"); then
  bad "contents: $zip $(tail -1 "$work/contents.log")"
  verdict
fi
files=$work/files/$folder
exe=$files/Quorvin.exe
listing="Quorvin.exe main_module.h INTEGRATION.txt SOURCE.txt SHA256SUMS"
[ ! -f "$files/SHA256SUMS.p7s" ] || listing="$listing SHA256SUMS.p7s"
ok "contents: $folder/ with $listing"

counted check labels "$files"
counted check sums "$files"

# signature
subject="" fingerprint=""
if osslsigncode extract-signature -pem -in "$exe" -out "$work/signature.pem" >/dev/null 2>&1; then
  signed=yes
fi
if [ -n "$ca" ]; then
  trust=$ca
else
  # Self-consistency: trust what the signature carries, and the system's CAs in case it
  # carries no root; so only the digest and the signature itself are really checked.
  trust=$work/trust.pem
  openssl pkcs7 -in "$work/signature.pem" -print_certs -out "$trust" 2>/dev/null || : > "$trust"
  system=/etc/ssl/certs/ca-certificates.crt
  [ ! -r "$system" ] || cat "$system" >> "$trust"
fi
if [ -z "$signed" ]; then
  if [ -n "$ca" ]; then
    bad "signature: Quorvin.exe is not signed, and --ca asks for a signature"
  else
    note "signature: Quorvin.exe is not signed (an unsigned release): no file is covered by" \
      "a signature"
  fi
elif ! fingerprint=$(check signer "$work/signature.pem" "$work/signer.pem" 2>"$work/signer.log")
then
  bad "signature: Quorvin.exe's signature is refused: $(tail -1 "$work/signer.log")"
else
  subject=$(openssl x509 -in "$work/signer.pem" -noout -subject -nameopt compat |
    sed 's/^subject=//')
  verified=""
  osslsigncode verify -CAfile "$trust" -in "$exe" > "$work/verify.log" 2>&1 && verified=yes
  algorithm=$(sed -n 's/^Message digest algorithm *: *//p' "$work/verify.log" | head -1)
  # osslsigncode marks a digest that differs from the signed one with MISMATCH (2.5 marks a
  # stale PE checksum field the same way, so the digest's own line is the one looked at).
  if grep -q '^Calculated message digest.*MISMATCH' "$work/verify.log"; then
    reason="the file's digest is not the signed one (Quorvin.exe changed after signing)"
  elif grep -q 'signatureVerify:signature failure' "$work/verify.log"; then
    reason="the signer's signature does not match the signed data (the signature was changed)"
  else
    reason=$(sed -n 's/^[[:space:]]*Error: *//p' "$work/verify.log" | sort -u | tr '\n' ';' |
      sed 's/;$//; s/;/; /g')
  fi
  if [ -z "$verified" ]; then
    bad "signature: does not verify${ca:+ against $ca}:" \
      "${reason:-see osslsigncode verify -in Quorvin.exe}"
  elif [ "$algorithm" != SHA256 ]; then
    bad "signature: digest algorithm is ${algorithm:-unknown}, not SHA-256"
  elif [ -n "$ca" ]; then
    ok "signature: Authenticode SHA-256 by $subject, chains to a certificate in $ca" \
      "(signer's SHA-256 fingerprint $fingerprint)"
  else
    ok "signature: Authenticode SHA-256 by $subject, intact (no --ca, so the signer is not" \
      "checked against a CA: compare its SHA-256 fingerprint $fingerprint)"
  fi
fi

# sums signature: what covers main_module.h, INTEGRATION.txt and SOURCE.txt.
sums_sig=$files/SHA256SUMS.p7s
if [ -z "$signed" ]; then
  [ ! -f "$sums_sig" ] ||
    bad "sums signature: SHA256SUMS.p7s is there, but Quorvin.exe is not signed"
elif [ ! -f "$sums_sig" ]; then
  bad "sums signature: there is no SHA256SUMS.p7s, so main_module.h, INTEGRATION.txt," \
    "SOURCE.txt and SHA256SUMS are covered by no signature"
elif ! check signer "$sums_sig" "$work/sums-signer.pem" >/dev/null 2>"$work/signer.log"; then
  bad "sums signature: SHA256SUMS.p7s is refused: $(tail -1 "$work/signer.log")"
elif [ ! -f "$work/signer.pem" ] || ! cmp -s "$work/signer.pem" "$work/sums-signer.pem"; then
  bad "sums signature: SHA256SUMS.p7s is not signed by the certificate that signed Quorvin.exe"
else
  # The chain is checked as for Quorvin.exe; its time is not: the same certificate signed
  # Quorvin.exe, whose check (with its time stamp, if any) covers when it was valid. Any
  # purpose is accepted because a code-signing certificate carries no e-mail purpose.
  set -- -noverify
  [ -z "$ca" ] || set -- -CAfile "$ca" -no_check_time -purpose any
  if openssl cms -verify -binary -inform DER -in "$sums_sig" -content "$files/SHA256SUMS" \
       -out /dev/null "$@" > "$work/cms.log" 2>&1; then
    ok "sums signature: SHA256SUMS.p7s is a CMS signature of SHA256SUMS by the same" \
      "certificate${ca:+, chained to $ca}: every file of the zip is covered"
  else
    # openssl's error lines: PID:error:CODE:LIBRARY:FUNCTION:REASON:FILE:LINE:DETAIL.
    reason=$(sed -n 's/^[^:]*:error:[^:]*:[^:]*:[^:]*:\([^:]*\):[^:]*:[0-9]*:\(.*\)$/\1 \2/p' \
      "$work/cms.log" | head -1 | sed 's/ *$//')
    bad "sums signature: SHA256SUMS.p7s does not verify${ca:+ against $ca}:" \
      "${reason:-see openssl cms -verify}"
  fi
fi

# reproducible: the executable without its signature against a fresh build.
if [ -n "$signed" ]; then
  if ! osslsigncode remove-signature -in "$exe" -out "$work/unsigned.exe" >/dev/null 2>&1; then
    bad "reproducible: osslsigncode cannot remove the signature of Quorvin.exe"
    verdict
  fi
else
  cp "$exe" "$work/unsigned.exe"
fi
commit=$(sed -n 's/^commit //p' "$files/SOURCE.txt" | head -1)
built_with=$(sed -n 's/^compiler //p' "$files/SOURCE.txt" | head -1)
! grep -q '^local changes yes' "$files/SOURCE.txt" ||
  note "source: SOURCE.txt says the release was packed from a checkout with changes that" \
    "are not committed"
build=${build_dir:-$work}/build
if [ -n "$source" ]; then
  what="the sources in $source"
  src=$source
else
  if ! printf '%s\n' "$commit" | grep -qx '[0-9a-f]\{40\}'; then
    bad "reproducible: SOURCE.txt names no full commit id (${commit:-nothing}); pass" \
      "--source DIR"
    verdict
  fi
  if ! git -C "$root" cat-file -e "$commit^{commit}" 2>/dev/null; then
    bad "reproducible: commit $commit is not in the repository $root; fetch it, or pass" \
      "--source DIR"
    verdict
  fi
  what="commit $commit"
  src=${build_dir:-$work}/src
  # A kept copy of the sources is compared with the commit's, file for file, on every run:
  # a name written beside it would prove nothing. Files that differ are replaced with the
  # time of now, so that the build redoes whatever they feed; the others keep their times,
  # so that the build stays incremental.
  rm -rf "$src.new" "$src.commit"
  mkdir -p "$src.new" "$src"
  git -C "$root" archive --format=tar "$commit" | tar -x -C "$src.new"
  fresh_start=""
  [ -n "$(ls -A "$src")" ] || fresh_start=yes
  replaced=$(check sync "$src.new" "$src") || {
    bad "reproducible: cannot bring the kept sources in $src up to commit $commit"
    verdict
  }
  rm -rf "$src.new"
  [ -z "$replaced" ] || [ -n "$fresh_start" ] ||
    note "reproducible: the kept sources in $src were not those of commit $commit; replaced:" \
      "$(printf '%s\n' $replaced | head -5 | tr '\n' ' ')"
fi
# A kept build directory configured from other sources cannot be reused by CMake.
if [ -f "$build/CMakeCache.txt" ] &&
   ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$src" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
# The compilers' temporary files go into the work folder, so that a build cut off by a signal
# leaves none of them in the caller's temporary folder.
mkdir -p "$work/tmp"
if ! in_group env TMPDIR="$work/tmp" "$root/tools/lib/build-release.sh" "$src" "$build" \
  > "$work/build.log" 2>&1; then
  tail -20 "$work/build.log" >&2
  bad "reproducible: the fresh build of $what failed (its last lines are above)"
  verdict
fi
fresh=$build/app/Quorvin.exe
sha=$(sha256sum < "$fresh" | cut -c1-16)
if cmp -s "$work/unsigned.exe" "$fresh"; then
  ok "reproducible: Quorvin.exe${signed:+ without its signature} is byte-identical to a" \
    "fresh build of $what (SHA-256 $sha...)"
else
  differing=$(cmp -l "$work/unsigned.exe" "$fresh" 2>/dev/null | wc -l)
  here=$(i686-w64-mingw32-g++-win32 --version 2>/dev/null | head -1)
  hint=""
  [ "$built_with" = "$here" ] ||
    hint="; the release was built with ${built_with:-an unknown compiler}, here is ${here:-none}"
  sizes="sizes $(wc -c < "$work/unsigned.exe") and $(wc -c < "$fresh")"
  bad "reproducible: Quorvin.exe${signed:+ without its signature} differs from a fresh build" \
    "of $what ($differing bytes differ, $sizes$hint)"
fi
verdict
