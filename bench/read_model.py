#!/usr/bin/python3
"""Reads of an oligo pool as a sequencer might give them, written apart
from quenlix-cli simulate so that recover is not graded only by its own
model.

  bench/read_model.py [options] POOL.fa > READS.fastq

Per oligo: lost with --lost; otherwise a number of reads drawn from a
negative binomial of mean --coverage (a gamma-Poisson mixture of shape
--dispersion: PCR skews coverage so; 0 gives Poisson). Per read: letters
substituted, added or lost at --sub/--ins/--del per letter, indels
--run-factor times likelier inside a run of one letter; with --trim a read
loses up to 30 % of its letters at one end; with --flank it gains 1 to
--flank-max random letters at one or both ends (adapter left-overs); with
--reverse it is reverse-complemented. FASTQ qualities are 'I' for a letter
as written and '+' for one the model changed (a sequencer's qualities are
that informative at best). Reads come in shuffled order.

--error E --deletion-share D set sub/ins/del from a total rate: D of E
deletions, the rest split evenly between substitutions and insertions.
"""
import argparse
import math
import random
import sys

COMPLEMENT = {"A": "T", "T": "A", "G": "C", "C": "G"}
LETTERS = "ACGT"


def poisson(rng, mean):
    if mean <= 0:
        return 0
    if mean > 60:
        return max(0, int(round(rng.gauss(mean, math.sqrt(mean)))))
    limit, k, p = math.exp(-mean), 0, 1.0
    while True:
        p *= rng.random()
        if p <= limit:
            return k
        k += 1


def read_count(rng, coverage, dispersion):
    mean = coverage if dispersion <= 0 else rng.gammavariate(dispersion, coverage / dispersion)
    return poisson(rng, mean)


def in_run(oligo, i):
    return (i > 0 and oligo[i - 1] == oligo[i]) or (i + 1 < len(oligo) and oligo[i + 1] == oligo[i])


def noisy(rng, oligo, args):
    letters, changed = [], []
    for i, letter in enumerate(oligo):
        factor = args.run_factor if in_run(oligo, i) else 1.0
        if rng.random() < args.ins * factor:
            letters.append(rng.choice(LETTERS))
            changed.append(True)
        if rng.random() < args.deletion * factor:
            continue
        if rng.random() < args.sub:
            letters.append(rng.choice([x for x in LETTERS if x != letter]))
            changed.append(True)
        else:
            letters.append(letter)
            changed.append(False)
    if args.trim > 0 and rng.random() < args.trim:
        cut = rng.randint(1, max(1, int(0.3 * len(letters))))
        if rng.random() < 0.5:
            letters, changed = letters[cut:], changed[cut:]
        else:
            letters, changed = letters[:-cut], changed[:-cut]
    if args.flank > 0 and rng.random() < args.flank:
        ends = rng.choice(["start", "end", "both"])
        for end in ("start", "end"):
            if ends not in (end, "both"):
                continue
            extra = [rng.choice(LETTERS) for _ in range(rng.randint(1, args.flank_max))]
            if end == "start":
                letters, changed = extra + letters, [True] * len(extra) + changed
            else:
                letters, changed = letters + extra, changed + [True] * len(extra)
    if rng.random() < args.reverse:
        letters = [COMPLEMENT[x] for x in reversed(letters)]
        changed = list(reversed(changed))
    return "".join(letters), "".join("+" if c else "I" for c in changed)


def oligos_of(path):
    with open(path) as pool:
        for line in pool:
            line = line.strip()
            if line and not line.startswith(">"):
                yield line.upper()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("pool")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--coverage", type=float, default=10)
    parser.add_argument("--dispersion", type=float, default=4.0, help="negative binomial shape; 0: Poisson")
    parser.add_argument("--lost", type=float, default=0.0)
    parser.add_argument("--sub", type=float, default=0.0)
    parser.add_argument("--ins", type=float, default=0.0)
    parser.add_argument("--del", dest="deletion", type=float, default=0.0)
    parser.add_argument("--error", type=float, help="total error rate per letter (overrides sub/ins/del)")
    parser.add_argument("--deletion-share", type=float, default=1 / 3)
    parser.add_argument("--run-factor", type=float, default=1.0)
    parser.add_argument("--trim", type=float, default=0.0)
    parser.add_argument("--flank", type=float, default=0.0)
    parser.add_argument("--flank-max", type=int, default=20)
    parser.add_argument("--reverse", type=float, default=0.5)
    parser.add_argument("--fasta", action="store_true")
    args = parser.parse_args()
    if args.error is not None:
        args.deletion = args.error * args.deletion_share
        args.sub = args.ins = (args.error - args.deletion) / 2
    rng = random.Random(args.seed)
    reads = []
    lost = kept = 0
    for oligo in oligos_of(args.pool):
        if rng.random() < args.lost:
            lost += 1
            continue
        kept += 1
        for _ in range(read_count(rng, args.coverage, args.dispersion)):
            reads.append(noisy(rng, oligo, args))
    rng.shuffle(reads)
    out = sys.stdout
    for n, (letters, quality) in enumerate(reads):
        if args.fasta:
            out.write(f">read_{n}\n{letters}\n")
        else:
            out.write(f"@read_{n}\n{letters}\n+\n{quality}\n")
    print(f"read_model: {kept + lost} oligos, {lost} lost, {len(reads)} reads", file=sys.stderr)


if __name__ == "__main__":
    main()
