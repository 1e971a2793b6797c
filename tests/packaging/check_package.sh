#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from the build, its files and control
# fields, the desktop entry, metadata and package checked by their validators, and the
# programs run from the unpacked package (no Interfaces.Ini beside them, so the shipped copy
# is the one found) against the simulated target.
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
  echo "package checked: $(basename "$deb")"
  exit 0
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
deb=$(ls "$work"/out/pinwright_*.deb 2>/dev/null | head -n 1)
[ -f "$deb" ] || { echo "FAIL: no package made"; exit 1; }

# ---- contents ----
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/files"
expected=(
  /usr/bin/pinwright /usr/bin/pinwright-cli
  /usr/share/pinwright/Interfaces.Ini /usr/share/pinwright/Fuses.Ini
  /usr/share/applications/pinwright.desktop
  /usr/share/metainfo/org.pinwright.Pinwright.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/pinwright.svg
  /usr/share/man/man1/pinwright.1.gz /usr/share/man/man1/pinwright-cli.1.gz
  /usr/share/bash-completion/completions/pinwright-cli
  /usr/share/doc/pinwright/copyright /usr/share/doc/pinwright/changelog.Debian.gz
)
for size in 16 22 24 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/pinwright.png"); done
for f in "${expected[@]}"; do grep -qxF "$f" "$work/files" || fail "the package lacks $f"; done
# Nothing of the build or the tests comes along.
grep -E '/(test_|bench_|tool_)|\.a$|/include/' "$work/files" && fail "the package holds build or test files"

# ---- control fields ----
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Section)" = electronics ] || fail "Section is '$(field Section)'"
[ "$(field Package)" = pinwright ] || fail "Package is '$(field Package)'"
grep -q '<.*@.*>' <<<"$(field Maintainer)" || fail "no maintainer address: '$(field Maintainer)'"
depends=$(field Depends)
for lib in libc6 libstdc++6 libudev1 libqt6widgets6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description"

# ---- validators ----
mkdir -p "$work/root"
dpkg -x "$deb" "$work/root" || fail "dpkg -x"
root=$work/root
desktop-file-validate "$root/usr/share/applications/pinwright.desktop" || fail "desktop-file-validate"
grep -qx 'Categories=Development;Electronics;' "$root/usr/share/applications/pinwright.desktop" ||
  fail "the desktop entry's categories"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.pinwright.Pinwright.metainfo.xml" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log"; fail "appstreamcli validate"; }
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
for exe in pinwright pinwright-cli; do
  file "$root/usr/bin/$exe" | grep -q 'ELF.*executable.*stripped' || fail "$exe: $(file -b "$root/usr/bin/$exe")"
  file "$root/usr/bin/$exe" | grep -q 'not stripped' && fail "$exe is not stripped"
done
for size in 16 256; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/pinwright.png" | grep -q "PNG image data, $size x $size" ||
    fail "the ${size}x${size} icon is no PNG of that size"
done

# ---- the unpacked programs ----
version=$(field Version)
version=${version%-*}
[ "$("$root/usr/bin/pinwright-cli" --version)" = "pinwright-cli $version" ] || fail "pinwright-cli --version"
[ "$("$root/usr/bin/pinwright" --version)" = "pinwright $version" ] || fail "pinwright --version"
# A home of its own: no stored settings, a fresh simulated chip.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_STATE_HOME=$work/home/state
export PINWRIGHT_SIM_FILE=$work/home/sim.bin
unset PINWRIGHT_VCD PINWRIGHT_DEBUG
mkdir -p "$HOME"
cli=$root/usr/bin/pinwright-cli
head -c 12288 /dev/urandom >"$work/firmware.bin"
"$cli" --port SIM --quiet program --flash "$work/firmware.bin" --fuses 0x0F || fail "program against SIM: exit $?"
"$cli" --port SIM --quiet read --flash "$work/readback.bin" || fail "read against SIM: exit $?"
cmp -s "$work/firmware.bin" "$work/readback.bin" || fail "what was read is not what was programmed"
[ "$("$cli" --port SIM --quiet fuses)" = "Fuses : 0F" ] || fail "the fuses read back"
# The presets come from the shipped Interfaces.Ini: preset 2 is there and disabled.
out=$("$cli" --port SIM --preset 2 signature 2>&1)
grep -q 'preset Button2 is disabled' <<<"$out" || fail "the shipped presets were not found: $out"
"$cli" --port SIM --preset 1 signature >/dev/null || fail "preset 1 from the shipped presets"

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
