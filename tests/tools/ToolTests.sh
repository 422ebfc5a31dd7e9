#!/usr/bin/env bash
# The project's own tools as a user runs them: ./run host and the demo script.
# usage: ToolTests.sh CASE   (one ctest entry per case; see tests/tools/CMakeLists.txt)
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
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
  DLL=$(winepath_of "$ROOT/build/win/bin/Halvern.DLL")
  trap '"$ROOT/run" wine regsvr32 /s "$DLL"; rm -rf "$scratch"' EXIT
  "$ROOT/run" wine regsvr32 /s /u "$DLL" || fail "cannot unregister the DLL"
  TMPDIR=$scratch bash "$ROOT/standins/demo.sh" >"$scratch/out" 2>&1 || rc=$?
  [ $rc -eq 1 ] || { cat "$scratch/out"; fail "demo exit $rc with a failing GetText, expected 1"; }
  [ "$(grep -c 'GetText: hr=0x800401F3 CO_E_CLASSSTRING' "$scratch/out")" -eq 4 ] ||
    { cat "$scratch/out"; fail "each failing GetText is shown with its HRESULT"; }
  expect_in "$scratch/out" "call(s) failed"
}

"case_$1"
echo "PASS: $1"
