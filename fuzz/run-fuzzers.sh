#!/usr/bin/env bash
# Runs every native fuzz target: bash fuzz/run-fuzzers.sh NATIVE_BUILD_DIR [SECONDS]
#
# Every executable named fuzz_* in NATIVE_BUILD_DIR/fuzz runs for SECONDS (default 60) of its
# own; the targets run side by side, one process each, so the whole run takes about SECONDS.
# Target fuzz_NAME is seeded from fuzz/seeds/NAME/ when that folder exists and uses the
# dictionary fuzz/dicts/NAME.dict when present. What it learns goes to NATIVE_BUILD_DIR/fuzz/corpus/NAME
# (kept between runs); a crash, leak, timeout or out-of-memory input is written to
# NATIVE_BUILD_DIR/fuzz/artifacts/ and makes the script exit 1. Logs: NATIVE_BUILD_DIR/fuzz/logs/.
# Extra libFuzzer options may be given in FUZZ_FLAGS.
set -uo pipefail

BUILD=${1:?usage: run-fuzzers.sh NATIVE_BUILD_DIR [SECONDS]}
SECONDS_PER_TARGET=${2:-60}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
OUT=$BUILD/fuzz
mkdir -p "$OUT/corpus" "$OUT/artifacts" "$OUT/logs"

shopt -s nullglob
targets=()
for exe in "$OUT"/fuzz_*; do
  [ -f "$exe" ] && [ -x "$exe" ] && targets+=("$exe")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz_* executables in $OUT" >&2
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

declare -A pids
for exe in "${targets[@]}"; do
  target=$(basename "$exe")
  name=${target#fuzz_}
  corpus=$OUT/corpus/$name
  mkdir -p "$corpus"
  args=("$corpus")
  [ -d "$HERE/seeds/$name" ] && args+=("$HERE/seeds/$name")
  [ -f "$HERE/dicts/$name.dict" ] && args+=("-dict=$HERE/dicts/$name.dict")
  # shellcheck disable=SC2206
  args+=(-max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -max_len=65536
         -print_final_stats=1 -artifact_prefix="$OUT/artifacts/$name-" ${FUZZ_FLAGS:-})
  echo "fuzz: $target for ${SECONDS_PER_TARGET}s (log $OUT/logs/$name.log)"
  "$exe" "${args[@]}" >"$OUT/logs/$name.log" 2>&1 &
  pids[$target]=$!
done

status=0
for target in "${!pids[@]}"; do
  name=${target#fuzz_}
  if wait "${pids[$target]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$OUT/logs/$name.log" | grep -o '[0-9]*$')
    cov=$(grep -o 'cov: [0-9]*' "$OUT/logs/$name.log" | tail -1)
    echo "fuzz: $target passed: ${runs:-?} runs, ${cov:-cov: ?}, corpus $(ls "$OUT/corpus/$name" | wc -l) inputs"
  else
    echo "fuzz: $target FAILED; see $OUT/logs/$name.log and $OUT/artifacts/"
    grep -m5 -E 'ERROR|SUMMARY|runtime error|deadly|Test unit written' "$OUT/logs/$name.log" | sed 's/^/  /'
    status=1
  fi
done
exit $status
