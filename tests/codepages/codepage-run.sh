#!/usr/bin/env bash
# Runs a Windows program under Wine on a system whose ANSI code page is the one named:
#   codepage-run.sh CODEPAGE BASE_PREFIX WINEARCH PROGRAM [ARGS...]
#   codepage-run.sh CODEPAGE BASE_PREFIX WINEARCH --register DLL
# CODEPAGE is 1252, 932 or 65001. Wine takes a process's ANSI code page from its Unix locale
# (LC_ALL), but every process that starts writes its locale into the prefix's user registry
# (Control Panel\International), and the session's services keep the locale they started
# with. So each code page has a prefix of its own, BASE_PREFIX-cpCODEPAGE, copied once from
# the build's prefix (its system folder hard-linked: nothing writes there), with its own
# Wine server: runs of different code pages, in parallel or not, never share a session.
# --register registers DLL in that prefix (regsvr32), as the build does in its own.
# The program sees HALVERN_EXPECTED_ACP=CODEPAGE, so that it can check what it got.
set -euo pipefail

codepage=${1:?usage: codepage-run.sh CODEPAGE BASE_PREFIX WINEARCH PROGRAM [ARGS...]}
base=${2:?base prefix}
arch=${3:?WINEARCH}
shift 3

case "$codepage" in
  1252) locale=en_US.UTF-8 ;;
  932) locale=ja_JP.UTF-8 ;;
  65001) locale=hi_IN.UTF-8 ;;
  *) echo "codepage-run: no locale for code page $codepage" >&2; exit 2 ;;
esac
# Without the locale Wine would fall back to 1252 and the run would prove nothing.
if ! locale -a 2>/dev/null | grep -qix "${locale%%.*}.utf8"; then
  echo "codepage-run: locale $locale is not generated (./run setup generates it)" >&2
  exit 1
fi

prefix=$base-cp$codepage
export WINEPREFIX=$prefix WINEARCH=$arch LC_ALL=$locale HALVERN_EXPECTED_ACP=$codepage
export WINEDLLOVERRIDES='mapi32=n;mscoree,mshtml='
export WINEDEBUG="${WINEDEBUG:--all}"
# Debian's Wine finds a prefix's server through TMPDIR: the same folder as every other run's.
export TMPDIR=/tmp

exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/system.reg" ]; then
  if [ ! -f "$base/system.reg" ]; then
    echo "codepage-run: no Wine prefix in $base (./run setup makes it)" >&2
    exit 1
  fi
  rm -rf "$prefix.new"
  mkdir -p "$prefix.new"
  (cd "$base" && find . -mindepth 1 -maxdepth 1 ! -name drive_c -exec cp -a {} "$prefix.new/" \;)
  mkdir -p "$prefix.new/drive_c"
  (cd "$base/drive_c" && find . -mindepth 1 -maxdepth 1 ! -name windows -exec cp -a {} "$prefix.new/drive_c/" \;)
  mkdir -p "$prefix.new/drive_c/windows"
  for entry in "$base"/drive_c/windows/*; do
    case "$(basename "$entry")" in
      system32|syswow64) cp -al "$entry" "$prefix.new/drive_c/windows/" ;;
      *) cp -a "$entry" "$prefix.new/drive_c/windows/" ;;
    esac
  done
  mv "$prefix.new" "$prefix"
fi
# The first program of a session starts its services, which inherit its output and hold it
# open after it ends (ctest would wait on them): that program's output goes nowhere.
if wineserver -p3 </dev/null >/dev/null 2>&1; then
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
fi
flock -u 9
exec 9>&-

if [ "${1:-}" = --register ]; then
  exec wine regsvr32 /s "$(winepath -w "${2:?DLL}")"
fi
exec wine "$@"
