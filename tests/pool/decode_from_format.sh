#!/usr/bin/env bash
# The pool format's description is enough to decode a pool: a decoder
# written from docs/pool-format.md alone (decode_from_format.py) reads pools
# of several sizes, from no stripe to two stripes of rows and column rows,
# and gives each file back, and pools of the nanopore profile; then version
# 2 pools whose header lost every
# copy of one or two pieces (the first among them), and the stored
# version 1 pools. Usage: decode_from_format.sh QUENLIX_CLI
set -euo pipefail
cli=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 0 1 33 34 5000 120000 600000; do
    head -c "$size" /dev/urandom >"$work/file.bin"
    "$cli" pool -o "$work/pool.fa" "$work/file.bin" 2>/dev/null
    name=$(python3 "$here/decode_from_format.py" "$work/pool.fa" "$work/back.bin")
    [[ $name == "file.bin 2" ]] || { echo "size $size: name '$name'"; exit 1; }
    cmp "$work/back.bin" "$work/file.bin" || { echo "size $size: the bytes differ"; exit 1; }
    rm "$work/pool.fa" "$work/back.bin"
done
# Pools of the nanopore profile: their bodies read through the inner code.
for size in 0 5000 120000; do
    head -c "$size" /dev/urandom >"$work/file.bin"
    "$cli" pool --profile nanopore -o "$work/pool.fa" "$work/file.bin" 2>/dev/null
    name=$(python3 "$here/decode_from_format.py" "$work/pool.fa" "$work/back.bin")
    [[ $name == "file.bin 2" ]] || { echo "nanopore, size $size: name '$name'"; exit 1; }
    cmp "$work/back.bin" "$work/file.bin" || { echo "nanopore, size $size: the bytes differ"; exit 1; }
    rm "$work/pool.fa" "$work/back.bin"
done
# Header pieces lost in both copies: the FASTA names say which oligo is
# copy k of piece j (INDEX = T + k*N + j).
head -c 20000 /dev/urandom >"$work/file.bin"
"$cli" pool -o "$work/pool.fa" "$work/file.bin" 2>/dev/null
total=$(grep -c '^>' "$work/pool.fa")
for lost in "0" "1" "0 3" "2 4"; do
    python3 - "$work/pool.fa" "$work/less.fa" "$lost" <<'EOF'
import sys
lines = open(sys.argv[1]).read().split("\n")
records = [(lines[i], lines[i + 1]) for i in range(0, len(lines) - 1, 2)]
headers = 0
while True:
    # header oligos come last; their number is 2N
    headers += 2
    n = headers // 2
    t = len(records) - headers
    if int(records[t][0].rsplit("_", 1)[1]) == t:
        break
lost = {int(x) for x in sys.argv[3].split()}
with open(sys.argv[2], "w") as out:
    for title, letters in records:
        index = int(title.rsplit("_", 1)[1])
        if index >= t and (index - t) % n in lost:
            continue
        out.write(title + "\n" + letters + "\n")
EOF
    name=$(python3 "$here/decode_from_format.py" "$work/less.fa" "$work/back.bin")
    [[ $name == "file.bin 2" ]] || { echo "pieces $lost lost: name '$name'"; exit 1; }
    cmp "$work/back.bin" "$work/file.bin" || { echo "pieces $lost lost: the bytes differ"; exit 1; }
done
# The worked example of the description: its oligos are what pool writes
# for its file, and they decode to that file.
doc="$here/../../docs/pool-format.md"
printf 'hello, dna\n' >"$work/hi.txt"
"$cli" pool -o "$work/hi.fa" "$work/hi.txt" 2>/dev/null
awk '/^## 9\./{on=1} on && /^```$/{n++; next} on && n==1' "$doc" >"$work/example.fa"
cmp "$work/example.fa" "$work/hi.fa" || { echo "the worked example is not what pool writes"; exit 1; }
name=$(python3 "$here/decode_from_format.py" "$work/example.fa" "$work/back.bin")
[[ $name == "hi.txt 2" ]] || { echo "worked example: '$name'"; exit 1; }
cmp "$work/back.bin" "$work/hi.txt" || { echo "worked example: the bytes differ"; exit 1; }
for stored in "$here"/fixtures/v1-small.txt "$here"/fixtures/v1-columns.txt; do
    name=$(python3 "$here/decode_from_format.py" "$stored" "$work/back.bin")
    [[ $name == *" 1" ]] || { echo "$stored: '$name'"; exit 1; }
done
echo "every pool decoded from the description"
