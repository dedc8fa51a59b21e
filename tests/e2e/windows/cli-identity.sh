#!/usr/bin/env bash
# velmo.exe id and counter as a user runs them: the user id kept in the
# registry under HKEY_CURRENT_USER\Software\Norvane, and what a missing or
# damaged record and a bad argument give.
source "$(dirname "$0")/cli-common.sh"

forget_settings
expect_run 1 "" "velmo: VelmoBrowserGetUserId failed: E_STORE (0x800415EE)" -- id

expect_run 0 "" "" -- id set 1234
expect_run 0 "1234" "" -- id
# The record is the 8-byte value and its checksum, a REG_BINARY value.
wine_program reg query 'HKCU\Software\Norvane\Network' /v NVBR2 | lines |
  grep -Eq '^ +NVBR2 +REG_BINARY +D2040000[0-9A-F]{8}$' ||
  fail "no 8-byte REG_BINARY record of 1234 under HKCU\\Software\\Norvane\\Network"

expect_run 0 "" "" -- id set 0
expect_run 1 "" "velmo: VelmoBrowserGetUserId failed: E_NO_USER_ID (0x80041593)" -- id

# A record of 4 bytes is damaged: refused, and left as it is.
expect_run 0 "" "" -- settings set --hex Network NVBR2 d2040000
expect_run 1 "" "velmo: VelmoBrowserGetUserId failed: E_STORE (0x800415EE)" -- id
expect_run 0 "hex:d2040000" "" -- settings get Network NVBR2

# Bad arguments change nothing.
expect_run 2 "" "*" -- id set 12x
expect_run 2 "" "*" -- id set 4294967296
expect_run 2 "" "*" -- counter set
expect_run 0 "hex:d2040000" "" -- settings get Network NVBR2

forget_settings
echo "velmo.exe id: the registry round trip and its failures as expected"
