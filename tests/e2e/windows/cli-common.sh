# What the velmo.exe tests share; sourced by each. Every test script is run
# by CTest as
#   SCRIPT WINE_RUN PREFIX VELMO_EXE [ARG...]
# (the toolchain's emulator, then the program), and the ARGs are the script's.
set -euo pipefail

wine_run=$1 wine_prefix=$2 velmo_exe=$3
shift 3

# velmo.exe under Wine, as a user runs it.
velmo() { "$wine_run" "$wine_prefix" "$velmo_exe" "$@"; }
# A Windows program of the prefix (reg.exe).
wine_program() { "$wine_run" "$wine_prefix" "$@"; }

# The C runtime writes text to stdout and stderr in text mode, so every line
# of velmo.exe ends in "\r\n"; the texts compared here are the lines.
lines() { tr -d '\r'; }

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect_run STATUS STDOUT STDERR -- ARGS...: velmo.exe ARGS exits with
# STATUS and prints exactly STDOUT and STDERR (lines; '*' for any).
expect_run() {
  local status=$1 out=$2 err=$3 got_status=0
  shift 4
  velmo "$@" >"$scratch/out" 2>"$scratch/err" || got_status=$?
  local got_out got_err
  got_out=$(lines <"$scratch/out")
  got_err=$(lines <"$scratch/err")
  [ "$got_status" = "$status" ] || fail "velmo $* exited with $got_status, not $status; stderr: $got_err"
  [ "$out" = "*" ] || [ "$got_out" = "$out" ] ||
    fail "velmo $* printed '$got_out', not '$out'"
  [ "$err" = "*" ] || [ "$got_err" = "$err" ] ||
    fail "velmo $* reported '$got_err', not '$err'"
}

# Output of the run, checked for exit status 0.
velmo_ok() {
  local status=0
  velmo "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" = 0 ] || fail "velmo $* exited with $status: $(lines <"$scratch/err")"
  lines <"$scratch/out"
}

# The settings of the prefix's user: none at all, as on a new installation.
forget_settings() {
  wine_program reg delete 'HKCU\Software\Norvane' /f >/dev/null 2>&1 || true
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
