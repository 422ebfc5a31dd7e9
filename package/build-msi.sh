#!/usr/bin/env bash
# Builds the installer with wixl from a folder that holds Halvern.DLL, halvern-admin.exe and
# deploying.md.  usage: build-msi.sh STAGE_DIR VERSION OUT.msi [ARCH]
set -euo pipefail
stage=$(realpath "$1") version=$2 out=$(realpath -m "$3") arch=${4:-x86}
wxs=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/Halvern.wxs
for f in Halvern.DLL halvern-admin.exe deploying.md; do
  [ -f "$stage/$f" ] || { echo "build-msi: $stage/$f is missing" >&2; exit 1; }
done
mkdir -p "$(dirname "$out")"
rm -f "$out"
# wixl resolves the files' sources against the folder it runs in.
(cd "$stage" && wixl -a "$arch" -D Version="$version" -o "$out" "$wxs" 2>&1 | grep -v 'GLib' >&2 || true)
[ -s "$out" ] || { echo "build-msi: wixl wrote no $out" >&2; exit 1; }
