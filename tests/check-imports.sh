#!/usr/bin/env bash
# The DLL must import system DLLs only: no C++ runtime, libgcc or winpthread DLLs.
set -euo pipefail
dll=$1
imports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p')
echo "$dll imports: $(echo $imports)"
allowed='^(kernel32|user32|gdi32|advapi32|ole32|oleaut32|shell32|shlwapi|comctl32|comdlg32|version|mapi32|msvcrt|uxtheme)\.dll$'
bad=$(echo "$imports" | grep -viE "$allowed" || true)
if [ -n "$bad" ]; then
  echo "not a system DLL: $bad"
  exit 1
fi
exports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -oE 'Dll[A-Za-z]+' | sort | tr '\n' ' ')
echo "exports: $exports"
[ "$exports" = "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ] || { echo "unexpected exports"; exit 1; }
