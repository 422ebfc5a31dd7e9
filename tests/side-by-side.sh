#!/usr/bin/env bash
# Both builds registered side by side in the 64-bit prefix: each registration writes its
# own registry view, and the host of each bitness creates the component of its own bitness
# through it, with the same entry IDs and the same text from the same settings.
# Arguments: the bin folders of the 64-bit and the 32-bit build. Exit 77 (skipped) when
# the 32-bit build is not there.
set -euo pipefail
bin64=$1
bin32=$2
fixtures=$3
# The session is fully up before a program whose output is read.
. "$(dirname "${BASH_SOURCE[0]}")/../cmake/wine-session.sh"
wine_session_up
[ -f "$bin32/Halvern.DLL" ] && [ -f "$bin32/macrohost.exe" ] || { echo "no 32-bit build in $bin32"; exit 77; }

fail=0
check() {  # what expected actual
  if [ "${2,,}" = "${3,,}" ]; then echo "ok: $1"; else echo "FAIL: $1: expected '$2', got '$3'"; fail=1; fi
}
wpath() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
default_of() {  # key view
  wine reg query "$1" /ve "/reg:$2" 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'
}
value_of() {  # key name view
  wine reg query "$1" /v "$2" "/reg:$3" 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'
}
host() {  # bin args...
  local bin=$1
  shift
  wine "$bin/macrohost.exe" --fixture "$(wpath "$fixtures/mapi/demo.json")" "$@" 2>/dev/null | tr -d '\r'
}

dll64=$(wpath "$bin64/Halvern.DLL")
dll32=$(wpath "$bin32/Halvern.DLL")
wine regsvr32 /s "$dll32" </dev/null
wine regsvr32 /s "$dll64" </dev/null

# Restores the prefix as the 64-bit suite expects it: only the 64-bit build registered.
KEY='HKCU\Software\Halvern Tests\SideBySide'
cleanup() {
  wine regsvr32 /s /u "$dll32" </dev/null || true
  wine regsvr32 /s "$dll64" </dev/null || true
  wine reg delete "$KEY" /f >/dev/null 2>&1 || true
}
trap cleanup EXIT

clsid=$(default_of 'HKCR\Brevan.DisclaimerMacro\CLSID' 64)
[ -n "$clsid" ] || { echo "FAIL: no ProgID registration"; exit 1; }
check "64-bit view names the 64-bit DLL" "$dll64" "$(default_of "HKCR\\CLSID\\$clsid\\InprocServer32" 64)"
check "32-bit view names the 32-bit DLL" "$dll32" "$(default_of "HKCR\\CLSID\\$clsid\\InprocServer32" 32)"
libid=$(default_of "HKCR\\CLSID\\$clsid\\TypeLib" 64)
iid={32240F5D-8770-4A95-A086-A68EE239E93E}  # IHalvernMacro
check "dual interface registered" "IHalvernMacro" "$(default_of "HKCR\\Interface\\$iid" 64)"
check "type library for win64" "$dll64" "$(default_of "HKCR\\TypeLib\\$libid\\1.0\\409\\win64" 64)"
check "type library for win32" "$dll32" "$(default_of "HKCR\\TypeLib\\$libid\\1.0\\409\\win32" 32)"

# One set of settings (HKEY_CURRENT_USER\Software is shared by both views) read by both hosts.
ids=$(host "$bin64" ids)
check "entry IDs of both stand-in providers" "$ids" "$(host "$bin32" ids)"
store=$(grep -m1 '^store ' <<<"$ids")
message=$(grep -m1 ' message ' <<<"$ids")
reg_add() { wine reg add "$KEY\\$1" /v "$2" /t "$3" /d "$4" /f >/dev/null; }
reg_add File Type REG_DWORD 0
reg_add File ReplFmtType REG_DWORD 0
reg_add File Path REG_SZ "$(wpath "$fixtures/settings/signature.rtf")"
reg_add Message Type REG_DWORD 1
reg_add Message ReplFmtType REG_DWORD 0
reg_add Message StoreID.cb REG_DWORD "$(sed -E 's/.*StoreID\.cb=([0-9]+).*/\1/' <<<"$store")"
reg_add Message StoreID.lpb REG_BINARY "$(sed -E 's/.*StoreID\.lpb=([0-9A-F]+).*/\1/' <<<"$store")"
reg_add Message MsgID.cb REG_DWORD "$(sed -E 's/.*MsgID\.cb=([0-9]+).*/\1/' <<<"$message")"
reg_add Message MsgID.lpb REG_BINARY "$(sed -E 's/.*MsgID\.lpb=([0-9A-F]+).*/\1/' <<<"$message")"
for instance in File Message; do
  text64=$(host "$bin64" text "Software\\Halvern Tests\\SideBySide\\$instance")
  text32=$(host "$bin32" text "Software\\Halvern Tests\\SideBySide\\$instance")
  [ -n "$text64" ] || { echo "FAIL: $instance: the 64-bit host got no text"; fail=1; }
  check "$instance text of both hosts" "$text64" "$text32"
done

# Removing one build leaves the other whole: its own view, and the ProgID, AppID and type
# library keys that both views share.
still_works() {  # label bin view dll
  check "$1: its view still names its DLL" "$4" "$(default_of "HKCR\\CLSID\\$clsid\\InprocServer32" "$3")"
  check "$1: ProgID still names the class" "$clsid" "$(default_of 'HKCR\Brevan.DisclaimerMacro\CLSID' 64)"
  local appid
  appid=$(value_of "HKCR\\CLSID\\$clsid" AppID "$3" || true)
  check "$1: AppID key still there" "Halvern" "$(default_of "HKCR\\AppID\\$appid" 64)"
  check "$1: AppID of the DLL name still there" "$appid" "$(value_of 'HKCR\AppID\Halvern.DLL' AppID 64)"
  check "$1: the host creates it" "Insert the corporative signature" "$(host "$2" description)"
  check "$1: its type library entry is still there" "$4" "$(default_of "HKCR\\TypeLib\\$libid\\1.0\\409\\win$3" "$3")"
  check "$1: its dual interface is still registered" "IHalvernMacro" "$(default_of "HKCR\\Interface\\$iid" "$3")"
}
wine regsvr32 /s /u "$dll32" </dev/null
check "32-bit build removed: its view is empty" "" "$(default_of "HKCR\\CLSID\\$clsid\\InprocServer32" 32)"
check "32-bit build removed: its type library entry is gone" "" "$(default_of "HKCR\\TypeLib\\$libid\\1.0\\409\\win32" 32)"
still_works "64-bit build after removing the 32-bit one" "$bin64" 64 "$dll64"
wine regsvr32 /s "$dll32" </dev/null
wine regsvr32 /s /u "$dll64" </dev/null
check "64-bit build removed: its view is empty" "" "$(default_of "HKCR\\CLSID\\$clsid\\InprocServer32" 64)"
still_works "32-bit build after removing the 64-bit one" "$bin32" 32 "$dll32"
wine regsvr32 /s /u "$dll32" </dev/null
check "both removed: no ProgID" "" "$(default_of 'HKCR\Brevan.DisclaimerMacro\CLSID' 64)"
check "both removed: no type library" "" "$(default_of "HKCR\\TypeLib\\$libid\\1.0" 64)"
exit $fail
