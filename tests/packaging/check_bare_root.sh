#!/usr/bin/env bash
# The two packages installed with apt-get into a bare Debian system (debootstrap's minbase of
# the machine's own release), as an administrator installs them:
#   - pinwright-cli alone pulls no Qt and no X;
#   - an edit of /etc/pinwright/Interfaces.Ini survives a reinstall and is the copy used;
#   - root's runs of both programs (an unknown option to the window included) leave nothing
#     in /usr; parameters.err goes into root's state folder;
#   - purge removes /etc/pinwright.
# The bare system is made once and kept as a tar file under ${PINWRIGHT_CACHE:-/var/cache/pinwright},
# named after release and architecture, with the packages apt fetched for it; later runs
# unpack it in seconds. Where no bare system can be made (not root, no debootstrap, no
# archive to fetch from) the test says so and is skipped (exit 77).
# Usage: check_bare_root.sh BUILD-FOLDER
set -uo pipefail
build=$(cd "$1" && pwd)
skip() { echo "SKIP: $*"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$(id -u)" = 0 ] || skip "installing into a bare system needs root (chroot, mount)"
command -v debootstrap >/dev/null || skip "debootstrap is not installed"
command -v chroot >/dev/null || skip "no chroot"
. /etc/os-release
suite=${VERSION_CODENAME:-}
[ -n "$suite" ] || skip "the machine's release has no code name"
arch=$(dpkg --print-architecture)

# The archive the machine itself installs from, as its apt sources name it.
mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      /^[[:space:]]*$/ { if (uri != "" && ok) { print uri; exit } uri = ""; ok = 0; next }
      $1 == "URIs:" { uri = $2 }
      $1 == "Suites:" { for (i = 2; i <= NF; i++) if ($i == suite) ok = 1 }
      END { if (uri != "" && ok) print uri }' "$f" | head -n 1
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2; exit }' "$f"
  done
}
archive=$(mirror | head -n 1)
[ -n "$archive" ] || skip "the apt sources name no archive for $suite"

cache=${PINWRIGHT_CACHE:-/var/cache/pinwright}
mkdir -p "$cache" 2>/dev/null || skip "cannot make the cache folder $cache"
tarball=$cache/bare-root-$suite-$arch.tar
debs=$cache/apt-archives-$suite-$arch
mkdir -p "$debs"

work=$(mktemp -d "${TMPDIR:-/tmp}/pinwright-bare-root.XXXXXX")
root=$work/root
cleanup() {
  # The system's own folders are never under the root: only its /proc is mounted.
  mountpoint -q "$root/proc" 2>/dev/null && umount -l "$root/proc"
  mountpoint -q "$root/proc" 2>/dev/null || rm -rf "$work"
}
trap cleanup EXIT

# ---- the bare system, made once ----
(
  flock 9
  if [ ! -f "$tarball" ]; then
    echo "making a bare $suite system with debootstrap from $archive (once; kept in $tarball)"
    fresh=$work/fresh
    if ! debootstrap --variant=minbase "$suite" "$fresh" "$archive" >"$work/debootstrap.log" 2>&1; then
      tail -n 5 "$work/debootstrap.log"
      exit 77
    fi
    cp /etc/resolv.conf "$fresh/etc/resolv.conf" 2>/dev/null
    mount -t proc proc "$fresh/proc"
    chroot "$fresh" apt-get update -qq >"$work/update.log" 2>&1
    rc=$?
    umount -l "$fresh/proc"
    [ $rc -eq 0 ] || { tail -n 5 "$work/update.log"; exit 77; }
    tar -C "$fresh" -cf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
    rm -rf "$fresh"
  fi
) 9>"$cache/.lock-$suite-$arch"
rc=$?
[ $rc -eq 77 ] && skip "debootstrap could not make a bare $suite system (see above)"
[ $rc -eq 0 ] && [ -f "$tarball" ] || { echo "FAIL: the bare system"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1; }
cli_deb=$(ls "$work"/out/pinwright-cli_*.deb | head -n 1)
gui_deb=$(ls "$work"/out/pinwright_*.deb | head -n 1)

mkdir -p "$root"
tar -C "$root" -xf "$tarball" || { echo "FAIL: unpacking $tarball"; exit 1; }
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
mount -t proc proc "$root/proc" || skip "cannot mount /proc in the bare system"
cp "$cli_deb" "$gui_deb" "$root/tmp/"
cp "$debs"/*.deb "$root/var/cache/apt/archives/" 2>/dev/null
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }
# Package lists made with the bare system may be old by now: a failed fetch updates them once.
apt_install() {
  in_root apt-get install -y -q --no-install-recommends "$@" >"$work/apt.log" 2>&1 && return 0
  in_root apt-get update -qq >>"$work/apt.log" 2>&1
  in_root apt-get install -y -q --no-install-recommends "$@" >>"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; return 1; }
}
keep_debs() { cp -n "$root"/var/cache/apt/archives/*.deb "$debs/" 2>/dev/null; }
packages() { in_root dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | sort; }
cli_name=/tmp/$(basename "$cli_deb")
gui_name=/tmp/$(basename "$gui_deb")

# ---- the command line alone ----
packages >"$work/before"
apt_install "$cli_name" || fail "apt-get install ./$(basename "$cli_deb")"
keep_debs
packages >"$work/after"
pulled=$(comm -13 "$work/before" "$work/after")
echo "pinwright-cli pulled $(wc -l <<<"$pulled") packages: $(tr '\n' ' ' <<<"$pulled")"
desktop=$(grep -E '^(libqt|qt6|libx11|libxcb|x11-|libgl|libegl|libwayland|libfontconfig)' <<<"$pulled")
[ -z "$desktop" ] || fail "pinwright-cli pulled the desktop: $desktop"
[ -f "$root/usr/lib/udev/rules.d/60-pinwright.rules" ] || fail "the udev rule is not installed"

# ---- root's runs leave nothing in /usr ----
touch "$root/tmp/stamp"
sleep 1
head -c 4096 /dev/urandom >"$root/tmp/firmware.bin"
in_root pinwright-cli --port SIM --quiet program --flash /tmp/firmware.bin >/dev/null 2>&1 || fail "root's program against SIM: exit $?"
in_root pinwright-cli --port SIM signature >/dev/null 2>&1 || fail "root's signature against SIM: exit $?"
in_root pinwright-cli --port SIM --preset 3 signature >/dev/null 2>&1  # a disabled preset: an error run
left=$(find "$root/usr" "$root/etc/pinwright" -newer "$root/tmp/stamp" 2>/dev/null)
[ -z "$left" ] || fail "root's runs of pinwright-cli left files in the system's folders: $left"

# ---- an administrator's edit survives a reinstall and is used ----
ini=$root/etc/pinwright/Interfaces.Ini
sed -i '/^\[Button2\]/,/^$/ s/^Name=disabled$/Name=Site\nResetPin=TXD\nSCKPin=RTS\nMOSIPin=DTR\nMISOPin=CTS\nResetInv=0/' "$ini"
cp "$ini" "$work/edited"
in_root pinwright-cli --port SIM --preset 2 signature >/dev/null 2>&1 || fail "the edited /etc/pinwright/Interfaces.Ini is not used"
apt_install --reinstall "$cli_name" || fail "apt-get install --reinstall"
cmp -s "$ini" "$work/edited" || fail "the reinstall undid the edit of /etc/pinwright/Interfaces.Ini"
in_root pinwright-cli --port SIM --preset 2 signature >/dev/null 2>&1 || fail "after the reinstall the edit is not used"

# ---- the window, with its desktop stack ----
packages >"$work/before"
apt_install "$gui_name" || fail "apt-get install ./$(basename "$gui_deb")"
keep_debs
echo "pinwright then pulled $(packages | comm -13 "$work/before" - | wc -l) packages"
touch "$root/tmp/stamp"
sleep 1
in_root env QT_QPA_PLATFORM=offscreen timeout --preserve-status -k 10 -s TERM 6 pinwright /no-such-option >"$work/gui.log" 2>&1 ||
  { cat "$work/gui.log"; fail "root's run of the window: exit $?"; }
[ -f "$root/root/.local/state/pinwright/parameters.err" ] || fail "root's parameters.err is not in root's state folder"
[ -f "$root/root/.config/pinwright/HKEY_CURRENT_USER.reg" ] || fail "root's run stored no settings"
in_root pinwright-cli --port SIM signature >/dev/null 2>&1 || fail "signature with both packages: exit $?"
left=$(find "$root/usr" "$root/etc/pinwright" -newer "$root/tmp/stamp" 2>/dev/null)
[ -z "$left" ] || fail "root's runs of the window left files in the system's folders: $left"

# ---- purge ----
in_root apt-get purge -y -q pinwright pinwright-cli >"$work/purge.log" 2>&1 || { tail "$work/purge.log"; fail "apt-get purge"; }
[ ! -e "$root/etc/pinwright" ] || fail "purge left $(ls -A "$root/etc/pinwright")"
left=$(find "$root/usr" -name '*pinwright*' 2>/dev/null)
[ -z "$left" ] || fail "purge left $left"

if [ "$failures" -ne 0 ]; then
  echo "$failures problems"
  exit 1
fi
echo "installed, used, reinstalled and purged in a bare $suite system"
