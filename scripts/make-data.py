#!/usr/bin/env python3
"""Writes the shipped data files of data/ (standard library only, deterministic).

    python3 scripts/make-data.py [OUTPUT_DIR]      (default: the repository's data/)
    python3 scripts/make-data.py --synthetic ROWS FILE [ATTRIBUTES]

The second form writes one synthetic set of any size instead (nothing under data/), for
measuring the learners on many rows: ATTRIBUTES (default 8) categorical columns, the first
eight with 3, 5, 4, 4, 3, 2, 3, 3 values (as nursery's), the others with 3, each row drawn
uniformly with random.Random(SYNTHETIC_SEED); the class (c0, c1, c2) follows a small tree over
a0, a1 and a3, with 5 % of the classes redrawn at random. Comma separated, class last.

Files:
  monks-1.data, monks-2.data, monks-3.data
      All 432 attribute combinations of the MONK's problems, a1..a6 in lexicographic order,
      comma separated, class (0/1) last.
        monks-1: class 1 iff a1 == a2 or a5 == 1
        monks-2: class 1 iff exactly two of a1..a6 equal 1
        monks-3: class 1 iff (a5 == 3 and a4 == 1) or (a5 != 4 and a2 != 3)
  monks/monks-3.test.txt, monks/monks-3.train.txt
      The same MONK's-3 concept in the UCI layout " <class> <a1> ... <a6> data_<n>" (leading
      space, single spaces, class in column 0, id in column 7). The test file holds all 432
      combinations, n = 1..432 in lexicographic order. The training file holds 122 of them,
      drawn without replacement with random.Random(MONKS_SEED), listed in the order of n and
      keeping the test file's ids; 6 of its 122 classes (5 %, rounded) are flipped, the rows
      drawn with the same generator.
  c45testing/mofntest.data, c45testing/mofn.data
      An m-of-n concept over 10 binary attributes (values 0/1): class 1 iff at least 3 of the
      7 attributes 0..6 are 1; attributes 7..9 are irrelevant. Comma separated, class last.
      The test file holds all 1024 combinations in lexicographic order (attribute 0 most
      significant); the training file 300 of them, drawn without replacement with
      random.Random(MOFN_SEED), in lexicographic order.
"""
import itertools
import os
import random
import sys

MONKS_SEED = 3
MOFN_SEED = 7
MONKS_TRAIN_ROWS = 122
MONKS_NOISE = 0.05
MOFN_TRAIN_ROWS = 300
MOFN_CHOSEN = range(0, 7)  # the attributes the concept counts
MOFN_AT_LEAST = 3
MOFN_ATTRIBUTES = 10
SYNTHETIC_SEED = 25
SYNTHETIC_VALUES = [3, 5, 4, 4, 3, 2, 3, 3]
SYNTHETIC_NOISE = 0.05

MONKS_VALUES = [(1, 2, 3), (1, 2, 3), (1, 2), (1, 2, 3), (1, 2, 3, 4), (1, 2)]


def monks1(a):
    return int(a[0] == a[1] or a[4] == 1)


def monks2(a):
    return int(sum(1 for v in a if v == 1) == 2)


def monks3(a):
    return int((a[4] == 3 and a[3] == 1) or (a[4] != 4 and a[1] != 3))


def mofn(a):
    return int(sum(a[i] for i in MOFN_CHOSEN) >= MOFN_AT_LEAST)


def comma_line(attributes, cls):
    return ",".join(str(v) for v in attributes) + "," + str(cls) + "\n"


def monks_uci_line(attributes, cls, number):
    return " " + str(cls) + " " + " ".join(str(v) for v in attributes) + " data_" + str(number) + "\n"


def write(path, lines):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.writelines(lines)


def synthetic_class(a):
    if a[0] == 0:
        return 0
    if a[1] < 2 and a[3] != 1:
        return 1
    return 2 if a[2] != 3 else 1


def write_synthetic(rows, path, attributes):
    values = [SYNTHETIC_VALUES[j] if j < len(SYNTHETIC_VALUES) else 3 for j in range(attributes)]
    rng = random.Random(SYNTHETIC_SEED)
    lines = []
    for _ in range(rows):
        a = [rng.randrange(v) for v in values]
        cls = synthetic_class(a) if attributes >= 4 else a[0] % 3
        if rng.random() < SYNTHETIC_NOISE:
            cls = rng.randrange(3)
        lines.append(",".join("v%d" % v for v in a) + ",c%d\n" % cls)
    write(path, lines)


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.split("\n\nFiles:")[0].strip())
        return
    if len(sys.argv) > 1 and sys.argv[1].startswith("-") and sys.argv[1] != "--synthetic":
        print(f"make-data.py: unknown option '{sys.argv[1]}' (see --help)", file=sys.stderr)
        sys.exit(2)
    if len(sys.argv) > 1 and sys.argv[1] == "--synthetic":
        if len(sys.argv) not in (4, 5) or not sys.argv[2].isdigit() or (len(sys.argv) == 5 and not sys.argv[4].isdigit()):
            print("usage: make-data.py --synthetic ROWS FILE [ATTRIBUTES]", file=sys.stderr)
            sys.exit(2)
        write_synthetic(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]) if len(sys.argv) == 5 else 8)
        return
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, os.pardir, "data")
    out = os.path.normpath(out)

    combos = list(itertools.product(*MONKS_VALUES))
    assert len(combos) == 432
    for name, concept in (("monks-1", monks1), ("monks-2", monks2), ("monks-3", monks3)):
        write(os.path.join(out, name + ".data"), [comma_line(a, concept(a)) for a in combos])

    write(os.path.join(out, "monks", "monks-3.test.txt"),
          [monks_uci_line(a, monks3(a), n + 1) for n, a in enumerate(combos)])
    rng = random.Random(MONKS_SEED)
    picked = sorted(rng.sample(range(len(combos)), MONKS_TRAIN_ROWS))
    flipped = set(rng.sample(range(MONKS_TRAIN_ROWS), round(MONKS_TRAIN_ROWS * MONKS_NOISE)))
    train = []
    for row, n in enumerate(picked):
        cls = monks3(combos[n])
        if row in flipped:
            cls = 1 - cls
        train.append(monks_uci_line(combos[n], cls, n + 1))
    write(os.path.join(out, "monks", "monks-3.train.txt"), train)

    bits = list(itertools.product((0, 1), repeat=MOFN_ATTRIBUTES))
    assert len(bits) == 1024
    write(os.path.join(out, "c45testing", "mofntest.data"), [comma_line(a, mofn(a)) for a in bits])
    rng = random.Random(MOFN_SEED)
    picked = sorted(rng.sample(range(len(bits)), MOFN_TRAIN_ROWS))
    write(os.path.join(out, "c45testing", "mofn.data"), [comma_line(bits[n], mofn(bits[n])) for n in picked])


if __name__ == "__main__":
    main()
