#!/usr/bin/env bash
# velmo.exe download and cookies as a user runs them, through http_proxy to
# the devserver: a content item into the Internet cache, its path printed,
# and the product cookies in WinINet's store. The web site is a host of this
# test's own, so that its cookies, which persist in the prefix, meet no other
# test's.
#   cli-web.sh WINE_RUN PREFIX VELMO_EXE ADDRESS_FILE CONTENT_FOLDER
source "$(dirname "$0")/cli-common.sh"
address=$(cat "$1") content=$2
export http_proxy=http://$address VELMO_WEB_BASE=http://cli-web.norvane.example

forget_settings
# Wine 8 takes the cache file's extension from the address, which must end
# in a name with a dot and no "/" after it: the item ends in ".txt'".
path=$(velmo_ok download body-4001.txt)
[[ $path == *\\INetCache\\* ]] || fail "download printed '$path', not a path in the Internet cache"
cached=$(wine_program winepath -u "$path" | lines)
cmp -s "$cached" "$content/body-4001.txt" || fail "the cached file $cached is not the item's body"

expect_run 1 "" "velmo: DownloadContent failed: INET_E_OBJECT_NOT_FOUND (0x800C0006)" -- \
  download missing.txt

# The affiliate id of the settings goes into the cookie "Norvane".
expect_run 0 "" "" -- settings set profile AffID 77
cookies=$(velmo_ok cookies)
[[ "; $cookies;" == *"; Norvane=77;"* ]] || fail "cookies: '$cookies' holds no Norvane=77"

# A base address that is none: the reading fails in words of the system's.
VELMO_WEB_BASE=nothing expect_run 1 "" "*" -- cookies
lines <"$scratch/err" | grep -Eqx 'velmo: cookies of nothing: [A-Za-z].* \(error [0-9]+\)' ||
  fail "cookies of no address: $(lines <"$scratch/err")"

forget_settings
echo "velmo.exe download and cookies: the cache and WinINet's store as expected"
