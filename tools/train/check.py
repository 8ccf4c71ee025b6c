#!/usr/bin/python3
"""Equivalence of the PyTorch networks and the Caffe files that the units load.

usage: check.py --net NAME[,NAME...]|all --models DIR --modelgen PATH [--random SEED]
                [--windows N] [--material DIR]

With --random, a network with random weights (and random batch statistics) is exported
through the model tool into DIR/NAME first and its blobs are read back and compared
bit for bit. Then the network that DIR/NAME holds runs in PyTorch and in OpenCV dnn on N
windows (held-out training windows with --material, else noise and tones): the largest
difference must stay within 1e-4 of the output peak. Prints "NAME: ok" or "NAME: FAILED"
per network; exit code 0 when everything holds.
"""
import argparse
import os
import sys

import cv2
import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caffe  # noqa: E402
import nets  # noqa: E402


def randomise(net, seed):
    g = torch.Generator().manual_seed(seed)
    with torch.no_grad():
        for p in net.parameters():
            p.copy_((torch.rand(p.shape, generator=g) - 0.5) * 2 / max(1, p[0].numel()) ** 0.5)
        for m in net.modules():
            if isinstance(m, torch.nn.BatchNorm1d):
                m.running_mean.copy_(torch.rand(m.running_mean.shape, generator=g) - 0.5)
                m.running_var.copy_(torch.rand(m.running_var.shape, generator=g) + 0.5)


def test_windows(n, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(nets.BLOCK) / 44100.0
    out = []
    for i in range(n):
        if i % 2:
            x = rng.standard_normal(nets.BLOCK) * rng.uniform(0.01, 0.3)
        else:
            x = 0.5 * np.sin(2 * np.pi * rng.uniform(50, 5000) * t + rng.uniform(0, 6))
        out.append(x.astype(np.float32))
    return out


def check(name, args):
    folder = os.path.join(args.models, name)
    ok = True
    if args.random is not None:
        net = nets.build(name).eval()
        randomise(net, args.random)
        caffe.export(net, name, folder, args.modelgen)
        stored = caffe.read_caffemodel(os.path.join(folder, "model.caffemodel"))
        for key, tensor in net.caffe_blobs().items():
            a = tensor.detach().numpy()
            if key not in stored or stored[key].shape != a.shape or not np.array_equal(stored[key], a):
                print(f"{name}: blob {key} differs after export")
                ok = False

    net = caffe.load(nets.build(name), folder).eval()
    cv = cv2.dnn.readNetFromCaffe(os.path.join(folder, "model.prototxt"),
                                  os.path.join(folder, "model.caffemodel"))
    cv.setPreferableTarget(cv2.dnn.DNN_TARGET_CPU)
    if args.material and name == "reverbane_ai":
        import echo
        held = echo.Pairs(args.material, "held", 1234)
        windows = [held.pair()[0] for _ in range(args.windows)]
    elif args.material:
        import data
        windows = data.held_out_windows(name, args.material, args.windows)
    else:
        windows = test_windows(args.windows, 7)
    worst = 0.0
    for x in windows:
        cv.setInput(x.reshape(1, 1, 1, -1), "Input1")
        got = cv.forward("Eltwise2").reshape(-1)
        with torch.no_grad():
            want = net(torch.from_numpy(x).view(1, 1, -1)).numpy().reshape(-1)
        if got.shape != want.shape:
            print(f"{name}: shapes differ: OpenCV {got.shape}, PyTorch {want.shape}")
            return False
        peak = float(np.abs(want).max())
        diff = float(np.abs(got - want).max())
        worst = max(worst, diff / peak if peak > 0 else diff)
    print(f"{name}: {len(windows)} windows, largest difference {worst:.3g} of the peak")
    return ok and worst <= 1e-4


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--net", required=True)
    ap.add_argument("--models", required=True)
    ap.add_argument("--modelgen", required=True)
    ap.add_argument("--random", type=int)
    ap.add_argument("--windows", type=int, default=50)
    ap.add_argument("--material")
    args = ap.parse_args()
    torch.set_num_threads(2)
    names = nets.NAMES if args.net == "all" else args.net.split(",")
    failed = False
    for name in names:
        if name not in nets.NAMES:
            print(f"unknown network {name}")
            return 2
        ok = check(name, args)
        print(f"{name}: {'ok' if ok else 'FAILED'}", flush=True)
        failed = failed or not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
