# The five commands of quenlix-cli beside the tool a user would otherwise
# pick, on 64 MiB, and their memory on an input of 1 GiB. Sourced by bench/run.
d=$BENCH_DATA
bench_row "encode vs basenc --base16 -w0" 0.25 \
    "$QUENLIX_CLI encode -o - $d/random.bin" "basenc --base16 -w0 $d/random.bin"
bench_row "decode vs basenc --base16 -d" 0.08 \
    "$QUENLIX_CLI decode -o - $d/random.dna" "basenc --base16 -d $d/random.hex"
bench_row "transcribe vs tr ATCG UAGC" 0.2 \
    "$QUENLIX_CLI transcribe $d/random.dna" "tr ATCG UAGC < $d/random.dna"
# Outputs go to this run's own scratch folder, not the shared data folder
# that other runs may be reading at the same time.
scratch=$BENCH_HOME/scratch
mkdir -p "$scratch"
bench_row "transcribe to a file vs tr" 0.2 \
    "$QUENLIX_CLI transcribe -f -o $scratch/out.rna $d/random.dna" "tr ATCG UAGC < $d/random.dna > $scratch/out.tr"
rm -f "$scratch/out.rna" "$scratch/out.tr"
bench_row "start-up vs basenc --version" 1.3 \
    "$QUENLIX_CLI --version" "basenc --version"
bench_row "translate vs seqkit translate" 0.05 \
    "$QUENLIX_CLI translate $d/random.dna" "seqkit translate $d/random.fa"
bench_row "translate vs transeq" - \
    "$QUENLIX_CLI translate $d/random.dna" "transeq -sequence $d/random.fa -outseq /dev/stdout"
bench_row "spectrum vs ent -c" 0.05 \
    "$QUENLIX_CLI spectrum $d/random.bin" "ent -c $d/random.bin"

# The same on the calling thread alone: what the threads add, and what is
# left when the machine has no processor to spare. Shown for comparison:
# the goals are those of the commands as a user runs them, above.
bench_row "encode, 1 thread" - \
    "QUENLIX_THREADS=1 $QUENLIX_CLI encode -o - $d/random.bin" "basenc --base16 -w0 $d/random.bin"
bench_row "decode, 1 thread" - \
    "QUENLIX_THREADS=1 $QUENLIX_CLI decode -o - $d/random.dna" "basenc --base16 -d $d/random.hex"
bench_row "transcribe, 1 thread" - \
    "QUENLIX_THREADS=1 $QUENLIX_CLI transcribe $d/random.dna" "tr ATCG UAGC < $d/random.dna"
bench_row "translate, 1 thread" - \
    "QUENLIX_THREADS=1 $QUENLIX_CLI translate $d/random.dna" "seqkit translate $d/random.fa"
bench_row "spectrum, 1 thread" - \
    "QUENLIX_THREADS=1 $QUENLIX_CLI spectrum $d/random.bin" "ent -c $d/random.bin"

# The engines that spread a file over threads, on a machine whose every
# processor is taken: as many busy loops as processors run beside both
# commands, for these rows only. The threads should then cost nothing, so
# the goal is the time of one thread. (The loops take the processors from
# anything else running on the machine meanwhile.)
busy_rows=("transcribe, all busy, vs 1 thread" "decode, all busy, vs 1 thread")
if selected "${busy_rows[0]}" || selected "${busy_rows[1]}"; then
    busy=()
    trap 'kill "${busy[@]}" 2>/dev/null' EXIT
    for ((i = 0; i < $(nproc); i++)); do
        bash -c 'while :; do :; done' &
        busy+=($!)
    done
    bench_row "${busy_rows[0]}" 1.0 \
        "$QUENLIX_CLI transcribe $d/random.dna" "QUENLIX_THREADS=1 $QUENLIX_CLI transcribe $d/random.dna"
    bench_row "${busy_rows[1]}" 1.0 \
        "$QUENLIX_CLI decode -o - $d/random.dna" "QUENLIX_THREADS=1 $QUENLIX_CLI decode -o - $d/random.dna"
    kill "${busy[@]}"
    wait "${busy[@]}" 2>/dev/null || true
    trap - EXIT
fi

bench_memory "encode 1 GiB" "$QUENLIX_CLI encode -o - $d/big.bin"
bench_memory "decode 1 GiB" "$QUENLIX_CLI decode -o - $d/big.dna"
bench_memory "transcribe 1 GiB" "$QUENLIX_CLI transcribe $d/big.dna"
bench_memory "translate 1 GiB" "$QUENLIX_CLI translate $d/big.dna"
bench_memory "spectrum 1 GiB" "$QUENLIX_CLI spectrum $d/big.bin"
# The floor: the same bytes read in parts on as many threads, one lookup a
# codon into 7 bytes of output (what translate writes a codon of random
# letters), or a count a byte.
bench_row "translate 1 GiB vs threaded floor" 1.3 \
    "$QUENLIX_CLI translate $d/big.dna" "$FLOOR_PROBE codons $BENCH_THREADS $d/big.dna"
bench_row "spectrum 1 GiB vs threaded floor" 1.3 \
    "$QUENLIX_CLI spectrum $d/big.bin" "$FLOOR_PROBE histogram $BENCH_THREADS $d/big.bin"
bench_row "translate 1 GiB vs cat" - "$QUENLIX_CLI translate $d/big.dna" "cat $d/big.dna"
bench_row "spectrum 1 GiB vs cat" - "$QUENLIX_CLI spectrum $d/big.bin" "cat $d/big.bin"
