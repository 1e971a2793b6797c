#!/usr/bin/env bash
# Ctrl-C of pinwright-cli.exe under Wine: Wine turns a SIGINT of the program's process into
# the console's CTRL_C_EVENT, which reaches the program's SetConsoleCtrlHandler handler.
# Usage: windows_interrupt.sh WINE-RUN PROGRAM.exe WORK-FOLDER
# The first interrupt cancels after the page in transfer (exit 130, the target reset, the
# image not complete); a second one ends the program at once with its warning.
set -uo pipefail
run=$1 exe=$2 dir=$3
rm -rf "$dir" && mkdir -p "$dir/config"
export XDG_CONFIG_HOME=$dir/config PINWRIGHT_SIM_FILE=$dir/chip.bin
head -c 12288 /dev/urandom > "$dir/fw.bin"
fail() { echo "FAIL: $*"; cat "$dir/out" "$dir/err"; exit 1; }

# Waits until the output holds the text, then sends SIGINT to the program's own process.
interrupt_when() {
  local text=$1 pid=$2
  for _ in $(seq 1 600); do
    grep -q "$text" "$dir/out" "$dir/err" 2>/dev/null && break
    sleep 0.05
  done
  # wine-run.sh execs Wine, so the child's pid is the program's process.
  kill -INT "$pid"
}

"$run" "$exe" --port SIM program --flash "$dir/fw.bin" >"$dir/out" 2>"$dir/err" &
pid=$!
interrupt_when "192 pages ok" $pid
wait $pid; rc=$?
[ $rc -eq 130 ] || fail "first interrupt: exit $rc, not 130"
grep -q "interrupted" "$dir/err" || fail "first interrupt: no word of it"
grep -q "Programming and comparison are ok" "$dir/out" && fail "first interrupt: the run went on"
# Reset, not left in programming mode: it answers at once.
"$run" "$exe" --port SIM signature >"$dir/out" 2>"$dir/err" || fail "the target did not answer after the interrupt"

# Slow clock edges: a page takes seconds; the second interrupt comes right after the first,
# since a cancel is heard within a second however slow the clock.
"$run" "$exe" --port SIM --sck-pulse-diff 2000 write --flash "$dir/fw.bin" >"$dir/out" 2>"$dir/err" &
pid=$!
sleep 1.5
kill -INT $pid
sleep 0.05
kill -INT $pid
wait $pid; rc=$?
[ $rc -eq 130 ] || fail "second interrupt: exit $rc, not 130"
grep -q "the chip may be incomplete" "$dir/err" || fail "second interrupt: no warning"
echo "both interrupts cancel as on Linux"
