#!/usr/bin/env bash
# velmo.exe codec prints the same texts as the Linux velmo for the same
# arguments, and fails the same way: the message texts are the protocol, so
# a byte that differs between the two builds is a fault.
#   cli-codec.sh WINE_RUN PREFIX VELMO_EXE LINUX_VELMO
source "$(dirname "$0")/cli-common.sh"
linux_velmo=$1

cases=(
  "encode --type 2 --user 77 --seq 5 --time 1700000000 opened=3"
  "encode --type 0 --user 0 --seq 1 --time 1 setup"
  "encode --type 4 --user 4294967295 --seq 4294967295 --time 4294967295 --hex 00ff0a0d1a"
  "encode --type 2 --user 0x10 --seq 0x7fffffff --time 0 --hex 00"
  "encode --type 2 --user 1 --seq 2 --time 3 a-b_c~d.e"
  "encode --type 2 --user 1 --seq 2 --time 3"
  "encode --type 9 --user 1 --seq 2 --time 3 x"
  "decode abc!"
  "decode 6yAI9rADDDv__________xDDDDDDDDDDDfpr"
  "decode 6yAI9rADDDv__________xDDDDDDDDDDDfpR"
)
# The text of a long payload, a case of its own: wide enough that each of
# the 6-bit groups and the scramble's bit positions are exercised.
long_payload=$(printf '%0512d' 0 | tr 0 'q')
cases+=("encode --type 2 --user 3 --seq 4 --time 5 $long_payload")

for args in "${cases[@]}"; do
  read -ra argv <<<"$args"
  linux_status=0 windows_status=0
  "$linux_velmo" codec "${argv[@]}" >"$scratch/linux.out" 2>"$scratch/linux.err" || linux_status=$?
  velmo codec "${argv[@]}" >"$scratch/windows.raw" 2>"$scratch/windows.rawerr" || windows_status=$?
  lines <"$scratch/windows.raw" >"$scratch/windows.out"
  lines <"$scratch/windows.rawerr" >"$scratch/windows.err"
  [ "$linux_status" = "$windows_status" ] ||
    fail "codec $args: exit status $windows_status on Windows, $linux_status on Linux"
  cmp -s "$scratch/linux.out" "$scratch/windows.out" ||
    fail "codec $args: Windows printed '$(cat "$scratch/windows.out")', Linux '$(cat "$scratch/linux.out")'"
  cmp -s "$scratch/linux.err" "$scratch/windows.err" ||
    fail "codec $args: Windows reported '$(cat "$scratch/windows.err")', Linux '$(cat "$scratch/linux.err")'"
done

# A text that velmo.exe encoded decodes on Linux to what went in.
text=$(velmo_ok codec encode --type 4 --user 42 --seq 43 --time 44 --hex 0102030405)
"$linux_velmo" codec decode "$text" | grep -qx 'payload: 0102030405' ||
  fail "the Linux velmo does not decode velmo.exe's text $text to its payload"
echo "velmo.exe codec: ${#cases[@]} cases as the Linux velmo prints them"
