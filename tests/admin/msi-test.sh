#!/usr/bin/env bash
# The x86 installer under Wine, in a copy of the test prefix so that the other tests keep their
# registration: msiexec /i silently, the same keys as the DLL's own registration, GetText
# through the stand-in host; a second build of the same version, and one that differs in the
# fourth version field only, each replace the installed product (one product per upgrade
# code), an older version is refused; then the guide's uninstall script and nothing left.
#   usage: msi-test.sh MSI|--build BIN_DIR PREFIX SCRATCH_DIR
# --build makes the installer first from BIN_DIR's DLL and admin tool.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(realpath "$2") source_prefix=$(realpath "$3") scratch=$(realpath -m "$4")

views=("")
# shellcheck source=msi-keys.sh
source "$here/msi-keys.sh"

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

# Start from no registration at all.
wine regsvr32 /u /s "$(winepath -w "$bin/Halvern.DLL")" || true
absent

wine msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i exited $?"
dir=$(winepath -u 'C:\Program Files\Orvane Ltd\Halvern')
for f in Halvern.DLL halvern-admin.exe deploying.md; do [ -f "$dir/$f" ] || fail "$f not installed"; done
installed='C:\Program Files\Orvane Ltd\Halvern\Halvern.DLL'
wine reg query "HKCR\\CLSID\\$clsid\\InprocServer32" | tr -d '\r' |
  grep -qF "$installed" || fail "InprocServer32 does not name the installed DLL"
wine reg query "HKCR\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel >/dev/null 2>&1 &&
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
version=$(tr -d '[:space:]' < "$root/version.txt")
said=$(WINEDLLOVERRIDES="mapi32=n,b" wine "$dir/halvern-admin.exe" version | tr -d '\r')
[ "$said" = "halvern-admin $version"$'\n'"Halvern.DLL $version ($installed)" ] || fail "admin tool says \"$said\""

# Rebuilds of the installed files, as a later build of the same sources would be: each has
# a product code of its own.
msiextract -C "$scratch/files" "$msi" >/dev/null
files="$scratch/files/Program Files/Orvane Ltd/Halvern"
product_of() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
# The product codes of the installed products named as ours, from the uninstall entries.
products() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    awk '/^HKEY_/ { key = $0; sub(/.*\\/, "", key) } /DisplayName.*Halvern disclaimer macro/ { print key }' | sort
}
[ "$(products)" = "$(product_of "$msi")" ] || fail "installed products: $(products)"
fourth=${version%.*}.$((${version##*.} + 1))
older=$(echo "$version" | awk -F. '{ printf "%d.%d.%d.%d", $1, $2, ($3 > 0 ? $3 - 1 : 0), $4 }')
[ "$older" != "$version" ] || older=0.0.0.0
for build in same:"$version" fourth:"$fourth"; do
  label=${build%%:*} v=${build#*:}
  bash "$root/package/build-msi.sh" "$v" "$scratch/$label.msi" "$files"
  [ "$(product_of "$scratch/$label.msi")" != "$(product_of "$msi")" ] || fail "$label: the rebuild has the same product code"
  wine msiexec /i "$(winepath -w "$scratch/$label.msi")" /qn || fail "$label: msiexec /i exited $?"
  [ "$(products)" = "$(product_of "$scratch/$label.msi")" ] ||
    fail "$label: version $v did not replace the installed product: installed are $(products)"
  out=$(wine "$bin/macrohost.exe" text 'Software\MsiTest\One' 2>"$scratch/err.txt") || fail "$label: host: $(cat "$scratch/err.txt")"
  [ "$out" = "Installed and working." ] || fail "$label: host gave \"$out\""
done
# Wine passes on only the low 8 bits of an exit code: 1603 (a fatal error: the launch
# condition that refuses a downgrade) arrives as 67.
bash "$root/package/build-msi.sh" "$older" "$scratch/older.msi" "$files"
rc=0
wine msiexec /i "$(winepath -w "$scratch/older.msi")" /qn || rc=$?
[ "$rc" = $((1603 & 255)) ] || fail "the older version $older: msiexec exited $rc, not 1603"
[ "$(products)" = "$(product_of "$scratch/fourth.msi")" ] || fail "the older version changed the installed products: $(products)"
# The first build's product is gone: removing it by its product code is 1605 (69 under
# Wine, which, given the package instead, runs its removal on nothing and exits 0).
rc=0
wine msiexec /x "$(product_of "$msi")" /qn || rc=$?
[ "$rc" = $((1605 & 255)) ] || fail "msiexec /x of the replaced build exited $rc, not 1605"

# The guide's scripted uninstall, which finds the installed build by the upgrade code.
wine cscript //nologo "$(winepath -w "$root/package/examples/uninstall-halvern.vbs")" || fail "the uninstall script exited $?"
absent
[ ! -e "$dir" ] || fail "the program folder is left: $(ls "$dir")"
[ ! -e "$(dirname "$dir")" ] || fail "the manufacturer folder is left"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
  grep -q 'Halvern disclaimer macro' && fail "the uninstall entry is left"
out=$(wine "$bin/macrohost.exe" text 'Software\MsiTest\One' 2>&1) && fail "the component is still creatable"
# With nothing registered, "version" names the tool and says so (exit 1).
said=$(WINEDLLOVERRIDES="mapi32=n,b" wine "$files/halvern-admin.exe" version 2>&1 | tr -d '\r') &&
  fail "version with nothing registered exited 0: $said"
[ "$said" = "halvern-admin $version"$'\n'"halvern-admin: Halvern.DLL is not registered for 32-bit programs (no \"Brevan.DisclaimerMacro\")" ] ||
  fail "version with nothing registered says \"$said\""
echo "1 passed, 0 failed"
