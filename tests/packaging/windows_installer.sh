#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of its own (a machine that never saw the
# program): a silent install puts every file of the package under Program Files\Pinwright and
# a Start-menu entry; the installed window starts, shows itself (on an X server of the test's
# own) and, closed by a close request, writes its settings into the registry, where the
# installed command line finds them; the silent uninstall removes every installed file and
# leaves the user's settings.
# Usage: windows_installer.sh WINE-RUN SETUP.exe PACKAGE-FOLDER WORK-FOLDER PICTURE-FOLDER
set -uo pipefail
run=$1 setup=$2 pkg=$(realpath -m "$3") work=$(realpath -m "$4") shots=$(realpath -m "$5")
rm -rf "$work" && mkdir -p "$work" "$shots"
export PINWRIGHT_WINEPREFIX=$work/wine PINWRIGHT_WINEHOME=$work/home
export WINEPREFIX=$PINWRIGHT_WINEPREFIX
key='HKCU\Software\Veltmar\Pinwright'
dir=$WINEPREFIX/drive_c/Program\ Files/Pinwright
menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Pinwright
xvfb_pid=
finish() {
  wineserver -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap finish EXIT
fail() { echo "FAIL: $*"; exit 1; }

# An X server of the test's own, when the machine has one to start; without it the window is
# still started and closed, but not seen.
if command -v Xvfb >/dev/null && command -v xwininfo >/dev/null; then
  for n in $(seq 70 99); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
    Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    export PINWRIGHT_WINE_DISPLAY=:$n
    break
  done
fi

"$run" "$setup" /S >"$work/install.log" 2>&1 || fail "the silent install ended with $?"
# Every file of the package is installed, each as it is in the package.
(cd "$pkg" && find . -type f | sort) >"$work/package-files"
while IFS= read -r f; do
  cmp -s "$pkg/$f" "$dir/$f" || fail "not installed as packed: $f"
done <"$work/package-files"
[ -f "$dir/Uninstall.exe" ] || fail "no uninstaller"
[ -f "$menu/Pinwright.lnk" ] || fail "no Start-menu entry"

# The program's settings start from a port the test machine has.
"$run" reg add "$key" /v Port /t REG_SZ /d SIM /f >/dev/null 2>&1 || fail "the registry cannot be written"

pictures=
if command -v xwd >/dev/null && command -v xwdtopnm >/dev/null && command -v pnmtopng >/dev/null; then pictures=1; fi
picture() {
  DISPLAY=$PINWRIGHT_WINE_DISPLAY xwd -silent -id "$1" | xwdtopnm 2>/dev/null | pnmtopng >"$shots/$2.png" 2>/dev/null ||
    echo "no picture of $2"
}
# The X window named $1 ("Setup"), waited for; its id.
x_window() {
  local id=
  for _ in $(seq 100); do
    id=$(DISPLAY=$PINWRIGHT_WINE_DISPLAY xwininfo -root -tree 2>/dev/null | grep "\"$1\":" | awk '{print $1}' | head -n1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  echo "$id"
}
picture_setup() {
  local x y menu setup
  read -r x y < <(DISPLAY=$PINWRIGHT_WINE_DISPLAY xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
  DISPLAY=$PINWRIGHT_WINE_DISPLAY xdotool mousemove $((x + 145)) $((y + 11)) click 1
  menu=$(x_window pinwright)
  [ -n "$menu" ] || { echo "no Config menu to picture"; return; }
  read -r x y < <(DISPLAY=$PINWRIGHT_WINE_DISPLAY xwininfo -id "$menu" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
  DISPLAY=$PINWRIGHT_WINE_DISPLAY xdotool mousemove $((x + 23)) $((y + 11)) click 1
  setup=$(x_window Setup)
  [ -n "$setup" ] || { echo "no setup dialog to picture"; return; }
  sleep 1
  picture "$setup" "$2"
}

# Starts the installed window, waits until it shows (with a picture of it where the X server
# can be pictured), and ends it with a close request, as Alt+F4 makes one: the window saves
# its settings on its way out.
show_and_close() {
  local shot=$1 window shown= id=
  "$run" "C:\\Program Files\\Pinwright\\pinwright.exe" >"$work/window.log" 2>&1 &
  window=$!
  if [ -n "${PINWRIGHT_WINE_DISPLAY:-}" ]; then
    for _ in $(seq 600); do
      id=$(DISPLAY=$PINWRIGHT_WINE_DISPLAY xwininfo -root -tree 2>/dev/null | grep '"Pinwright v' | awk '{print $1}' | head -n1)
      if [ -n "$id" ]; then shown=1; break; fi
      kill -0 $window 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$shown" ] || fail "the installed window never showed"
    if [ -n "$pictures" ]; then
      sleep 1  # drawn by now
      picture "$id" "$shot"
    fi
    # The setup dialog through the window's own menu, as a user opens it: Config, then its
    # first entry, Setup (clicks on the X server; pictured where xdotool is at hand).
    if [ -n "${2:-}" ] && [ -n "$pictures" ] && command -v xdotool >/dev/null; then
      picture_setup "$id" "$2"
    fi
  else
    sleep 5
  fi
  kill -0 $window 2>/dev/null || fail "the installed window ended by itself: $(cat "$work/window.log")"
  "$run" taskkill /im pinwright.exe >/dev/null 2>&1
  for _ in $(seq 300); do kill -0 $window 2>/dev/null || break; sleep 0.1; done
  kill -0 $window 2>/dev/null && { kill $window; fail "the window did not end on a close request"; }
  SHOWN=$shown
}
show_and_close windows_compact_window
# Stored by the window, read by the next start: the expert window.
"$run" reg add "$key" /v ExpertMode /t REG_SZ /d 1 /f >/dev/null 2>&1
show_and_close windows_expert_window windows_setup_dialog
"$run" reg query "$key" >"$work/settings.txt" 2>&1 || fail "no settings in the registry"
for value in Left Top ExpertMode FirstStart DeviceIndex SCKPulse ResetPin Port; do
  grep -q "^ *$value " "$work/settings.txt" || fail "the window did not store $value: $(cat "$work/settings.txt")"
done
grep -q "FirstStart.*REG_SZ.*0" "$work/settings.txt" && grep -q "ExpertMode.*REG_SZ.*1" "$work/settings.txt" || fail "the stored settings are not the window's: $(cat "$work/settings.txt")"
# The installed command line reads them: no --port, the stored SIM.
"$run" "C:\\Program Files\\Pinwright\\pinwright-cli.exe" signature >"$work/cli.log" 2>&1 ||
  fail "the command line did not take the stored port: $(cat "$work/cli.log")"
grep -q "AT89S5253" "$work/cli.log" || fail "no signature read: $(cat "$work/cli.log")"

# The uninstaller runs from a copy of itself and returns at once: wait for its work, which
# removes the program's folder before the Start-menu entry.
"$run" "C:\\Program Files\\Pinwright\\Uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "the uninstaller ended with $?"
for _ in $(seq 600); do [ -e "$dir" ] || [ -e "$menu" ] || break; sleep 0.1; done
[ -e "$dir" ] && fail "left behind: $(cd "$dir" && find . | head)"
[ -e "$menu" ] && fail "the Start-menu entry is left"
"$run" reg query "$key" /v Port >/dev/null 2>&1 || fail "the uninstaller removed the user's settings"
echo "installed $(wc -l <"$work/package-files") files, the window shown${SHOWN:+ on an X server} and closed, settings read by the command line, all removed again"
