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
# No Mono or Gecko installer prompts while the prefix is made; no window.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY
# Wine spells Windows file names on the Linux side in the locale's character set: in the
# plain C locale (no LANG, as on a bare machine) a name with any non-ASCII letter has no
# spelling and cannot be made. UTF-8 spells them all.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then export LC_ALL=C.UTF-8; fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Several programs may start at once on a fresh tree: one makes the prefix.
  flock "$WINEPREFIX.lock" bash -c '[ -f "$WINEPREFIX/system.reg" ] || { wine wineboot --init && wineserver --wait; }' >/dev/null 2>&1
fi
wineserver --persistent=120 </dev/null >/dev/null 2>&1 || true
# A cold server starts Wine's own services with the first program, and they would keep
# that program's output open for as long as they run (a test runner reading it would wait
# for ever): a program with no output of its own starts them.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
exec wine "$program" "$@"
