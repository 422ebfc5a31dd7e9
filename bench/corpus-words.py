#!/usr/bin/env python3
"""Word agreement of plain-text conversions with the corpus oracle (LibreOffice's text export).

    corpus-words.py CORPUS_DIR RESULTS_DIR TOOL...

CORPUS_DIR/text/NAME.txt is the oracle of CORPUS_DIR/rtf/NAME.rtf; RESULTS_DIR/TOOL/NAME.txt is
what TOOL made of it (a missing file counts as empty: the tool failed). Prints one table: per
document and over the whole corpus, the share of words on which each tool agrees with the
oracle, 2 * common / (oracle words + tool words), common counted as a multiset. Words a tool
leaves out and words it adds (hidden text, deleted text) both lower the share.

A word is a run of letters and digits; each Chinese or Japanese character (and each kana) is
a word of its own, since those scripts put no spaces between words. Punctuation and list
bullets do not count. A tool's output is read as UTF-16LE after its byte-order mark, else as
UTF-8, or as code page 1252 when it is not valid UTF-8 (the narrow output of a converter that
writes the Western code page).
"""
import collections
import os
import re
import sys

_WORD = re.compile(r"\w+")


def _is_ideographic(ch):
    c = ord(ch)
    return (0x3040 <= c <= 0x30FF or 0x3400 <= c <= 0x4DBF or 0x4E00 <= c <= 0x9FFF
            or 0xF900 <= c <= 0xFAFF or 0xAC00 <= c <= 0xD7AF or 0xFF66 <= c <= 0xFF9F
            or 0x20000 <= c <= 0x2FFFF)


def words(text):
    found = []
    for match in _WORD.finditer(text):
        run = ""
        for ch in match.group():
            if _is_ideographic(ch):
                if run:
                    found.append(run)
                    run = ""
                found.append(ch)
            else:
                run += ch
        if run:
            found.append(run)
    return collections.Counter(found)


def read_text(path):
    try:
        data = open(path, "rb").read()
    except OSError:
        return ""
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le", errors="replace")
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252", errors="replace")


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    corpus, results, tools = sys.argv[1], sys.argv[2], sys.argv[3:]
    names = sorted(n[:-4] for n in os.listdir(os.path.join(corpus, "text")) if n.endswith(".txt"))
    width = max([len(n) for n in names] + [8])
    cols = [max(len(t), 6) for t in tools]
    print("%-*s %6s  %s" % (width, "document", "words", "  ".join("%*s" % (w, t) for w, t in zip(cols, tools))))
    totals = {t: [0, 0] for t in tools}  # common, oracle + tool words
    oracle_total = 0
    for name in names:
        oracle = words(read_text(os.path.join(corpus, "text", name + ".txt")))
        n = sum(oracle.values())
        oracle_total += n
        cells = []
        for tool in tools:
            got = words(read_text(os.path.join(results, tool, name + ".txt")))
            common = sum((oracle & got).values())
            both = n + sum(got.values())
            totals[tool][0] += common
            totals[tool][1] += both
            cells.append("%5.1f%%" % (100.0 * 2 * common / both if both else 100.0))
        print("%-*s %6d  %s" % (width, name, n, "  ".join("%*s" % (w, c) for w, c in zip(cols, cells))))
    cells = ["%5.1f%%" % (100.0 * 2 * c / b if b else 100.0) for c, b in (totals[t] for t in tools)]
    print("%-*s %6d  %s" % (width, "all", oracle_total, "  ".join("%*s" % (w, c) for w, c in zip(cols, cells))))


if __name__ == "__main__":
    main()
