#!/bin/sh
# Checks a release zip made by tools/release.sh, one line per check and a verdict:
#   contents      the five files in one Quorvin-<version>/ folder
#   checksums     every file matches SHA256SUMS, and SHA256SUMS lists every file
#   signature     the Authenticode signature of Quorvin.exe: with --ca, it must chain to a
#                 certificate in FILE; without, it must be consistent (the file's digest is
#                 the signed one, and the signature verifies with the certificates it carries
#                 or the system's CAs) and the signer is printed for you to compare
#   reproducible  Quorvin.exe with its signature removed is byte-identical to a fresh build
#                 of the commit named in SOURCE.txt (taken from this repository with
#                 git archive), or of the sources in --source DIR
#
# Usage: tools/verify-release.sh ZIP [--ca FILE] [--source DIR] [--build-dir DIR]
#   --build-dir keeps the fresh build in DIR and reuses it when it is of the same sources.
# Exits 0 when every check passes (an unsigned release passes only without --ca), 1 when one
# fails, 2 on a usage error.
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
        --source) source=$(cd "$2" && pwd) ;;
        --build-dir) mkdir -p "$2" && build_dir=$(cd "$2" && pwd) ;;
      esac
      shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) [ -z "$zip" ] || { echo "$usage" >&2; exit 2; }; zip=$1; shift ;;
  esac
done
[ -n "$zip" ] || { echo "$usage" >&2; exit 2; }
[ -r "$zip" ] || { echo "verify-release.sh: cannot read $zip" >&2; exit 2; }
[ -z "$ca" ] || [ -r "$ca" ] || { echo "verify-release.sh: cannot read $ca" >&2; exit 2; }
[ -x "$root/tools/bootstrap.sh" ] && "$root/tools/bootstrap.sh" >&2

work=$(mktemp -d /tmp/quorvin-verify.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
checks=0
ok() { checks=$((checks + 1)); printf 'ok    %s\n' "$*"; }
bad() { checks=$((checks + 1)); failed=$((failed + 1)); printf 'FAIL  %s\n' "$*"; }
note() { printf 'note  %s\n' "$*"; }
verdict() {
  if [ "$failed" -eq 0 ]; then
    echo "VERIFIED: $zip passed all $checks checks${1:-}"
    exit 0
  fi
  echo "NOT VERIFIED: $zip failed $failed of $checks checks"
  exit 1
}

# contents: Python's zipfile refuses no name, so the names are checked before extracting.
names="Quorvin.exe main_module.h INTEGRATION.txt SOURCE.txt SHA256SUMS"
if ! folder=$(python3 - "$zip" "$work/files" $names 2>"$work/contents.log" <<'PY'
import sys, zipfile
zip_path, target, expected = sys.argv[1], sys.argv[2], sys.argv[3:]
try:
    with zipfile.ZipFile(zip_path) as z:
        # Directory entries, which many zip tools add, hold nothing.
        found = [name for name in z.namelist() if not name.endswith("/")]
        folders = {name.split("/", 1)[0] for name in found}
        folder = folders.pop() if len(folders) == 1 else ""
        want = [folder + "/" + name for name in expected]
        if not folder.startswith("Quorvin-") or sorted(found) != sorted(want):
            sys.exit("holds %s, not %s in one Quorvin-<version>/ folder"
                     % (", ".join(found) or "nothing", ", ".join(expected)))
        z.extractall(target)
except zipfile.BadZipFile as e:
    sys.exit("is not a zip file (%s)" % e)
print(folder)
PY
); then
  bad "contents: $zip $(tail -1 "$work/contents.log")"
  verdict
fi
ok "contents: $folder/ with $names"
files=$work/files/$folder
exe=$files/Quorvin.exe

# checksums
listed=$(sed 's/^[0-9a-f]*  \**//' "$files/SHA256SUMS" | sort | tr '\n' ' ')
wanted=$(printf '%s\n' $names | grep -vx SHA256SUMS | sort | tr '\n' ' ')
if [ "$listed" != "$wanted" ]; then
  bad "checksums: SHA256SUMS lists ${listed:-nothing}, not $wanted"
elif mismatches=$(cd "$files" && sha256sum -c SHA256SUMS 2>/dev/null | grep -v ': OK$'); then
  bad "checksums: $(printf '%s\n' "$mismatches" |
    sed 's/: FAILED.*$/ does not match SHA256SUMS/' | tr '\n' ';' | sed 's/;$//; s/;/; /g')"
else
  ok "checksums: $(echo $wanted | wc -w) files match SHA256SUMS"
fi

# signature
signed=""
if osslsigncode extract-signature -pem -in "$exe" -out "$work/signature.pem" >/dev/null 2>&1; then
  signed=yes
  openssl pkcs7 -in "$work/signature.pem" -print_certs -out "$work/carried.pem" 2>/dev/null ||
    : > "$work/carried.pem"
fi
if [ -z "$signed" ]; then
  if [ -n "$ca" ]; then
    bad "signature: Quorvin.exe is not signed, and --ca asks for a signature"
  else
    note "signature: Quorvin.exe is not signed (an unsigned release)"
  fi
else
  if [ -n "$ca" ]; then
    trust=$ca
  else
    # Self-consistency: trust what the signature carries, and the system's CAs in case it
    # carries no root; so only the digest and the signature itself are really checked.
    trust=$work/trust.pem
    cat "$work/carried.pem" > "$trust"
    system=/etc/ssl/certs/ca-certificates.crt
    [ ! -r "$system" ] || cat "$system" >> "$trust"
  fi
  verified=""
  osslsigncode verify -CAfile "$trust" -in "$exe" > "$work/verify.log" 2>&1 && verified=yes
  algorithm=$(sed -n 's/^Message digest algorithm *: *//p' "$work/verify.log" | head -1)
  signer_field() {
    sed -n "/^Signer.s certificate:/,/^\$/s/^[[:space:]]*$1 *: *//p" "$work/verify.log" | head -1
  }
  signer=$(signer_field Subject)
  # The fingerprint of the signer's certificate (found by its serial number among those the
  # signature carries) lets a person compare it with the one the vendor publishes.
  serial=$(signer_field Serial)
  fingerprint=""
  awk -v dir="$work" '/BEGIN CERTIFICATE/{n++} n{print > (dir "/carried-" n ".pem")}' \
    "$work/carried.pem"
  for one in "$work"/carried-*.pem; do
    [ -f "$one" ] || continue
    if [ "$(openssl x509 -in "$one" -noout -serial 2>/dev/null)" = "serial=$serial" ]; then
      fingerprint=$(openssl x509 -in "$one" -noout -fingerprint -sha256 | sed 's/^.*=//')
    fi
  done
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
    ok "signature: Authenticode SHA-256 by $signer, chains to a certificate in $ca" \
      "(signer's SHA-256 fingerprint $fingerprint)"
  else
    ok "signature: Authenticode SHA-256 by $signer, consistent (no --ca, so the signer is" \
      "not checked against a CA: compare its SHA-256 fingerprint $fingerprint)"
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
commit=$(sed -n 's/^commit //p' "$files/SOURCE.txt")
built_with=$(sed -n 's/^compiler //p' "$files/SOURCE.txt")
! grep -q '^local changes yes' "$files/SOURCE.txt" ||
  note "source: SOURCE.txt says the release was packed from a checkout with changes that" \
    "are not committed"
build=${build_dir:-$work}/build
if [ -n "$source" ]; then
  what="the sources in $source"
  src=$source
else
  case $commit in
    [0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]*) ;;
    *) bad "reproducible: SOURCE.txt names no commit (${commit:-nothing}); pass --source DIR"
       verdict ;;
  esac
  if ! git -C "$root" cat-file -e "$commit^{commit}" 2>/dev/null; then
    bad "reproducible: commit $commit is not in the repository $root; fetch it, or pass" \
      "--source DIR"
    verdict
  fi
  what="commit $commit"
  src=${build_dir:-$work}/src
  if [ "$(cat "$src.commit" 2>/dev/null)" != "$commit" ]; then
    rm -rf "$src" "$src.commit"
    mkdir -p "$src"
    git -C "$root" archive --format=tar "$commit" | tar -x -C "$src"
    echo "$commit" > "$src.commit"
  fi
fi
# A kept build directory configured from other sources cannot be reused by CMake.
if [ -f "$build/CMakeCache.txt" ] &&
   ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$src" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
if ! "$root/tools/build-release.sh" "$src" "$build" > "$work/build.log" 2>&1; then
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
[ -n "$signed" ] || [ "$failed" -ne 0 ] || verdict " (unsigned)"
verdict
