#!/usr/bin/env bash
# The content and cookies part of the demo: starts velmo-devserver on a free
# loopback port with a folder of content items, in a fresh profile, then
# downloads one item into the content cache (and again, which revalidates),
# and sets the product cookies, showing each request as the server saw it.
# Usage: demo-web-content.sh BUILD_DIR
set -euo pipefail

# shellcheck source=scripts/demo-common.sh
source "$(dirname "$0")/demo-common.sh"
demo_begin demo-web-content "${1:?usage: demo-web-content.sh BUILD_DIR}"
mkdir -p "$work/content"
printf 'Stationery sample no. 12\n' >"$work/content/12"
demo_start_server --content-dir "$work/content"

# The product web site (www.norvane.example) is reached through the proxy
# setting, which brings the library's requests to the local server.
export http_proxy="http://$address"
unset no_proxy NO_PROXY HTTP_PROXY all_proxy ALL_PROXY

echo
echo "== Content download and cookies against velmo-devserver on $address (profile $HOME)"

step() {
  printf '\n-- %s\n$ velmo' "$1"
  printf ' %q' "${@:2}"
  printf '\n'
  "$velmo" "${@:2}" 2>&1 | tee "$work/output" | sed 's/^/  /' || true
  demo_show_wire '"GET '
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

demo_stop_server
