#!/usr/bin/env bash
# Builds an installer with wixl.  usage: build-msi.sh VERSION OUT.msi DIR32 [DIR64]
# Each DIR holds Halvern.DLL, halvern-admin.exe and deploying.md of one build. With DIR32
# alone: the x86 package, for 32-bit Windows; with DIR64 too: the x64 package, which
# carries both builds, each registered in its own registry view.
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
