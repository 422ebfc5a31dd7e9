#!/usr/bin/env bash
# The x64 installer under Wine, in a copy of the 64-bit test prefix: msiexec /i silently puts
# the 32-bit DLL into the 32-bit program files folder and the registry's 32-bit view and
# the 64-bit DLL into the 64-bit folder and view, with the same keys as each DLL's own
# registration; the stand-in host of each bitness creates the component of its own bitness
# and gets the disclaimer; removing one feature keeps the other working; msiexec /x leaves
# nothing.
#   usage: msi64-test.sh MSI|--build BIN64_DIR BIN32_DIR PREFIX64 SCRATCH_DIR
# --build makes the installer first from both builds' DLLs and admin tools. Exit 77
# (skipped) when the 32-bit build is not there.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
bin64=$(realpath "$2") bin32=$(realpath -m "$3") source_prefix=$(realpath "$4") scratch=$(realpath -m "$5")
for f in Halvern.DLL halvern-admin.exe macrohost.exe; do
  [ -f "$bin32/$f" ] || { echo "no 32-bit build in $bin32 ($f)"; exit 77; }
done

views=(32 64)
# shellcheck source=msi-keys.sh
source "$here/msi-keys.sh"

rm -rf "$scratch"
mkdir -p "$scratch"
if [ "$1" = --build ]; then
  mkdir -p "$scratch/x86" "$scratch/x64"
  cp "$bin32/Halvern.DLL" "$bin32/halvern-admin.exe" "$root/docs/deploying.md" "$scratch/x86/"
  cp "$bin64/Halvern.DLL" "$bin64/halvern-admin.exe" "$root/docs/deploying.md" "$scratch/x64/"
  bash "$root/package/build-msi.sh" "$(tr -d '[:space:]' < "$root/version.txt")" "$scratch/Halvern-x64.msi" "$scratch/x86" "$scratch/x64"
  msi=$scratch/Halvern-x64.msi
  bash "$root/package/build-msi.sh" "$(tr -d '[:space:]' < "$root/version.txt")" "$scratch/Halvern-x86.msi" "$scratch/x86"
  msi86=$scratch/Halvern-x86.msi
else
  msi=$(realpath "$1")
fi
cp -a "$source_prefix" "$scratch/prefix"
export WINEPREFIX=$scratch/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mapi32=n;mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
# The session is fully up before a program whose output is read. The scratch prefix's
# session ends by itself after its last program (not with the run's), also when the script
# is stopped before its trap.
. "$root/cmake/wine-session.sh"
HALVERN_WINE_LINGER=10 wine_session_up

machine_of() {  # file: the machine field of its PE header, in hex (14c: x86, 8664: x64)
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  printf '%x' "$(od -An -tu2 -j$((pe + 4)) -N2 "$1" | tr -d ' ')"
}
server_of() {  # view
  wine reg query "HKCR\\CLSID\\$clsid\\InprocServer32" /ve "/reg:$1" 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'
}
host_text() {  # bin
  wine "$1/macrohost.exe" text 'Software\MsiTest\One' 2>"$scratch/err.txt"
}
hosts_work() {  # label bitness...
  local label=$1 bits out
  shift
  for bits in "$@"; do
    local bin=$bin32
    [ "$bits" = 64 ] && bin=$bin64
    out=$(host_text "$bin") || fail "$label: $bits-bit host: $(cat "$scratch/err.txt")"
    [ "$out" = "Installed and working." ] || fail "$label: $bits-bit host gave \"$out\""
  done
}

# Start from no registration at all, in either view.
wine regsvr32 /u /s "$(winepath -w "$bin32/Halvern.DLL")" || true
wine regsvr32 /u /s "$(winepath -w "$bin64/Halvern.DLL")" || true
absent "before installing"

# The x86 installer refuses 64-bit Windows, where it would serve 32-bit Outlook only.
if [ -n "${msi86:-}" ]; then
  wine msiexec /i "$(winepath -w "$msi86")" /qn && fail "the x86 installer installed on 64-bit Windows"
  absent "x86 installer refused"
  [ ! -e "$(winepath -u 'C:\Program Files (x86)\Orvane Ltd')" ] || fail "the x86 installer left files"
fi

wine msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i exited $?"
dir32='C:\Program Files (x86)\Orvane Ltd\Halvern'
dir64='C:\Program Files\Orvane Ltd\Halvern'
for d in "$dir32" "$dir64"; do
  for f in Halvern.DLL halvern-admin.exe deploying.md; do
    [ -f "$(winepath -u "$d")/$f" ] || fail "$d\\$f not installed"
  done
done
for f in Halvern.DLL halvern-admin.exe; do
  [ "$(machine_of "$(winepath -u "$dir32")/$f")" = 14c ] || fail "$dir32\\$f is not a 32-bit x86 file"
  [ "$(machine_of "$(winepath -u "$dir64")/$f")" = 8664 ] || fail "$dir64\\$f is not an x64 file"
done
[ "$(server_of 32)" = "$dir32\\Halvern.DLL" ] || fail "the 32-bit view names \"$(server_of 32)\""
[ "$(server_of 64)" = "$dir64\\Halvern.DLL" ] || fail "the 64-bit view names \"$(server_of 64)\""
wine reg query "HKCR\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel /reg:64 >/dev/null 2>&1 &&
  fail "a ThreadingModel value was written"

# The installer's keys are the ones both DLLs' own registrations write, the 32-bit DLL
# first (the type library's help folder differs only by its closing backslash).
dump | sed 's/\(HELPDIR.*REG_SZ.*\)\\$/\1/' > "$scratch/msi.txt"
# Beside the installed DLLs there is no stand-in mapi32.dll: the system one serves for registering.
WINEDLLOVERRIDES="mapi32=n,b;mscoree,mshtml=" wine regsvr32 /s "$dir32\\Halvern.DLL" || fail "regsvr32 of the installed 32-bit DLL failed"
WINEDLLOVERRIDES="mapi32=n,b;mscoree,mshtml=" wine regsvr32 /s "$dir64\\Halvern.DLL" || fail "regsvr32 of the installed 64-bit DLL failed"
dump > "$scratch/regsvr32.txt"
diff -u "$scratch/regsvr32.txt" "$scratch/msi.txt" >&2 || fail "the installer's keys differ from regsvr32's"
wine msiexec /i "$(winepath -w "$msi")" /qn REINSTALL=ALL REINSTALLMODE=amus || fail "repair exited $?"

# Each host creates the installed component of its own bitness and gets the disclaimer;
# each admin tool is its build's.
printf 'Installed and working.' > "$scratch/d.txt"
wine reg add 'HKCU\Software\MsiTest\One' /v Type /t REG_DWORD /d 0 /f >/dev/null
wine reg add 'HKCU\Software\MsiTest\One' /v Path /t REG_SZ /d "$(winepath -w "$scratch/d.txt")" /f >/dev/null
hosts_work "installed" 32 64
version=$(tr -d '[:space:]' < "$root/version.txt")
for d in "$dir32" "$dir64"; do
  said=$(WINEDLLOVERRIDES="mapi32=n,b" wine "$d\\halvern-admin.exe" version | tr -d '\r')
  [ "$said" = "halvern-admin $version"$'\n'"Halvern.DLL $version ($d\\Halvern.DLL)" ] ||
    fail "the admin tool in $d says \"$said\""
done

# Removing one bitness's feature keeps the other whole, shared keys included.
wine msiexec /i "$(winepath -w "$msi")" /qn REMOVE=Macro64 || fail "removing Macro64 exited $?"
[ -z "$(server_of 64)" ] || fail "Macro64 removed: the 64-bit view still names \"$(server_of 64)\""
[ ! -e "$(winepath -u "$dir64")/Halvern.DLL" ] || fail "Macro64 removed: the 64-bit DLL is left"
hosts_work "Macro64 removed" 32
host_text "$bin64" >/dev/null && fail "Macro64 removed: the 64-bit host still creates the component"
wine msiexec /i "$(winepath -w "$msi")" /qn ADDLOCAL=Macro64 || fail "adding Macro64 exited $?"
wine msiexec /i "$(winepath -w "$msi")" /qn REMOVE=Macro32 || fail "removing Macro32 exited $?"
[ -z "$(server_of 32)" ] || fail "Macro32 removed: the 32-bit view still names \"$(server_of 32)\""
hosts_work "Macro32 removed" 64
host_text "$bin32" >/dev/null && fail "Macro32 removed: the 32-bit host still creates the component"
wine msiexec /i "$(winepath -w "$msi")" /qn ADDLOCAL=Macro32 || fail "adding Macro32 exited $?"
hosts_work "both features again" 32 64

wine msiexec /x "$(winepath -w "$msi")" /qn || fail "msiexec /x exited $?"
absent "uninstalled"
for d in "$dir32" "$dir64"; do
  u=$(winepath -u "$d")
  [ ! -e "$u" ] || fail "the program folder $d is left: $(ls "$u")"
  [ ! -e "$(dirname "$u")" ] || fail "the manufacturer folder of $d is left"
done
for view in 32 64; do
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s "/reg:$view" 2>/dev/null | tr -d '\r' |
    grep -q 'Halvern disclaimer macro' && fail "the uninstall entry is left (/reg:$view)"
done
host_text "$bin32" >/dev/null && fail "uninstalled: the 32-bit host still creates the component"
host_text "$bin64" >/dev/null && fail "uninstalled: the 64-bit host still creates the component"
echo "1 passed, 0 failed"
