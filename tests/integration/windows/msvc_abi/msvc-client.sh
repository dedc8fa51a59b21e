#!/usr/bin/env bash
# Runs the MSVC-ABI client (msvc_client.c) under Wine against the devserver
# fixture's velmo-devserver, which it reaches as the proxy: the library talks
# to port 80 of each host.
#   msvc-client.sh WINE_RUN PREFIX CLIENT_EXE ADDRESS_FILE
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 WINE_RUN PREFIX CLIENT_EXE ADDRESS_FILE" >&2; exit 2; }
wine_run=$1 prefix=$2 client=$3
export http_proxy=http://$(cat "$4") VELMO_APP_SERVER_HOST=app.norvane.example
exec "$wine_run" "$prefix" "$client"
