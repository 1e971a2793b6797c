#!/usr/bin/env bash
# Builds the fuzz targets with clang into BUILD_DIR and runs each in turn, SECONDS in all
# (default 180, shared out evenly; at most 240). Each starts from its seed corpus in
# tests/fuzz/corpus/<target> (the HEX reader's from tests/fixtures/hex) and from every input
# that once failed, kept in tests/fuzz/regressions/<target>. An input that makes a target
# crash, leak or fail a check fails the run and is copied into that regressions folder, to
# be committed with its fix. Prints each target's executions and coverage at the end.
#   usage: tests/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:?usage: tests/fuzz/run.sh BUILD_DIR [SECONDS]}
total=${2:-180}
case $total in '' | *[!0-9]*) echo "SECONDS must be a whole number" >&2; exit 2 ;; esac
if [ "$total" -gt 240 ]; then echo "SECONDS: at most 240" >&2; exit 2; fi
# Absolute: a target may work in a folder of its own.
mkdir -p "$build"
build=$(cd "$build" && pwd)

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=/usr/bin/clang++ >/dev/null
cmake --build "$build"

targets=(hex_fuzz registry_fuzz ini_fuzz command_line_fuzz cli_options_fuzz)
slot=$((total / ${#targets[@]}))
[ "$slot" -ge 1 ] || slot=1

# The first input byte of the HEX target picks the reader's settings; seed each fixture
# under a few of them.
hexseeds=$build/seeds/hex_fuzz
rm -rf "$hexseeds"
mkdir -p "$hexseeds"
for f in "$root"/tests/fixtures/hex/*.hex; do
  name=$(basename "$f" .hex)
  for cfg in 3a 00 01 08 09 20 29; do
    { printf "\\x$cfg"; cat "$f"; } >"$hexseeds/$name-$cfg"
  done
done

failed=0
summary=""
for t in "${targets[@]}"; do
  name=${t%_fuzz}
  seeds=$here/corpus/$name
  [ "$t" = hex_fuzz ] && seeds=$hexseeds
  regressions=$here/regressions/$name
  work=$build/corpus/$name
  artifacts=$build/artifacts/$name
  rm -rf "$artifacts"
  mkdir -p "$work" "$artifacts" "$regressions"
  opts=(-max_total_time="$slot" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$artifacts/")
  case $t in
    hex_fuzz) opts+=(-max_len=65536) ;;
    # The parsers print their usage errors; the fuzzer's own report still comes through.
    command_line_fuzz | cli_options_fuzz) opts+=(-close_fd_mask=3) ;;
  esac
  log=$build/$name.log
  echo "== $t: $slot s"
  # New inputs go to the first folder, the working corpus in the build tree.
  if "$build/$t" "${opts[@]}" "$work" "$seeds" "$regressions" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    failed=1
    tail -40 "$log"
    for a in "$artifacts"/*; do
      [ -e "$a" ] || continue
      cp "$a" "$regressions/"
      echo "kept as a regression case: tests/fuzz/regressions/$name/$(basename "$a")"
    done
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  summary+=$(printf '%-18s %-7s %10s executions %6s edges' "$t" "$result" "${runs:-?}" "${cov:-?}")$'\n'
done
printf '\n%s' "$summary"
exit "$failed"
