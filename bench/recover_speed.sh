#!/usr/bin/env bash
# recover at the machine's limit: the time of recover on the runs a user
# reads back, beside the tools that floor it, and (with --identity) whether
# another build of quenlix-cli gives the same bytes on the same runs.
#
#   bench/recover_speed.sh [--large] [--identity OTHER_QUENLIX_CLI]
#
# Rows (each the median of BENCH_RUNS runs, ours and the peer alternating):
#   recover 10 MiB gz vs igzip -d    bench/run's pool10m.fastq.gz (simulate, seed 1)
#   recover 10 MiB gz, own model     the same pool read by bench/read_model.py
#   recover 1M reads vs seqkit rmdup -s   bench/run's pool3m.reads.fa
#   recover 1M clean reads           a 1 MiB file at 29.5x without errors (goal: under 1 s)
#   recover 100 MiB gz (--large)     a 100 MiB file's reads, with the ratio of its time to the 10 MiB row's
# Each row prints the seconds, the peer's seconds and their ratio, and the
# highest resident memory of recover over its runs beside its bound
# (2 x file + 64 MiB). The load average is printed before and after: on a
# shared machine the figures mean little without it.
#
# --identity OTHER: recover by both builds on every input, also through
# standard input and with a memory budget that spills the reads to the
# temporary file, and with reports in TSV and JSON; the outputs, reports,
# messages and exit statuses must be the same.
#
# Environment:
#   QUENLIX_CLI   the build measured (default $BENCH_HOME/build/src/cli/quenlix-cli)
#   BENCH_HOME    default ${XDG_CACHE_HOME:-$HOME/.cache}/quenlix-bench
#   BENCH_DATA    the inputs, shared with bench/run (default $BENCH_HOME/data)
#   BENCH_RUNS    runs a row (default 5, at least 5)
#   BENCH_THREADS threads of recover, passed as -j (default 8, or the processors when fewer)
# Nothing is written inside the checkout.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BENCH_HOME=${BENCH_HOME:-${XDG_CACHE_HOME:-$HOME/.cache}/quenlix-bench}
BENCH_DATA=${BENCH_DATA:-$BENCH_HOME/data}
BENCH_RUNS=${BENCH_RUNS:-5}
BENCH_THREADS=${BENCH_THREADS:-$(($(nproc) < 8 ? $(nproc) : 8))}
Q=${QUENLIX_CLI:-$BENCH_HOME/build/src/cli/quenlix-cli}
large=0 other=
while (($#)); do
    case $1 in
    --large) large=1 ;;
    --identity) other=$2; shift ;;
    *) echo "usage: bench/recover_speed.sh [--large] [--identity OTHER_QUENLIX_CLI]" >&2; exit 2 ;;
    esac
    shift
done
if ((BENCH_RUNS < 5)); then
    echo "recover_speed: BENCH_RUNS must be at least 5" >&2
    exit 2
fi
[[ -x $Q ]] || { echo "recover_speed: no quenlix-cli at $Q (set QUENLIX_CLI)" >&2; exit 2; }
d=$BENCH_DATA
mkdir -p "$d"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zip=(gzip -1)
command -v pigz >/dev/null && zip=(pigz)

# The inputs, made once and kept beside bench/run's (the same recipes).
pool_of() { # BYTES NAME: a pool of the first BYTES of bench/run's big.bin (random bytes)
    [[ -s $d/$2.fa ]] || { head -c "$1" "$d/big.bin" >"$d/$2.bin"; "$Q" pool -f -o "$d/$2.fa" "$d/$2.bin" 2>/dev/null; }
}
if [[ ! -s $d/pool10m.fastq.gz ]]; then
    [[ -s $d/pool10m.fa ]] || head -c $((10 << 20)) "$d/random.bin" | "$Q" pool -f -o "$d/pool10m.fa" - 2>/dev/null
    "$Q" simulate --seed 1 --coverage 10 --dropout 0.05 --substitution 0.005 --insertion 0.001 --deletion 0.001 \
        --reverse 0.5 --fastq "$d/pool10m.fa" 2>/dev/null | "${zip[@]}" >"$d/pool10m.fastq.gz"
fi
if [[ ! -s $d/pool10m.model.fastq.gz ]]; then
    python3 "$ROOT/bench/read_model.py" --seed 1 --coverage 10 --lost 0.05 --sub 0.005 --ins 0.001 --del 0.001 \
        --reverse 0.5 "$d/pool10m.fa" | "${zip[@]}" >"$d/pool10m.model.fastq.gz"
fi
for made in pool3m.reads.fa big.bin; do
    if [[ ! -s $d/$made ]]; then
        echo "recover_speed: $d/$made is made by bench/run; run that first" >&2
        exit 2
    fi
done
pool_of $((1 << 20)) clean1m
[[ -s $d/clean1m.reads.fa ]] || "$Q" simulate --seed 1 --coverage 29.5 --reverse 0.5 -o "$d/clean1m.reads.fa" "$d/clean1m.fa" 2>/dev/null
if ((large)); then
    if [[ ! -s $d/pool100m.fastq.gz ]]; then
        [[ $(stat -L -c %s "$d/pool100m.bin" 2>/dev/null) == $((100 << 20)) ]] || head -c $((100 << 20)) "$d/big.bin" >"$d/pool100m.bin"
        [[ -s $d/pool100m.fa ]] || "$Q" pool -f -o "$d/pool100m.fa" "$d/pool100m.bin" 2>/dev/null
        "$Q" simulate --seed 1 --coverage 10 --dropout 0.05 --substitution 0.005 --insertion 0.001 --deletion 0.001 \
            --reverse 0.5 --fastq "$d/pool100m.fa" 2>/dev/null | "${zip[@]}" >"$d/pool100m.fastq.gz"
    fi
fi

# SECONDS PEAK_KIB of one run of a shell command.
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time" bash -c "$1" >/dev/null 2>&1 || { echo "failed: $1" >&2; return 1; }
    tail -n 1 "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# LABEL GOAL BOUND_MIB "OURS" ["PEER"]: medians, ratio, peak memory.
row() {
    local label=$1 goal=$2 bound=$3 ours=$4 theirs=${5:-} i mine=() peer=() peak=0 result
    for ((i = 0; i < BENCH_RUNS; i++)); do
        result=$(measure "$ours") || return 0
        mine+=("${result% *}")
        ((${result#* } > peak)) && peak=${result#* }
        if [[ -n $theirs ]]; then
            result=$(measure "$theirs") || return 0
            peer+=("${result% *}")
        fi
    done
    local m p=- ratio=-
    m=$(printf '%s\n' "${mine[@]}" | median)
    if [[ -n $theirs ]]; then
        p=$(printf '%s\n' "${peer[@]}" | median)
        ratio=$(awk -v a="$m" -v b="$p" 'BEGIN { printf "%.2f", b > 0 ? a / b : 0 }')
    fi
    printf '%-38s %8s %8s %7s %6s %8.1f %8s\n' "$label" "$m" "$p" "$ratio" "$goal" "$((peak / 1024)).$((peak % 1024 * 10 / 1024))" "$bound"
    last_median=$m
}

recover="$Q recover -f -j $BENCH_THREADS -o /dev/null"
if [[ -z $other ]]; then
    echo "recover, $BENCH_THREADS threads, medians of $BENCH_RUNS runs; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
    printf '%-38s %8s %8s %7s %6s %8s %8s\n' row seconds peer ratio goal peak_MiB bound
    row "recover 10 MiB gz vs igzip -d" 4 84 "$recover $d/pool10m.fastq.gz" "igzip -dc $d/pool10m.fastq.gz"
    ten=$last_median
    row "recover 10 MiB gz (own model) vs igzip" - 84 "$recover $d/pool10m.model.fastq.gz" "igzip -dc $d/pool10m.model.fastq.gz"
    row "recover 1M reads vs seqkit rmdup -s" 0.3 70.5 "$recover $d/pool3m.reads.fa" "seqkit rmdup -s $d/pool3m.reads.fa"
    row "recover 1M clean reads (goal: < 1 s)" - 66 "$recover $d/clean1m.reads.fa"
    if ((large)); then
        row "recover 100 MiB gz vs igzip -d" - 264 "$recover $d/pool100m.fastq.gz" "igzip -dc $d/pool100m.fastq.gz"
        echo "100 MiB / 10 MiB: $(awk -v a="$last_median" -v b="$ten" 'BEGIN { printf "%.2f", a / b }') (goal <= 10.5; 100 MiB goal <= 15 s)"
    fi
    echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0
fi

# Byte identity with another build.
[[ -x $other ]] || { echo "recover_speed: no quenlix-cli at $other" >&2; exit 2; }
inputs=("$d/pool10m.fastq.gz" "$d/pool10m.model.fastq.gz" "$d/pool3m.reads.fa" "$d/clean1m.reads.fa")
((large)) && inputs+=("$d/pool100m.fastq.gz")
# A noisy run (2 % errors) that the clustering reads, and one beyond reach.
"$Q" simulate --seed 3 --coverage 10 --substitution 0.01 --insertion 0.005 --deletion 0.005 --reverse 0.5 --fastq \
    "$d/clean1m.fa" 2>/dev/null | "${zip[@]}" >"$work/noisy.fastq.gz"
"$Q" simulate --seed 4 --coverage 2 --dropout 0.3 --substitution 0.01 --reverse 0.5 "$d/clean1m.fa" 2>/dev/null >"$work/short.fa"
inputs+=("$work/noisy.fastq.gz" "$work/short.fa")
same=0 differ=0
compare() { # NAME ENV... -- ARGS...
    local name=$1 status_a=0 status_b=0
    shift
    local environment=()
    while [[ $1 != -- ]]; do environment+=("$1"); shift; done
    shift
    env "${environment[@]}" "$Q" recover -f -j "$BENCH_THREADS" -o "$work/a.out" --report "$work/a.$report" "$@" 2>"$work/a.err" || status_a=$?
    env "${environment[@]}" "$other" recover -f -j "$BENCH_THREADS" -o "$work/b.out" --report "$work/b.$report" "$@" 2>"$work/b.err" || status_b=$?
    sed -i "s|$work/[ab]\.|OUT.|g" "$work/a.err" "$work/b.err"
    if [[ $status_a == "$status_b" ]] && cmp -s "$work/a.$report" "$work/b.$report" && cmp -s "$work/a.err" "$work/b.err" &&
        { [[ ! -e $work/a.out && ! -e $work/b.out ]] || cmp -s "$work/a.out" "$work/b.out"; }; then
        echo "same     $name (exit $status_a)"
        same=$((same + 1))
    else
        echo "DIFFERS  $name (exit $status_a / $status_b)"
        differ=$((differ + 1))
    fi
    rm -f "$work"/[ab].*
}
for input in "${inputs[@]}"; do
    report=tsv compare "$(basename "$input")" QUENLIX_THREADS="$BENCH_THREADS" -- "$input"
    report=json compare "$(basename "$input"), JSON report" QUENLIX_THREADS="$BENCH_THREADS" -- "$input"
done
report=tsv
compare "pool3m.reads.fa, standard input" QUENLIX_THREADS="$BENCH_THREADS" -- - <"$d/pool3m.reads.fa"
compare "pool3m.reads.fa, 4 MiB budget (spilled)" QUENLIX_RECOVER_MEMORY=$((4 << 20)) -- "$d/pool3m.reads.fa"
compare "pool10m.fastq.gz, 16 MiB budget (spilled)" QUENLIX_RECOVER_MEMORY=$((16 << 20)) -- "$d/pool10m.fastq.gz"
compare "two files at once" QUENLIX_THREADS="$BENCH_THREADS" -- "$d/clean1m.reads.fa" "$work/short.fa"
echo "identity: $same same, $differ differ"
((differ == 0))
