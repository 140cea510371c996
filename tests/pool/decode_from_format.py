#!/usr/bin/env python3
"""A second decoder, written from docs/pool-format.md alone: reads a pool
(FASTA, every oligo once, no errors, header oligos possibly missing; the
bodies of the nanopore profile read through the inner code first), finds
and parses the header of version 1 or 2 (rebuilding lost version 2 pieces
from the parity pieces), unscrambles and checks every data oligo, puts the
file together and compares it with the SHA-256 of the header.
Usage: decode_from_format.py POOL.fa OUT"""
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


def mix(z):
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return z ^ (z >> 31)


def inner_schedule(length):
    """Bits carried by each letter of the inner code for plain bodies of
    `length` letters: 2, 2, 1 over and over, then 12 letters of none."""
    left, schedule = 2 * length, []
    while left > 0:
        schedule.append(min((2, 2, 1)[len(schedule) % 3], left))
        left -= schedule[-1]
    return schedule + [0] * 12


def plain_length_of(letters):
    for length in range(60, 201, 4):
        if len(inner_schedule(length)) == letters:
            return length
    return None


def inner_decode(oligo, length):
    """The plain body an oligo of the nanopore profile carries; a clean
    oligo gives each letter's value directly. None when it is no such oligo."""
    state, bits = mix(0x9E3779B97F4A7C15), []
    for letter, carried in zip(oligo, inner_schedule(length)):
        value = (VALUE[letter] - (state >> 62)) % 4
        if value >= 1 << carried:
            return None
        bits += [(value >> k) & 1 for k in range(carried - 1, -1, -1)]
        state = mix((state + value + 1) & MASK)
    return "".join("GATC"[2 * bits[i] + bits[i + 1]] for i in range(0, len(bits), 2))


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


# GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D).
EXP, LOG = [0] * 512, [0] * 256
_x = 1
for _i in range(255):
    EXP[_i], LOG[_x] = _x, _i
    _x <<= 1
    if _x & 0x100:
        _x ^= 0x11D
for _i in range(255, 512):
    EXP[_i] = EXP[_i - 255]


def gf_mul(a, b):
    return 0 if a == 0 or b == 0 else EXP[LOG[a] + LOG[b]]


def gf_inv(a):
    return EXP[255 - LOG[a]]


def gf_solve(matrix, vector):
    """Solves matrix * x = vector over GF(2^8) (Gauss-Jordan)."""
    n = len(vector)
    rows = [list(matrix[i]) + [vector[i]] for i in range(n)]
    for col in range(n):
        pivot = next(r for r in range(col, n) if rows[r][col])
        rows[col], rows[pivot] = rows[pivot], rows[col]
        inv = gf_inv(rows[col][col])
        rows[col] = [gf_mul(v, inv) for v in rows[col]]
        for r in range(n):
            if r != col and rows[r][col]:
                f = rows[r][col]
                rows[r] = [a ^ gf_mul(f, b) for a, b in zip(rows[r], rows[col])]
    return [rows[i][n] for i in range(n)]


def rebuild_slices(slices, h):
    """Section 4, version 2, step 2: parity slice i is sum_j slice_j / ((h+i) XOR j).
    Fills in the missing (None) data slices from the parity slices read."""
    missing = [j for j in range(h) if slices[j] is None]
    if not missing:
        return slices[:h]
    parity = [i for i in range(2) if slices[h + i] is not None][: len(missing)]
    assert len(parity) == len(missing), "too many pieces lost"
    size = len(next(x for x in slices if x is not None))
    out = list(slices[:h])
    for m in missing:
        out[m] = bytearray(size)
    for byte in range(size):
        vector = []
        for i in parity:
            v = slices[h + i][byte]
            for j in range(h):
                if slices[j] is not None:
                    v ^= gf_mul(slices[j][byte], gf_inv((h + i) ^ j))
            vector.append(v)
        matrix = [[gf_inv((h + i) ^ m) for m in missing] for i in parity]
        for m, value in zip(missing, gf_solve(matrix, vector)):
            out[m][byte] = value
    return [bytes(x) for x in out]


def piece_check_holds(payload, j, n):
    s = len(payload) - 2
    crc = zlib.crc32(bytes([j, n]) + payload[:s])
    return (crc & 0xFFFF) == int.from_bytes(payload[s:], "big")


def header_v1(headers, payload_bytes):
    top = (1 << 22) - 1
    for h in range(1, 2048 // payload_bytes + 1):
        for k in range(3):
            first = headers.get(top - k * h)
            if first is None or first[2] != 1:
                continue
            total = int.from_bytes(first[0:2], "big")
            if -(-total // payload_bytes) != h:
                continue
            pieces = []
            for j in range(h):
                copies = [headers.get(top - (kk * h + j)) for kk in range(3)]
                pieces.append(next(c for c in copies if c is not None))
            return b"".join(pieces)[:total]
    return None


def header_v2(headers, payload_bytes):
    top = (1 << 22) - 1
    s = payload_bytes - 2
    for n in range(3, min(2 + 2048 // s, 255) + 1):
        slices = []
        for j in range(n):
            found = None
            for k in range(2):
                payload = headers.get(top - (k * n + j))
                if payload is not None and piece_check_holds(payload, j, n):
                    found = payload[:s]
            slices.append(found)
        if sum(x is None for x in slices) > 2 or all(x is None for x in slices):
            continue
        try:
            joined = b"".join(rebuild_slices(slices, n - 2))
        except (AssertionError, StopIteration):
            continue
        total = int.from_bytes(joined[0:2], "big")
        if joined[2] != 2 or -(-total // s) + 2 != n or total > len(joined):
            continue
        header = joined[:total]
        if zlib.crc32(header[:-4]) != int.from_bytes(header[-4:], "big"):
            continue
        return header
    return None


def find_header(oligos, payload_bytes):
    headers = {}
    for body in oligos:
        address, plain, holds = decode(body, 0, 22, payload_bytes)
        if holds and address > (1 << 22) - 4096:
            headers[address] = plain
    return header_v2(headers, payload_bytes) or header_v1(headers, payload_bytes)


def main():
    oligos = [line.strip() for line in open(sys.argv[1]) if line.strip() and not line.startswith(">")]
    length = len(oligos[0])
    payload_bytes = (2 * length - 36) // 8
    profile = 0
    header = find_header(oligos, payload_bytes) if length <= 200 else None
    if header is None:
        # No plain header: the bodies may be of the nanopore profile.
        length = plain_length_of(len(oligos[0]))
        assert length is not None, "no header"
        oligos = [body for body in (inner_decode(oligo, length) for oligo in oligos) if body]
        payload_bytes = (2 * length - 36) // 8
        profile = 1
        header = find_header(oligos, payload_bytes)
    assert header is not None, "no header"
    version = header[2]
    assert version in (1, 2), "version"
    if version == 2:
        assert header[65 + header[64]] == profile, "profile"
        assert header[66 + header[64]] == payload_bytes, "data payload bytes"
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
    print(name, version)


main()
