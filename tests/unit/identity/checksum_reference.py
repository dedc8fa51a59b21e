#!/usr/bin/env python3
"""Bit-by-bit reference of the message checksum, for the known answers in
ChecksumTest.cpp: CRC-32, polynomial 0x04C11DB7, MSB first, final complement."""

def checksum(initial, data):
    reg = initial
    for byte in data:
        reg ^= byte << 24
        for _ in range(8):
            reg = ((reg << 1) ^ 0x04C11DB7) if reg & 0x80000000 else (reg << 1)
            reg &= 0xFFFFFFFF
    return ~reg & 0xFFFFFFFF

if __name__ == "__main__":
    print(hex(checksum(0xFFFFFFFF, b"123456789")))   # 0xfc891918
    print(hex(checksum(0, b"123456789")))            # 0x765e7680
    print(hex(checksum(0x5A17C3E9, b"123456789")))   # 0xfd348dd2
    print(hex(checksum(0x5A17C3E9, bytes([0x2A, 0, 0, 0]))))  # 0x7dd1b66c
