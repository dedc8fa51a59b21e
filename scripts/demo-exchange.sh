#!/usr/bin/env bash
# The request exchange part of the demo: starts velmo-devserver on a free
# loopback port in a fresh profile, then registers, sends statistics twice and
# asks for the server guess with the velmo CLI, showing each request as it
# went over the wire and what came back. Usage: demo-exchange.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: demo-exchange.sh BUILD_DIR}
velmo="$build/bin/velmo"
devserver="$build/bin/velmo-devserver"
for program in "$velmo" "$devserver"; do
  [ -x "$program" ] || { echo "demo-exchange: $program is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
  XDG_CACHE_HOME="$work/home/cache"
mkdir -p "$HOME"

# The server prints its address on stdout once it listens: read it from a
# pipe rather than guessing with a sleep.
mkfifo "$work/address"
"$devserver" --listen 127.0.0.1:0 --db "$work/app.db" \
  --servers "eu.app.norvane.example,us.app.norvane.example" \
  >"$work/address" 2>"$work/access.log" &
server_pid=$!
exec 3<"$work/address"
if ! read -r -t 30 address <&3; then
  echo "demo-exchange: velmo-devserver did not start:" >&2
  cat "$work/access.log" >&2
  exit 1
fi
exec 3<&-

# The library always talks to port 80 of the application server host; the
# proxy setting brings its requests to the local server instead.
export http_proxy="http://$address"
unset no_proxy NO_PROXY HTTP_PROXY all_proxy ALL_PROXY

echo
echo "== Request exchange against velmo-devserver on $address (profile $HOME)"
logged=0

# Shows the access-log lines of the last step: the request line, the request
# message decoded with the library's codec, and the server's note.
show_wire() {
  local lines
  lines=$(wc -l <"$work/access.log")
  sed -n "$((logged + 1)),${lines}p" "$work/access.log" | { grep 'dezuruvuvadeda' || true; } |
    while IFS= read -r line; do
      local target=${line#*\"GET }
      target=${target%% HTTP/1.1\"*}
      local text=${target#*dezuruvuvadeda.dll\?}
      echo "  wire:   GET $target"
      "$velmo" codec decode "$text" | sed 's/^/          /'
      echo "  server: ${line##*HTTP/1.1\" }"
    done
  logged=$lines
}

step() {
  printf '\n-- %s\n$ velmo' "$1"
  printf ' %q' "${@:2}"
  printf '\n'
  "$velmo" "${@:2}" | sed 's/^/  /' || true
  show_wire
}

step "register the installation (a fresh profile has no identity)" register "demo-setup"
step "the stored user id" id
step "statistics, first" stats "mails=12;folders=3"
step "statistics, second" stats "mails=15;folders=3"
step "server guess" guess "where"

echo
echo "-- stopping velmo-devserver"
kill -TERM "$server_pid"
wait "$server_pid" && echo "  stopped cleanly"
server_pid=
