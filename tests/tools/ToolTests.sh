#!/usr/bin/env bash
# The project's own tools as a user runs them: ./run host and the demo script.
# usage: ToolTests.sh CASE BUILD_DIR   (one ctest entry per case; see tests/tools/CMakeLists.txt)
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WINBUILD=${2:-$ROOT/build/win}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*"; exit 1; }
winepath_of() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }
expect_in() {  # file text
  grep -qF -- "$2" "$1" || { echo "--- $1:"; cat "$1"; fail "expected \"$2\""; }
}

case_host_configure_needs_a_display() {
  local rc=0
  env -u DISPLAY "$ROOT/run" host configure 'Software\Halvern\ToolTests' >"$scratch/out" 2>"$scratch/err" || rc=$?
  [ $rc -eq 2 ] || { cat "$scratch/err"; fail "exit $rc, expected 2 (no dialog can be shown)"; }
  expect_in "$scratch/err" "needs a display"
  if grep -q '^hr=' "$scratch/err"; then fail "the component was called without a display"; fi
}

case_demo_shows_each_call_with_its_hresult() {
  local rc=0
  TMPDIR=$scratch bash "$ROOT/standins/demo.sh" >"$scratch/out" 2>&1 || rc=$?
  [ $rc -eq 0 ] || { cat "$scratch/out"; fail "demo exit $rc"; }
  [ "$(grep -c 'GetText: hr=0x00000000 S_OK' "$scratch/out")" -eq 4 ] || { cat "$scratch/out"; fail "four GetText S_OK lines"; }
  expect_in "$scratch/out" "Keldmoor"
  # Its scratch files live in TMPDIR and go away with it.
  if ls "$scratch" | grep -q '^halvern-demo'; then fail "left behind: $(ls "$scratch")"; fi
  # Without a place for its scratch folder it stops at once: it shares no fixed file.
  rc=0
  TMPDIR=$scratch/missing bash "$ROOT/standins/demo.sh" >"$scratch/out" 2>&1 || rc=$?
  [ $rc -ne 0 ] || fail "the demo ran without its own scratch folder (a fixed shared file?)"
  if grep -q '^hr=' "$scratch/out"; then fail "the demo called the host before it had its scratch folder"; fi
}

# With the component unregistered every call fails: the demo shows each failure, GetText's
# included, with its name, and exits 1.
case_demo_fails_when_get_text_fails() {
  local rc=0
  DLL=$(winepath_of "$WINBUILD/bin/Halvern.DLL")
  trap '"$ROOT/run" wine regsvr32 /s "$DLL"; rm -rf "$scratch"' EXIT
  "$ROOT/run" wine regsvr32 /s /u "$DLL" || fail "cannot unregister the DLL"
  TMPDIR=$scratch bash "$ROOT/standins/demo.sh" >"$scratch/out" 2>&1 || rc=$?
  [ $rc -eq 1 ] || { cat "$scratch/out"; fail "demo exit $rc with a failing GetText, expected 1"; }
  # No ProgID at all, or (in the 64-bit prefix, beside a 32-bit registration) no class in this view.
  [ "$(grep -cE 'GetText: hr=(0x800401F3 CO_E_CLASSSTRING|0x80040154 REGDB_E_CLASSNOTREG)' "$scratch/out")" -eq 4 ] ||
    { cat "$scratch/out"; fail "each failing GetText is shown with its HRESULT"; }
  expect_in "$scratch/out" "call(s) failed"
}

# A fixture without the message the demo shows: the demo says what is missing.
case_demo_names_what_the_fixture_lacks() {
  local rc=0
  printf '%s' '{"stores":[{"name":"Archive","default":true,"folders":[{"name":"Inbox","messages":[{"subject":"Other"}]}]}]}' \
    >"$scratch/other.json"
  HALVERN_DEMO_FIXTURE=$scratch/other.json TMPDIR=$scratch bash "$ROOT/standins/demo.sh" >"$scratch/out" 2>&1 || rc=$?
  [ $rc -eq 1 ] || { cat "$scratch/out"; fail "demo exit $rc, expected 1"; }
  expect_in "$scratch/out" 'has no message "Standard disclaimer"'
}

# The host and the admin tool as the first programs of a new Wine session, ten times: each
# ends within its deadline, its output read through a pipe to its end, as ctest and the
# tests read it (a session process holding the pipe would keep that end away).
case_first_programs_of_new_sessions() {
  local i program rc deadline=${FIRST_PROGRAM_DEADLINE:-60}
  export WINEPREFIX TMPDIR=/tmp
  WINEPREFIX=$(sed -n "s/^export WINEPREFIX='\(.*\)'$/\1/p" "$WINBUILD/wine-run")
  for i in 1 2 3 4 5 6 7 8 9 10; do
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    for program in "macrohost.exe description" "halvern-admin.exe version"; do
      rc=0
      # shellcheck disable=SC2086
      (cd "$WINBUILD/bin" && timeout -k 5 "$deadline" "$WINBUILD/wine-run" $program 2>"$scratch/err" |
        timeout -k 5 "$deadline" cat >"$scratch/out") || rc=$?
      if [ $rc -ne 0 ] || [ ! -s "$scratch/out" ]; then
        echo "--- stdout:"; cat "$scratch/out"; echo "--- stderr:"; cat "$scratch/err"
        fail "session $i: $program: exit $rc (124: not ended within $deadline s, or its output never reached its end)"
      fi
    done
  done
}

"case_$1"
echo "PASS: $1"
