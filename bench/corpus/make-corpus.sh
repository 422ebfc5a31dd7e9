#!/usr/bin/env bash
# Regenerates the corpus from its sources with LibreOffice (headless):
#   bash bench/corpus/make-corpus.sh     (./run corpus installs LibreOffice and calls this)
# sources/NAME.fodt  documents written here; rtf/NAME.rtf is LibreOffice's RTF of each.
# sources/NAME.rtf   RTF written here the way Word writes it (document and font code pages,
#                    \'hh bytes, Symbol bullets); rtf/NAME.rtf is a copy.
# text/NAME.txt      the oracle: LibreOffice's own text export (UTF-8) of the document as its
#                    reader sees it. LibreOffice exports hidden text and tracked deletions as
#                    if they were shown, so the oracle of a .fodt is taken from a copy with
#                    hidden spans removed and tracked changes accepted.
# The results are committed: the tests and ./run bench never need LibreOffice. LibreOffice
# orders its font table differently from run to run, so a regeneration may change RTF files
# whose text is the same: commit only the documents whose sources changed.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v soffice >/dev/null || { echo "make-corpus: soffice (LibreOffice) is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/halvern-corpus.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A profile of this run's own: another LibreOffice running on the machine does not take the job.
office() { soffice -env:UserInstallation="file://$work/profile" --headless "$@" >"$work/office.log" 2>&1 || { cat "$work/office.log" >&2; exit 1; }; }

mkdir -p "$work/reader" "$work/out" "$HERE/rtf" "$HERE/text"
rm -f "$HERE"/rtf/*.rtf "$HERE"/text/*.txt

shopt -s nullglob
fodt=("$HERE"/sources/*.fodt)
authored=("$HERE"/sources/*.rtf)

# The reader's view of each .fodt: without hidden spans, with tracked changes accepted.
for f in "${fodt[@]}"; do
  python3 - "$f" "$work/reader/$(basename "$f")" <<'EOF'
import re, sys
xml = open(sys.argv[1], encoding="utf-8").read()
xml = re.sub(r'<text:span text:style-name="Hidden">.*?</text:span>', '', xml, flags=re.S)
xml = re.sub(r'<text:tracked-changes>.*?</text:tracked-changes>', '', xml, flags=re.S)
xml = re.sub(r'<text:change(-start|-end)? text:change-id="[^"]*"/>', '', xml)
open(sys.argv[2], "w", encoding="utf-8").write(xml)
EOF
done

[ ${#fodt[@]} -eq 0 ] || office --convert-to rtf --outdir "$HERE/rtf" "${fodt[@]}"
for f in "${authored[@]}"; do cp "$f" "$HERE/rtf/"; done
[ ${#fodt[@]} -eq 0 ] || office --convert-to "txt:Text (encoded):UTF8" --outdir "$work/out" "$work"/reader/*.fodt
[ ${#authored[@]} -eq 0 ] || office --convert-to "txt:Text (encoded):UTF8" --outdir "$work/out" "${authored[@]}"
# Without the byte-order mark that the export writes first.
for f in "$work"/out/*.txt; do sed '1s/^\xEF\xBB\xBF//' "$f" >"$HERE/text/$(basename "$f")"; done
[ "$(ls "$HERE"/text | wc -l)" -eq $((${#fodt[@]} + ${#authored[@]})) ] || { echo "make-corpus: LibreOffice left out documents" >&2; exit 1; }
echo "corpus: $(ls "$HERE"/rtf | wc -l) documents in $HERE/rtf, oracle in $HERE/text"
