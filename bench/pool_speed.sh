#!/usr/bin/env bash
# pool's speed beside the floor of reading its input: openssl sha256 of the
# same file (pool hashes every byte with SHA-256 too, so it can be no faster),
# for both profiles, and pool's memory on a 1 GiB file.
#   bench/pool_speed.sh [FILTER]
# Prints one line a row: the median wall seconds of pool and of its peer
# over BENCH_RUNS alternating runs, their ratio, the goal, and pool's peak
# resident memory; only rows whose label holds FILTER, when given. Every pool runs on BENCH_THREADS threads (printed), so
# that runs on the same machine compare whatever the load; the load average
# is printed before and after, since other work on the machine slows both.
#
# Environment:
#   BENCH_RUNS     runs of each command (default 7, at least 5)
#   BENCH_THREADS  threads of pool (default 8, or the processors when fewer)
#   BENCH_HOME     default ${XDG_CACHE_HOME:-$HOME/.cache}/quenlix-bench
#   BENCH_DATA     the inputs, made once and kept (default $BENCH_HOME/data):
#                  random.bin (64 MiB) and big.bin (1 GiB), as bench/run makes them
#   BUILD_DIR      the build measured (default $BENCH_HOME/build); its
#                  bench/bench_time does the timing
# Nothing is written inside the checkout unless BUILD_DIR or BENCH_DATA
# point there; the pools themselves go to /dev/null.
set -euo pipefail
BENCH_HOME=${BENCH_HOME:-${XDG_CACHE_HOME:-$HOME/.cache}/quenlix-bench}
BUILD_DIR=${BUILD_DIR:-$BENCH_HOME/build}
FILTER=${1:-}
BENCH_DATA=${BENCH_DATA:-$BENCH_HOME/data}
BENCH_RUNS=${BENCH_RUNS:-7}
BENCH_THREADS=${BENCH_THREADS:-$(($(nproc) < 8 ? $(nproc) : 8))}
CLI=$BUILD_DIR/src/cli/quenlix-cli
TIMER=$BUILD_DIR/bench/bench_time
if ((BENCH_RUNS < 5)); then
    echo "pool_speed: BENCH_RUNS must be at least 5" >&2
    exit 2
fi
for program in "$CLI" "$TIMER"; do
    if [[ ! -x $program ]]; then
        echo "pool_speed: $program is not built (cmake --build $BUILD_DIR --target quenlix-cli bench_time)" >&2
        exit 2
    fi
done
command -v openssl >/dev/null || { echo "pool_speed: openssl is not installed (apt-get install openssl)" >&2; exit 2; }

mkdir -p "$BENCH_DATA"
make_random() {  # FILE MIB
    if [[ $(stat -L -c %s "$1" 2>/dev/null) != $(($2 << 20)) ]]; then
        head -c $(($2 << 20)) /dev/urandom >"$1"
    fi
}
make_random "$BENCH_DATA/random.bin" 64
make_random "$BENCH_DATA/big.bin" 1024

# The medians of a list of numbers, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# row LABEL GOAL BYTES "POOL COMMAND" "PEER COMMAND": both commands BENCH_RUNS
# times, alternating; GOAL is the most the ratio may be ("-": none).
row() {
    local label=$1 goal=$2 bytes=$3 ours=$4 theirs=$5 i out
    local -a ourTimes=() theirTimes=() ourMemory=()
    [[ $label == *"$FILTER"* ]] || return 0
    for ((i = 0; i < BENCH_RUNS; i++)); do
        out=$("$TIMER" 300 direct "$ours") || { echo "pool_speed: failed: $ours" >&2; return 1; }
        ourTimes+=("${out% *}")
        ourMemory+=("${out#* }")
        out=$("$TIMER" 300 direct "$theirs") || { echo "pool_speed: failed: $theirs" >&2; return 1; }
        theirTimes+=("${out% *}")
    done
    local ourMedian theirMedian peak
    ourMedian=$(printf '%s\n' "${ourTimes[@]}" | median)
    theirMedian=$(printf '%s\n' "${theirTimes[@]}" | median)
    peak=$(printf '%s\n' "${ourMemory[@]}" | sort -g | tail -1)
    awk -v label="$label" -v ours="$ourMedian" -v theirs="$theirMedian" -v goal="$goal" -v bytes="$bytes" -v peak="$peak" \
        'BEGIN { printf "%-44s %8.3f %8.3f %7.2f %6s %9.1f %8.1f\n", label, ours, theirs, ours / theirs, goal, bytes / ours / 1e6, peak / 1024 }'
}

echo "pool_speed: $(nproc) processors ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), pool on $BENCH_THREADS threads, medians of $BENCH_RUNS runs"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-44s %8s %8s %7s %6s %9s %8s\n' row pool peer ratio goal "MB/s" "peak MiB"
random=$BENCH_DATA/random.bin
big=$BENCH_DATA/big.bin
j="-j $BENCH_THREADS"
row "pool 64 MiB vs openssl sha256" 1.5 $((64 << 20)) \
    "$CLI pool -q $j -o /dev/null $random" "openssl sha256 $random"
row "pool --profile nanopore 64 MiB vs sha256" - $((64 << 20)) \
    "$CLI pool -q $j --profile nanopore -o /dev/null $random" "openssl sha256 $random"
# The goals here are absolute: at most 2 s and 64 MiB for 1 GiB, and at
# least 50 MB/s for the nanopore profile; the ratio is for comparison.
row "pool 1 GiB vs openssl sha256 (goal 2 s)" - $((1 << 30)) \
    "$CLI pool -q $j -o /dev/null $big" "openssl sha256 $big"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "goals: pool 64 MiB ratio <= 1.5; pool 1 GiB <= 2 s and <= 64 MiB; --profile nanopore >= 50 MB/s"
