#!/usr/bin/python3
"""Reads of an oligo pool as a sequencer might give them, written apart
from quenlix-cli simulate so that recover is not graded only by its own
model.

  bench/read_model.py [options] POOL.fa > READS.fastq

Per oligo: lost with --lost; otherwise a number of reads drawn from a
negative binomial of mean --coverage (a gamma-Poisson mixture of shape
--dispersion: PCR skews coverage so; 0 gives Poisson). Per read: letters
substituted, added or lost at --sub/--ins/--del per letter (one event a
letter at most), indels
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

COMPLEMENT_TABLE = str.maketrans("ACGT", "TGCA")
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


def run_mask(oligo):
    """True at each letter that lies in a run of one letter."""
    n = len(oligo)
    return [(i > 0 and oligo[i - 1] == oligo[i]) or (i + 1 < n and oligo[i + 1] == oligo[i]) for i in range(n)]


def noisy(rng, oligo, runs, args):
    # Events at each letter: an added letter before it, its loss, or a
    # wrong letter; drawn by jumps to the next letter with any event at the
    # highest rate, then kept at the letter's own rate (so the cost is per
    # event, not per letter).
    factor = max(1.0, args.run_factor)
    top = (args.ins + args.deletion) * factor + args.sub
    pieces, quality = [], []
    start, i, n = 0, -1, len(oligo)
    log_stay = math.log(1 - top) if 0 < top < 1 else None
    while top > 0:
        i += 1 if log_stay is None else 1 + int(math.log(1 - rng.random()) / log_stay)
        if i >= n:
            break
        f = args.run_factor if runs[i] else 1.0
        u = rng.random() * top
        if u >= (args.ins + args.deletion) * f + args.sub:
            continue
        pieces.append(oligo[start:i])
        quality.append("I" * (i - start))
        if u < args.ins * f:
            pieces.append(rng.choice(LETTERS) + oligo[i])
            quality.append("+I")
        elif u < (args.ins + args.deletion) * f:
            pass
        else:
            pieces.append(rng.choice([x for x in LETTERS if x != oligo[i]]))
            quality.append("+")
        start = i + 1
    pieces.append(oligo[start:])
    quality.append("I" * (n - start))
    letters, changed = "".join(pieces), "".join(quality)
    if args.trim > 0 and rng.random() < args.trim and len(letters) > 4:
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
            extra = "".join(rng.choice(LETTERS) for _ in range(rng.randint(1, args.flank_max)))
            if end == "start":
                letters, changed = extra + letters, "+" * len(extra) + changed
            else:
                letters, changed = letters + extra, changed + "+" * len(extra)
    if rng.random() < args.reverse:
        letters = letters.translate(COMPLEMENT_TABLE)[::-1]
        changed = changed[::-1]
    return letters, changed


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
    parser.add_argument("--name-origin", action="store_true", help="name each read after the oligo it comes from (for studies of a run)")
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
        runs = run_mask(oligo)
        for _ in range(read_count(rng, args.coverage, args.dispersion)):
            reads.append(noisy(rng, oligo, runs, args) + (kept + lost - 1,))
    rng.shuffle(reads)
    out = sys.stdout
    for n, (letters, quality, origin) in enumerate(reads):
        name = f"read_{n} oligo_{origin}" if args.name_origin else f"read_{n}"
        if args.fasta:
            out.write(f">{name}\n{letters}\n")
        else:
            out.write(f"@{name}\n{letters}\n+\n{quality}\n")
    print(f"read_model: {kept + lost} oligos, {lost} lost, {len(reads)} reads", file=sys.stderr)


if __name__ == "__main__":
    main()
