# Sourced by examples/run.sh and examples/subproject/run.sh: runs example
# client programs against a velmo-devserver on a free loopback port, on a
# fresh profile, and stops the server on every path.
#
# run_examples WORK VELMO DEVSERVER EXAMPLE... makes the profile under WORK,
# sets the browser to /bin/true with VELMO, starts DEVSERVER and runs each
# EXAMPLE with a slow address to cancel.
run_examples() {
  local work=$1 velmo=$2 devserver=$3
  shift 3
  rm -rf "$work/profile"
  mkdir -p "$work/profile/content"
  export HOME="$work/profile" XDG_CONFIG_HOME="$work/profile/config" \
    XDG_DATA_HOME="$work/profile/data" XDG_CACHE_HOME="$work/profile/cache"
  echo "item twelve" > "$work/profile/content/12"
  "$velmo" settings set global WebBrowser /bin/true >/dev/null

  # The server writes its address to its port file, whole, once it listens.
  rm -f "$work/devserver.address"
  "$devserver" --listen 127.0.0.1:0 --content-dir "$work/profile/content" \
    --port-file "$work/devserver.address" > /dev/null 2> "$work/devserver.log" &
  server=$!
  trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
  local tries=0
  until [ -s "$work/devserver.address" ]; do
    if ! kill -0 "$server" 2>/dev/null || [ $((tries += 1)) -gt 300 ]; then
      echo "velmo-devserver did not start"
      cat "$work/devserver.log"
      exit 1
    fi
    sleep 0.1
  done
  local address
  read -r address < "$work/devserver.address"
  export http_proxy="http://$address" VELMO_WEB_BASE="http://$address"
  unset no_proxy NO_PROXY

  local example
  for example in "$@"; do
    echo "== $example"
    "$example" "www.norvane.example/slow.asp?ms=20000"
  done
}
