#!/usr/bin/env bash
# Pictures of the dialogs under Xvfb, saved as build/screenshots/<picture>.png: the real
# dialogs on the demo MAPI fixture (stand-in mapi32.dll) and the demo disclaimer file
# (select-message, settings-file-rtf, settings-message-text), the message selection dialog
# on the store of a real mailbox file (select-message-pst), and the two templates alone
# with the RTF sample in their preview (template-*).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BIN=${HALVERN_BIN:-$ROOT/build/win/bin}
OUT=$ROOT/build/screenshots
SAMPLE=$ROOT/tests/fixtures/ui/sample.rtf
DISCLAIMER=$ROOT/standins/demo/disclaimer.rtf
FIXTURE=$ROOT/tests/fixtures/mapi/demo.json
mkdir -p "$OUT"
[ -x "$BIN/ui_screenshots.exe" ] && [ -f "$BIN/mapi32.dll" ] ||
  cmake --build "$(dirname "$BIN")" --target ui_screenshots standin_mapi32

# Windows need a display from the start of the Wine session: a server left running
# without one (from a build step) is let go first.
# (TMPDIR as ./run gives every Wine program: Debian's Wine finds the server through it.)
TMPDIR=/tmp timeout 30 wineserver -w 2>/dev/null || wineserver -k 2>/dev/null || true

winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The store of a real mailbox file, imported into a fixture (python3-pypff from ./run setup).
PST=$ROOT/tests/fixtures/pst/tika-testPST_variousBodyTypes.pst
/usr/bin/python3 "$ROOT/standins/pstimport/import_pst.py" "$tmp/pst.json" "$PST"
# Without a window manager Wine draws the frames itself (caption included), for this program only.
KEY='HKCU\Software\Wine\AppDefaults\ui_screenshots.exe\X11 Driver'
rc=0
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  wine reg add "$1" /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1 || true
  wine "$2" "$3" "$4" "$5" "$6" "$7"' _ "$KEY" "$BIN/ui_screenshots.exe" "$(winpath "$SAMPLE")" "$(winpath "$tmp")" \
  "$(winpath "$DISCLAIMER")" "$(winpath "$FIXTURE")" "$(winpath "$tmp/pst.json")" || rc=$?
rm -f "$OUT"/*.png
for bmp in "$tmp"/*.bmp; do
  [ -f "$bmp" ] || continue
  png=$OUT/$(basename "${bmp%.bmp}").png
  convert "$bmp" "$png"
  echo "screenshots: $png"
done
exit "$rc"
