#!/usr/bin/env bash
# The two Debian packages as a user gets them: made by CPack from the build, their files and
# control fields, the desktop entry, metadata and packages checked by their validators, the
# packages made twice compared byte for byte, and the programs run from the unpacked packages
# (no Interfaces.Ini beside them, so the installed copies are the ones found) against the
# simulated target. check_bare_root.sh installs them into a bare system.
# Usage: check_package.sh BUILD-FOLDER
set -uo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/pinwright-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures problems"
    exit 1
  fi
  echo "packages checked: $(basename "$cli_deb") $(basename "$gui_deb")"
  exit 0
}

make_packages() {
  if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$1" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack -G DEB"
    exit 1
  fi
}
make_packages "$work/out"
cli_deb=$(ls "$work"/out/pinwright-cli_*.deb 2>/dev/null | head -n 1)
gui_deb=$(ls "$work"/out/pinwright_*.deb 2>/dev/null | head -n 1)
[ -f "$cli_deb" ] && [ -f "$gui_deb" ] || { echo "FAIL: the two packages were not made: $(ls "$work/out")"; exit 1; }

# ---- byte-identical when made again (the files' times are the commit's) ----
sleep 1
make_packages "$work/again"
for deb in "$cli_deb" "$gui_deb"; do
  cmp -s "$deb" "$work/again/$(basename "$deb")" || fail "$(basename "$deb") differs when made again"
done
# The time in the packages is the commit's, not the build's.
commit_time=$(git -C "$(dirname "$0")" log -1 --format=%ct 2>/dev/null)
if [ -n "$commit_time" ]; then
  newest=$(dpkg-deb --fsys-tarfile "$cli_deb" | tar -tv --full-time | awk '{print $4" "$5}' | sort | tail -n 1)
  [ "$(date -u -d "$newest UTC" +%s)" = "$commit_time" ] || fail "the files in the package are from $newest, not the commit's time"
fi

# ---- contents ----
files_of() { dpkg-deb -c "$1" | awk '{print $NF}' | sed 's|^\./|/|'; }
files_of "$cli_deb" >"$work/cli-files"
files_of "$gui_deb" >"$work/gui-files"
cli_expected=(
  /usr/bin/pinwright-cli
  /usr/share/pinwright/Interfaces.Ini /usr/share/pinwright/Fuses.Ini
  /etc/pinwright/Interfaces.Ini /etc/pinwright/Fuses.Ini
  /usr/lib/udev/rules.d/60-pinwright.rules
  /usr/share/man/man1/pinwright-cli.1.gz
  /usr/share/bash-completion/completions/pinwright-cli
  /usr/share/doc/pinwright-cli/copyright /usr/share/doc/pinwright-cli/changelog.Debian.gz
)
gui_expected=(
  /usr/bin/pinwright
  /usr/share/applications/pinwright.desktop
  /usr/share/metainfo/org.pinwright.Pinwright.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/pinwright.svg
  /usr/share/man/man1/pinwright.1.gz
  /usr/share/doc/pinwright/copyright /usr/share/doc/pinwright/changelog.Debian.gz
)
for size in 16 22 24 32 48 64 128 256; do gui_expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/pinwright.png"); done
for f in "${cli_expected[@]}"; do grep -qxF "$f" "$work/cli-files" || fail "pinwright-cli lacks $f"; done
for f in "${gui_expected[@]}"; do grep -qxF "$f" "$work/gui-files" || fail "pinwright lacks $f"; done
# No file in both (dpkg would refuse the second), nothing of the build or the tests.
dup=$(sort "$work/cli-files" "$work/gui-files" | grep -v '/$' | uniq -d)
[ -z "$dup" ] || fail "files in both packages: $dup"
grep -E '/(test_|bench_|tool_)|\.a$|/include/' "$work/cli-files" "$work/gui-files" && fail "a package holds build or test files"
# The administrator's copies are configuration files, and the shipped defaults are the same files.
conffiles=$(dpkg-deb --ctrl-tarfile "$cli_deb" | tar -xO ./conffiles 2>/dev/null)
[ "$conffiles" = $'/etc/pinwright/Interfaces.Ini\n/etc/pinwright/Fuses.Ini' ] || fail "conffiles: '$conffiles'"

# ---- control fields ----
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$cli_deb" Package)" = pinwright-cli ] || fail "Package is '$(field "$cli_deb" Package)'"
[ "$(field "$gui_deb" Package)" = pinwright ] || fail "Package is '$(field "$gui_deb" Package)'"
version=$(field "$cli_deb" Version)
[ "$(field "$gui_deb" Version)" = "$version" ] || fail "the two packages' versions differ"
for deb in "$cli_deb" "$gui_deb"; do
  [ "$(field "$deb" Section)" = electronics ] || fail "$(basename "$deb"): Section is '$(field "$deb" Section)'"
  [ "$(field "$deb" Source)" = pinwright ] || fail "$(basename "$deb"): Source is '$(field "$deb" Source)'"
  grep -q '<.*@.*>' <<<"$(field "$deb" Maintainer)" || fail "no maintainer address: '$(field "$deb" Maintainer)'"
  [ "$(field "$deb" Description | wc -l)" -ge 3 ] || fail "$(basename "$deb"): no long description"
done
cli_depends=$(field "$cli_deb" Depends)
for lib in libc6 libstdc++6 libudev1 libftdi1-2; do
  grep -q "\b$lib\b" <<<"$cli_depends" || fail "pinwright-cli's Depends lack $lib: $cli_depends"
done
grep -Eq 'qt|libx|fontconfig' <<<"$cli_depends" && fail "pinwright-cli depends on the desktop: $cli_depends"
gui_depends=$(field "$gui_deb" Depends)
for lib in libqt6widgets6 "pinwright-cli (= $version)"; do
  grep -qF "$lib" <<<"$gui_depends" || fail "pinwright's Depends lack $lib: $gui_depends"
done
# An upgrade from the one package of before: the command line's files change package.
[ "$(field "$cli_deb" Replaces)" = "pinwright (<< 1.0.0-2)" ] || fail "Replaces: $(field "$cli_deb" Replaces)"
[ "$(field "$cli_deb" Breaks)" = "pinwright (<< 1.0.0-2)" ] || fail "Breaks: $(field "$cli_deb" Breaks)"

# ---- validators ----
mkdir -p "$work/root"
for deb in "$cli_deb" "$gui_deb"; do dpkg -x "$deb" "$work/root" || fail "dpkg -x $(basename "$deb")"; done
root=$work/root
desktop-file-validate "$root/usr/share/applications/pinwright.desktop" || fail "desktop-file-validate"
grep -qx 'Categories=Development;Electronics;' "$root/usr/share/applications/pinwright.desktop" ||
  fail "the desktop entry's categories"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.pinwright.Pinwright.metainfo.xml" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log"; fail "appstreamcli validate"; }
# Hardening tags are informational: shown with -I, and there must be none.
lintian -I --fail-on error "$cli_deb" "$gui_deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
grep 'hardening-' "$work/lintian.log" && fail "lintian finds the programs unhardened"
# Every rule line names one of the adapters (vendor 0403) and gives the seat's user access.
rules=$root/usr/lib/udev/rules.d/60-pinwright.rules
for product in 6001 6010 6014; do
  grep -qx "ATTR{idVendor}==\"0403\", ATTR{idProduct}==\"$product\", TAG+=\"uaccess\"" "$rules" || fail "the udev rule lacks 0403:$product"
done
if udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$rules" || fail "udevadm verify"
else
  echo "SKIP: udevadm verify (no udevadm here, or one without the verify command)"
fi
for exe in pinwright pinwright-cli; do
  file "$root/usr/bin/$exe" | grep -q 'ELF.*pie executable.*stripped' || fail "$exe: $(file -b "$root/usr/bin/$exe")"
  file "$root/usr/bin/$exe" | grep -q 'not stripped' && fail "$exe is not stripped"
done
for size in 16 256; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/pinwright.png" | grep -q "PNG image data, $size x $size" ||
    fail "the ${size}x${size} icon is no PNG of that size"
done

# ---- the unpacked programs ----
version=${version%-*}
for exe in pinwright-cli pinwright; do
  "$root/usr/bin/$exe" --version >"$work/version" || fail "$exe --version: exit $?"
  [ "$(head -n 1 "$work/version")" = "$exe $version" ] || fail "$exe --version says '$(head -n 1 "$work/version")'"
  grep -qx 'License GPL-3.0-or-later: .*' "$work/version" || fail "$exe --version names no licence"
done
grep -qx 'License: GPL-3.0-or-later' "$root/usr/share/doc/pinwright-cli/copyright" || fail "the copyright file's licence"
grep -q 'SPDX-License-Identifier: GPL-3.0-or-later' "$root/usr/share/doc/pinwright-cli/copyright" || fail "no SPDX identifier"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$root/usr/share/metainfo/org.pinwright.Pinwright.metainfo.xml" ||
  fail "the metainfo's project_license"
# A home of its own: no stored settings, a fresh simulated chip; the unpacked /etc is the
# system's configuration folder.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_STATE_HOME=$work/home/state
export XDG_CONFIG_DIRS=$root/etc
export PINWRIGHT_SIM_FILE=$work/home/sim.bin
unset PINWRIGHT_VCD PINWRIGHT_DEBUG
mkdir -p "$HOME"
cli=$root/usr/bin/pinwright-cli
head -c 12288 /dev/urandom >"$work/firmware.bin"
"$cli" --port SIM --quiet program --flash "$work/firmware.bin" --fuses 0x0F || fail "program against SIM: exit $?"
"$cli" --port SIM --quiet read --flash "$work/readback.bin" || fail "read against SIM: exit $?"
cmp -s "$work/firmware.bin" "$work/readback.bin" || fail "what was read is not what was programmed"
[ "$("$cli" --port SIM --quiet fuses)" = "Fuses : 0F" ] || fail "the fuses read back"
# The presets come from the installed Interfaces.Ini: preset 2 is there and disabled.
out=$("$cli" --port SIM --preset 2 signature 2>&1)
grep -q 'preset Button2 is disabled' <<<"$out" || fail "the installed presets were not found: $out"
"$cli" --port SIM --preset 1 signature >/dev/null || fail "preset 1 from the installed presets"
# Which copy is used: each place in turn holds the one copy where preset 2 is enabled, and the
# copies after it in the lookup order have it disabled.
enabled() {
  sed '/^\[Button2\]/,/^$/ s/^Name=disabled$/Name=Site\nResetPin=TXD\nSCKPin=RTS\nMOSIPin=DTR\nMISOPin=CTS\nResetInv=0/' \
    "$root/usr/share/pinwright/Interfaces.Ini"
}
mkdir -p "$work/named" "$XDG_CONFIG_HOME/pinwright"
cp "$root/etc/pinwright/Interfaces.Ini" "$work/etc-copy"
while IFS='|' read -r place options; do
  rm -f "$work/named/Interfaces.Ini" "$XDG_CONFIG_HOME/pinwright/Interfaces.Ini"
  cp "$work/etc-copy" "$root/etc/pinwright/Interfaces.Ini"
  case $place in
    named) enabled >"$work/named/Interfaces.Ini" ;;
    user) enabled >"$XDG_CONFIG_HOME/pinwright/Interfaces.Ini" ;;
    system) enabled >"$root/etc/pinwright/Interfaces.Ini" ;;
  esac
  # shellcheck disable=SC2086
  "$cli" --port SIM $options --preset 2 signature >/dev/null 2>&1 || fail "the $place copy is not the one used"
done <<CASES
named|--config-dir $work/named
user|
system|
CASES
cp "$work/etc-copy" "$root/etc/pinwright/Interfaces.Ini"
"$cli" --port SIM --config-dir "$work/named" --preset 1 signature >/dev/null 2>&1 ||
  fail "an empty --config-dir folder does not fall through to the other copies"
"$cli" --port SIM --config-dir "$work/no-such-folder" signature >/dev/null 2>&1
[ $? -eq 2 ] || fail "a --config-dir that is no folder is no usage error"

# --json held against the text output of every command, -v and -vv on standard error.
python3 "$(dirname "$0")/check_json.py" "$cli" "$work/json" || fail "--json or -v"

# The window program starts from the unpacked tree (its Qt plugins found), and a TERM ends
# the run the ordinary way: exit 0, settings stored.
QT_QPA_PLATFORM=offscreen timeout --preserve-status -k 10 -s TERM 4 "$root/usr/bin/pinwright" 2>/dev/null ||
  fail "the window program from the package: exit $?"
[ -f "$XDG_CONFIG_HOME/pinwright/HKEY_CURRENT_USER.reg" ] || fail "the window program stored no settings"

# ---- manual pages and completion from the package ----
for page in pinwright pinwright-cli; do
  MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q '^NAME' || fail "man -l $page.1.gz"
done
# The completion as bash runs it: the line split where bash splits words (a colon too), with
# and without the bash-completion package's helpers where they are installed.
complete_line() {
  PATH="$root/usr/bin:$PATH" bash -c '
    [ -n "$2" ] && source "$2"
    source "$1"
    COMP_LINE=$3; COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"${COMP_LINE//:/ : }"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _pinwright_cli pinwright-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$root/usr/share/bash-completion/completions/pinwright-cli" "$@"
}
helpers=("")
[ -f /usr/share/bash-completion/bash_completion ] && helpers+=(/usr/share/bash-completion/bash_completion)
for helper in "${helpers[@]}"; do
  while IFS='|' read -r line expected; do
    got=$(complete_line "$helper" "$line")
    [ "$got" = "$expected" ] || fail "completion of '$line' gives '$got', not '$expected' (${helper:-no helpers})"
  done <<'CASES'
pinwright-cli --port S|SIM
pinwright-cli --port ftdi:S|SIM
pinwright-cli --quiet pro|program
pinwright-cli read --fl|--flash
pinwright-cli --invert sck,mo|sck,mosi
pinwright-cli --port SIM --miso RL|RLSD
pinwright-cli --port ftdi:SIM sig|signature
CASES
done

finish
