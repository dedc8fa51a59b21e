#!/usr/bin/env bash
# velmo.exe get through http_proxy, as a user fetches a page: a 32 MiB body
# comes back whole, to a file and to stdout (which must not turn its "\n"
# into "\r\n"), and the failures give their results and exit statuses.
#   cli-get.sh WINE_RUN PREFIX VELMO_EXE ADDRESS_FILE CONTENT_FOLDER
source "$(dirname "$0")/cli-common.sh"
address=$(cat "$1") content=$2
export http_proxy=http://$address

size=33554432
item="www.norvane.example/content.asp?itemId='body-$size.txt'"
expected=$(sha256sum <"$content/body-$size.txt" | cut -d' ' -f1)

# To a file: the report on stdout. Wine's drive Z: is the host's root.
report=$(velmo_ok get "$item" -o "Z:$scratch/body")
[ "$report" = $'result: S_OK (0x00000000)\nstatus: 200\nlength: '$size ] || fail "get -o: $report"
[ "$(stat -c %s "$scratch/body")" = "$size" ] || fail "get -o wrote $(stat -c %s "$scratch/body") bytes"
[ "$(sha256sum <"$scratch/body" | cut -d' ' -f1)" = "$expected" ] || fail "get -o: the body differs"

# To stdout, byte for byte: the report on stderr.
status=0
velmo get "$item" >"$scratch/stdout" 2>"$scratch/report" || status=$?
[ "$status" = 0 ] || fail "get to stdout exited with $status: $(lines <"$scratch/report")"
[ "$(stat -c %s "$scratch/stdout")" = "$size" ] || fail "get wrote $(stat -c %s "$scratch/stdout") bytes to stdout"
[ "$(sha256sum <"$scratch/stdout" | cut -d' ' -f1)" = "$expected" ] || fail "get: stdout differs from the body"

# A missing item: the exchange completed, with its status, and no body.
expect_run 0 "" $'result: S_OK (0x00000000)\nstatus: 404\nlength: 0' -- \
  get "www.norvane.example/content.asp?itemId='none.txt'"

# A body beyond VELMO_MAX_BODY_BYTES: refused as it is known to be longer.
VELMO_MAX_BODY_BYTES=1000 expect_run 1 "" \
  $'result: E_OUT_OF_MEMORY (0x800415ED)\nstatus: 200\nlength: 0\nvelmo: VelmoBrowserGetFileFromNet failed: E_OUT_OF_MEMORY (0x800415ED)' -- \
  get "www.norvane.example/content.asp?itemId='body-4001.txt'"

# A proxy that refuses the connection: WinINet's 12029.
closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
http_proxy=http://127.0.0.1:$closed_port expect_run 1 "" \
  $'result: E_NET_EXCEPTION (0x8004158E)\nstatus: 12029\nlength: 0\nvelmo: VelmoBrowserGetFileFromNet failed: E_NET_EXCEPTION (0x8004158E)' -- \
  get www.norvane.example/
# With --verbose, the same failure also gives WinINet's own message for it.
http_proxy=http://127.0.0.1:$closed_port expect_run 1 "*" "*" -- --verbose get www.norvane.example/
grep -q "^velmo: detail: WinINet 12029: ." <(lines <"$scratch/err") ||
  fail "--verbose get: no WinINet message: $(lines <"$scratch/err")"

# A file that cannot be written: the body was fetched, the exit status is 1.
expect_run 1 "*" "*" -- get "www.norvane.example/content.asp?itemId='body-1.txt'" -o "Z:$scratch/no/such/folder/body"
grep -q "^velmo: cannot write Z:$scratch/no/such/folder/body" <(lines <"$scratch/err") ||
  fail "get -o into a missing folder: $(lines <"$scratch/err")"

# Usage errors.
expect_run 2 "" "*" -- get
expect_run 2 "" "*" -- get a b
echo "velmo.exe get: $size bytes whole through $http_proxy, and the failures as expected"
