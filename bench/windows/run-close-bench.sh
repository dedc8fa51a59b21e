#!/usr/bin/env bash
# Runs the Windows close benchmark (TransferCloseBench.cpp) under Wine in the
# Windows build's prefix: bench/windows/run-close-bench.sh [build folder].
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-test/windows}
wine_run=cmake/toolchains/wine-run.sh
"$wine_run" "$build/wine-prefix" --start-server
trap '"$wine_run" "$build/wine-prefix" --stop-server' EXIT
for mode in "" unload; do
  env -u http_proxy -u https_proxy "$wine_run" "$build/wine-prefix" "$build/bin/transfer_close_bench.exe" $mode
done
