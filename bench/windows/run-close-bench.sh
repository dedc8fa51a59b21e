#!/usr/bin/env bash
# Runs the Windows close benchmarks under Wine in the Windows build's prefix:
# TransferCloseBench.cpp (its own scripted server), then CancelStormBench.cpp
# against bench/BodyServer.c, built here for the host.
#   bench/windows/run-close-bench.sh [Windows build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-test/windows}
wine_run=cmake/toolchains/wine-run.sh
"$wine_run" "$build/wine-prefix" --start-server
server_pid=
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  "$wine_run" "$build/wine-prefix" --stop-server
}
trap cleanup EXIT
for mode in "" unload; do
  env -u http_proxy -u https_proxy "$wine_run" "$build/wine-prefix" "$build/bin/transfer_close_bench.exe" $mode
done

# The storm's server runs on the host, so that its threads are not counted.
cc -O2 -o "$build/bench-body-server" bench/BodyServer.c -lpthread
coproc body_server { exec "$build/bench-body-server"; }
server_pid=$body_server_PID
read -r port <&"${body_server[0]}"
for mode in plain storm; do
  VELMO_BENCH_BODY_PORT=$port env -u http_proxy -u https_proxy \
    "$wine_run" "$build/wine-prefix" "$build/bin/transfer_cancel_storm_bench.exe" $mode
done
