#!/usr/bin/env bash
# The product sources stay usable by clang tools:
#   check-clang-tools.sh check SOURCE_DIR DATABASE_DIR: clang-check compiles every product .cpp
#     of the clang compile_commands.json in DATABASE_DIR without an error;
#   check-clang-tools.sh format SOURCE_DIR: clang-format would change no line of the .cpp and
#     .h files of the product, the tests and the stand-ins.
# 77 (skipped) when the tool is not installed.
set -euo pipefail
mode=$1
src=$2
products=(server macro mapi text ui OrvMAPITree errors platform admin)
# The format check also covers the tests and the stand-ins.
formatted=("${products[@]}" tests standins)

tool() {
  local name
  for name in "$1" "$1-14"; do
    if command -v "$name" >/dev/null; then echo "$name"; return; fi
  done
  echo "$1 is not installed: skipped" >&2
  exit 77
}

case "$mode" in
  check)
    clang_check=$(tool clang-check)
    db=$3
    # The product's own compiles, once per file (resources and generated files are not in it).
    mapfile -t files < <(python3 - "$db/compile_commands.json" "$src" "${products[@]}" <<'PY'
import json, os, sys
entries, src, products = json.load(open(sys.argv[1])), os.path.realpath(sys.argv[2]), sys.argv[3:]
files = {os.path.realpath(os.path.join(e["directory"], e["file"])) for e in entries}
for f in sorted(files):
    rel = os.path.relpath(f, src)
    if rel.split(os.sep)[0] in products and rel.endswith(".cpp"):
        print(f)
PY
    )
    [ ${#files[@]} -gt 0 ] || { echo "no product sources in $db/compile_commands.json"; exit 1; }
    echo "clang-check over ${#files[@]} product sources"
    printf '%s\0' "${files[@]}" | xargs -0 -n 4 -P 4 "$clang_check" -p "$db" --extra-arg=-fno-color-diagnostics
    ;;
  format)
    clang_format=$(tool clang-format)
    cd "$src"
    mapfile -t files < <(find "${formatted[@]}" \( -name '*.cpp' -o -name '*.h' \) -type f | sort)
    echo "clang-format over ${#files[@]} product, test and stand-in files"
    "$clang_format" --dry-run -Werror "${files[@]}"
    ;;
  *) echo "usage: $0 check SOURCE_DIR DATABASE_DIR | format SOURCE_DIR"; exit 2 ;;
esac
