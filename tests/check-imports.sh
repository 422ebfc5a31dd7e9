#!/usr/bin/env bash
# The DLL must import system DLLs only: no C++ runtime, libgcc or winpthread DLLs.
set -euo pipefail
# The second argument is the build's architecture (i686 or x86_64): the file must be of it.
dll=$1
arch=${2:-i686}
objdump=$arch-w64-mingw32-objdump
case "$arch" in i686) format=pei-i386 ;; x86_64) format=pei-x86-64 ;; *) echo "unknown architecture $arch"; exit 1 ;; esac
"$objdump" -f "$dll" | grep -q "file format $format\$" || { echo "$dll is not $format"; exit 1; }
imports=$("$objdump" -p "$dll" | sed -n 's/^\s*DLL Name: //p')
echo "$dll imports: $(echo $imports)"
allowed='^(kernel32|user32|gdi32|advapi32|ole32|oleaut32|shell32|shlwapi|comctl32|comdlg32|version|mapi32|msvcrt|uxtheme)\.dll$'
bad=$(echo "$imports" | grep -viE "$allowed" || true)
if [ -n "$bad" ]; then
  echo "not a system DLL: $bad"
  exit 1
fi
exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -oE 'Dll[A-Za-z]+' | sort | tr '\n' ' ')
echo "exports: $exports"
[ "$exports" = "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ] || { echo "unexpected exports"; exit 1; }
