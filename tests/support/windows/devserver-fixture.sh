#!/usr/bin/env bash
# The Linux velmo-devserver that the Windows tests under Wine talk to over the
# shared loopback network, as a CTest fixture:
#   devserver-fixture.sh start DEVSERVER FOLDER
#     serves FOLDER/content (bodies of known sizes, made here, and the items
#     the tests put there) on a free loopback port; the server writes its
#     address to FOLDER/address once it listens
#   devserver-fixture.sh stop FOLDER
#     stops it (SIGTERM), and with it a server left by an interrupted run
# The server's access log goes to FOLDER/access.log.
set -euo pipefail

stop() {
  local folder=$1 pid
  [ -f "$folder/pid" ] || return 0
  pid=$(cat "$folder/pid")
  rm -f "$folder/pid" "$folder/address"
  kill -TERM "$pid" 2>/dev/null || return 0
  # It is not this shell's child: tail waits for its exit instead of wait.
  timeout 10 tail --pid="$pid" -f /dev/null || kill -KILL "$pid" 2>/dev/null || true
}

case ${1:-} in
  start)
    [ $# -eq 3 ] || { echo "usage: $0 start DEVSERVER FOLDER" >&2; exit 2; }
    devserver=$2 folder=$3
    stop "$folder"
    mkdir -p "$folder/content"
    # The body of size N is the first N bytes of "0\n1\n2\n...", which the
    # tests compute as well: a byte lost, doubled or moved shows.
    for size in 0 1 3999 4000 4001 8001 65536 33554432; do
      { seq 0 9999999 || true; } | head -c "$size" >"$folder/content/body-$size.txt"
    done
    # Not this script's output: CTest would wait for the server to close it.
    # The server writes FOLDER/address, whole, once it listens.
    setsid "$devserver" --content-dir "$folder/content" --port-file "$folder/address" \
      <"/dev/null" >/dev/null 2>"$folder/access.log" &
    echo $! >"$folder/pid"
    tries=0
    until [ -s "$folder/address" ]; do
      if ! kill -0 "$(cat "$folder/pid")" 2>/dev/null || [ $((tries += 1)) -gt 300 ]; then
        echo "velmo-devserver did not start; its log:" >&2
        cat "$folder/access.log" >&2
        exit 1
      fi
      sleep 0.1
    done
    read -r address <"$folder/address"
    echo "velmo-devserver listening on $address"
    ;;
  stop)
    [ $# -eq 2 ] || { echo "usage: $0 stop FOLDER" >&2; exit 2; }
    stop "$2"
    ;;
  *)
    echo "usage: $0 start DEVSERVER FOLDER | stop FOLDER" >&2
    exit 2
    ;;
esac
