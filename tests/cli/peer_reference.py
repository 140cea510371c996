"""Biopython's answers for the sequence cross-checks.

    peer_reference.py emboss OUT.fa
        writes the nucleotide records of the EMBOSS test data (FASTA, EMBL,
        GenBank) as one FASTA file.
    peer_reference.py answers IN.fa OUTDIR [T,T,...]
        writes, one line per record of IN.fa, Biopython's translation of
        every frame after every genetic code it knows (translate_T_F),
        reverse_complement (revcomp), reverse_complement_rna (revcomp_rna)
        and transcribe (transcribe). A record Biopython refuses to
        translate (a codon such as 'A--' or 'MKL') gives the line "!refused".
"""
import glob
import os
import sys
import warnings

warnings.simplefilter("ignore")

from Bio import SeqIO
from Bio.Data import CodonTable
from Bio.Seq import Seq

NUCLEOTIDES = set("ACGTRYKMSWBDHVN")
EMBOSS = "/usr/share/EMBOSS/test/data"
SOURCES = [("*.fasta", "fasta"), ("*.fa", "fasta"), ("*.m-fasta", "fasta"),
           ("*.embl", "embl"), ("*.genbank", "genbank"), ("*.gb", "genbank"),
           ("*.seq", "embl"), ("*.seq", "genbank"), ("*.seq", "fasta")]


def emboss(out_path):
    kept = 0
    seen = set()  # files read already, under one of their possible formats
    with open(out_path, "w") as out:
        for pattern, kind in SOURCES:
            for path in sorted(glob.glob(os.path.join(EMBOSS, pattern))):
                if path in seen:
                    continue
                try:
                    records = list(SeqIO.parse(path, kind))
                except Exception:
                    continue  # a file of another format under a like name
                if records:
                    seen.add(path)
                for record in records:
                    letters = str(record.seq)
                    if len(letters) < 3 or not set(letters.upper()) <= NUCLEOTIDES:
                        continue
                    out.write(">%s %s\n" % (record.id, os.path.basename(path)))
                    for start in range(0, len(letters), 60):
                        out.write(letters[start:start + 60] + "\n")
                    kept += 1
    print(kept)


def frame_of(seq, frame):
    strand = seq if frame > 0 else seq.reverse_complement()
    offset = abs(frame) - 1
    end = offset + (len(strand) - offset) // 3 * 3
    return strand[offset:end]


def answers(in_path, out_dir, tables=None):
    records = [record.seq for record in SeqIO.parse(in_path, "fasta")]
    for table in tables or sorted(CodonTable.unambiguous_dna_by_id):
        for frame in (1, 2, 3, -1, -2, -3):
            with open(os.path.join(out_dir, "translate_%d_%d" % (table, frame)), "w") as out:
                for seq in records:
                    try:
                        out.write(str(frame_of(seq, frame).translate(table=table)) + "\n")
                    except Exception:
                        out.write("!refused\n")
    with open(os.path.join(out_dir, "revcomp"), "w") as out:
        for seq in records:
            out.write(str(seq.reverse_complement()) + "\n")
    with open(os.path.join(out_dir, "revcomp_rna"), "w") as out:
        for seq in records:
            out.write(str(seq.reverse_complement_rna()) + "\n")
    with open(os.path.join(out_dir, "transcribe"), "w") as out:
        for seq in records:
            out.write(str(seq.transcribe()) + "\n")
    with open(os.path.join(out_dir, "tables"), "w") as out:
        out.write(" ".join(str(t) for t in sorted(CodonTable.unambiguous_dna_by_id)) + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "emboss":
        emboss(sys.argv[2])
    else:
        tables = [int(t) for t in sys.argv[4].split(",")] if len(sys.argv) > 4 else None
        answers(sys.argv[2], sys.argv[3], tables)
