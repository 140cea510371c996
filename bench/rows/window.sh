# Each window command beside the same work in quenlix-cli on 64 MiB, both
# writing a file in the same folder, and the window's memory on 1 GiB.
# Sourced by bench/run.
d=$BENCH_DATA
w=$d/window
mkdir -p "$w"
# The window shows the whole amino-acid chain in its text box, which takes
# far longer than making it: its row uses a smaller text.
[[ -s $d/small.dna ]] || head -c $((4 << 20)) "$d/random.dna" >"$d/small.dna"
bench_window "window encode vs CLI" 1.2 \
    "cd $w && $WINDOW_BENCH encode $d/random.bin" "$QUENLIX_CLI encode -f -o $w/cli.dna $d/random.bin"
bench_window "window decode vs CLI" 1.2 \
    "cd $w && $WINDOW_BENCH decode $d/random.dna" "$QUENLIX_CLI decode -f -o $w/cli.bin $d/random.dna"
bench_window "window transcribe vs CLI" 1.2 \
    "cd $w && rm -f new.RNA && $WINDOW_BENCH transcribe $d/random.dna new.RNA" \
    "$QUENLIX_CLI transcribe -f -o $w/cli.RNA $d/random.dna"
bench_window "window translate vs CLI (4 MiB)" 1.2 \
    "cd $w && $WINDOW_BENCH translate $d/small.dna" "$QUENLIX_CLI translate -f -o $w/cli.txt $d/small.dna"
bench_window "window analyse vs CLI spectrum" 1.2 \
    "cd $w && $WINDOW_BENCH analyse $d/random.bin" "$QUENLIX_CLI spectrum $d/random.bin"

bench_window_memory "window encode 1 GiB" "cd $w && $WINDOW_BENCH encode $d/big.bin && rm -f big.bin.dna"
bench_window_memory "window decode 1 GiB" "cd $w && $WINDOW_BENCH decode $d/big.dna && rm -f big"
bench_window_memory "window transcribe 1 GiB" "cd $w && rm -f big.RNA && $WINDOW_BENCH transcribe $d/big.dna big.RNA && rm -f big.RNA"
bench_window_memory "window analyse 1 GiB" "cd $w && $WINDOW_BENCH analyse $d/big.bin"
