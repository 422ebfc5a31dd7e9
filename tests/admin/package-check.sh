#!/usr/bin/env bash
# The release package as Windows Installer and a signature check see it, without Wine: every
# binary and both installers carry a valid SHA-256 Authenticode signature (also the copies
# inside the installers); each installer's File table gives every PE file its version and
# language and no hash row; the upgrade row takes in the installed version, so that a
# package of the same version replaces the installed product.
#   usage: package-check.sh CERT_DIR PACKAGE_DIR VERSION
# CERT_DIR is the signing folder of sign.sh (its throw-away certificate, when one signed).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
certdir=$1 package=$(realpath "$2") version=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
verify() { bash "$root/package/sign.sh" verify "$certdir" "$@" || fail "signature check"; }

msis=("$package"/Halvern-"$version"-x86.msi "$package"/Halvern-"$version"-x64.msi)
verify "$package"/x86/Halvern.DLL "$package"/x86/halvern-admin.exe "$package"/x64/Halvern.DLL \
  "$package"/x64/halvern-admin.exe "${msis[@]}"

# Tab-separated rows of a table, without its three header lines.
rows() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4; }

for msi in "${msis[@]}"; do
  name=$(basename "$msi")
  mkdir -p "$scratch/$name"
  msiextract -C "$scratch/$name" "$msi" >/dev/null
  mapfile -t pe < <(find "$scratch/$name" -type f \( -name '*.DLL' -o -name '*.exe' \))
  [ ${#pe[@]} -ge 2 ] || fail "$name: only ${#pe[@]} PE files inside"
  verify "${pe[@]}"

  # File: File Component_ FileName FileSize Version Language Attributes Sequence (awk keeps
  # the empty columns that read would merge).
  faults=$(rows "$msi" File | awk -F'\t' -v version="$version" '
    $3 ~ /\.(DLL|exe)$/ { pe++; if ($5 != version || $6 != "1033") print $1 " has version \"" $5 "\" and language \"" $6 "\"" }
    $3 !~ /\.(DLL|exe)$/ && $5 != "" { print $1 " (" $3 ") is not a PE file but has version " $5 }
    END { print "pe_rows=" pe + 0 }')
  pe_rows=$(printf '%s\n' "$faults" | sed -n 's/^pe_rows=//p')
  faults=$(printf '%s\n' "$faults" | grep -v '^pe_rows=' || true)
  [ -z "$faults" ] || fail "$name: $faults"
  [ "$pe_rows" = "${#pe[@]}" ] || fail "$name: $pe_rows PE rows in the File table, ${#pe[@]} PE files inside"
  hashed=$(rows "$msi" MsiFileHash | cut -f1 | grep -E 'Dll|Exe' || true)
  [ -z "$hashed" ] || fail "$name: hash rows for versioned files: $hashed"

  upgrade_code=$(rows "$msi" Property | sed -n 's/^UpgradeCode\t//p')
  upgrade=$(rows "$msi" Upgrade | grep 'WIX_UPGRADE_DETECTED$' || true)
  [ "$upgrade" = "$upgrade_code		$version		513		WIX_UPGRADE_DETECTED" ] ||
    fail "$name: the upgrade row is \"$upgrade\" (wanted: versions up to $version inclusive, features migrated)"
done
echo "package check: signatures, file versions and upgrade rows are right"
