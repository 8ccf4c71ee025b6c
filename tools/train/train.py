#!/usr/bin/python3
"""Trains one waveform network on pairs made by data.py, resuming from its checkpoint.

usage: train.py --net NAME --material DIR --ckpt DIR --modelgen PATH
                [--minutes M] [--threads 2] [--batch 4] [--lr 3e-4]

Checkpoints (CKPT/NAME.pt, every few minutes and at the end) hold the network, the
optimiser and the step; a new run with the same CKPT continues. The network with the
best held-out score so far is exported through the model tool into CKPT/models/NAME and
its weights file kept as CKPT/weights/NAME.weights (what resources/models takes).

The network starts at identity (the correction path zero) and keeps every bias at zero:
with only convolutions and (leaky) ReLUs it is then positively homogeneous, so digital
silence gives exact silence and the answer scales with the input level. The loss covers
the samples the units keep (2100 .. 14283): L1 on the waveform plus a multi-resolution
STFT magnitude loss, both on windows scaled to unit RMS of the input.
"""
import argparse
import os
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caffe  # noqa: E402
import data  # noqa: E402
import nets  # noqa: E402

LO, HI = nets.KEEP
FFTS = (256, 1024, 4096)


def stft_loss(y, t):
    loss = 0.0
    for n in FFTS:
        win = torch.hann_window(n)
        Y = torch.stft(y, n, n // 4, window=win, return_complex=True).abs()
        T = torch.stft(t, n, n // 4, window=win, return_complex=True).abs()
        sc = torch.linalg.norm(T - Y, dim=(1, 2)) / (torch.linalg.norm(T, dim=(1, 2)) + 1e-7)
        # The floor sits about 60 dB under the strong bins of a unit-RMS window: with a
        # tiny floor the empty bands above the synthesisers' Nyquist rates dominate.
        lm = (torch.log(Y + 1e-2) - torch.log(T + 1e-2)).abs().mean(dim=(1, 2))
        loss = loss + sc.mean() + lm.mean()
    return loss / len(FFTS)


def normalise(x, y):
    scale = x[..., LO:HI].pow(2).mean(dim=-1, keepdim=True).sqrt() + 1e-8
    return x / scale, y / scale


def loss_of(net, x, y):
    x, y = normalise(x, y)
    out = net(x)[..., LO:HI].squeeze(1)
    t = y[..., LO:HI].squeeze(1)
    return (out - t).abs().mean() + stft_loss(out, t)


def held_out(net, pairs):
    """Median SI-SDR improvement on the noisy held-out pairs and mean SI-SDR of the clean
    ones through the network, over the kept region. The median: a pair whose noise falls
    mostly outside the kept region has a near-clean input whose score swings wildly."""
    gains, clean = [], []
    with torch.no_grad():
        for x, y, noisy in pairs:
            out = net(torch.from_numpy(x).view(1, 1, -1)).numpy().reshape(-1)[LO:HI]
            if noisy:
                gains.append(data.si_sdr(out, y[LO:HI]) - data.si_sdr(x[LO:HI], y[LO:HI]))
            else:
                clean.append(data.si_sdr(out, y[LO:HI]))
    return float(np.median(gains)), float(np.mean(clean))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--net", required=True, choices=list(nets.WAVE_NETS))
    ap.add_argument("--material", required=True)
    ap.add_argument("--ckpt", required=True)
    ap.add_argument("--modelgen", required=True)
    ap.add_argument("--minutes", type=float, default=120)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--batch", type=int, default=4)
    ap.add_argument("--lr", type=float, default=3e-4)
    ap.add_argument("--clean-share", type=float)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(1)
    os.makedirs(args.ckpt, exist_ok=True)
    path = os.path.join(args.ckpt, args.net + ".pt")

    net = nets.build(args.net)
    net.start_at_identity()
    for b in net.biases():
        b.requires_grad_(False)
    opt = torch.optim.Adam([p for p in net.parameters() if p.requires_grad], lr=args.lr)
    step, best, spent = 0, -1e9, 0.0
    if os.path.exists(path):
        state = torch.load(path)
        net.load_state_dict(state["net"])
        opt.load_state_dict(state["opt"])
        for group in opt.param_groups:
            group["lr"] = args.lr
        step, best, spent = state["step"], state["best"], state.get("spent", 0.0)
        print(f"resumed at step {step}, best {best:.2f} dB, {spent / 60:.0f} min spent",
              flush=True)

    clean_share = args.clean_share
    if clean_share is None:
        clean_share = 0.3 if args.net == "plosivex" else 0.15
    pairs = data.Pairs(args.net, args.material, "train", seed=1000 + step,
                       clean_share=clean_share)
    held = data.Pairs(args.net, args.material, "held", seed=99)
    held_pairs = [held.pair(noisy=True)[:2] + (True,) for _ in range(24)] + \
                 [held.pair(noisy=False)[:2] + (False,) for _ in range(8)]

    def save():
        torch.save({"net": net.state_dict(), "opt": opt.state_dict(), "step": step,
                    "best": best, "spent": spent}, path + ".tmp")
        os.replace(path + ".tmp", path)

    def evaluate():
        nonlocal best
        net.eval()
        gain, clean = held_out(net, held_pairs)
        net.train()
        score = gain + min(0.0, clean - 25.0)  # no credit for harming clean input
        print(f"step {step}: held-out SI-SDR improvement {gain:.2f} dB, clean {clean:.1f} dB"
              f" ({spent / 60:.1f} min)", flush=True)
        if score > best:
            best = score
            caffe.export(net, args.net, os.path.join(args.ckpt, "models", args.net),
                         args.modelgen)
            os.makedirs(os.path.join(args.ckpt, "weights"), exist_ok=True)
            caffe.write_weights(net, os.path.join(args.ckpt, "weights", args.net + ".weights"))

    if step == 0:
        evaluate()
    run_start, base = time.time(), spent
    last_save = last_eval = run_start
    running = None
    while spent < args.minutes * 60:
        x, y = pairs.batch(args.batch)
        loss = loss_of(net, torch.from_numpy(x), torch.from_numpy(y))
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
        opt.step()
        step += 1
        running = float(loss) if running is None else 0.98 * running + 0.02 * float(loss)
        now = time.time()
        spent = base + now - run_start
        if step % 20 == 0:
            print(f"step {step}: loss {running:.4f}", flush=True)
        if now - last_eval > 600:
            evaluate()
            last_eval = time.time()
        if now - last_save > 300:
            save()
            last_save = now
    evaluate()
    save()


if __name__ == "__main__":
    main()
