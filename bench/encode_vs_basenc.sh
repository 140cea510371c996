#!/usr/bin/env bash
# Encoding speed of "File-DNA Translate" (its handler Command1_Click on the
# real window, offscreen) beside basenc --base16 on the same
# file, both writing their output to a file in the same folder.
#   bench/encode_vs_basenc.sh [MIB] [RUNS]     (default 64 MiB, 5 runs)
# Prints the median seconds of each and their ratio. Run by hand on a build
# made with ./build.sh (the build folder is ./build).
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-64}
runs=${2:-5}
bench=./build/bench/translate_bench
[[ -x $bench ]] || cmake --build build --target translate_bench >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/quenlix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c "$((mib << 20))" /dev/urandom >"$work/source"

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
seconds_of() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -n 1; }

quenlix_times=()
basenc_times=()
for ((i = 0; i < runs; i++)); do
    rm -f "$work/source.dna" "$work/source.hex"
    quenlix_times+=("$(seconds_of "$bench" encode "$work/source")")
    basenc_times+=("$(seconds_of sh -c "basenc --base16 '$work/source' > '$work/source.hex'")")
done
q=$(printf '%s\n' "${quenlix_times[@]}" | median)
b=$(printf '%s\n' "${basenc_times[@]}" | median)
echo "source: ${mib} MiB, ${runs} runs, median seconds"
echo "quenlix File-DNA Translate: $q  (DNA text $(stat -c %s "$work/source.dna") bytes)"
echo "basenc --base16:            $b  (hex text $(stat -c %s "$work/source.hex") bytes)"
awk -v q="$q" -v b="$b" 'BEGIN {printf "ratio quenlix / basenc: %.2f\n", q / b}'
