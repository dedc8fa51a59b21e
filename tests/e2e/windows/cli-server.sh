#!/usr/bin/env bash
# velmo.exe register, stats and guess against a Linux velmo-devserver, as a
# user reaches it: the library talks to port 80 of the application server
# host, and Wine's WinINet, with the system's proxy settings, takes the
# proxy from http_proxy when the prefix's registry names none.
#   cli-server.sh WINE_RUN PREFIX VELMO_EXE ADDRESS_FILE
source "$(dirname "$0")/cli-common.sh"
address=$(cat "$1")
export http_proxy=http://$address VELMO_APP_SERVER_HOST=app.norvane.example

forget_settings
# No identity yet: the statistics are refused before any request.
expect_run 1 "*" "velmo: VelmoBrowserSendUserStatistics failed: E_STORE (0x800415EE)" -- stats x

registered=$(velmo_ok register setup)
user_id=$(sed -n 's/^user id: //p' <<<"$registered")
grep -qx 'result: S_OK (0x00000000)' <<<"$registered" || fail "register: $registered"
grep -qx 'status: 200' <<<"$registered" || fail "register: no status 200 in: $registered"
[ -n "$user_id" ] && [ "$user_id" != 0 ] || fail "register stored no user id: $registered"
expect_run 0 "$user_id" "" -- id

stats=$(velmo_ok stats opened=3)
grep -qx 'result: S_OK (0x00000000)' <<<"$stats" || fail "stats: $stats"
grep -qx 'status: 200' <<<"$stats" || fail "stats: $stats"
grep -qx 'reply (text): OK 1' <<<"$stats" || fail "stats: $stats"
stats=$(velmo_ok stats opened=4)
grep -qx 'reply (text): OK 2' <<<"$stats" || fail "the second stats: $stats"

guess=$(velmo_ok guess where)
grep -qx 'status: 200' <<<"$guess" || fail "guess: $guess"
grep -qx 'reply (text): app1.norvane.example,app2.norvane.example' <<<"$guess" || fail "guess: $guess"

# A counter set back makes the next sequence number one the server has seen:
# it answers 400 with -5, which velmo.exe reports with exit status 1.
expect_run 0 "" "" -- counter set 1
expect_run 1 "*" "velmo: VelmoBrowserSendUserStatistics failed: E_SERVER_M5 (0x80041596)" -- stats again

# An unknown user id: 400 with -2.
expect_run 0 "" "" -- id set 999999
expect_run 1 "*" "velmo: VelmoBrowserSendUserStatistics failed: E_SERVER_M2 (0x80041594)" -- stats x

forget_settings
echo "velmo.exe register, stats and guess: served by velmo-devserver at $address"
