#!/usr/bin/env bash
# Builds the HEX reader's fuzz target with clang into BUILD_DIR and runs it for
# SECONDS (default 60) on a corpus made from tests/fixtures/hex. Exits non-zero
# when the fuzzer finds a crash; the input is left in BUILD_DIR/artifacts.
#   usage: tests/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:?usage: tests/fuzz/run.sh BUILD_DIR [SECONDS]}
secs=${2:-60}
case $secs in '' | *[!0-9]*) echo "SECONDS must be a whole number" >&2; exit 2 ;; esac

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=/usr/bin/clang++ >/dev/null
cmake --build "$build"

# The first input byte picks the reader's settings; seed each fixture under a
# few of them.
corpus=$build/corpus
mkdir -p "$corpus" "$build/artifacts"
for f in "$root"/tests/fixtures/hex/*.hex; do
  name=$(basename "$f" .hex)
  for cfg in 3a 00 01 08 09 20 29; do
    { printf "\\x$cfg"; cat "$f"; } >"$corpus/$name-$cfg"
  done
done

exec "$build/hex_fuzz" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$corpus"
