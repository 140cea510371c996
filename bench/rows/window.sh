# Each window command beside the same work in quenlix-cli on 64 MiB, both
# writing a file in the same folder, and the window's memory on 1 GiB.
# Sourced by bench/run. The window's file choosers make the chosen file's
# folder the current one, and its outputs land there: the inputs are chosen
# through links in a folder of the window's own.
d=$BENCH_DATA
w=$d/window
mkdir -p "$w"
# The window holds the whole amino-acid chain in memory and shows it in its
# text box, about seven bytes for every three letters: its rows use DNA texts
# of 4 MiB and 64 MiB rather than the whole random.dna.
[[ -s $d/small.dna ]] || head -c $((4 << 20)) "$d/random.dna" >"$d/small.dna"
[[ -s $d/mid.dna ]] || head -c $((64 << 20)) "$d/random.dna" >"$d/mid.dna"
for input in random.bin random.dna small.dna mid.dna big.bin big.dna; do
    ln -sf "../$input" "$w/$input"
done
bench_window "window encode vs CLI" 1.2 \
    "cd $w && $WINDOW_BENCH encode $w/random.bin" "$QUENLIX_CLI encode -f -o $w/cli.dna $d/random.bin"
bench_window "window decode vs CLI" 1.2 \
    "cd $w && $WINDOW_BENCH decode $w/random.dna" "$QUENLIX_CLI decode -f -o $w/cli.bin $d/random.dna"
bench_window "window transcribe vs CLI" 1.2 \
    "cd $w && rm -f $w/new.RNA && $WINDOW_BENCH transcribe $w/random.dna $w/new.RNA" \
    "$QUENLIX_CLI transcribe -f -o $w/cli.RNA $d/random.dna"
bench_window "window translate vs CLI (4 MiB)" 1.2 \
    "cd $w && $WINDOW_BENCH translate $w/small.dna" "$QUENLIX_CLI translate -f -o $w/cli.txt $d/small.dna"
bench_window "window translate vs CLI (64 MiB)" 1.2 \
    "cd $w && $WINDOW_BENCH translate $w/mid.dna" "$QUENLIX_CLI translate -f -o $w/cli.txt $d/mid.dna"
bench_window "window analyse vs CLI spectrum" 1.2 \
    "cd $w && $WINDOW_BENCH analyse $w/random.bin" "$QUENLIX_CLI spectrum $d/random.bin"

bench_window_memory "window encode 1 GiB" "cd $w && $WINDOW_BENCH encode $w/big.bin; rm -f $w/big.bin.dna"
bench_window_memory "window decode 1 GiB" "cd $w && $WINDOW_BENCH decode $w/big.dna; rm -f $w/big"
bench_window_memory "window transcribe 1 GiB" \
    "cd $w && rm -f $w/big.RNA && $WINDOW_BENCH transcribe $w/big.dna $w/big.RNA; rm -f $w/big.RNA"
bench_window_memory "window analyse 1 GiB" "cd $w && $WINDOW_BENCH analyse $w/big.bin"
rm -f "$w"/random.bin.dna "$w"/random "$w"/new.RNA "$w"/cli.*
