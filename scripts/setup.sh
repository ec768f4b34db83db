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
  # Debian source packages; loopback SMTP servers and the curl tool of the e-mail tests and
  # benchmark; GnuTLS, on which Wine's Schannel runs.
  python3-aiosmtpd python3-cryptography curl libgnutls30
  pngcheck python3-pil fonts-liberation
  # DNS, name-space and network tools of the report delivery tests.
  python3-dnslib dnsmasq-base iproute2 util-linux
)

here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
updated=0
install_missing() {  # install_missing <package>...: installs those not installed yet
  local missing=() p
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "setup: installing ${missing[*]}"
  if [ "$updated" = 0 ]; then
    $SUDO apt-get -o DPkg::Lock::Timeout=300 update -qq
    updated=1
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

install_missing "${need_pkgs[@]}"

# The product's own width runs under 32-bit Wine where the kernel runs 32-bit programs;
# elsewhere (or when 32-bit Wine cannot be had) the 32-bit test run is skipped.
if zel_runs_i386; then
  if ! installed wine32:i386; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      echo "setup: enabling the i386 architecture for 32-bit Wine"
      $SUDO dpkg --add-architecture i386
      updated=0
    fi
    install_missing wine32:i386 ||
      echo "setup: 32-bit Wine (wine32:i386) could not be installed: the 32-bit test run is skipped"
  fi
else
  echo "setup: this machine does not run 32-bit programs: no 32-bit Wine, the 32-bit test run is skipped"
fi

# Dependencies cross-built from Debian source packages go below this line (third/),
# each by its own script, each idempotent.
for s in "$here"/deps/*.sh; do
  [ -e "$s" ] || continue
  bash "$s"
done

# What the libraries were built from, and the downloaded packages, are not needed any more:
# the disk they take is given back (a later run builds a missing library again).
rm -rf "$here/../third/src"
if [ "$updated" = 1 ] || [ -n "$(ls /var/cache/apt/archives/*.deb 2>/dev/null | head -1)" ]; then
  $SUDO apt-get clean || true
fi
