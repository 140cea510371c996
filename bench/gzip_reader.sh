#!/usr/bin/env bash
# The sequence reader on a gzip FASTQ beside the tools that read the same
# file: igzip (ISA-L's own, the floor), zcat (zlib), seqkit stats. Each row
# is the median of RUNS runs; the ratios are against igzip -dc. Optionally a
# second quenlix-cli (an older build, say) is timed on the same file, and
# its output compared with this one's.
#   bench/gzip_reader.sh [MEGABYTES] [RUNS] [OTHER_QUENLIX_CLI]
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-200}
runs=${2:-5}
other=${3:-}
cli=$PWD/build/src/cli/quenlix-cli
[[ -x $cli ]] || cmake --build build --target quenlix-cli >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/quenlix-gzip.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Reads of 150 letters with qualities, about MEGABYTES of text.
python3 - "$megabytes" >"$work/reads.fq" <<'EOF'
import random, sys
random.seed(1)
target = int(sys.argv[1]) << 20
written = 0
out = sys.stdout
letters = "ACGT"
i = 0
while written < target:
    seq = "".join(random.choices(letters, k=150))
    qual = "".join(random.choices("#+5:?@ABCDEFGHI", k=150))
    record = "@read%d\n%s\n+\n%s\n" % (i, seq, qual)
    out.write(record)
    written += len(record)
    i += 1
EOF
gzip -6 -c "$work/reads.fq" >"$work/reads.fq.gz"
echo "input: $(stat -c %s "$work/reads.fq") bytes of FASTQ, $(stat -c %s "$work/reads.fq.gz") bytes of gzip (level 6)"

median() {  # the median of RUNS timings of "$@", in seconds
    local times=()
    for ((r = 0; r < runs; r++)); do
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        times+=("$(echo "$end - $start" | bc)")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

floor=$(median igzip -dc "$work/reads.fq.gz")
row() {
    local name=$1
    shift
    local seconds
    seconds=$(median "$@")
    printf '%-44s %8.3f s  %6.2fx igzip -dc\n' "$name" "$seconds" "$(echo "$seconds / $floor" | bc -l)"
}
printf '%-44s %8.3f s  %6.2fx igzip -dc\n' "igzip -dc" "$floor" 1
row "zcat" zcat "$work/reads.fq.gz"
row "seqkit stats" seqkit stats "$work/reads.fq.gz"
row "quenlix-cli spectrum --format auto" "$cli" spectrum --format auto "$work/reads.fq.gz"
row "quenlix-cli revcomp" "$cli" revcomp -o /dev/null "$work/reads.fq.gz"
if [[ -n $other ]]; then
    row "other spectrum --format auto" "$other" spectrum --format auto "$work/reads.fq.gz"
    row "other revcomp" "$other" revcomp -o /dev/null "$work/reads.fq.gz"
    "$cli" revcomp "$work/reads.fq.gz" | cmp - <("$other" revcomp "$work/reads.fq.gz") &&
        echo "revcomp output: the same bytes from both builds"
fi
