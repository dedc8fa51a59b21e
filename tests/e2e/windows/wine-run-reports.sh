#!/usr/bin/env bash
# cmake/toolchains/wine-run.sh says why a program did not run: a program
# whose DLL is missing ends at once with no output of its own, and gets
# Wine's loader error and the wrapper's line naming the status and the
# wineserver's state; a program that does not exist is named; a program's
# own failure (status 1) gets nothing added unless it ended too soon to have
# run;
# a step of the wrapper itself that fails is named.
#   wine-run-reports.sh WINE_RUN PREFIX PROGRAM_IMPORTING_NVUTILS
set -euo pipefail
wine_run=$1 prefix=$2 program=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The program alone in a folder: nvutils.dll, which it imports, is not
# beside it, and the run starts in that folder (Windows looks in the current
# folder too).
cp "$program" "$scratch/alone.exe"
status=0
(cd "$scratch" && "$wine_run" "$prefix" "$scratch/alone.exe") >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" = 53 ] || fail "a program without its DLL ended with $status, not 53: $(cat "$scratch/err")"
grep -q 'nvutils.dll' "$scratch/err" || fail "Wine's loader error is not shown: $(cat "$scratch/err")"
grep -q '^wine-run.sh: .*alone.exe ended with status 53 (0xC0000135 STATUS_DLL_NOT_FOUND: .*) after [0-9]* ms; the wineserver of .* was running before the start and is running now$' "$scratch/err" ||
  fail "no report of the status and the wineserver: $(cat "$scratch/err")"

status=0
"$wine_run" "$prefix" "$scratch/missing.exe" 2>"$scratch/err" || status=$?
[ "$status" = 127 ] || fail "a missing program ended with $status, not 127"
[ "$(cat "$scratch/err")" = "wine-run.sh: $scratch/missing.exe does not exist" ] ||
  fail "a missing program is reported as: $(cat "$scratch/err")"

# reg.exe's own failure: its message alone; one that ends sooner than a
# program can run (here: sooner than its own time, made the bound) gets the
# wrapper's line.
status=0
"$wine_run" "$prefix" reg query 'HKCU\Software\Norvane\no such key' >/dev/null 2>"$scratch/err" || status=$?
[ "$status" = 1 ] || fail "reg query of a missing key ended with $status, not 1"
if grep -q 'wine-run.sh' "$scratch/err"; then fail "a program's own failure got a report: $(cat "$scratch/err")"; fi
status=0
WINE_RUN_TOO_SOON_MS=60000 "$wine_run" "$prefix" reg query 'HKCU\Software\Norvane\no such key' >/dev/null 2>"$scratch/err" || status=$?
[ "$status" = 1 ] || fail "reg query of a missing key ended with $status, not 1"
grep -q '^wine-run.sh: reg ended with status 1 after only [0-9]* ms, too soon to have run; the wineserver of .* was running before the start and is running now$' "$scratch/err" ||
  fail "a failure sooner than the bound is not reported: $(cat "$scratch/err")"

# A prefix that cannot be made (its folder's parent is a file): the failing
# step is named.
touch "$scratch/file"
status=0
"$wine_run" "$scratch/file/prefix" reg query 'HKCU' >/dev/null 2>"$scratch/err" || status=$?
[ "$status" != 0 ] || fail "a prefix under a file served"
grep -q '^wine-run.sh: "mkdir -p .*" (line [0-9]*) failed with status 1$' "$scratch/err" ||
  fail "the failing step is not named: $(cat "$scratch/err")"
echo "wine-run.sh says why a program did not run, and only then"
