#!/usr/bin/env bash
# The x86 installer under Wine, in a copy of the test prefix so that the other tests keep their
# registration: msiexec /i silently, the same keys as the DLL's own registration, GetText
# through the stand-in host, then msiexec /x and nothing left.
#   usage: msi-test.sh MSI|--build BIN_DIR PREFIX SCRATCH_DIR
# --build makes the installer first from BIN_DIR's DLL and admin tool.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(realpath "$2") source_prefix=$(realpath "$3") scratch=$(realpath -m "$4")

fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$scratch"
mkdir -p "$scratch"
if [ "$1" = --build ]; then
  mkdir -p "$scratch/stage"
  cp "$bin/Halvern.DLL" "$bin/halvern-admin.exe" "$root/docs/deploying.md" "$scratch/stage/"
  bash "$root/package/build-msi.sh" "$(tr -d '[:space:]' < "$root/version.txt")" "$scratch/Halvern.msi" "$scratch/stage"
  msi=$scratch/Halvern.msi
else
  msi=$(realpath "$1")
fi
cp -a "$source_prefix" "$scratch/prefix"
export WINEPREFIX=$scratch/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mapi32=n;mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
# The session is fully up before a program whose output is read. The scratch prefix's
# session ends by itself after its last program (not with the run's), also when the script
# is stopped before its trap.
. "$root/cmake/wine-session.sh"
HALVERN_WINE_LINGER=10 wine_session_up

keys=(
  'HKCR\Brevan.DisclaimerMacro'
  'HKCR\Brevan.DisclaimerMacro.1'
  'HKCR\CLSID\{9036D9A6-F45D-4E6A-B4D8-BB7FA4403136}'
  'HKCR\AppID\{EB3C8D83-F3CB-4879-9405-03336190A36C}'
  'HKCR\AppID\Halvern.DLL'
  'HKCR\TypeLib\{3CE46CA3-6077-49CF-AAAA-BF49D82CB974}'
  'HKCR\Interface\{32240F5D-8770-4A95-A086-A68EE239E93E}'
)
dump() {
  local k
  for k in "${keys[@]}"; do
    echo "== $k"
    wine reg query "$k" /s 2>/dev/null | tr -d '\r' | grep -v '^$' | sort || true
  done
}
absent() {
  local k left=""
  for k in "${keys[@]}"; do
    wine reg query "$k" >/dev/null 2>&1 && left="$left $k"
  done
  [ -z "$left" ] || fail "keys left:$left"
}

# Start from no registration at all.
wine regsvr32 /u /s "$(winepath -w "$bin/Halvern.DLL")" || true
absent

wine msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i exited $?"
dir=$(winepath -u 'C:\Program Files\Orvane Ltd\Halvern')
for f in Halvern.DLL halvern-admin.exe deploying.md; do [ -f "$dir/$f" ] || fail "$f not installed"; done
installed='C:\Program Files\Orvane Ltd\Halvern\Halvern.DLL'
wine reg query 'HKCR\CLSID\{9036D9A6-F45D-4E6A-B4D8-BB7FA4403136}\InprocServer32' | tr -d '\r' |
  grep -qF "$installed" || fail "InprocServer32 does not name the installed DLL"
wine reg query 'HKCR\CLSID\{9036D9A6-F45D-4E6A-B4D8-BB7FA4403136}\InprocServer32' /v ThreadingModel >/dev/null 2>&1 &&
  fail "a ThreadingModel value was written"

# The installer's keys are the ones the DLL's own registration writes (the type library's
# help folder differs only by its closing backslash).
dump | sed 's/\(HELPDIR.*REG_SZ.*\)\\$/\1/' > "$scratch/msi.txt"
# Beside the installed DLL there is no stand-in mapi32.dll: the system one serves for registering.
WINEDLLOVERRIDES="mapi32=n,b;mscoree,mshtml=" wine regsvr32 /s "$installed" || fail "regsvr32 of the installed DLL failed"
dump > "$scratch/regsvr32.txt"
diff -u "$scratch/regsvr32.txt" "$scratch/msi.txt" >&2 || fail "the installer's keys differ from regsvr32's"
wine msiexec /i "$(winepath -w "$msi")" /qn REINSTALL=ALL REINSTALLMODE=amus || fail "repair exited $?"

# The host creates the installed component and gets the disclaimer.
printf 'Installed and working.' > "$scratch/d.txt"
wine reg add 'HKCU\Software\MsiTest\One' /v Type /t REG_DWORD /d 0 /f >/dev/null
wine reg add 'HKCU\Software\MsiTest\One' /v Path /t REG_SZ /d "$(winepath -w "$scratch/d.txt")" /f >/dev/null
out=$(wine "$bin/macrohost.exe" text 'Software\MsiTest\One' 2>"$scratch/err.txt") || fail "host: $(cat "$scratch/err.txt")"
[ "$out" = "Installed and working." ] || fail "host gave \"$out\""
version=$(WINEDLLOVERRIDES="mapi32=n,b" wine "$dir/halvern-admin.exe" version | tr -d '\r')
[ "$version" = "Halvern.DLL $(tr -d '[:space:]' < "$root/version.txt")" ] || fail "admin tool says \"$version\""

wine msiexec /x "$(winepath -w "$msi")" /qn || fail "msiexec /x exited $?"
absent
[ ! -e "$dir" ] || fail "the program folder is left: $(ls "$dir")"
[ ! -e "$(dirname "$dir")" ] || fail "the manufacturer folder is left"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
  grep -q 'Halvern disclaimer macro' && fail "the uninstall entry is left"
out=$(wine "$bin/macrohost.exe" text 'Software\MsiTest\One' 2>&1) && fail "the component is still creatable"
echo "1 passed, 0 failed"
