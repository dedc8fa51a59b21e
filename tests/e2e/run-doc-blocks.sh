#!/usr/bin/env bash
# Runs every shell block of README.md and docs/*.md that is marked runnable
# (opened with "```sh runnable"), as written, and fails on the first that
# fails, naming it. Each document runs in one shell of its own, its blocks in
# order (a block may use what an earlier one set or started), on a fresh
# profile, in a folder that looks like the source tree with the build in
# build/ and the built programs on PATH. Every program a block starts in the
# background is stopped when its document ends.
# usage: run-doc-blocks.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(realpath "$1")
build_dir=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The blocks of one document, each written to OUT/N.sh with its first line's
# number in OUT/N.line.
extract_blocks() {
  awk -v out="$2" '
    /^```sh runnable[[:space:]]*$/ { n++; inside = 1; print NR + 1 > (out "/" n ".line"); next }
    inside && /^```[[:space:]]*$/ { inside = 0; next }
    inside { print > (out "/" n ".sh") }
  ' "$1"
}

# Runs the blocks of `document` (relative to the source tree); exits when one
# fails.
run_document() {
  local document=$1 index=$2
  local root="$work/$index" blocks="$work/$index-blocks"
  mkdir -p "$root/tree" "$root/profile" "$blocks"
  extract_blocks "$source_dir/$document" "$blocks"
  local count
  count=$(find "$blocks" -name '*.sh' | wc -l)
  [ "$count" -gt 0 ] || return 0
  total=$((total + count))
  # The source tree's entries, the build and what the blocks write, side by
  # side: a block never writes into the source tree.
  local entry
  for entry in "$source_dir"/* "$source_dir"/.clang-format; do
    case $(basename "$entry") in build*) continue ;; esac
    ln -s "$entry" "$root/tree/$(basename "$entry")"
  done
  ln -s "$build_dir" "$root/tree/build"
  echo "== $document: $count runnable block(s)"
  # The document's blocks in one shell of their own, which notes the block it
  # runs before each.
  {
    echo 'set -eo pipefail'
    echo 'stop_background() { local job; for job in $(jobs -p); do kill "$job" 2>/dev/null || true; done; wait 2>/dev/null || true; }'
    echo 'trap stop_background EXIT'
    local n
    for n in $(seq 1 "$count"); do
      echo "echo $n > '$root/current'"
      echo "echo '## $document, line $(cat "$blocks/$n.line")'"
      echo "eval \"\$(<'$blocks/$n.sh')\""
    done
  } > "$root/run.sh"
  local status=0
  (
    cd "$root/tree"
    export HOME="$root/profile" XDG_CONFIG_HOME="$root/profile/config" \
      XDG_DATA_HOME="$root/profile/data" XDG_CACHE_HOME="$root/profile/cache"
    export PATH="$build_dir/bin:$PATH"
    unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY \
      VELMO_APP_SERVER_HOST VELMO_WEB_BASE
    exec bash "$root/run.sh"
  ) || status=$?
  if [ "$status" -ne 0 ]; then
    local failed
    failed=$(cat "$root/current")
    echo "FAILED: $document, the block at line $(cat "$blocks/$failed.line") (exit status $status):"
    sed 's/^/  | /' "$blocks/$failed.sh"
    exit 1
  fi
}

index=0
total=0
shopt -s nullglob
for document in "$source_dir"/README.md "$source_dir"/docs/*.md; do
  index=$((index + 1))
  run_document "${document#"$source_dir"/}" "$index"
done
# A marker lost from every block must not pass unseen.
[ "$total" -gt 0 ] || { echo "no runnable blocks found" >&2; exit 1; }
echo "all $total runnable blocks ran"
