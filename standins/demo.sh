#!/usr/bin/env bash
# The demo of ./run demo: the component through the stand-in host, as the host add-in uses it.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
run() { "$ROOT/run" "$@"; }

CLASS_KEY='HKCU\Software\Orvane Ltd\Tessaly\Macro\Brevan.DisclaimerMacro'
INSTANCE='Software\Orvane Ltd\Tessaly\Demo\Instance1'

section() { printf '\n== %s ==\n' "$1"; }

# What the host's set-up does: the class key (no keyword override) and one instance.
run wine reg add "$CLASS_KEY" /f >/dev/null 2>&1
run wine reg delete "HKCU\\$INSTANCE" /f >/dev/null 2>&1 || true
run wine reg add "HKCU\\$INSTANCE" /v Type /t REG_DWORD /d 0 /f >/dev/null 2>&1
run wine reg add "HKCU\\$INSTANCE" /v ReplFmtType /t REG_DWORD /d 1 /f >/dev/null 2>&1
run wine reg add "HKCU\\$INSTANCE" /v Path /t REG_SZ /d 'Z:\tmp\halvern-demo\disclaimer.rtf' /f >/dev/null 2>&1

section "GetName"
run host name
section "GetDescription"
run host description
section "GetTextFormat ($INSTANCE)"
run host format "$INSTANCE"
section "GetText ($INSTANCE)"
run host text "$INSTANCE" || true
echo "(the disclaimer sources, file and stored message, are the next step: until then a configured instance answers S_OK with an empty text)"
