#!/usr/bin/env bash
# The console's code page after pinwright-cli.exe under Wine: the program switches its console
# to UTF-8 while it runs and puts the console's own code page back at its end, so the next
# program in that console shows its text as before. A console needs a terminal behind Wine:
# script(1) gives it one.
# Usage: windows_codepage.sh WINE-RUN PROGRAM.exe
set -uo pipefail
run=$1 exe=$2
command -v script >/dev/null || { echo "no script(1): no terminal for a console"; exit 0; }
win_exe=$(basename "$exe")
cd "$(dirname "$exe")" || exit 1
out=$(timeout 120 script -qec "'$run' cmd.exe /c \"chcp 850 & $win_exe --port SIM signature & chcp\"" /dev/null 2>&1 |
      tr -d '\r' | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g')
echo "$out" | grep -q "AT89S5253" || { echo "FAIL: the program did not run: $out"; exit 1; }
last=$(echo "$out" | grep "code page" | tail -n1)
[ "$last" = "Active code page: 850" ] || { echo "FAIL: after the program: '$last'"; echo "$out"; exit 1; }
echo "the console's code page 850 is back after the program"
