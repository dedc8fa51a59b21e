#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of its own; CTest's emulator
# for the cross-built tests.
#   wine-run.sh PREFIX PROGRAM [ARG...]  run PROGRAM, making PREFIX on first use
#   wine-run.sh PREFIX --start-server    keep one wineserver running for PREFIX
#                                        (and make PREFIX), so that each program
#                                        start costs a tenth of a second, not 1-3 s
#   wine-run.sh PREFIX --stop-server     stop it and every program left in PREFIX
# WINE and WINESERVER override where the loader and the server are found.
#
# A program that Wine could not start, or that ended by a signal or with an
# exception status, gets a line on stderr saying so: the status and what it
# means, and whether a wineserver was running for PREFIX before and after.
# Wine's loader errors (a DLL not found, imports that failed) are shown too
# (WINEDEBUG err+module): a program that never reached its main would end in
# a few milliseconds with no output at all otherwise.
set -euo pipefail
# A step of this script that fails says which, rather than ending the test
# with a status and no word.
trap 'echo "wine-run.sh: \"$BASH_COMMAND\" (line $LINENO) failed with status $?" >&2' ERR

[ $# -ge 2 ] || {
  echo "usage: $0 PREFIX PROGRAM [ARG...] | --start-server | --stop-server" >&2
  exit 2
}
prefix=$(realpath -m "$1")  # Wine wants it absolute
shift

# Debian's wine64 package keeps its loader and server in /usr/lib/wine, off
# PATH; other distributions put them on it.
find_wine_tool() {
  local name=$1 dir
  for dir in /usr/lib/wine /usr/lib64/wine; do
    [ -x "$dir/$name" ] && { echo "$dir/$name"; return; }
  done
  command -v "$name" || {
    echo "wine-run.sh: $name not found; scripts/install-deps.sh installs it" >&2
    exit 127
  }
}
WINE=${WINE:-$(find_wine_tool wine64)}
WINESERVER=${WINESERVER:-$(find_wine_tool wineserver)}
export WINE WINESERVER
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all,err+module}

case $1 in
  --start-server)
    mkdir -p "$prefix"
    # 2: a server for this prefix is running already, which serves as well.
    "$WINESERVER" -p || [ $? -eq 2 ]
    shift
    ;;
  --stop-server)
    [ ! -d "$prefix" ] || "$WINESERVER" -k 2>/dev/null || true
    exit 0
    ;;
esac

# Parallel tests share the prefix: the first one makes it (wineboot, a few
# seconds) while the others wait on the lock. The mark is written only once
# wineboot has finished, so an interrupted start is finished by the next one.
ready=$prefix/.velmo-prefix-ready
if [ ! -e "$ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -e "$ready" ]; then
    # No Mono or Gecko: their installers would ask on a display there is none of.
    WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" wineboot -i >/dev/null 2>&1 || {
      echo "wine-run.sh: wineboot -i failed to make the prefix $prefix" >&2
      exit 1
    }
    # Wine's null display driver: without a display, a program that makes a
    # window (urlmon makes one for each download) would otherwise wait 10 s
    # for the desktop process that cannot start, once in the call and once
    # at its exit.
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || {
      echo "wine-run.sh: cannot select the null display driver in $prefix" >&2
      exit 1
    }
    touch "$ready"
  fi
  exec 9>&-
fi

if [ $# -eq 0 ]; then
  # --start-server: the prefix's own services (services.exe, winedevice.exe,
  # ...) start with the first program and live as long as the server. Started
  # now, they hold /dev/null; started by a test, they would keep the test's
  # output pipes open, and CTest's test discovery waits for those to close.
  "$WINE" wineboot </dev/null >/dev/null 2>&1 || true
  exit 0
fi

# The socket of the prefix's wineserver: server-DEV-INODE of the prefix
# folder, under /tmp/.wine-UID, or under the folder that PREFIX/wineserver
# names (Debian's wine keeps it in a temporary folder of its own).
server_socket() {
  local base=/tmp/.wine-$(id -u)
  [ ! -r "$prefix/wineserver" ] || base=/tmp/$(cat "$prefix/wineserver")
  printf '%s/server-%x-%x/socket' "$base" $(stat -c '%d %i' "$prefix")
}
server_state() {
  if [ -S "$(server_socket)" ]; then echo "running"; else echo "not running"; fi
}

# What a status that no program of the project ends with means: Wine ends a
# process with the low byte of its NTSTATUS.
status_meaning() {
  case $1 in
    5) echo "0xC0000005, an access violation" ;;
    53) echo "0xC0000135 STATUS_DLL_NOT_FOUND: a DLL it imports was not found" ;;
    66) echo "0xC0000142 STATUS_DLL_INIT_FAILED: a DLL it imports failed to start" ;;
    123) echo "0xC000007B STATUS_INVALID_IMAGE_FORMAT: not a program of this bitness" ;;
    126) echo "the Wine loader $WINE could not be executed" ;;
    127) echo "the Wine loader $WINE was not found" ;;
    *) if [ "$1" -gt 128 ]; then echo "ended by signal $(($1 - 128))"; else echo "not a status of the project's programs"; fi ;;
  esac
}

program=$1
if [[ $program == */* && ! -e $program ]]; then
  echo "wine-run.sh: $program does not exist" >&2
  exit 127
fi
server_before=$(server_state)
too_soon_ms=${WINE_RUN_TOO_SOON_MS:-20}
started=$(date +%s%N)
status=0
"$WINE" "$@" || status=$?
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
# 0, 1 and 2 are the programs' own: success, a failure, a usage error (the
# tests, velmo.exe, reg.exe); anything else is Wine's or the system's word.
# A failure of their own comes with their own words, and nothing is added
# to them (the CLI's tests compare its messages with Linux's), unless it
# came too soon for the program to have run: the quickest failing program
# measured took 60 ms from the start under Wine.
if [ "$status" -gt 2 ]; then
  echo "wine-run.sh: $program ended with status $status ($(status_meaning "$status")) after $elapsed_ms ms; the wineserver of $prefix was $server_before before the start and is $(server_state) now" >&2
elif [ "$status" -ne 0 ] && [ "$elapsed_ms" -lt "$too_soon_ms" ]; then
  echo "wine-run.sh: $program ended with status $status after only $elapsed_ms ms, too soon to have run; the wineserver of $prefix was $server_before before the start and is $(server_state) now" >&2
fi
exit "$status"
