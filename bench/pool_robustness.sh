#!/usr/bin/env bash
# Files of many sizes through an oligo pool and back, as a user runs it:
#   quenlix-cli pool FILE
#   quenlix-cli simulate --seed S --coverage 10 --dropout 0.05 --substitution 0.005 \
#       --insertion 0.001 --deletion 0.001 --reverse 0.5 --fastq POOL | gzip > READS.fastq.gz
#   quenlix-cli recover --report REPORT READS.fastq.gz
# For every size and seed the restored file is compared byte for byte with
# the original. Per size it prints the trials, how many came back exact, how
# many recover refused (exit status 3), how many it got WRONG (exit status 0
# but other bytes: must be none), other failures (any other status, a crash,
# or a file written on refusal), the highest peak resident memory of recover
# beside its bound of 2 x size + 64 MiB, the mean share of the oligos that
# the run read at least once but recover could not read from its reads
# (rebuilt from redundancy or missing; see lost_beyond_run), and the mean
# seconds of simulate, of the compression and of recover (simulate writes
# its reads to a file that is then compressed, so that each step has its
# own time). Then the refusal check: runs that lose 30 % of the oligos must
# end in status 3, name the missing oligos and write nothing.
#
#   bench/pool_robustness.sh [--seeds N] [--big] [--sizes "BYTES ..."] [--keep]
#   bench/pool_robustness.sh --goals [--seeds N] [--sizes "BYTES ..."]
#   bench/pool_robustness.sh --poisson [--seeds N] [--sizes "BYTES ..."]
#
#   --goals     instead: the read profiles recover is aimed at, with reads
#               made by bench/read_model.py (a model apart from simulate:
#               negative binomial coverage, indels likelier in runs, trimmed
#               and flanked reads), at 100 KB and 1 MiB unless --sizes; then
#               the time of 1 M clean reads and the density. POOL_OPTIONS
#               (e.g. "--redundancy 20") are given to pool, to measure what
#               a goal out of reach costs; GOAL_PROFILES_MATCHING (a grep
#               pattern) keeps only the profiles whose name matches
#
#   --poisson   instead: the sparsest reads of the goals, 0.5 % substitutions,
#               0.1 % insertions and deletions, Poisson coverage 4x, 2 % of
#               the oligos lost, at 100 KB and 1 MiB unless --sizes, made
#               both by bench/read_model.py and by `simulate`; once with
#               pool's defaults and once per --redundancy in
#               POISSON_REDUNDANCIES (default "12 15"), each row with the
#               density pool reported (20 seeds unless --seeds)
#
#   --seeds N   seeds per size (default 3)
#   --big       adds 100 MiB (about 3.5 million oligos and 35 million reads;
#               several minutes a seed, some GB of disk in the work folder)
#   --sizes     the sizes in bytes instead of the default table:
#               0 1 2 3 33 (one oligo's payload) 34 35000 100000 1 MiB 10 MiB
#   --keep      keeps every trial's files, not only the failures'
#
# Environment: BUILD_DIR (default build), QUENLIX_CLI (the binary measured,
# default BUILD_DIR/src/cli/quenlix-cli), POOL_BENCH_WORK (the work folder,
# default BUILD_DIR/pool-robustness), GZIP_COMMAND (default pigz, which writes
# the same gzip format as gzip on every core; installed when missing). For
# --goals: GOAL_JOBS (trials run at once, default 1: each recover uses every
# core it is given), GOAL_READS_CACHE (a folder where the read model's reads
# are kept per size, seed and profile, for measuring several builds on the
# same reads; the pool must then be written the same way each time),
# RECOVER_OPTIONS (given to recover, e.g. "-j 2" on a shared machine).
#
# Every input is made from its size and seed (AES-CTR of zeros with the key
# SIZE,SEED), so a failing trial is reproduced by the commands it prints; its
# files stay in the work folder under failures/.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
WORK=${POOL_BENCH_WORK:-$BUILD_DIR/pool-robustness}
Q=${QUENLIX_CLI:-$BUILD_DIR/src/cli/quenlix-cli}
MIB=$((1 << 20))
seeds=3
sizes=(0 1 2 3 33 34 35000 100000 $MIB $((10 * MIB)))
keep=0
seeds_given=0
while (($#)); do
    case $1 in
    --seeds) seeds=$2; seeds_given=1; shift 2 ;;
    --big) big=1; shift ;;
    --sizes) read -r -a sizes <<<"$2"; sizes_given=1; shift 2 ;;
    --keep) keep=1; shift ;;
    --goals) goals=1; shift ;;
    --poisson) poisson=1; shift ;;
    *) echo "usage: $0 [--seeds N] [--big] [--sizes \"BYTES ...\"] [--keep]" >&2; exit 2 ;;
    esac
done
[[ ${big:-0} == 1 ]] && sizes+=($((100 * MIB)))
RUN_OPTIONS="--coverage 10 --substitution 0.005 --insertion 0.001 --deletion 0.001 --reverse 0.5 --fastq"

install_tools() {
    local missing=()
    [[ -x /usr/bin/time ]] || missing+=(time)
    command -v openssl >/dev/null || missing+=(openssl)
    [[ -n ${GZIP_COMMAND:-} ]] || command -v pigz >/dev/null || missing+=(pigz)
    if ((${#missing[@]})); then
        local sudo=()
        [[ $(id -u) -eq 0 ]] || sudo=(sudo)
        "${sudo[@]}" apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
    GZIP_COMMAND=${GZIP_COMMAND:-pigz}
}

# SIZE bytes that depend only on SIZE and SEED (openssl ends on the broken
# pipe once head has its bytes).
make_input() {
    { openssl enc -aes-128-ctr -nosalt -K "$(printf '%016x%016x' "$1" "$2")" -iv 00000000000000000000000000000000 \
        -in /dev/zero 2>/dev/null || true; } | head -c "$1"
}

input_command() {
    echo "openssl enc -aes-128-ctr -nosalt -K $(printf '%016x%016x' "$1" "$2") -iv 00000000000000000000000000000000 -in /dev/zero 2>/dev/null | head -c $1 > file.bin"
}

# Seconds of a command measured by time(1) into FILE: "SECONDS PEAK_KIB".
timed() {
    local file=$1
    shift
    /usr/bin/time -f "%e %M" -o "$file" "$@"
}

# The share of the data and redundancy oligos that the run read at least
# once but recover did not read. Which oligos the run read is found by
# running it again without letter errors and strand flips: the same seed
# loses the same oligos and reads each the same number of times, and every
# read is then its oligo's very letters.
lost_beyond_run() {
    [[ -s report.tsv ]] || { echo 0; return; }
    # shellcheck disable=SC2016
    "$Q" simulate --seed "$1" --dropout "$2" --coverage 10 pool.fa 2>/dev/null | awk -F'\t' '
        FILENAME == "report.tsv" { if (listed) { ours[$1] = 1; if ($3 == "read") recovered++ } else if ($1 == "oligo") listed = 1; next }
        FILENAME == "pool.fa" { if (/^>/) name = substr($0, 2); else if (name in ours) oligo[$0] = name; next }
        !/^>/ && ($0 in oligo) { seen[oligo[$0]] = 1 }
        END { n = 0; for (o in ours) n++; r = 0; for (s in seen) r++; print n ? (r - recovered) / n : 0 }
    ' report.tsv pool.fa -
}

failure_note() {
    local kind=$1 size=$2 seed=$3 dropout=$4 dir=$5
    local kept=$WORK/failures/$size-$seed-$dropout
    rm -rf "$kept"
    mkdir -p "$WORK/failures"
    mv "$dir" "$kept"
    {
        echo "$kind: size $size seed $seed dropout $dropout (files in $kept)"
        echo "  $(input_command "$size" "$seed")"
        echo "  quenlix-cli pool -o pool.fa file.bin"
        echo "  quenlix-cli simulate --seed $seed --dropout $dropout $RUN_OPTIONS pool.fa | gzip > reads.fastq.gz"
        echo "  quenlix-cli recover -o out.bin --report report.tsv reads.fastq.gz; cmp out.bin file.bin"
        sed 's/^/  | /' "$kept/recover.err" | tail -n 3
    } >>"$WORK/failures.txt"
}

# One trial; appends "OUTCOME PEAK_KIB SIM_S GZIP_S RECOVER_S BEYOND" to
# $WORK/trials-SIZE-DROPOUT. OUTCOME: exact, refused, wrong or other.
trial() {
    local size=$1 seed=$2 dropout=$3
    local dir=$WORK/trial-$size-$seed-$dropout
    rm -rf "$dir"
    mkdir -p "$dir"
    (
        cd "$dir"
        make_input "$size" "$seed" >file.bin
        "$Q" pool -f -o pool.fa file.bin 2>pool.err
        # shellcheck disable=SC2086
        timed sim.time "$Q" simulate --seed "$seed" --dropout "$dropout" $RUN_OPTIONS -o reads.fastq pool.fa 2>sim.err
        timed gzip.time $GZIP_COMMAND reads.fastq
        rm -f out.bin
        local status=0
        timed recover.time "$Q" recover -f -o out.bin --report report.tsv reads.fastq.gz 2>recover.err || status=$?
        local outcome
        if ((status == 0)); then
            if cmp -s out.bin file.bin; then outcome=exact; else outcome=wrong; fi
        elif ((status == 3)) && [[ ! -e out.bin ]]; then
            outcome=refused
        else
            outcome=other
        fi
        local beyond
        beyond=$(lost_beyond_run "$seed" "$dropout")
        echo "$outcome $(cut -d' ' -f2 recover.time | tail -n 1) $(cut -d' ' -f1 sim.time | tail -n 1)" \
            "$(cut -d' ' -f1 gzip.time | tail -n 1) $(cut -d' ' -f1 recover.time | tail -n 1) $beyond" \
            >>"$WORK/trials-$size-$dropout"
        echo "$outcome" >outcome
    )
    local outcome
    outcome=$(cat "$dir/outcome")
    if [[ $outcome == wrong || $outcome == other ]] || { [[ $outcome == refused ]] && [[ $dropout == 0.05 ]]; }; then
        failure_note "$outcome" "$size" "$seed" "$dropout" "$dir"
    elif ((keep == 0)); then
        rm -rf "$dir"
    fi
}

summary_row() {
    local size=$1 bound_kib=$(($1 * 2 / 1024 + 64 * 1024))
    awk -v size="$size" -v bound="$bound_kib" '
        { n++; count[$1]++; if ($2 > peak) peak = $2; sim += $3; gz += $4; rec += $5; beyond += $6 }
        END {
            printf "%10d %6d %6d %7d %6d %6d %9.1f %9.1f %-5s %8.3f %7.2f %7.2f %7.2f\n", size, n, count["exact"],
                count["refused"], count["wrong"], count["other"], peak / 1024, bound / 1024,
                peak <= bound ? "ok" : "OVER", 100 * beyond / n, sim / n, gz / n, rec / n
        }' "$WORK/trials-$size-0.05"
}

# Status 3, the missing oligos named, nothing written.
refusal_check() {
    local size=$1 seed=$2
    local dir=$WORK/refusal-$size-$seed
    rm -rf "$dir"
    mkdir -p "$dir"
    (
        cd "$dir"
        make_input "$size" "$seed" >file.bin
        "$Q" pool -f -o pool.fa file.bin 2>/dev/null
        # shellcheck disable=SC2086
        "$Q" simulate --seed "$seed" --dropout 0.3 $RUN_OPTIONS pool.fa 2>/dev/null | $GZIP_COMMAND >reads.fastq.gz
        local status=0
        "$Q" recover -o out.bin reads.fastq.gz 2>recover.err || status=$?
        local faults=()
        ((status == 3)) || faults+=("status $status")
        [[ ! -e out.bin ]] || faults+=("wrote out.bin")
        grep -q 'missing oligos: file.bin_[0-9]' recover.err || faults+=("names no missing oligo: $(head -c 100 recover.err)")
        local verdict=ok
        ((${#faults[@]} == 0)) || verdict="FAILED: $(IFS=';'; echo "${faults[*]}")"
        printf '%10d %5d  %s\n' "$size" "$seed" "$verdict"
        ((${#faults[@]} == 0))
    ) || { failure_note refusal "$size" "$seed" 0.3 "$dir"; return 0; }
    rm -rf "$dir"
}

# The goal profiles: a name, then the read model's options.
GOAL_PROFILES=(
    "1%-10x-skewed-2%lost|--error 0.01 --coverage 10 --dispersion 4 --lost 0.02"
    "3%-10x-skewed|--error 0.03 --coverage 10 --dispersion 4"
    "5%-15x-skewed|--error 0.05 --coverage 15 --dispersion 4"
    "del-heavy-2%-15x|--error 0.02 --deletion-share 0.7 --coverage 15 --dispersion 0"
    "0.5/0.1/0.1-4x-Poisson-2%lost|--sub 0.005 --ins 0.001 --del 0.001 --coverage 4 --dispersion 0 --lost 0.02"
    "nanopore-1%-10x-skewed|--error 0.01 --run-factor 3 --trim 0.05 --flank 0.3 --coverage 10 --dispersion 4"
)

# One goal trial: "OUTCOME PEAK_KIB RECOVER_S SEED" appended to FILE.
goal_trial() {
    local size=$1 seed=$2 options=$3 file=$4 name=$5
    local dir=$WORK/goal-$size-$seed-${name//[^A-Za-z0-9.-]/_}
    rm -rf "$dir"
    mkdir -p "$dir"
    (
        cd "$dir"
        make_input "$size" "$seed" >file.bin
        # shellcheck disable=SC2086
        "$Q" pool -f ${POOL_OPTIONS:-} -o pool.fa file.bin 2>pool.err
        local cached=${GOAL_READS_CACHE:+$GOAL_READS_CACHE/$size-$seed-${name//[^A-Za-z0-9.-]/_}.fastq}
        if [[ -n $cached && -s $cached ]]; then
            ln -s "$cached" reads.fastq
        else
            if [[ $options == simulate\ * ]]; then
                # shellcheck disable=SC2086
                "$Q" simulate --seed "$seed" ${options#simulate } -o reads.fastq pool.fa 2>model.err
            else
                # shellcheck disable=SC2086
                /usr/bin/python3 "$ROOT/bench/read_model.py" --seed "$seed" $options pool.fa >reads.fastq 2>model.err
            fi
            [[ -z $cached ]] || { mkdir -p "$GOAL_READS_CACHE" && cp reads.fastq "$cached"; }
        fi
        local status=0 outcome
        # shellcheck disable=SC2086
        timed recover.time "$Q" recover ${RECOVER_OPTIONS:-} -f -o out.bin reads.fastq 2>recover.err || status=$?
        if ((status == 0)); then
            if cmp -s out.bin file.bin; then outcome=exact; else outcome=wrong; fi
        elif ((status == 3)) && [[ ! -e out.bin ]]; then
            outcome=refused
        else
            outcome=other
        fi
        local density
        density=$(grep -o '[0-9.]* bits per letter' pool.err | cut -d' ' -f1)
        echo "$outcome $(cut -d' ' -f2 recover.time | tail -n 1) $(cut -d' ' -f1 recover.time | tail -n 1) $seed ${density:-?} $(tail -n 1 recover.err | cut -c1-120)" >>"$file"
        [[ $outcome == exact || $outcome == refused ]] || cp -r "$dir" "$WORK/failures-goal-$size-$seed-$RANDOM"
    )
    rm -rf "$dir"
}

run_goals() {
    local goal_sizes=("$@")
    printf '%-32s %10s %6s %6s %7s %6s %6s %9s %9s %7s\n' profile bytes trials exact refused WRONG other "peak MiB" bound "rec s"
    for entry in "${GOAL_PROFILES[@]}"; do
        local name=${entry%%|*} options=${entry#*|}
        [[ -z ${GOAL_PROFILES_MATCHING:-} ]] || grep -q -- "$GOAL_PROFILES_MATCHING" <<<"$name" || continue
        for size in "${goal_sizes[@]}"; do
            local file=$WORK/goal-trials-$size-${name//[^A-Za-z0-9.-]/_}
            rm -f "$file"
            for ((seed = 1; seed <= seeds; seed++)); do
                goal_trial "$size" "$seed" "$options" "$file" "$name" &
                while (($(jobs -rp | wc -l) >= ${GOAL_JOBS:-1})); do wait -n; done
            done
            wait
            awk -v name="$name" -v size="$size" -v bound=$((size * 2 / 1024 + 64 * 1024)) '
                { n++; count[$1]++; if ($2 > peak) peak = $2; rec += $3 }
                END { printf "%-32s %10d %6d %6d %7d %6d %6d %9.1f %9.1f %7.2f\n", name, size, n, count["exact"], count["refused"],
                      count["wrong"], count["other"], peak / 1024, bound / 1024, rec / n }' "$file"
            # The seeds that did not come back exact, and what recover said.
            awk '$1 != "exact" { $2 = $3 = $5 = ""; print "    seed " $4 ": " $0 }' "$file" | sort -n -k2
        done
    done
    [[ -z ${GOAL_PROFILES_MATCHING:-} ]] || return 0
    # 1 M clean reads (a 1 MiB file at about 30x, no errors).
    local dir=$WORK/clean-million
    rm -rf "$dir"
    mkdir -p "$dir"
    (
        cd "$dir"
        make_input $MIB 1 >file.bin
        "$Q" pool -f -o pool.fa file.bin 2>pool.err
        "$Q" simulate --seed 1 --coverage 29.5 --reverse 0.5 -o reads.fa pool.fa 2>/dev/null
        timed recover.time "$Q" recover -f -o out.bin reads.fa 2>/dev/null
        cmp -s out.bin file.bin && verdict=exact || verdict=NOT-EXACT
        echo "1 M clean reads: $(grep -c '^>' reads.fa) reads, recover $(cut -d' ' -f1 recover.time | tail -n 1) s, peak $(($(cut -d' ' -f2 recover.time | tail -n 1) / 1024)) MiB, $verdict"
        echo "density: $(grep -o '[0-9.]* bits per letter' pool.err)"
    )
    rm -rf "$dir"
}

# The Poisson 4x point: each read model at each pool setting, a row of
# counts with the density pool gave (every trial's, min-max when they
# differ).
run_poisson() {
    local point_sizes=("$@")
    local point="--coverage 4 --dispersion 0 --lost 0.02 --sub 0.005 --ins 0.001 --del 0.001"
    local simulated="simulate --coverage 4 --dropout 0.02 --substitution 0.005 --insertion 0.001 --deletion 0.001 --reverse 0.5 --fastq"
    local settings=("")
    for r in ${POISSON_REDUNDANCIES-12 15}; do settings+=("--redundancy $r"); done
    printf '%-11s %-16s %10s %13s %6s %6s %7s %6s %6s %9s %7s\n' reads pool bytes "bits/letter" trials exact refused WRONG other "peak MiB" "rec s"
    for setting in "${settings[@]}"; do
        for model in read_model simulate; do
            local options=$point
            [[ $model == simulate ]] && options=$simulated
            for size in "${point_sizes[@]}"; do
                local name="poisson4x-$model-${setting:-defaults}"
                local file=$WORK/goal-trials-$size-${name//[^A-Za-z0-9.-]/_}
                rm -f "$file"
                for ((seed = 1; seed <= seeds; seed++)); do
                    POOL_OPTIONS=$setting goal_trial "$size" "$seed" "$options" "$file" "$name" &
                    while (($(jobs -rp | wc -l) >= ${GOAL_JOBS:-1})); do wait -n; done
                done
                wait
                awk -v model="$model" -v setting="${setting:-defaults}" -v size="$size" '
                    { n++; count[$1]++; if ($2 > peak) peak = $2; rec += $3
                      if (lo == "" || $5 < lo) lo = $5; if (hi == "" || $5 > hi) hi = $5 }
                    END { printf "%-11s %-16s %10d %13s %6d %6d %7d %6d %6d %9.1f %7.2f\n", model, setting, size,
                          lo == hi ? lo : lo "-" hi, n, count["exact"], count["refused"], count["wrong"], count["other"],
                          peak / 1024, rec / n }' "$file"
                awk '$1 != "exact" { $2 = $3 = $5 = ""; print "    seed " $4 ": " $0 }' "$file" | sort -n -k2
            done
        done
    done
}

install_tools
[[ -x $Q ]] || cmake --build "$BUILD_DIR" --target quenlix-cli >/dev/null
mkdir -p "$WORK"
if [[ ${poisson:-0} == 1 ]]; then
    ((seeds_given)) || seeds=20
    echo "$("$Q" --version 2>/dev/null | head -n 1) (commit $(git -C "$ROOT" rev-parse --short HEAD)); $seeds seeds a point; recover ${RECOVER_OPTIONS:-(defaults)}"
    if [[ ${sizes_given:-0} == 1 ]]; then run_poisson "${sizes[@]}"; else run_poisson 100000 $MIB; fi
    exit 0
fi
if [[ ${goals:-0} == 1 ]]; then
    echo "$("$Q" --version 2>/dev/null | head -n 1) (commit $(git -C "$ROOT" rev-parse --short HEAD)); $seeds seeds a point; reads by bench/read_model.py; pool ${POOL_OPTIONS:-(defaults)}"
    if [[ ${sizes_given:-0} == 1 ]]; then run_goals "${sizes[@]}"; else run_goals 100000 $MIB; fi
    exit 0
fi
rm -f "$WORK"/trials-* "$WORK/failures.txt"
echo "$("$Q" --version 2>/dev/null | head -n 1) (commit $(git -C "$ROOT" rev-parse --short HEAD)); $seeds seeds a size; compression: $GZIP_COMMAND"
echo "processor: $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo) ($(nproc) threads)"
printf '%10s %6s %6s %7s %6s %6s %9s %9s %-5s %8s %7s %7s %7s\n' bytes trials exact refused WRONG other \
    "peak MiB" "bound" "" "beyond%" "sim s" "gzip s" "rec s"
for size in "${sizes[@]}"; do
    for ((seed = 1; seed <= seeds; seed++)); do trial "$size" "$seed" 0.05; done
    summary_row "$size"
done
echo
echo "30 % of the oligos lost: status 3, the missing named, nothing written"
for size in 35000 $MIB; do
    for ((seed = 1; seed <= seeds; seed++)); do refusal_check "$size" "$seed"; done
done
if [[ -s $WORK/failures.txt ]]; then
    echo
    cat "$WORK/failures.txt"
fi
