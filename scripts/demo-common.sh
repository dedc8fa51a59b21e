# Shared by the demo parts (sourced, not run): a fresh profile in a temporary
# folder, velmo-devserver started on a free loopback port, the access-log view
# of each step, and the clean-up on every path.
#
# demo_begin NAME BUILD_DIR PROGRAM... checks that the build has the named
# programs and makes the profile; demo_start_server ARGS... starts the server
# and sets $address; demo_show_wire FILTER [FORMAT] shows the log lines of the
# last step; demo_stop_server stops it cleanly.

demo_begin() {
  demo_name=$1
  build=$2
  shift 2
  velmo="$build/bin/velmo"
  devserver="$build/bin/velmo-devserver"
  local program
  for program in velmo velmo-devserver "$@"; do
    [ -x "$build/bin/$program" ] ||
      { echo "$demo_name: $build/bin/$program is missing; build first" >&2; exit 1; }
  done
  work=$(mktemp -d)
  server_pid=
  trap demo_cleanup EXIT
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
    XDG_CACHE_HOME="$work/home/cache"
  mkdir -p "$HOME"
  logged=0
}

demo_cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}

# The server writes its address to its port file, whole, once it listens:
# wait for the file rather than guessing with a sleep.
demo_start_server() {
  "$devserver" --listen 127.0.0.1:0 --port-file "$work/address" "$@" >/dev/null \
    2>"$work/access.log" &
  server_pid=$!
  local tries=0
  until [ -s "$work/address" ]; do
    if ! kill -0 "$server_pid" 2>/dev/null || [ $((tries += 1)) -gt 300 ]; then
      echo "$demo_name: velmo-devserver did not start:" >&2
      cat "$work/access.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  read -r address <"$work/address"
}

# Prints the access-log lines written since the last call that match FILTER
# (a grep pattern), each as its request and the server's answer, or through
# the function named by FORMAT.
demo_show_wire() {
  local filter=$1 format=${2:-demo_wire_line}
  local lines
  lines=$(wc -l <"$work/access.log")
  sed -n "$((logged + 1)),${lines}p" "$work/access.log" | { grep -- "$filter" || true; } |
    while IFS= read -r line; do "$format" "$line"; done
  logged=$lines
}

demo_wire_line() {
  local request=${1#*\"}
  echo "  wire:   ${request%%\"*}"
  echo "  server: ${1##*HTTP/1.1\" }"
}

demo_stop_server() {
  echo
  echo "-- stopping velmo-devserver"
  kill -TERM "$server_pid"
  wait "$server_pid" && echo "  stopped cleanly"
  server_pid=
}
