#!/usr/bin/env python3
"""Independent reference of the message text, for the known answers in
CodecTest.cpp and the worked example of docs/protocol.md. It follows the
protocol document bit by bit and shares no code with the library."""

import os
import struct
import sys

# The bit-by-bit checksum of the identity records' reference, kept once.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "identity"))
from checksum_reference import checksum as reference_checksum  # noqa: E402

ALPHABET = "De2TAiKxJ9VtL-FpwG3WOdqzbC0sa41NruSUhlRZBc8o5YXMvkQgyPjI7EnHfm6_"
PERMUTATION = "36057142"  # output bit position of input bits 0..7
CHECKSUM_INITIAL = 0x5A17C3E9


def checksum(data):
    return reference_checksum(CHECKSUM_INITIAL, data)


def scramble(byte):
    out = 0
    for bit in range(8):
        if byte & (1 << bit):
            out |= 1 << int(PERMUTATION[bit])
    return out


def encode6(data):
    assert len(data) % 3 == 0
    text = ""
    for i in range(0, len(data), 3):
        v = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16)
        for shift in (0, 6, 12, 18):
            text += ALPHABET[(v >> shift) & 63]
    return text


def message(payload, user_id, sequence, request_type, timestamp,
            payload_length=None):
    if payload_length is None:
        payload_length = len(payload)
    header = struct.pack("<IIIIIi", checksum(payload), payload_length, user_id,
                         sequence, request_type, timestamp)
    plain = header + payload
    plain += b"\0" * (-len(plain) % 3)
    scrambled = bytes(scramble(b) for b in plain)
    return plain, scrambled, encode6(scrambled)


if __name__ == "__main__":
    assert len(set(ALPHABET)) == 64 and sorted(PERMUTATION) == list("01234567")
    print("check value of 123456789: 0x%08X" % checksum(b"123456789"))
    print("Encode6(01 00 00):", encode6(bytes([1, 0, 0])))
    plain, scrambled, text = message(b"\x2a", user_id=1234, sequence=7,
                                     request_type=2, timestamp=1700000000)
    print("checksum:", "0x%08X" % checksum(b"\x2a"))
    print("plain:    ", plain.hex(" "))
    print("scrambled:", scrambled.hex(" "))
    print("text:     ", text, len(text))
    # The worked example claiming 4 payload bytes where 3 follow the header
    # (CliCodecTest.cpp).
    print("payloadLength 4:", message(b"\x2a", 1234, 7, 2, 1700000000, 4)[2])
    # A message long enough for the wide encoding and decoding steps, whose
    # text MessageTest.cpp compares through its CRC-32/BZIP2.
    long_payload = bytes((i * 37 + 11) & 0xFF for i in range(9000))
    text = message(long_payload, 1234, 7, 2, 1700000000)[2]
    print("9000-byte payload: checksum 0x%08X, text length %d, text CRC-32/BZIP2 0x%08X, ends %s"
          % (checksum(long_payload), len(text), reference_checksum(0xFFFFFFFF, text.encode()),
             text[-16:]))
