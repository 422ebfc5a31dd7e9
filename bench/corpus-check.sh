#!/usr/bin/env bash
# The corpus check: bash bench/corpus-check.sh NATIVE_BUILD_DIR [WIN_BUILD_DIR]
# Converts every bench/corpus/rtf/*.rtf to plain text with
#   native      our converter as a command (NATIVE_BUILD_DIR/bench/halvern-rtf2text)
#   gettext-CP  the component's GetText through the stand-in host, a file instance in plain
#               text, on a system whose ANSI code page is CP (1252, 932, 65001); needs
#               WIN_BUILD_DIR and WINEPREFIX/WINEARCH (./run sets them), each code page in its
#               own prefix (tests/codepages/codepage-run.sh)
#   unrtf       GNU UnRTF (unrtf --text, without its ### header)
#   pandoc      pandoc -f rtf -t plain
# and prints the share of words that agree with LibreOffice's text export (bench/corpus/text,
# see bench/corpus-words.py). A tool that is missing is left out of the table.
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$HERE")
NATIVE=$(realpath -m "${1:?usage: corpus-check.sh NATIVE_BUILD_DIR [WIN_BUILD_DIR]}")
WIN=${2:+$(realpath -m "$2")}
CORPUS=$HERE/corpus
RUNNER=$ROOT/tests/codepages/codepage-run.sh

results=$(mktemp -d "${TMPDIR:-/tmp}/halvern-corpus-check.XXXXXX")
trap '[ -n "${KEEP_RESULTS:-}" ] || rm -rf "$results"' EXIT
docs=("$CORPUS"/rtf/*.rtf)
tools=()

# convert TOOL COMMAND...: COMMAND FILE for each document, output to RESULTS/TOOL/NAME.txt.
convert() {
  local tool=$1 f name
  shift
  mkdir -p "$results/$tool"
  for f in "${docs[@]}"; do
    name=$(basename "$f" .rtf)
    (cd "$results" && "$@" "$f" >"$results/$tool/$name.txt" 2>/dev/null) || rm -f "$results/$tool/$name.txt"
  done
  tools+=("$tool")
}

# Each command is bounded: a tool that hangs on a document fails it.
native_text() { timeout 60 "$NATIVE/bench/halvern-rtf2text" "$1"; }
unrtf_text() { timeout 60 unrtf --text "$1" | sed -e '/^###/d' -e '/^-----------------$/d'; }
pandoc_text() { timeout 60 pandoc -f rtf -t plain --wrap=none "$1"; }

[ -x "$NATIVE/bench/halvern-rtf2text" ] && convert native native_text

if [ -n "$WIN" ] && [ -n "${WINEPREFIX:-}" ] && [ -x "$WIN/bin/macrohost.exe" ]; then
  base='Software\Halvern\Corpus'
  winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }
  # One file instance per document, plain text, in one registry import per prefix.
  {
    printf 'REGEDIT4\n\n[-HKEY_CURRENT_USER\\%s]\n\n' "$base"
    printf '[HKEY_CURRENT_USER\\Software\\Orvane Ltd\\Tessaly\\Macro\\Brevan.DisclaimerMacro]\n\n'
    for f in "${docs[@]}"; do
      p=$(winpath "$f")
      printf '[HKEY_CURRENT_USER\\%s\\%s]\n"Type"=dword:00000000\n"ReplFmtType"=dword:00000000\n"Path"="%s"\n\n' \
        "$base" "$(basename "$f" .rtf)" "${p//\\/\\\\}"
    done
  } >"$results/corpus.reg"
  for cp in 1252 932 65001; do
    run_cp() { bash "$RUNNER" "$cp" "$WINEPREFIX" "$WINEARCH" "$@"; }
    if ! run_cp --register "$WIN/bin/Halvern.DLL" >/dev/null 2>&1 ||
       ! run_cp regedit /S "$(winpath "$results/corpus.reg")" >/dev/null 2>&1; then
      echo "corpus: no GetText run on code page $cp (its prefix or registration failed)" >&2
      continue
    fi
    host_text() { timeout 60 bash "$RUNNER" "$cp" "$WINEPREFIX" "$WINEARCH" "$WIN/bin/macrohost.exe" text "$base\\$(basename "$1" .rtf)"; }
    convert "gettext-$cp" host_text
    WINEPREFIX=$WINEPREFIX-cp$cp TMPDIR=/tmp wineserver -k >/dev/null 2>&1 || true
  done
fi

command -v unrtf >/dev/null && convert unrtf unrtf_text
command -v pandoc >/dev/null && convert pandoc pandoc_text

echo "agreement with LibreOffice's text export, share of words (2 x common / both counts)"
python3 "$HERE/corpus-words.py" "$CORPUS" "$results" "${tools[@]}"
