#!/usr/bin/env bash
# Benchmarks: bash bench/run-bench.sh NATIVE_BUILD_DIR [WIN_BUILD_DIR]
#
# 1. Every Google Benchmark program bench_* in NATIVE_BUILD_DIR/bench (in-process MB/s; bench_text
#    also prints our converter against the delimiter scan). Extra options: BENCH_FLAGS.
# 2. Whole-process timing on the same RTF files (written by rtfgen to NATIVE_BUILD_DIR/bench/docs):
#    our converter as a command (halvern-rtf2text), the delimiter scan as a command (--scan),
#    GNU UnRTF (unrtf --text) and pandoc (pandoc -f rtf -t plain), output to /dev/null, best of
#    a few runs, each peer as a ratio to ours (peer time / our time; above 1 means we are faster).
#    A peer that fails or runs past PEER_TIMEOUT seconds (default 180) is reported as such;
#    pandoc's heap is capped at PANDOC_HEAP (default 6g) so that it cannot exhaust the machine
#    (it exits with 251 when it reaches the cap).
# 3. The corpus check (bench/corpus-check.sh): the share of words of bench/corpus on which our
#    converter (natively and through GetText on code pages 1252, 932 and 65001), UnRTF and
#    pandoc agree with LibreOffice's own text export.
# 4. Under Wine, every WIN_BUILD_DIR/bin/*_bench.exe that a Windows build has produced, for
#    instance text_ansi_bench.exe: the ANSI decoding through the system code-page conversion,
#    byte by byte against the whole buffer at once, or subclass_bench.exe: a message to a
#    subclassed control against one to a bare control of the same class.
set -uo pipefail

NATIVE=${1:?usage: run-bench.sh NATIVE_BUILD_DIR [WIN_BUILD_DIR]}
WIN=${2:-}
OUT=$NATIVE/bench
PEER_TIMEOUT=${PEER_TIMEOUT:-180}
PANDOC_HEAP=${PANDOC_HEAP:-6g}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"

shopt -s nullglob
status=0
for exe in "$OUT"/bench_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  echo
  echo "== $(basename "$exe")"
  # shellcheck disable=SC2086
  "$exe" ${BENCH_FLAGS:-} || status=1
done

tool=$OUT/halvern-rtf2text
gen=$OUT/rtfgen
if [ ! -x "$tool" ] || [ ! -x "$gen" ]; then
  echo "bench: halvern-rtf2text or rtfgen missing in $OUT" >&2
  exit 1
fi
docs=$OUT/docs
mkdir -p "$docs"
"$gen" "$docs" || exit 1
scratch=$(mktemp -d)  # unrtf writes the pictures it finds into the current folder
trap 'rm -rf "$scratch"' EXIT

# Best wall time in milliseconds of REPS runs of a command, or "failed"/"timeout".
best_ms() {
  local reps=$1 best="" i s e rc ms
  shift
  for ((i = 0; i < reps; i++)); do
    s=$(date +%s%N)
    (cd "$scratch" && timeout "$PEER_TIMEOUT" "$@" >/dev/null 2>&1)
    rc=$?
    e=$(date +%s%N)
    [ $rc -eq 124 ] && { echo timeout; return; }
    [ $rc -ne 0 ] && { echo "failed($rc)"; return; }
    ms=$(( (e - s) / 1000 ))
    { [ -z "$best" ] || [ "$ms" -lt "$best" ]; } && best=$ms
  done
  awk -v us="$best" 'BEGIN { printf "%.1f", us / 1000 }'
}

ratio() {  # peer ms, our ms
  case $1 in
    failed*|timeout) echo "-" ;;
    *) awk -v p="$1" -v o="$2" 'BEGIN { printf "%.1f", p / o }' ;;
  esac
}

have_unrtf=0; command -v unrtf >/dev/null && have_unrtf=1
have_pandoc=0; command -v pandoc >/dev/null && have_pandoc=1

echo
echo "== whole process, best of runs, milliseconds (ratio = peer / ours)"
printf '%-18s %10s %10s %10s %16s %18s\n' file MB ours scan "unrtf (ratio)" "pandoc (ratio)"
for size in 10KB 1MB 64MB; do
  case $size in 10KB) reps=9 ;; 1MB) reps=3 ;; *) reps=1 ;; esac
  for kind in text table picture nested; do
    f=$docs/$kind-$size.rtf
    mb=$(awk -v b="$(stat -c %s "$f")" 'BEGIN { printf "%.2f", b / 1048576 }')
    ours=$(best_ms "$reps" "$tool" "$f")
    scan=$(best_ms "$reps" "$tool" --scan "$f")
    unrtf=n/a; pandoc=n/a
    [ $have_unrtf -eq 1 ] && unrtf=$(best_ms "$reps" unrtf --text "$f")
    [ $have_pandoc -eq 1 ] && pandoc=$(best_ms "$reps" pandoc +RTS -M"$PANDOC_HEAP" -RTS -f rtf -t plain "$f")
    printf '%-18s %10s %10s %10s %16s %18s\n' "$kind-$size" "$mb" "$ours" "$scan" \
      "$unrtf ($(ratio "$unrtf" "$ours"))" "$pandoc ($(ratio "$pandoc" "$ours"))"
  done
done

echo
echo "== memory of our converter on the 64 MB files (peak resident set of the whole command)"
for kind in text table picture nested; do
  "$tool" --stats "$docs/$kind-64MB.rtf" 2>&1 >/dev/null | sed "s/^/$kind-64MB: /"
done

echo
echo "== corpus"
bash "$(dirname "${BASH_SOURCE[0]}")/corpus-check.sh" "$NATIVE" "$WIN" || status=1

# Only inside the project's prefix (./run sets WINEPREFIX), never a default one, and only for
# programs that a Windows build has already produced.
# They run in the virtual display, in a Wine server started inside it (one started without a
# display, by the registration of the build, would leave their windows without one).
if [ -n "$WIN" ] && [ -n "${WINEPREFIX:-}" ] && command -v wine >/dev/null; then
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    status=0
    for exe in "$0"/bin/*_bench.exe; do
      echo
      echo "== $(basename "$exe") (under Wine)"
      (cd "$0/bin" && wine "./$(basename "$exe")") || { echo "bench: $(basename "$exe") failed"; status=1; }
    done
    wineserver -k >/dev/null 2>&1 || true
    exit $status' "$WIN" || status=1
fi
exit $status
