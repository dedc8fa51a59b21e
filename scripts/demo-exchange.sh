#!/usr/bin/env bash
# The request exchange part of the demo: starts velmo-devserver on a free
# loopback port in a fresh profile, then registers, sends statistics twice and
# asks for the server guess with the velmo CLI, showing each request as it
# went over the wire and what came back. Usage: demo-exchange.sh BUILD_DIR
set -euo pipefail

# shellcheck source=scripts/demo-common.sh
source "$(dirname "$0")/demo-common.sh"
demo_begin demo-exchange "${1:?usage: demo-exchange.sh BUILD_DIR}"
demo_start_server --db "$work/app.db" --servers "eu.app.norvane.example,us.app.norvane.example"

# The library always talks to port 80 of the application server host; the
# proxy setting brings its requests to the local server instead.
export http_proxy="http://$address"
unset no_proxy NO_PROXY HTTP_PROXY all_proxy ALL_PROXY

echo
echo "== Request exchange against velmo-devserver on $address (profile $HOME)"

# Each request line, the request message decoded with the library's codec,
# and the server's note.
show_exchange() {
  local target=${1#*\"GET }
  target=${target%% HTTP/1.1\"*}
  echo "  wire:   GET $target"
  "$velmo" codec decode "${target#*dezuruvuvadeda.dll\?}" | sed 's/^/          /'
  echo "  server: ${1##*HTTP/1.1\" }"
}

step() {
  printf '\n-- %s\n$ velmo' "$1"
  printf ' %q' "${@:2}"
  printf '\n'
  "$velmo" "${@:2}" | sed 's/^/  /' || true
  demo_show_wire dezuruvuvadeda show_exchange
}

step "register the installation (a fresh profile has no identity)" register "demo-setup"
step "the stored user id" id
step "statistics, first" stats "mails=12;folders=3"
step "statistics, second" stats "mails=15;folders=3"
step "server guess" guess "where"

demo_stop_server
