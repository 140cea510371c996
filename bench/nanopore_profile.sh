#!/usr/bin/env bash
# The nanopore profile's goals, measured by hand (never by the test suite):
# a file of random bytes pooled with --profile nanopore, reads made by
# simulate --profile nanopore (errors 40 % substitutions, 30 % insertions,
# 30 % deletions, indels three times likelier in runs, log-normal coverage,
# 5 % of reads cut, 30 % of ends flanked by adapter letters, half the reads
# backwards), recover with no option; a run is exact when the file comes
# back byte for byte, and wrong when recover exits 0 with other bytes.
#
#   bench/nanopore_profile.sh CLI SIZE ERRORS COVERAGE DROPOUT SEEDS...
#   e.g. bench/nanopore_profile.sh build/src/cli/quenlix-cli 100000 0.10 20 0.02 1 2 3
#
# JOBS=N runs recover with -j N (a shared machine); READS=model makes the
# reads with bench/read_model.py instead of simulate (the independent model:
# negative-binomial coverage, indels 3x in runs, 5 % trimmed, 30 % flanked).
set -euo pipefail
cli=$1 size=$2 errors=$3 coverage=$4 dropout=$5
shift 5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sub=$(awk "BEGIN { print $errors * 0.4 }")
indel=$(awk "BEGIN { print $errors * 0.3 }")
exact=0 wrong=0 runs=0
for seed in "$@"; do
    rm -f "$work/pool.fa" "$work/reads.fq" "$work/out.bin"
    head -c "$size" /dev/urandom > "$work/file.bin"
    "$cli" pool --profile nanopore -o "$work/pool.fa" "$work/file.bin" 2> "$work/pool.log"
    if [ "${READS:-simulate}" = model ]; then
        # The model multiplies the indel rate in runs without scaling it back:
        # the rate given it is divided by the mean factor over the pool's
        # letters, so that ERRORS is the mean rate, as with simulate.
        factor=$(awk '!/^>/ { n = length($0); for (i = 1; i <= n; ++i) { c = substr($0, i, 1);
                   r = (i > 1 && substr($0, i - 1, 1) == c) || (i < n && substr($0, i + 1, 1) == c);
                   total++; runs += r } } END { print 1 + 2 * runs / total }' "$work/pool.fa")
        modelIndel=$(awk "BEGIN { print $indel / $factor }")
        python3 "$(dirname "$0")/read_model.py" --seed "$seed" --coverage "$coverage" --lost "$dropout" \
            --sub "$sub" --ins "$modelIndel" --del "$modelIndel" --run-factor 3 --trim 0.05 --flank 0.3 --reverse 0.5 \
            "$work/pool.fa" > "$work/reads.fq"
    else
        "$cli" simulate --profile nanopore --seed "$seed" --coverage "$coverage" --dropout "$dropout" \
            --substitution "$sub" --insertion "$indel" --deletion "$indel" --reverse 0.5 --fastq \
            "$work/pool.fa" > "$work/reads.fq" 2> /dev/null
    fi

    start=$(date +%s.%N)
    status=0
    /usr/bin/time -f "%M" -o "$work/memory" "$cli" recover ${JOBS:+-j "$JOBS"} -o "$work/out.bin" "$work/reads.fq" 2> "$work/recover.log" || status=$?
    seconds=$(awk "BEGIN { print $(date +%s.%N) - $start }")
    runs=$((runs + 1))
    verdict=refused
    if [ "$status" -eq 0 ]; then
        if cmp -s "$work/out.bin" "$work/file.bin"; then verdict=exact; exact=$((exact + 1)); else verdict=WRONG; wrong=$((wrong + 1)); fi
    fi
    printf 'seed %s: %s in %.1f s, %s KB; %s\n' "$seed" "$verdict" "$seconds" "$(tail -1 "$work/memory")" \
        "$(grep -o '[0-9.]* bits per letter' "$work/pool.log")"
done
printf '%s bytes, %s errors, %sx, %s lost: %d of %d exact, %d wrong\n' "$size" "$errors" "$coverage" "$dropout" "$exact" "$runs" "$wrong"
