#!/usr/bin/env python3
"""A second decoder, written from docs/pool-format.md alone: reads a pool
(FASTA, every oligo once, no errors), finds and parses the header, unscrambles
and checks every data oligo, puts the file together and compares it with the
SHA-256 of the header. Usage: decode_from_format.py POOL.fa OUT"""
import hashlib
import sys
import zlib

MASK = (1 << 64) - 1
VALUE = {"G": 0, "A": 1, "T": 2, "C": 3}


def next_state(state):
    state = (state + 0x9E3779B97F4A7C15) & MASK
    z = state
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return state, z ^ (z >> 31)


def start(key, seed, n):
    state, _ = next_state(key)
    return state ^ (seed << 40) ^ n


def bits_of(letters):
    value = 0
    for letter in letters:
        value = (value << 2) | VALUE[letter]
    return value, 2 * len(letters)


def decode(body, key, address_bits, payload_bytes):
    value, total = bits_of(body)
    tail_bits = total - 8 - 8 * payload_bytes
    check_bits = tail_bits - address_bits
    seed = value >> (total - 8)
    payload_int = (value >> tail_bits) & ((1 << (8 * payload_bytes)) - 1)
    tail = value & ((1 << tail_bits) - 1)
    state, word = next_state(start(key, seed, 0xFFFFFFFFFF))
    tail ^= word & ((1 << tail_bits) - 1)
    address, check = tail >> check_bits, tail & ((1 << check_bits) - 1)
    scrambled = payload_int.to_bytes(payload_bytes, "big")
    state = start(key, seed, address)
    plain = bytearray()
    for i in range(0, payload_bytes, 8):
        state, word = next_state(state)
        for j in range(min(8, payload_bytes - i)):
            plain.append(scrambled[i + j] ^ ((word >> (8 * j)) & 0xFF))
    crc = zlib.crc32(key.to_bytes(8, "little") + address.to_bytes(4, "little") + bytes(plain))
    return address, bytes(plain), (crc & ((1 << check_bits) - 1)) == check


def shape(d, percent):
    if percent > 0:
        c = max(32, -(-d // 255))
        while c <= 66:
            k = -(-d // c)
            b = (100 + percent) * c * k // (100 * (c + 1))
            if k < 64 or b < k + 2:
                break
            if b <= 255:
                return c, k, b - k, 1
            c += 1
    c = -(-d // 255)
    while True:
        k = -(-d // c)
        r = -(-k * percent // 100)
        if k + r <= 255:
            return c, k, r, 0
        c += 1


def main():
    oligos = [line.strip() for line in open(sys.argv[1]) if line.strip() and not line.startswith(">")]
    length = len(oligos[0])
    payload_bytes = (2 * length - 36) // 8
    headers = {}
    for body in oligos:
        address, plain, holds = decode(body, 0, 22, payload_bytes)
        if holds and address > (1 << 22) - 4096:
            headers[address] = plain
    first = headers[(1 << 22) - 1]
    total = int.from_bytes(first[0:2], "big")
    pieces = -(-total // payload_bytes)
    header = b"".join(headers[(1 << 22) - 1 - j] for j in range(pieces))[:total]
    assert header[2] == 1, "version"
    redundancy = header[5]
    address_bits = header[9]
    pool_id = int.from_bytes(header[10:18], "big")
    size = int.from_bytes(header[18:26], "big")
    count = int.from_bytes(header[26:30], "big")
    digest = header[30:62]
    name = header[65:65 + header[64]].decode()
    data = {}
    for body in oligos:
        address, plain, holds = decode(body, pool_id, address_bits, payload_bytes)
        if holds and address < count:
            data[address] = plain
    k_total = -(-size // payload_bytes)
    full_row = 255
    while full_row > 1 and shape(full_row * 32, redundancy)[0] > 32:
        full_row -= 1
    stripes = 0 if k_total == 0 else max(1, k_total // (32 * full_row))
    out, base, first_data = bytearray(), 0, 0
    for s in range(stripes):
        d = k_total * (s + 1) // stripes - first_data
        c, k, r, m = shape(d, redundancy)
        for j in range(d):
            out += data[base + j]
        base += d + r * c + m * (k + r)
        first_data += d
    assert base == count, (base, count)
    out = bytes(out[:size])
    assert hashlib.sha256(out).digest() == digest, "digest"
    with open(sys.argv[2], "wb") as f:
        f.write(out)
    print(name)


main()
