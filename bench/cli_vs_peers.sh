#!/usr/bin/env bash
# quenlix-cli beside standard tools doing comparable work on the same data,
# each reading a file and writing to a file in the same folder:
#   encode      vs basenc --base16        (bytes to text, 4 vs 2 letters a byte)
#   decode      vs basenc --base16 -d     (text back to bytes)
#   transcribe  vs tr ATCG UAGC           (letter for letter)
#   spectrum    vs od -An -tu1 -v | sort | uniq -c  is far slower; cksum is a
#               floor for one pass over the bytes
#   bench/cli_vs_peers.sh [MIB] [RUNS]     (default 64 MiB, 5 runs)
# Prints the median seconds of each and their ratio. Run by hand on a build
# in ./build (./build.sh test or cmake --build build).
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-64}
runs=${2:-5}
cli=./build/src/cli/quenlix-cli
[[ -x $cli ]] || cmake --build build --target quenlix-cli >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/quenlix-cli-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c "$((mib << 20))" /dev/urandom >"$work/source"
"$cli" encode -o "$work/source.dna" "$work/source"
basenc --base16 -w0 "$work/source" >"$work/source.hex"

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
seconds_of() { /usr/bin/time -f %e sh -c "$1" 2>&1 >/dev/null | tail -n 1; }
median_of() {
    local times=()
    for ((i = 0; i < runs; i++)); do
        times+=("$(seconds_of "$1")")
    done
    printf '%s\n' "${times[@]}" | median
}
compare() {
    local label=$1 ours=$2 theirs=$3 peer=$4
    local q b
    q=$(median_of "$ours")
    b=$(median_of "$theirs")
    printf '%-11s quenlix-cli %6s s   %-22s %6s s   ratio %s\n' "$label" "$q" "$peer" "$b" \
        "$(awk -v q="$q" -v b="$b" 'BEGIN {printf (b > 0 ? "%.2f" : "n/a"), (b > 0 ? q / b : 0)}')"
}

echo "source: ${mib} MiB of random bytes, DNA text $(stat -c %s "$work/source.dna") letters, ${runs} runs, median"
compare encode "'$cli' encode -f -o '$work/out' '$work/source'" \
    "basenc --base16 -w0 '$work/source' > '$work/out2'" "basenc --base16"
compare decode "'$cli' decode -f -o '$work/out' '$work/source.dna'" \
    "basenc --base16 -d '$work/source.hex' > '$work/out2'" "basenc --base16 -d"
compare transcribe "'$cli' transcribe -f -o '$work/out' '$work/source.dna'" \
    "tr ATCG UAGC < '$work/source.dna' > '$work/out2'" "tr ATCG UAGC"
compare translate "'$cli' translate -f -o '$work/out' '$work/source.dna'" \
    "basenc --base16 -w0 '$work/source.dna' > '$work/out2'" "basenc (same input)"
compare spectrum "'$cli' spectrum '$work/source' > '$work/out'" \
    "cksum '$work/source' > '$work/out2'" "cksum (one pass)"
