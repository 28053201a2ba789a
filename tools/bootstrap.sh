#!/bin/sh
# Installs what building and testing need on a Debian bookworm machine (run as root).
# Fast when everything is already there: it only calls apt when a package is missing.
set -eu

packages="cmake ninja-build g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest
wine wine32:i386 wine64 xvfb xdotool imagemagick x11-utils zip python3
cppcheck clang-tidy clang-format osslsigncode openssl git clang lld
bubblewrap nsis"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
fi
