#!/usr/bin/env bash
# The page navigation part of the demo: starts velmo-devserver on a free
# loopback port as the product web site, in a fresh profile, and opens a few
# pages with the velmo CLI. The configured browser is velmo-demo-browser,
# which fetches the page and writes what it shows to a file; each step prints
# the address that arrived and the page. Usage: demo-web.sh BUILD_DIR
set -euo pipefail

# shellcheck source=scripts/demo-common.sh
source "$(dirname "$0")/demo-common.sh"
demo_begin demo-web "${1:?usage: demo-web.sh BUILD_DIR}" velmo-demo-browser
# The setting is read by the library wherever velmo runs: an absolute path.
browser="$(cd "$build/bin" && pwd)/velmo-demo-browser"
demo_start_server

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

# Each request the site was asked, and what it answered.
show_page_request() {
  local request=${1#*\"}
  echo "  wire:     ${request%%\"*}"
  echo "  server:   ${1##*HTTP/1.1\" }"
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
  demo_show_wire '"GET ' show_page_request
  echo "  the page shows:"
  sed '1d' "$page" | sed 's/^/    /'
}

step "the FAQ page of the product web site" open page faq
step "the order page: the affiliate id and the channel join the product" open purchase p1
step "the home link, its tags replaced by the settings" open home
step "the uninstall page carries the version and the user id" open uninstall

demo_stop_server
