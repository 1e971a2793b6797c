#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libudev-dev libftdi1-dev libcli11-dev qt6-base-dev libfontconfig-dev libxcb1-dev xvfb xauth twm xfonts-base binutils clang libclang-rt-14-dev
          fonts-dejavu-core fonts-dejavu-extra
          librsvg2-bin dpkg-dev file desktop-file-utils appstream lintian man-db groff-base bash-completion
          locales debootstrap python3)
# twm, xfonts-base: a window manager that frames windows, for the placement tests under Xvfb.
# debootstrap: the bare system the packages are installed into (the test skips without it).
# locales: the locale sources from which the single-byte case-conversion test builds its own
# ISO-8859-1 locale; without them that test skips.
# The Windows programs: mingw-w64 cross compilers (the -posix ones) and Wine to test them,
# Wine's own fonts (the faces the window is laid out in), Qt's host tools for the Windows Qt
# built from Debian's source (scripts/build-qt-windows.sh), nsis for the installer, and xwd with
# netpbm and xdotool for the pictures the installer's test takes of the window and its setup.
# Only for "install-deps.sh windows" (the windows preset), so the Linux build stays lean.
if [ "${1:-}" = "windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
             wine wine64 fonts-wine perl qt6-base-dev-tools nsis x11-apps netpbm xdotool)
fi
# The Windows Qt, once its packages are there: built once a machine, then found in the cache.
windows_qt() { if [ "${1:-}" = "windows" ]; then "$(dirname "$0")/build-qt-windows.sh"; fi; }
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then windows_qt "$@"; exit 0; fi
echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Not root and no sudo: run this as root, or install sudo, to install the packages above." >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# A new machine often runs its own updates in its first minutes: wait (up to ten minutes)
# for their locks rather than fail. apt-get install waits when told to; update does not.
for try in $(seq 60); do
  out=$("${sudo_cmd[@]}" apt-get update 2>&1) && break
  if [ "$try" -eq 60 ] || ! grep -q "Could not get lock" <<<"$out"; then echo "$out" >&2; exit 1; fi
  sleep 10
done
echo "$out"
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
windows_qt "$@"
