# The sequence tools on records beside seqkit and EMBOSS transeq, on one
# FASTA record of 100 million letters (60 a line), and their memory on a
# record of 1 GiB. Sourced by bench/run.
d=$BENCH_DATA
# Remade when shorter than its letters (a run that failed half-way left one).
if (($(stat -L -c %s "$d/record100m.fa" 2>/dev/null || echo 0) < 100000000)); then
    # 100,000,000 letters: the first 25,000,000 bytes of random.bin encoded.
    { echo ">record100m one record of 100 million letters"
      head -c 25000000 "$d/random.bin" | "$QUENLIX_CLI" encode -o - - | fold -w 60; } >"$d/record100m.fa"
fi
if [[ ! -s $d/record1g.fa ]]; then
    { echo ">record1g"; fold -w 60 "$d/big.dna"; } >"$d/record1g.fa"
fi
bench_row "translate --letters 1 vs seqkit" 0.2 \
    "$QUENLIX_CLI translate --format fasta --letters 1 $d/record100m.fa" "seqkit translate $d/record100m.fa"
bench_row "translate --frame 6 vs transeq" 1.0 \
    "$QUENLIX_CLI translate --format fasta --frame 6 $d/record100m.fa" \
    "transeq -frame 6 -sequence $d/record100m.fa -outseq /dev/stdout"
bench_row "translate --frame 6 vs seqkit" - \
    "$QUENLIX_CLI translate --format fasta --frame 6 $d/record100m.fa" "seqkit translate -f 6 $d/record100m.fa"
bench_row "revcomp vs seqkit seq -r -p" 0.3 \
    "$QUENLIX_CLI revcomp $d/record100m.fa" "seqkit seq -r -p $d/record100m.fa"
bench_memory "translate --frame 6 1 GiB record" "$QUENLIX_CLI translate --format fasta --frame 6 $d/record1g.fa"
bench_memory "revcomp 1 GiB record" "$QUENLIX_CLI revcomp $d/record1g.fa"

# Many short records: 200,000 reads of 150 letters in FASTQ.
if [[ ! -s $d/reads.fq ]]; then
    head -c 7500000 "$d/random.bin" | "$QUENLIX_CLI" encode -o - - | fold -w 150 |
        awk '{ quality = $0; gsub(/./, "I", quality); print "@read" NR; print; print "+"; print quality }' >"$d/reads.fq"
fi
bench_row "translate 200k FASTQ reads vs seqkit" - \
    "$QUENLIX_CLI translate --format fastq $d/reads.fq" "seqkit translate $d/reads.fq"
bench_row "revcomp 200k FASTQ reads vs seqkit" - \
    "$QUENLIX_CLI revcomp $d/reads.fq" "seqkit seq -r -p $d/reads.fq"

# transcribe's output to a file is synced before it takes its name, so the
# disk sets its floor: the same bytes copied by dd and synced (dd truncates
# the earlier file as the replacement frees it). Written outside the data
# folder, which other runs share.
scratch=$BENCH_HOME/scratch
mkdir -p "$scratch"
bench_row "transcribe to a file vs dd conv=fsync" 1.0 \
    "$QUENLIX_CLI transcribe -f -o $scratch/out.rna $d/random.dna" \
    "dd if=$d/random.dna of=$scratch/out.dd bs=4M conv=fsync status=none"
rm -f "$scratch/out.rna" "$scratch/out.dd"
