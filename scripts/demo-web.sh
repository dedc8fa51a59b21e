#!/usr/bin/env bash
# The page navigation part of the demo: starts velmo-devserver on a free
# loopback port as the product web site, in a fresh profile, and opens a few
# pages with the velmo CLI. The configured browser is velmo-demo-browser,
# which fetches the page and writes what it shows to a file; each step prints
# the address that arrived and the page. Usage: demo-web.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: demo-web.sh BUILD_DIR}
velmo="$build/bin/velmo"
devserver="$build/bin/velmo-devserver"
browser="$build/bin/velmo-demo-browser"
for program in "$velmo" "$devserver" "$browser"; do
  [ -x "$program" ] || { echo "demo-web: $program is missing; build first" >&2; exit 1; }
done
# The setting is read by the library wherever velmo runs: an absolute path.
browser="$(cd "$(dirname "$browser")" && pwd)/$(basename "$browser")"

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
"$devserver" --listen 127.0.0.1:0 >"$work/address" 2>"$work/access.log" &
server_pid=$!
exec 3<"$work/address"
if ! read -r -t 30 address <&3; then
  echo "demo-web: velmo-devserver did not start:" >&2
  cat "$work/access.log" >&2
  exit 1
fi
exec 3<&-

# The pages are composed on the web site base address; the browser reaches
# the local server directly.
export VELMO_WEB_BASE="http://$address"
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

"$velmo" settings set global Language 9 >/dev/null
"$velmo" settings set --text global AddonName std >/dev/null
"$velmo" settings set global ChannelType 2 >/dev/null
"$velmo" settings set profile AffID 77 >/dev/null
"$velmo" settings set global Version 5 >/dev/null
"$velmo" id set 1234 >/dev/null
"$velmo" settings set --text global WebBrowser "$browser" >/dev/null

echo
echo "== Page navigation against velmo-devserver on $address (profile $HOME)"
echo "   language 9, add-on std, channel 2, AffID 77, version 5, user id 1234; browser: velmo-demo-browser"
logged=0

# Shows the access-log lines of the last step: what the site was asked and
# what it answered.
show_wire() {
  local lines
  lines=$(wc -l <"$work/access.log")
  sed -n "$((logged + 1)),${lines}p" "$work/access.log" | { grep '"GET ' || true; } |
    while IFS= read -r line; do
      local request=${line#*\"}
      echo "  wire:     ${request%%\"*}"
      echo "  server:   ${line##*HTTP/1.1\" }"
    done
  logged=$lines
}

# The browser is started detached and velmo returns at once; its page text
# arrives in a file that it renames into place when complete.
step=0
step() {
  step=$((step + 1))
  local page="$work/page-$step.txt"
  printf '\n-- %s\n$ velmo' "$1"
  printf ' %q' "${@:2}"
  printf '\n'
  VELMO_DEMO_BROWSER_OUTPUT="$page" "$velmo" "${@:2}" 2>&1 | sed 's/^/  /' || true
  local waited=0
  while [ ! -e "$page" ] && [ "$waited" -lt 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if [ ! -e "$page" ]; then
    echo "  the browser wrote nothing within 10 s"
    return
  fi
  echo "  browser:  $(sed -n 's/^address: //p' "$page")"
  show_wire
  echo "  the page shows:"
  sed '1d' "$page" | sed 's/^/    /'
}

step "the FAQ page of the product web site" open page faq
step "the order page: the affiliate id and the channel join the product" open purchase p1
step "the home link, its tags replaced by the settings" open home
step "the uninstall page carries the version and the user id" open uninstall

echo
echo "-- stopping velmo-devserver"
kill -TERM "$server_pid"
wait "$server_pid" && echo "  stopped cleanly"
server_pid=
