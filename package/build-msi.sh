#!/usr/bin/env bash
# Builds an installer with wixl, then corrects with msibuild what wixl cannot express.
#   usage: build-msi.sh VERSION OUT.msi DIR32 [DIR64]
# Each DIR holds Halvern.DLL, halvern-admin.exe and deploying.md of one build. With DIR32
# alone: the x86 package, for 32-bit Windows; with DIR64 too: the x64 package, which
# carries both builds, each registered in its own registry view.
# The PE files are taken as they are: sign them before (sign.sh), and the package after.
set -euo pipefail
version=$1 out=$(realpath -m "$2")
dirs=("$(realpath "$3")")
[ $# -ge 4 ] && dirs+=("$(realpath "$4")")
wxs=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/Halvern.wxs
for d in "${dirs[@]}"; do
  for f in Halvern.DLL halvern-admin.exe deploying.md; do
    [ -f "$d/$f" ] || { echo "build-msi: $d/$f is missing" >&2; exit 1; }
  done
done
# wixl finds sources by relative paths only: the builds' folders are linked into a work
# folder as x86 and x64.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "${dirs[0]}" "$work/x86"
args=(-a x86 -D Arch=x86 -D Dir32=x86)
if [ ${#dirs[@]} -eq 2 ]; then
  ln -s "${dirs[1]}" "$work/x64"
  args=(-a x64 -D Arch=x64 -D Dir32=x86 -D Dir64=x64)
fi
mkdir -p "$(dirname "$out")"
rm -f "$out"
(cd "$work" && wixl "${args[@]}" -D Version="$version" -o "$out" "$wxs" 2>&1 | grep -v 'GLib' >&2 || true)
[ -s "$out" ] || { echo "build-msi: wixl wrote no $out" >&2; exit 1; }

query() { msibuild "$out" -q "$1" || { echo "build-msi: msibuild failed on: $1" >&2; exit 1; }; }

# The file version of a PE file's version resource (VS_FIXEDFILEINFO, found by its signature
# and structure version).
pe_version() {
  local at ms ls
  at=$(LC_ALL=C grep -obUaP '\xBD\x04\xEF\xFE\x00\x00\x01\x00' "$1" | head -n 1 | cut -d: -f1)
  [ -n "$at" ] || { echo "build-msi: $1 has no version resource" >&2; exit 1; }
  read -r ms ls < <(od -An -tu4 -j$((at + 8)) -N8 "$1")
  echo "$((ms >> 16)).$((ms & 0xFFFF)).$((ls >> 16)).$((ls & 0xFFFF))"
}

# Windows Installer's file versioning rules keep an existing versioned file over an
# unversioned one: each PE file gets its version and language (English, as its resources),
# and a versioned file has no hash row.
declare -A sources=([HalvernDll32]=${dirs[0]}/Halvern.DLL [HalvernAdminExe32]=${dirs[0]}/halvern-admin.exe)
if [ ${#dirs[@]} -eq 2 ]; then
  sources+=([HalvernDll64]=${dirs[1]}/Halvern.DLL [HalvernAdminExe64]=${dirs[1]}/halvern-admin.exe)
fi
for id in "${!sources[@]}"; do
  query "UPDATE File SET Version='$(pe_version "${sources[$id]}")', Language='1033' WHERE File='$id'"
  query "DELETE FROM MsiFileHash WHERE File_='$id'"
done

# A package of the installed version (a rebuild, or a change of the fourth field, which
# Windows Installer does not compare) replaces the installed product instead of going beside
# it: the upgrade row's maximum is inclusive. (Its columns are all keys: the row is replaced.)
upgrade_code=$(msiinfo export "$out" Property | tr -d '\r' | sed -n 's/^UpgradeCode\t//p')
query "DELETE FROM Upgrade WHERE ActionProperty='WIX_UPGRADE_DETECTED'"
query "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('$upgrade_code', '$version', 513, 'WIX_UPGRADE_DETECTED')"
