#!/bin/sh
# Runs the window-placement tests of the shell under a real window manager (twm on Xvfb):
# unlike the offscreen platform it frames windows, and may take a position for the client's.
set -eu
exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  twm -f "$1" >/dev/null 2>&1 &
  wm=$!
  sleep 1
  rc=0
  PINWRIGHT_TEST_WM=1 QT_QPA_PLATFORM=xcb "$0" --gtest_filter="WmPlacement.*" || rc=$?
  kill "$wm" 2>/dev/null || true
  exit "$rc"' "$1" "$(dirname "$0")/twmrc"
