#!/usr/bin/env bash
# The demo of ./run demo: the component through the stand-in host, as the host add-in uses it.
# Four instances: a file source and a message source, each as RTF and as plain text.
# Every call shows its HRESULT with its name; the demo exits 1 when any call failed.
# HALVERN_DEMO_FIXTURE names another MAPI fixture (the tests use one whose body is damaged),
# HALVERN_DEMO_MESSAGE a pattern for the line of "ids" that names the message source.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DEMO=$ROOT/standins/demo
FIXTURE=${HALVERN_DEMO_FIXTURE:-$ROOT/tests/fixtures/mapi/demo.json}
run() { "$ROOT/run" "$@"; }
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

# This run's own scratch folder: two checkouts on one machine never share a file.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/halvern-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

section() { printf '\n\033[1m== %s ==\033[0m\n' "$1"; }

# RTF is long and unreadable in a terminal: its start and its length.
show_rtf() {
  local text=$1
  printf '%s' "${text:0:160}" | tr '\r\n' '  '
  printf ' ... \033[2m(%d bytes of RTF)\033[0m\n' "${#text}"
}

# Runs the host; its result goes to $scratch/out, its hr= line (and any complaint) to
# $scratch/err. Returns the host's exit code.
host() {
  local rc=0
  run host --fixture "$FIXTURE" "$@" >"$scratch/out" 2>"$scratch/err" || rc=$?
  [ $rc -eq 0 ] || failures=$((failures + 1))
  return $rc
}
hr_line() { grep -m1 '^hr=' "$scratch/err" || { echo "(no HRESULT)"; sed 's/^/  /' "$scratch/err"; }; }

BASE='Software\Orvane Ltd\Tessaly\Demo'
CLASS_KEY='HKEY_CURRENT_USER\Software\Orvane Ltd\Tessaly\Macro\Brevan.DisclaimerMacro'

# The message "Standard disclaimer" of the demo store, by its entry IDs.
host ids || { echo "ids: $(hr_line)"; exit 1; }
MESSAGE=${HALVERN_DEMO_MESSAGE:-message \"Standard disclaimer\"}
message_line=$(grep -m1 "$MESSAGE" "$scratch/out" || true)
# The store listed last before the message holds it.
store_line=$( (grep -B100000 -m1 "$MESSAGE" "$scratch/out" || true) | (grep '^store ' || true) | tail -n1)
if [ -z "$message_line" ] || [ -z "$store_line" ]; then
  echo "demo: the fixture $FIXTURE has no $([ -z "$message_line" ] && echo "$MESSAGE" || echo 'message store before it');" \
    "the message instances show that message (its entry IDs are read from \"./run host ids\")" >&2
  exit 1
fi
store_cb=$(sed -E 's/.*StoreID\.cb=([0-9]+).*/\1/' <<<"$store_line")
store_lpb=$(sed -E 's/.*StoreID\.lpb=([0-9A-F]+).*/\1/' <<<"$store_line")
msg_cb=$(sed -E 's/.*MsgID\.cb=([0-9]+).*/\1/' <<<"$message_line")
msg_lpb=$(sed -E 's/.*MsgID\.lpb=([0-9A-F]+).*/\1/' <<<"$message_line")

# The settings of the four instances, and the class key the host's set-up creates (no
# keyword override), in one registry import.
reg_string() { local s=${1//\\/\\\\}; printf '"%s"' "${s//\"/\\\"}"; }
reg_binary() { sed -E 's/(..)/\1,/g; s/,$//' <<<"$1"; }
{
  printf 'REGEDIT4\n\n[-HKEY_CURRENT_USER\\%s]\n\n[%s]\n\n' "$BASE" "$CLASS_KEY"
  instance() {  # name type format
    printf '[HKEY_CURRENT_USER\\%s\\%s]\n"Type"=dword:%08x\n"ReplFmtType"=dword:%08x\n' "$BASE" "$1" "$2" "$3"
  }
  instance FileRtf 0 1
  printf '"Path"=%s\n\n' "$(reg_string "$(winpath "$DEMO/disclaimer.rtf")")"
  instance FileText 0 0
  printf '"Path"=%s\n\n' "$(reg_string "$(winpath "$DEMO/disclaimer.txt")")"
  for name in MessageRtf MessageText; do
    instance "$name" 1 "$([ $name = MessageRtf ] && echo 1 || echo 0)"
    printf '"StoreID.cb"=dword:%08x\n"StoreID.lpb"=hex:%s\n' "$store_cb" "$(reg_binary "$store_lpb")"
    printf '"MsgID.cb"=dword:%08x\n"MsgID.lpb"=hex:%s\n\n' "$msg_cb" "$(reg_binary "$msg_lpb")"
  done
} >"$scratch/demo.reg"
run wine regedit /S "$(winpath "$scratch/demo.reg")" >/dev/null 2>&1

section "GetName"
host name && cat "$scratch/out" || true
echo "$(hr_line)"
section "GetDescription"
host description && cat "$scratch/out" || true
echo "$(hr_line)"

describe() {  # name label
  local key="$BASE\\$1" format=""
  section "$2  ($key)"
  if host format "$key"; then format=$(tr -d '\r' <"$scratch/out"); fi
  local kind=""
  case "$format" in 1) kind=" (RTF)" ;; 0) kind=" (plain text)" ;; esac
  echo "GetTextFormat: $(hr_line)${format:+ -> $format}$kind"
  local ok=0
  host text "$key" || ok=$?
  echo "GetText: $(hr_line)"
  [ $ok -eq 0 ] || return 0
  local text
  text=$(cat "$scratch/out")
  if [ "$format" = 1 ]; then show_rtf "$text"; else printf '%s\n' "$text" | tr -d '\r'; fi
}
describe FileRtf "File source, RTF (standins/demo/disclaimer.rtf)"
describe FileText "File source, plain text (standins/demo/disclaimer.txt)"
describe MessageRtf "Message source, RTF ($(sed -E 's/^ *message ("[^"]*").*/\1/' <<<"$message_line") in its store)"
describe MessageText "Message source, plain text (the same message)"

section "A signature rendered by the host (template standins/demo/signature.txt, instance MessageText)"
if host render "$DEMO/signature.txt" "$BASE\\MessageText"; then
  tr -d '\r' <"$scratch/out"
else
  echo "render: $(hr_line)"
fi

if [ $failures -gt 0 ]; then
  printf '\ndemo: %d call(s) failed\n' "$failures" >&2
  exit 1
fi
