#!/usr/bin/env bash
# Whole-process comparison of the HEX-to-binary converter (tool_hex2bin) with
# "objcopy -I ihex -O binary" on a 16 MiB random image: the two run alternately, each
# under /usr/bin/time; prints wall seconds and peak memory of every run, the medians, and
# whether the outputs are byte-identical.
#   bench/hex2bin_vs_objcopy.sh [build/release/bin/tool_hex2bin] [runs]
set -euo pipefail
tool=${1:-build/release/bin/tool_hex2bin}
runs=${2:-5}
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((16 << 20)) /dev/urandom >"$work/img.bin"
objcopy -I binary -O ihex "$work/img.bin" "$work/img.hex"
measure() { /usr/bin/time -f '%e %M' -o "$work/t" "$@" >/dev/null 2>&1; cat "$work/t"; }
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
: >"$work/a"
: >"$work/b"
for ((i = 0; i < runs; i++)); do
  measure "$tool" "$work/img.hex" "$work/tool.bin" >>"$work/a"
  measure objcopy -I ihex -O binary "$work/img.hex" "$work/objcopy.bin" >>"$work/b"
done
for side in a b; do
  name=$([[ $side == a ]] && echo tool_hex2bin || echo objcopy)
  printf '%-13s wall s %s  peak KiB %s\n' "$name" "$(cut -d' ' -f1 "$work/$side" | median)" \
    "$(cut -d' ' -f2 "$work/$side" | median)"
done
cmp -s "$work/tool.bin" "$work/objcopy.bin" && echo "outputs byte-identical" || echo "OUTPUTS DIFFER"
