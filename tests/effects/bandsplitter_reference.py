#!/usr/bin/python3
"""Reference Linkwitz-Riley band split, written from the filter formulas alone.

usage: bandsplitter_reference.py RATE BLOCK F1[,F2...] IN.f32 OUT.f32
Reads float32 mono samples, splits them in blocks of BLOCK samples and writes the bands
one after the other (band 0 for the whole input, then band 1, ...), float32.
"""
import math
import sys

import numpy as np


def section(kind, fs, f, q):
    w0 = 2.0 * math.pi * f / fs
    c = math.cos(w0)
    alpha = math.sin(w0) / (2.0 * q)
    a0 = 1.0 + alpha
    if kind == "lp":
        b = [(1 - c) / 2, 1 - c, (1 - c) / 2]
    elif kind == "hp":
        b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]
    else:
        b = [1 - alpha, -2 * c, 1 + alpha]
    return {"b": [x / a0 for x in b], "a": [-2 * c / a0, (1 - alpha) / a0],
            "w1": 0.0, "w2": 0.0, "d": 1e-8}


def run(s, x):
    y = np.empty_like(x)
    b0, b1, b2 = s["b"]
    a1, a2 = s["a"]
    for i in range(len(x)):
        s["d"] = -s["d"]
        w = float(x[i]) - a1 * s["w1"] - a2 * s["w2"] + s["d"]
        y[i] = np.float32(b0 * w + b1 * s["w1"] + b2 * s["w2"])
        s["w2"], s["w1"] = s["w1"], w
    return y


def main():
    fs, block = int(sys.argv[1]), int(sys.argv[2])
    freqs = [float(np.float32(f)) for f in sys.argv[3].split(",")]
    x = np.fromfile(sys.argv[4], dtype=np.float32)
    n = len(freqs)
    q = float(np.float32(math.sqrt(2) / 2))
    lows = [[section("lp", fs, f, q) for _ in range(2)] for f in freqs]
    highs = [[section("hp", fs, f, q) for _ in range(2)] for f in freqs]
    # aligners[l][k]: band k passes the all-pass of crossover l > k
    aligners = [[section("ap", fs, f, 0.5) for _ in range(n)] for f in freqs]
    out = [[] for _ in range(n + 1)]
    for start in range(0, len(x) - block + 1, block):
        rest = x[start:start + block].copy()
        bands = []
        for k in range(n):
            low, high = rest.copy(), rest.copy()
            for s in lows[k]:
                low = run(s, low)
            for s in highs[k]:
                high = run(s, high)
            bands.append(low)
            rest = high
        bands.append(rest)
        for k in range(n - 1):
            for l in range(k + 1, n):
                bands[k] = run(aligners[l][k], bands[k])
        for k in range(n + 1):
            out[k].append(bands[k])
    np.concatenate([np.concatenate(b) for b in out]).astype(np.float32).tofile(sys.argv[5])


if __name__ == "__main__":
    main()
