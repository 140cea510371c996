#!/usr/bin/env bash
# The pool format's description is enough to decode a pool: a decoder
# written from docs/pool-format.md alone (decode_from_format.py) reads pools
# of several sizes, from no stripe to two stripes of rows and column rows,
# and gives each file back. Usage: decode_from_format.sh QUENLIX_CLI
set -euo pipefail
cli=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 0 1 33 34 5000 120000 600000; do
    head -c "$size" /dev/urandom >"$work/file.bin"
    "$cli" pool -o "$work/pool.fa" "$work/file.bin" 2>/dev/null
    name=$(python3 "$here/decode_from_format.py" "$work/pool.fa" "$work/back.bin")
    [[ $name == file.bin ]] || { echo "size $size: name '$name'"; exit 1; }
    cmp "$work/back.bin" "$work/file.bin" || { echo "size $size: the bytes differ"; exit 1; }
    rm "$work/pool.fa" "$work/back.bin"
done
echo "every pool decoded from the description"
