#!/usr/bin/python3
"""Pass times of the four networks' topologies in PyTorch, beside OpenCV's.

usage: torch_passes.py OPENCV_TIMES THREADS [PASSES]
OPENCV_TIMES holds lines "<folder> <threads> <ms>" (mirelune-bench-neural passes);
THREADS is a comma-separated list. Prints one table row per network and thread count
with both times and their ratio (OpenCV / PyTorch; below 1: OpenCV is faster).
"""
import sys
import time

import torch
from torch import nn

BLOCK = 16384

WAVE_NETS = {
    "gustwane": ([7, 10, 25, 44, 69, 84, 108, 217], [62, 118, 128, 128, 80, 40, 32], False),
    "plosivex": ([12, 10, 27, 43, 61, 81, 139, 387], [159, 82, 47, 26, 24, 11, 3], True),
    "clothmute": ([19, 21, 40, 70, 94, 113, 167, 457], [97, 90, 60, 40, 34, 18, 8], False),
}


def centre(x, length):
    off = (x.shape[-1] - length) // 2
    return x[..., off:off + length]


class UNet(nn.Module):
    """The waveform networks, or with echo=True the echo network (batch norm, width 9)."""

    def __init__(self, enc, dec, residual_out=False, echo=False):
        super().__init__()
        k = 9 if echo else 17
        self.echo, self.residual_out = echo, residual_out
        self.enc, self.enc_bn = nn.ModuleList(), nn.ModuleList()
        cin = 1
        for i, c in enumerate(enc):
            self.enc.append(nn.Conv1d(cin, c, k, stride=1 if i == 0 else 2))
            self.enc_bn.append(nn.BatchNorm1d(c) if echo else nn.Identity())
            cin = c
        self.up, self.dec, self.dec_bn = nn.ModuleList(), nn.ModuleList(), nn.ModuleList()
        for s, d in enumerate(dec):
            self.up.append(nn.ConvTranspose1d(cin, cin, 2, stride=2, groups=cin, bias=False))
            self.dec.append(nn.Conv1d(cin, d, k))
            self.dec_bn.append(nn.BatchNorm1d(d) if echo else nn.Identity())
            cin = d + enc[len(enc) - 2 - s]
        self.out = nn.Conv1d(cin, 1, k)
        self.pad = nn.Conv1d(1, 1, 1, padding=4092 if echo else 2048)
        if not echo:
            self.final = nn.Conv1d(1, 1, 63, padding=31, bias=False)
        self.act = nn.LeakyReLU(0.2)

    def forward(self, x):
        levels, h = [], x
        for conv, bn in zip(self.enc, self.enc_bn):
            h = self.act(bn(conv(h)))
            levels.append(h)
        for s, (up, conv, bn) in enumerate(zip(self.up, self.dec, self.dec_bn)):
            h = torch.relu(bn(conv(up(h))))
            skip = levels[len(levels) - 2 - s]
            h = torch.cat([h, centre(skip, h.shape[-1])], dim=1)
        h = self.pad(self.out(h))
        if self.echo:
            return h
        e1 = h + x
        y = self.final(e1)
        return y + e1 if self.residual_out else y


def build(folder):
    if folder == "reverbane_ai":
        return UNet([4, 4, 8, 16, 32, 64, 128, 256, 512, 512],
                    [512, 256, 128, 64, 32, 16, 8, 4, 4], echo=True)
    enc, dec, res = WAVE_NETS[folder]
    return UNet(enc, dec, residual_out=res)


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
