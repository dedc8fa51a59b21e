#!/usr/bin/env bash
# The content and cookies part of the demo: starts velmo-devserver on a free
# loopback port with a folder of content items, in a fresh profile, then
# downloads one item into the content cache (and again, which revalidates),
# and sets the product cookies, showing each request as the server saw it.
# Usage: demo-web-content.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: demo-web-content.sh BUILD_DIR}
velmo="$build/bin/velmo"
devserver="$build/bin/velmo-devserver"
for program in "$velmo" "$devserver"; do
  [ -x "$program" ] || { echo "demo-web-content: $program is missing; build first" >&2; exit 1; }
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
mkdir -p "$HOME" "$work/content"
printf 'Stationery sample no. 12\n' >"$work/content/12"

# The server prints its address on stdout once it listens: read it from a
# pipe rather than guessing with a sleep.
mkfifo "$work/address"
"$devserver" --listen 127.0.0.1:0 --content-dir "$work/content" \
  >"$work/address" 2>"$work/access.log" &
server_pid=$!
exec 3<"$work/address"
if ! read -r -t 30 address <&3; then
  echo "demo-web-content: velmo-devserver did not start:" >&2
  cat "$work/access.log" >&2
  exit 1
fi
exec 3<&-

# The product web site (www.norvane.example) is reached through the proxy
# setting, which brings the library's requests to the local server.
export http_proxy="http://$address"
unset no_proxy NO_PROXY HTTP_PROXY all_proxy ALL_PROXY

echo
echo "== Content download and cookies against velmo-devserver on $address (profile $HOME)"
logged=0

# Shows the access-log lines of the last step: what the server was asked and
# what it answered.
show_wire() {
  local lines
  lines=$(wc -l <"$work/access.log")
  sed -n "$((logged + 1)),${lines}p" "$work/access.log" | { grep '"GET ' || true; } |
    while IFS= read -r line; do
      local request=${line#*\"}
      echo "  wire:   ${request%%\"*}"
      echo "  server: ${line##*HTTP/1.1\" }"
    done
  logged=$lines
}

step() {
  printf '\n-- %s\n$ velmo' "$1"
  printf ' %q' "${@:2}"
  printf '\n'
  "$velmo" "${@:2}" 2>&1 | tee "$work/output" | sed 's/^/  /' || true
  show_wire
}

"$velmo" settings set global AddonName std >/dev/null

step "download item 12 into the content cache" download 12
cached=$(head -n 1 "$work/output")
echo "  the cached file holds: $(cat "$cached" 2>/dev/null || echo '(missing)')"
step "download it again: the server sees the stored ETag and answers 304, same path" download 12
step "an item the server does not have" download 99

step "a visit to the web site leaves the cookie LastAd behind" get "www.norvane.example/cookies.asp?LastAd=33"
step "set the product cookies: no affiliate id is stored, so LastAd gives it" cookies
step "the affiliate id is stored now" settings get profile AffID
step "the web site receives the product cookies" get "www.norvane.example/cookies.asp"
step "the cookie store kept them for the next process" cookies

echo
echo "-- stopping velmo-devserver"
kill -TERM "$server_pid"
wait "$server_pid" && echo "  stopped cleanly"
server_pid=
