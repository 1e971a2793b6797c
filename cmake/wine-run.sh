#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: usage wine-run.sh PROGRAM.exe [ARGS...]
#
# The build tree has its own Wine prefix (<build>/wine, beside bin/), so the tests never
# touch the user's one, and a persistent wineserver keeps it up between programs: each
# then starts in milliseconds instead of seconds. The test run ends it (wineserver -k);
# should that not happen, it ends itself a while after the last program.
set -euo pipefail
program=$1
shift
bin_dir=$(cd "$(dirname "$program")" && pwd)
export WINEPREFIX=${PINWRIGHT_WINEPREFIX:-$(dirname "$bin_dir")/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# Wine links the prefix's Desktop, Documents and the like to folders of $HOME: a home of
# the build's own keeps them inside the build tree, away from the user's.
export HOME=${PINWRIGHT_WINEHOME:-$(dirname "$bin_dir")/wine-home}
mkdir -p "$HOME"
# No Mono or Gecko installer prompts while the prefix is made, and no menu entries or file
# associations written for the desktop (winemenubuilder).
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}
# No window unless a test asks for one on its own X server (PINWRIGHT_WINE_DISPLAY).
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${PINWRIGHT_WINE_DISPLAY:-}" ]; then export DISPLAY=$PINWRIGHT_WINE_DISPLAY; fi
# Wine spells Windows file names on the Linux side in the locale's character set: in the
# plain C locale (no LANG, as on a bare machine) a name with any non-ASCII letter has no
# spelling and cannot be made. UTF-8 spells them all.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then export LC_ALL=C.UTF-8; fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Several programs may start at once on a fresh tree: one makes the prefix.
  flock "$WINEPREFIX.lock" bash -c '[ -f "$WINEPREFIX/system.reg" ] || { wine wineboot --init && wineserver --wait; }' >/dev/null 2>&1
fi
# Wine's own faces (MS Sans Serif, Tahoma, ...; Debian's fonts-wine) where the prefix's
# programs look for them: the new prefix's Fonts folder is left empty, and the window is
# laid out in those faces.
fonts=$WINEPREFIX/drive_c/windows/Fonts
if [ -d /usr/share/wine/fonts ] && [ ! -e "$fonts/ms_sans_serif.ttf" ]; then
  mkdir -p "$fonts"
  ln -sf /usr/share/wine/fonts/* "$fonts/" 2>/dev/null || true
fi
wineserver --persistent=120 </dev/null >/dev/null 2>&1 || true
# A cold server starts Wine's own services with the first program, and they would keep
# that program's output open for as long as they run (a test runner reading it would wait
# for ever): a program with no output of its own starts them.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
exec wine "$program" "$@"
