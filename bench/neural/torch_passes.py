#!/usr/bin/python3
"""Pass times of the four networks' topologies in PyTorch, beside OpenCV's.

usage: torch_passes.py OPENCV_TIMES THREADS [PASSES]
OPENCV_TIMES holds lines "<folder> <threads> <ms>" (mirelune-bench-neural passes);
THREADS is a comma-separated list. Prints one table row per network and thread count
with both times and their ratio (OpenCV / PyTorch; below 1: OpenCV is faster).
"""
import os
import sys
import time

import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tools", "train"))
from nets import BLOCK, build  # noqa: E402


def main():
    opencv = {}
    with open(sys.argv[1]) as f:
        for line in f:
            name, threads, ms = line.split()
            opencv[(name, int(threads))] = float(ms)
    threads = [int(t) for t in sys.argv[2].split(",")]
    passes = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    torch.manual_seed(1)
    x = torch.rand(1, 1, BLOCK) - 0.5
    print(f"{'network':<14}{'threads':>8}{'OpenCV ms':>12}{'PyTorch ms':>12}{'ratio':>8}")
    for folder in ["gustwane", "plosivex", "clothmute", "reverbane_ai"]:
        net = build(folder).eval()
        with torch.no_grad():
            answer = net(x).shape[-1]
            assert answer == (16376 if folder == "reverbane_ai" else BLOCK), answer
            for t in threads:
                torch.set_num_threads(t)
                net(x), net(x)
                start = time.perf_counter()
                for _ in range(passes):
                    net(x)
                ms = (time.perf_counter() - start) * 1000 / passes
                cv = opencv.get((folder, t), float("nan"))
                print(f"{folder:<14}{t:>8}{cv:>12.1f}{ms:>12.1f}{cv / ms:>8.2f}")


if __name__ == "__main__":
    main()
