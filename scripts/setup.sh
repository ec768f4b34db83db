#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian's packages.
# Safe to run again: it only installs what is missing.
set -euo pipefail

need_pkgs=(
  cmake ninja-build make python3
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64 mingw-w64-tools
  libz-mingw-w64-dev
  gfortran-mingw-w64-x86-64-posix gfortran-mingw-w64-i686-posix
  googletest
  wine64 xvfb xauth x11-utils
  unzip sqlite3 binutils
  dpkg-dev libpcre3 libpcre3-dev python3-stdnum
  python3-aiosmtpd python3-dnslib dnsmasq-base curl iproute2 util-linux
)

missing=()
for p in "${need_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Dependencies cross-built from Debian source packages go below this line (third/),
# each by its own script, each idempotent.
here=$(cd "$(dirname "$0")" && pwd)
for s in "$here"/deps/*.sh; do
  [ -e "$s" ] || continue
  bash "$s"
done
