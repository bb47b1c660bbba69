#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Builds the benchmark's input trees: one incompressible file, many small
text files, and a tree that compresses like source code. The same seed gives
the same trees. Usage: make-inputs.py SCALE FOLDER [PART...], the parts
among stored, small and source (default all three); prints the sizes made."""

import os
import random
import sys

scale = float(sys.argv[1])
root = sys.argv[2]
parts = set(sys.argv[3:]) or {"stored", "small", "source"}
rng = random.Random(20260101)

MiB = 1 << 20
big_bytes = max(1, int(1024 * MiB * scale))
small_count = max(10, int(20000 * scale))
source_bytes = max(MiB, int(200 * MiB * scale))


def words(count):
    letters = "abcdefghijklmnopqrstuvwxyz"
    return ["".join(rng.choice(letters) for _ in range(rng.randint(3, 12))) for _ in range(count)]


names = words(4000)
types = ["int", "size_t", "bool", "char *", "const std::string &", "uint64_t", "double", "auto"]
templates = [
    "    {t} {a} = {b}({c}, {n});",
    "    if ({a} != {b}) {{",
    "    }}",
    "    return {a}->{b}({c});",
    "    for (int {a} = 0; {a} < {n}; ++{a})",
    "        {a}.{b}({c}, \"{d}\");",
    "// {a} {b} {c} {d}: keeps the {a} of the {b} in step.",
    "static {t} {a}_{b}({t} {c}, {t} {d})",
    "{{",
    "}}",
    "",
    "#include \"{a}/{b}.h\"",
    "    {a} += {b} * {n};",
    "    assert({a} >= {n} && \"{b} {c}\");",
]


def line():
    return rng.choice(templates).format(
        t=rng.choice(types), a=rng.choice(names), b=rng.choice(names), c=rng.choice(names), d=rng.choice(names),
        n=rng.randint(0, 4096))


pool = [line() + "\n" for _ in range(60000)]


def text(size):
    out = []
    total = 0
    while total < size:
        chunk = rng.choices(pool, k=200)
        out.extend(chunk)
        total += sum(len(s) for s in chunk)
    return "".join(out)[:size]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


# 1: incompressible bytes.
if "stored" in parts:
    os.makedirs(f"{root}/stored", exist_ok=True)
    with open(f"{root}/stored/big.bin", "wb") as f:
        left = big_bytes
        while left:
            n = min(left, 64 * MiB)
            f.write(os.urandom(n))
            left -= n

# 2: small text files, 100 to a folder.
if "small" in parts:
    for i in range(small_count):
        write(f"{root}/small/d{i // 100:03}/file{i:05}.txt", text(rng.randint(100, 4000)))

# 3: a source-like tree: modules of folders of files of 1 to 60 KiB.
made = 0
i = 0
while "source" in parts and made < source_bytes:
    size = min(source_bytes - made, int(rng.lognormvariate(9.3, 0.9)) + 200)
    write(f"{root}/source/mod{i // 400:02}/part{(i // 40) % 10}/unit{i:05}.{rng.choice(['c', 'h', 'cpp'])}",
          text(size))
    made += size
    i += 1

print(big_bytes, small_count, source_bytes, i)
