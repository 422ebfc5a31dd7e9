#!/usr/bin/env bash
# The importer on files it cannot read: each ends with a message that names the file and
# the cause, exit code 1 and no fixture written.
#   ImportErrors.sh IMPORTER PST_FOLDER
set -uo pipefail
importer=$1 pst=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
head -c 65536 "$pst/libyal-outlook.pst" >"$scratch/truncated.pst"
printf 'not a mailbox\n' >"$scratch/text.pst"
# A file whose header and index read well but whose folder tables are zeroed.
cp "$pst/gopst-support.pst" "$scratch/damaged.pst"
dd if=/dev/zero of="$scratch/damaged.pst" bs=1 seek=$((0x41000)) count=2048 conv=notrunc status=none
failures=0
check() {  # file expected-cause
  local out rc=0
  out=$(/usr/bin/python3 "$importer" "$scratch/out.json" "$pst/jlp-dist-list.pst" "$1" 2>&1) || rc=$?
  if [ $rc -ne 1 ] || [[ "$out" != "import-pst: cannot read $1 as a mailbox file ($2"* ]] || [ -e "$scratch/out.json" ]; then
    echo "FAIL $1: rc=$rc, output: $out" >&2
    failures=$((failures + 1))
  fi
}
check "$scratch/truncated.pst" "unable to read index node"
check "$scratch/text.pst" "unable to read file header"
check "$scratch/missing.pst" "no such file"
check "$scratch/damaged.pst" "unsupported table signature"
# A readable file gives a fixture.
/usr/bin/python3 "$importer" "$scratch/out.json" "$pst/jlp-dist-list.pst" || { echo "FAIL: a readable file" >&2; failures=$((failures + 1)); }
[ -s "$scratch/out.json" ] || { echo "FAIL: no fixture written" >&2; failures=$((failures + 1)); }
exit $((failures > 0))
