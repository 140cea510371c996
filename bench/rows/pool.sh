# The oligo pool beside the peers: pool on 64 MiB beside sha256sum (which
# reads the same bytes once; the goal of 200 MB/s is about its speed),
# recover of about a million 150-letter reads beside seqkit rmdup -s on the
# same reads (2 s is the goal, seqkit took 2.8 s for two thirds of them),
# check of 100 million letters beside seqkit fx2tab -n -g (0.4 s is the
# goal, seqkit 0.34 s for G+C alone); and their memory, with simulate and
# recover on a 10 MiB file's pool run as a user runs them (recover's bound
# there is 2 x 10 MiB + 64 MiB = 84 MiB, simulate holds the pool's oligos two
# bits a letter). Sourced by bench/run.
d=$BENCH_DATA
if [[ ! -s $d/pool3m.bin ]]; then
    head -c 3400000 "$d/random.bin" >"$d/pool3m.bin"
fi
if [[ ! -s $d/pool3m.fa || $d/pool3m.fa -ot $d/pool3m.bin ]]; then
    "$QUENLIX_CLI" pool -f -o "$d/pool3m.fa" "$d/pool3m.bin" 2>/dev/null
fi
if [[ ! -s $d/pool3m.reads.fa || $d/pool3m.reads.fa -ot $d/pool3m.fa ]]; then
    # 113,362 oligos, 5 % lost, 9.28 reads of the rest: about a million reads.
    "$QUENLIX_CLI" simulate -f -o "$d/pool3m.reads.fa" --seed 1 --coverage 9.28 --dropout 0.05 \
        --substitution 0.005 --insertion 0.001 --deletion 0.001 --reverse 0.5 "$d/pool3m.fa" 2>/dev/null
fi
if [[ ! -s $d/pool10m.fa || $d/pool10m.fa -ot $d/random.bin ]]; then
    head -c $((10 << 20)) "$d/random.bin" | "$QUENLIX_CLI" pool -f -o "$d/pool10m.fa" - 2>/dev/null
fi
if [[ ! -s $d/pool10m.fastq.gz || $d/pool10m.fastq.gz -ot $d/pool10m.fa ]]; then
    # pigz writes the gzip format on every core; gzip alone takes minutes here.
    zip=(gzip -1)
    command -v pigz >/dev/null && zip=(pigz)
    "$QUENLIX_CLI" simulate --seed 1 --coverage 10 --dropout 0.05 --substitution 0.005 --insertion 0.001 \
        --deletion 0.001 --reverse 0.5 --fastq "$d/pool10m.fa" 2>/dev/null | "${zip[@]}" >"$d/pool10m.fastq.gz"
fi
if [[ $(stat -L -c %s "$d/pool120m.bin" 2>/dev/null) != $((120 << 20)) ]]; then
    head -c $((120 << 20)) "$d/big.bin" >"$d/pool120m.bin"
fi
if [[ ! -s $d/record100m.dna ]]; then
    head -c 25000000 "$d/random.bin" | "$QUENLIX_CLI" encode -f -o "$d/record100m.dna" - 2>/dev/null
fi
if [[ ! -s $d/record100m.one.fa ]]; then
    { echo ">record"; cat "$d/record100m.dna"; echo; } >"$d/record100m.one.fa"
fi

bench_row "pool 64 MiB vs openssl sha256" 1.5 \
    "$QUENLIX_CLI pool -o /dev/null $d/random.bin 2>/dev/null" "openssl sha256 $d/random.bin"
bench_row "pool 64 MiB vs sha256sum" - \
    "$QUENLIX_CLI pool -o /dev/null $d/random.bin 2>/dev/null" "sha256sum $d/random.bin"
bench_row "recover 10 MiB gz vs igzip -d" 4 \
    "$QUENLIX_CLI recover -f -o /dev/null $d/pool10m.fastq.gz 2>/dev/null" "igzip -dc $d/pool10m.fastq.gz"
bench_row "recover 1M reads vs seqkit rmdup -s" 0.3 \
    "$QUENLIX_CLI recover -f -o /dev/null $d/pool3m.reads.fa 2>/dev/null" "seqkit rmdup -s $d/pool3m.reads.fa"
bench_row "check 100M letters vs seqkit fx2tab -n -g" 1.2 \
    "$QUENLIX_CLI check $d/record100m.one.fa || test \$? = 3" "seqkit fx2tab -n -g $d/record100m.one.fa"

# check of 1 GiB beside reading the same file in parts on as many threads:
# the DNA text (random letters break the constraints: status 3 is its
# answer) and a pool's oligos, 19 copies of the 10 MiB file's pool.
if [[ $(stat -L -c %s "$d/pool1g.fa" 2>/dev/null) != $((19 * $(stat -L -c %s "$d/pool10m.fa"))) || $d/pool1g.fa -ot $d/pool10m.fa ]]; then
    for _ in $(seq 19); do cat "$d/pool10m.fa"; done >"$d/pool1g.fa"
fi
bench_row "check 1 GiB text vs threaded read" 2 \
    "$QUENLIX_CLI check $d/big.dna || test \$? = 3" "$FLOOR_PROBE read $BENCH_THREADS $d/big.dna"
bench_row "check 1 GiB pool vs threaded read" 2 \
    "$QUENLIX_CLI check $d/pool1g.fa" "$FLOOR_PROBE read $BENCH_THREADS $d/pool1g.fa"

bench_memory "pool 120 MiB" "$QUENLIX_CLI pool -o /dev/null $d/pool120m.bin 2>/dev/null"
# recover's bound: twice the restored file plus 64 MiB.
bench_memory "recover 1M reads (3.4 MB file)" "$QUENLIX_CLI recover -f -o /dev/null $d/pool3m.reads.fa 2>/dev/null" 70.5
bench_memory "simulate 10 MiB file's pool" "$QUENLIX_CLI simulate --seed 1 --coverage 10 --dropout 0.05 --substitution 0.005 --insertion 0.001 --deletion 0.001 --reverse 0.5 --fastq -o /dev/null $d/pool10m.fa 2>/dev/null" -
# Status 3 (a refusal) still shows the memory the reads took.
bench_memory "recover 10 MiB gz" "$QUENLIX_CLI recover -f -o /dev/null $d/pool10m.fastq.gz 2>/dev/null || test \$? = 3" 84
bench_memory "recover from standard input" "$QUENLIX_CLI recover -f -o /dev/null - < $d/pool3m.reads.fa 2>/dev/null" 70.5
# Random letters break the constraints: check's status 3 is its answer, not a failure.
bench_memory "check 1 GiB" "$QUENLIX_CLI check $d/big.dna || test \$? = 3"

# A 100 MiB file's reads, about 33 million: minutes to make and to run.
if [[ $BENCH_LARGE == 1 ]]; then
    if [[ $(stat -L -c %s "$d/pool100m.bin" 2>/dev/null) != $((100 << 20)) ]]; then
        head -c $((100 << 20)) "$d/big.bin" >"$d/pool100m.bin"
    fi
    if [[ ! -s $d/pool100m.fa || $d/pool100m.fa -ot $d/pool100m.bin ]]; then
        "$QUENLIX_CLI" pool -f -o "$d/pool100m.fa" "$d/pool100m.bin" 2>/dev/null
    fi
    if [[ ! -s $d/pool100m.fastq.gz || $d/pool100m.fastq.gz -ot $d/pool100m.fa ]]; then
        zip=(gzip -1)
        command -v pigz >/dev/null && zip=(pigz)
        "$QUENLIX_CLI" simulate --seed 1 --coverage 10 --dropout 0.05 --substitution 0.005 --insertion 0.001 \
            --deletion 0.001 --reverse 0.5 --fastq "$d/pool100m.fa" 2>/dev/null | "${zip[@]}" >"$d/pool100m.fastq.gz"
    fi
    bench_row "recover 100 MiB gz vs igzip -d" - \
        "$QUENLIX_CLI recover -f -o /dev/null $d/pool100m.fastq.gz 2>/dev/null" "igzip -dc $d/pool100m.fastq.gz"
fi
