#!/usr/bin/env bash
# The demo of ./run demo: the component through the stand-in host, as the host add-in uses it.
# Four instances: a file source and a message source, each as RTF and as plain text.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DEMO=$ROOT/standins/demo
FIXTURE=$ROOT/tests/fixtures/mapi/demo.json
run() { "$ROOT/run" "$@"; }
winpath() { "$ROOT/run" wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
reg() { run wine reg "$@" >/dev/null 2>&1; }

section() { printf '\n\033[1m== %s ==\033[0m\n' "$1"; }

# RTF is long and unreadable in a terminal: its start and its length.
show_rtf() {
  local text=$1
  printf '%s' "${text:0:160}" | tr '\r\n' '  '
  printf ' ... \033[2m(%d bytes of RTF)\033[0m\n' "${#text}"
}

BASE='Software\Orvane Ltd\Tessaly\Demo'
CLASS_KEY='HKCU\Software\Orvane Ltd\Tessaly\Macro\Brevan.DisclaimerMacro'

# What the host's set-up does: the class key (no keyword override).
reg add "$CLASS_KEY" /f
reg delete "HKCU\\$BASE" /f || true

# The message "Standard disclaimer" of the demo store, by its entry IDs.
ids=$(run host --fixture "$FIXTURE" ids 2>/dev/null)
store_line=$(printf '%s\n' "$ids" | grep -m1 '^store ')
message_line=$(printf '%s\n' "$ids" | grep -m1 'message "Standard disclaimer"')
store_cb=$(sed -E 's/.*StoreID\.cb=([0-9]+).*/\1/' <<<"$store_line")
store_lpb=$(sed -E 's/.*StoreID\.lpb=([0-9A-F]+).*/\1/' <<<"$store_line")
msg_cb=$(sed -E 's/.*MsgID\.cb=([0-9]+).*/\1/' <<<"$message_line")
msg_lpb=$(sed -E 's/.*MsgID\.lpb=([0-9A-F]+).*/\1/' <<<"$message_line")

configure() {  # name type format
  local key="HKCU\\$BASE\\$1"
  reg add "$key" /v Type /t REG_DWORD /d "$2" /f
  reg add "$key" /v ReplFmtType /t REG_DWORD /d "$3" /f
}
configure FileRtf 0 1
configure FileText 0 0
configure MessageRtf 1 1
configure MessageText 1 0
reg add "HKCU\\$BASE\\FileRtf" /v Path /t REG_SZ /d "$(winpath "$DEMO/disclaimer.rtf")" /f
reg add "HKCU\\$BASE\\FileText" /v Path /t REG_SZ /d "$(winpath "$DEMO/disclaimer.txt")" /f
for name in MessageRtf MessageText; do
  key="HKCU\\$BASE\\$name"
  reg add "$key" /v StoreID.cb /t REG_DWORD /d "$store_cb" /f
  reg add "$key" /v StoreID.lpb /t REG_BINARY /d "$store_lpb" /f
  reg add "$key" /v MsgID.cb /t REG_DWORD /d "$msg_cb" /f
  reg add "$key" /v MsgID.lpb /t REG_BINARY /d "$msg_lpb" /f
done

section "GetName"
run host --fixture "$FIXTURE" name
section "GetDescription"
run host --fixture "$FIXTURE" description

describe() {  # name label
  local key="$BASE\\$1" format text
  section "$2  ($key)"
  format=$(run host --fixture "$FIXTURE" format "$key" 2>/dev/null)
  echo "GetTextFormat: $format ($([ "$format" = 1 ] && echo RTF || echo plain text))"
  text=$(run host --fixture "$FIXTURE" text "$key" 2>/tmp/halvern-demo-hr) || true
  echo "GetText: $(cat /tmp/halvern-demo-hr)"
  if [ "$format" = 1 ]; then show_rtf "$text"; else printf '%s\n' "$text" | tr -d '\r'; fi
}
describe FileRtf "File source, RTF (standins/demo/disclaimer.rtf)"
describe FileText "File source, plain text (standins/demo/disclaimer.txt)"
describe MessageRtf "Message source, RTF (\"Standard disclaimer\" in the demo store)"
describe MessageText "Message source, plain text (the same message)"

section "A signature rendered by the host (template standins/demo/signature.txt, instance MessageText)"
run host --fixture "$FIXTURE" render "$DEMO/signature.txt" "$BASE\\MessageText" 2>/dev/null | tr -d '\r'
rm -f /tmp/halvern-demo-hr
