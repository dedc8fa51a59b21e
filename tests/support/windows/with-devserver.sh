#!/usr/bin/env bash
# Runs a command beside a Linux velmo-devserver of its own, for the Windows
# tests that need a web server: Wine programs share the host's loopback.
#   with-devserver.sh DEVSERVER COMMAND [ARG...]
# The command finds the server through the environment:
#   VELMO_DEVSERVER          its address, 127.0.0.1:PORT (a free port)
#   VELMO_DEVSERVER_CONTENT  its --content-dir, an empty folder, as the Windows
#                            path of Wine's Z: drive, for the test to fill
# The server stops, and the folder goes, when the command ends.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 DEVSERVER COMMAND [ARG...]" >&2; exit 2; }
devserver=$1
shift

content=$(mktemp -d "${TMPDIR:-/tmp}/velmo-content.XXXXXX")
cleanup() {
  [ -z "${server_pid:-}" ] || { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  rm -rf "$content"
}
trap cleanup EXIT

# The server prints its address on stdout once it listens, and nothing else
# there: reading that line is the wait for it to be ready.
coproc server { exec "$devserver" --listen 127.0.0.1:0 --content-dir "$content"; }
server_pid=$server_PID
read -r address <&"${server[0]}" || { echo "with-devserver.sh: $devserver did not start" >&2; exit 1; }

export VELMO_DEVSERVER=$address
export VELMO_DEVSERVER_CONTENT="Z:${content//\//\\}"
"$@"
