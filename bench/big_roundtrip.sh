#!/usr/bin/env bash
# A large file through both translations: by default 600 MB, whose DNA text
# (2.4 GB) needs positions past 2^31. Checks the restored file byte for byte
# (the source, then its zero padding to whole groups of three) and prints the
# seconds and the peak memory of each translation.
#   bench/big_roundtrip.sh [BYTES]
set -euo pipefail
cd "$(dirname "$0")/.."
bytes=${1:-600000000}
bench=$PWD/build/bench/window_bench
[[ -x $bench ]] || cmake --build build --target window_bench >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/quenlix-big.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c "$bytes" /dev/urandom >"$work/big.bin"
cp "$work/big.bin" "$work/original.bin"

# The window writes beside its current folder, as its bare names do.
run() { (cd "$work" && /usr/bin/time -f "%e s, peak memory %M KiB" "$bench" "$@" 2>&1 >/dev/null | tail -n 1); }
echo "encode: $(run encode "$work/big.bin")"
dna_size=$(stat -c %s "$work/big.bin.dna")
echo "DNA text: $dna_size letters (past 2^31: $((dna_size > 2147483647 ? 1 : 0)))"
rm "$work/big.bin"
echo "decode: $(run decode "$work/big.bin.dna")"

padding=$(((3 - bytes % 3) % 3))
restored_size=$(stat -c %s "$work/big.bin")
[[ $restored_size -eq $((bytes + padding)) ]] || { echo "FAIL: restored $restored_size bytes"; exit 1; }
cmp -n "$bytes" "$work/big.bin" "$work/original.bin" || { echo "FAIL: restored bytes differ"; exit 1; }
tail_bytes=$(tail -c "$padding" "$work/big.bin" | od -An -tx1 | tr -d ' \n')
[[ -z $tail_bytes || $tail_bytes =~ ^(00)+$ ]] || { echo "FAIL: padding is $tail_bytes"; exit 1; }
echo "round trip: byte-exact, padded with $padding zero bytes"
