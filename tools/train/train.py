#!/usr/bin/python3
"""Trains one network on pairs made by data.py (the waveform networks) or echo.py (the
echo network), resuming from its checkpoint.

usage: train.py --net NAME --material DIR --ckpt DIR --modelgen PATH
                [--minutes M] [--threads 2] [--batch 4] [--lr 3e-4] [--clean-share S]
                [--pop-weight W] [--si-sdr-weight W] [--out-lr-scale S] [--eval-minutes M]
                [--from-best] [--reset-best] [--init MODEL_DIR] [--revive-steps N]
                [--default-weight W] [--low-weight W]

Checkpoints (CKPT/NAME.pt, every few minutes and at the end) hold the network, the
optimiser and the step; a new run with the same CKPT continues. The network with the
best held-out score so far is exported through the model tool into CKPT/models/NAME and
its weights file kept as CKPT/weights/NAME.weights (what resources/models takes).

The network starts at identity (the correction path zero), or from a model folder (--init,
e.g. the shipped network), and keeps every bias at zero: with only convolutions and
(leaky) ReLUs it is then positively homogeneous, so digital silence gives exact silence
and the answer scales with the input level. The loss covers
the samples the units keep (2100 .. 14283; for the echo network the 8064 central samples
that its network proper computes): L1 on the waveform plus a multi-resolution STFT
magnitude loss, both on windows scaled to unit RMS of the input, and optionally minus the
SI-SDR (--si-sdr-weight; what the echo network's bar measures). The pop network adds
two terms (pop_terms): its bursts are short and low, a sliver of what those two see,
and it must leave clean input alone closely enough to run twice. The echo network's
held-out score covers what its unit keeps (6000 .. 10383) in rooms of T60 0.3-1.0 s; the
pop network's is the low-band cut at its bursts.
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
import echo  # noqa: E402
import nets  # noqa: E402

ECHO = "reverbane_ai"
FFTS = (256, 1024, 4096)
# The wind unit's mix factor at its default strength of 80.
DEFAULT_MIX = 0.8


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


def low_band_energy(e, cutoff=150.0):
    """Energy of each row of e below cutoff Hz (fourth-order, as the benchmark measures)."""
    f = torch.fft.rfftfreq(e.shape[-1], 1.0 / data.RATE)
    gain = 1.0 / (1.0 + (f / cutoff) ** 4)
    return (torch.fft.rfft(e).abs() * gain).pow(2).sum(dim=-1)


def low_band_term(out, t, x):
    """In bels (log10 of an energy ratio: -1 is 10 dB less), the error below 150 Hz against
    the noise's own energy there, with a floor 40 dB under the window; a clean window has
    nothing to remove, so any change of its low band counts from the floor up. Wind and
    pops sit mostly there, and as a share of the whole error what is left of them soon
    weighs too little for L1 and the SI-SDR to take it further."""
    floor = 1e-4 * low_band_energy(t, 4000.0)
    return torch.log10((low_band_energy(out - t) + floor) / (low_band_energy(x - t) + floor))


def pop_terms(out, t, x):
    """The pop network's own terms, in bels: the low band (low_band_term), and the waveform
    error against the target, floored at 45 dB, so that clean input is left alone as
    closely as the bar asks."""
    snr = torch.log10((out - t).pow(2).sum(-1) / (t.pow(2).sum(-1) + 1e-12) + 3e-5)
    return low_band_term(out, t, x).mean(), snr.mean()


def regions(name):
    """(input samples the loss covers, input samples the held-out score covers, offset of
    the answer): the echo network answers input[k + 4] at k."""
    if name == ECHO:
        return echo.TRAIN_REGION, echo.KEEP, echo.CROP
    return nets.KEEP, nets.KEEP, 0


def normalise(x, y, lo, hi):
    scale = x[..., lo:hi].pow(2).mean(dim=-1, keepdim=True).sqrt() + 1e-8
    return x / scale, y / scale


def neg_si_sdr(out, t):
    """Minus the SI-SDR of each row, in bels (-1 is 10 dB better)."""
    a = (out * t).sum(-1, keepdim=True) / (t.pow(2).sum(-1, keepdim=True) + 1e-12)
    s = a * t
    return torch.log10((out - s).pow(2).sum(-1) / (s.pow(2).sum(-1) + 1e-12) + 1e-6)


def loss_of(net, x, y, region, crop, pop_weight=0.0, si_sdr_weight=0.0, default_weight=0.0,
            low_weight=0.0):
    lo, hi = region
    x, y = normalise(x, y, lo, hi)
    out = net(x)[..., lo - crop:hi - crop].squeeze(1)
    t = y[..., lo:hi].squeeze(1)

    def terms(o):
        loss = (o - t).abs().mean() + stft_loss(o, t)
        if si_sdr_weight:
            loss = loss + si_sdr_weight * neg_si_sdr(o, t).mean()
        return loss

    loss = terms(out)
    if default_weight:
        # The wind unit at its default strength mixes a fifth of its input back in.
        loss = loss + default_weight * terms(DEFAULT_MIX * out
                                             + (1 - DEFAULT_MIX) * x[..., lo:hi].squeeze(1))
    if low_weight:
        loss = loss + low_weight * low_band_term(out, t, x[..., lo:hi].squeeze(1)).mean()
    if pop_weight:
        low, snr = pop_terms(out, t, x[..., lo:hi].squeeze(1))
        loss = loss + pop_weight * (low + 0.5 * snr)
    return loss


def low_cut(x, out, starts, lo, hi):
    """How much lower, in dB, the energy below 150 Hz of out (input samples lo..hi) is than
    that of x at the bursts starting inside lo..hi, as the benchmark measures it."""
    w = int(0.05 * data.RATE)
    starts = [s - lo for s in starts if lo <= s and s + w <= hi]
    if not starts:
        return None
    return 10 * np.log10(data.low_energy(x[lo:hi], starts) / data.low_energy(out, starts))


def held_out(net, pairs, region, crop, passes=1, average=np.median, mix=1.0):
    """SI-SDR improvement on the noisy held-out pairs (by default their median), mean
    SI-SDR of the clean ones through the network over the kept region, and the mean
    low-band cut at the pop bursts (nan without bursts). The median: a pair whose noise
    falls mostly outside the kept region has a near-clean input whose score swings
    wildly. Every echo pair is reverberant throughout, and its improvement is averaged as
    the benchmark does.
    passes 2: the network runs on its own answer, as the pop and rustle units do above
    strength 80. mix below 1 scores the answer mixed with that share of the input, as the
    wind unit mixes it."""
    lo, hi = region
    gains, clean, cuts = [], [], []
    with torch.no_grad():
        for x, y, noisy, starts in pairs:
            out = torch.from_numpy(x).view(1, 1, -1)
            for _ in range(passes):
                out = net(out)
            out = out.numpy().reshape(-1)[lo - crop:hi - crop]
            out = mix * out + (1 - mix) * x[lo:hi]
            if noisy:
                gains.append(data.si_sdr(out, y[lo:hi]) - data.si_sdr(x[lo:hi], y[lo:hi]))
                cut = low_cut(x, out, starts, lo, hi)
                if cut is not None:
                    cuts.append(cut)
            else:
                clean.append(data.si_sdr(out, y[lo:hi]))
    mean = lambda v: float(np.mean(v)) if v else float("nan")
    return float(average(gains)), mean(clean), mean(cuts)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--net", required=True, choices=list(nets.WAVE_NETS) + [ECHO])
    ap.add_argument("--material", required=True)
    ap.add_argument("--ckpt", required=True)
    ap.add_argument("--modelgen", required=True)
    ap.add_argument("--minutes", type=float, default=120)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--batch", type=int, default=4)
    ap.add_argument("--lr", type=float, default=3e-4)
    ap.add_argument("--clean-share", type=float)
    # Weight of the pop network's low-band and waveform terms (0 leaves them out).
    ap.add_argument("--pop-weight", type=float, default=1.0)
    # Weight of minus the SI-SDR (in bels) beside L1 and the STFT loss.
    ap.add_argument("--si-sdr-weight", type=float, default=0.0)
    ap.add_argument("--eval-minutes", type=float, default=10)
    # Learning rate of the layers that write the answer (conv_out, conv_final) against
    # the rest's. Adam moves every weight by about the learning rate from the first step,
    # and there those moves land straight on the output: at full rate they wreck the
    # identity start on clean input before the rest has learned anything.
    ap.add_argument("--out-lr-scale", type=float, default=1.0)
    # Continue from the best network so far (CKPT/models/NAME) rather than the last
    # state, keeping the optimiser and the step: after a run has drifted off.
    ap.add_argument("--from-best", action="store_true")
    # Forget the best score so far: after the score itself has changed.
    ap.add_argument("--reset-best", action="store_true")
    # A fresh run starts from this model folder (model.caffemodel) instead of the identity.
    ap.add_argument("--init")
    # Weight of the same loss on the wind network's answer mixed as its unit does at the
    # default strength; its held-out score then averages both strengths.
    ap.add_argument("--default-weight", type=float, default=0.0)
    # Weight of the wind network's low-band term (low_band_term).
    ap.add_argument("--low-weight", type=float, default=0.0)
    # Every N steps, decoder channels that stayed at zero get new weights (UNet.revive).
    ap.add_argument("--revive-steps", type=int, default=0)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(1)
    os.makedirs(args.ckpt, exist_ok=True)
    path = os.path.join(args.ckpt, args.net + ".pt")

    net = nets.build(args.net)
    net.start_at_identity()
    if args.init and not os.path.exists(path):
        caffe.load(net, args.init)
    # No biases: the network stays positively homogeneous (silence gives silence, the
    # answer scales with the level). The echo network normalises each layer by its root
    # mean square (nets.RmsNorm) and learns only the scale: with stored statistics alone
    # its deep path's level ran away and its narrow last decoder layer died.
    frozen = net.biases() + [m.bias for m in net.modules() if isinstance(m, torch.nn.BatchNorm1d)]
    for b in frozen:
        b.requires_grad_(False)
    region, keep, crop = regions(args.net)
    state = torch.load(path) if os.path.exists(path) else None
    # A resumed run keeps the split of its checkpoint (Adam's state is per group).
    out_scale = args.out_lr_scale
    if state is not None:
        saved = state["opt"]["param_groups"]
        out_scale = saved[1]["scale"] if len(saved) == 2 else 1.0
    trained = [p for p in net.parameters() if p.requires_grad]
    groups = [{"params": trained, "scale": 1.0}]
    if out_scale != 1.0:
        outs = [net.out.weight] + ([net.final.weight] if hasattr(net, "final") else [])
        groups = [{"params": [p for p in trained if all(p is not q for q in outs)], "scale": 1.0},
                  {"params": outs, "scale": out_scale}]
    opt = torch.optim.Adam([dict(g, lr=args.lr * g["scale"]) for g in groups])
    step, best, spent = 0, -1e9, 0.0
    if state is not None:
        net.load_state_dict(state["net"])
        opt.load_state_dict(state["opt"])
        for group in opt.param_groups:
            group["lr"] = args.lr * group.get("scale", 1.0)
        step, best, spent = state["step"], state["best"], state.get("spent", 0.0)
        if args.from_best:
            caffe.load(net, os.path.join(args.ckpt, "models", args.net))
        print(f"resumed at step {step}, best {best:.2f} dB, {spent / 60:.0f} min spent"
              + (", from the best network" if args.from_best else ""), flush=True)

    clean_share = args.clean_share
    if clean_share is None:
        clean_share = 0.3 if args.net in ("plosivex", "clothmute") else 0.15
    if args.net == ECHO:
        pairs = echo.Pairs(args.material, "train", seed=1000 + step)
        held = echo.Pairs(args.material, "held", seed=99, t60=(0.3, 1.0))
        held_pairs = [held.pair()[:2] + (True, []) for _ in range(32)]
    else:
        pairs = data.Pairs(args.net, args.material, "train", seed=1000 + step,
                           clean_share=clean_share)
        held = data.Pairs(args.net, args.material, "held", seed=99)
        noisy = 48 if args.net == "plosivex" else 24
        held_pairs = [held.pair(noisy=True) for _ in range(noisy)]
        held_pairs = [(x, y, True, starts) for x, y, starts in held_pairs] + \
                     [held.pair(noisy=False)[:2] + (False, []) for _ in range(16)]
    # The pop unit runs its network twice at its default strength; the rustle unit's
    # second pass at the default adds almost nothing (its mix factor is about 6e-8).
    passes = 2 if args.net == "plosivex" else 1
    pop_weight = args.pop_weight if args.net == "plosivex" else 0.0
    default_weight = args.default_weight if args.net == "gustwane" else 0.0
    low_weight = args.low_weight if args.net == "gustwane" else 0.0
    if args.reset_best:
        best = -1e9

    def save():
        torch.save({"net": net.state_dict(), "opt": opt.state_dict(), "step": step,
                    "best": best, "spent": spent}, path + ".tmp")
        os.replace(path + ".tmp", path)

    def evaluate():
        nonlocal best
        net.eval()
        average = np.mean if args.net == ECHO else np.median
        gain, clean, cut = held_out(net, held_pairs, keep, crop, passes, average)
        if default_weight:
            gain = 0.5 * (gain + held_out(net, held_pairs, keep, crop, passes, average,
                                          DEFAULT_MIX)[0])
        net.train()
        # No credit for harming clean input; the bar is 20-25 dB over whole clips, which
        # come out a few dB lower than these windows. The pop network is scored on what
        # its bar asks, the low band at the bursts, with no credit past 13 dB; its clean
        # windows score 10-15 dB above whole clips, so its clean reference sits higher.
        score = min(cut, 13.0) if pop_weight else gain
        reference = 40.0 if pop_weight else 28.0
        score += 0.0 if np.isnan(clean) else min(0.0, clean - reference)
        print(f"step {step}: held-out SI-SDR improvement {gain:.2f} dB, clean {clean:.1f} dB"
              + (f", low band at bursts {cut:.2f} dB lower" if pop_weight else "")
              + f" ({spent / 60:.1f} min)", flush=True)
        if score > best:
            best = score
            caffe.export(net, args.net, os.path.join(args.ckpt, "models", args.net),
                         args.modelgen)
            os.makedirs(os.path.join(args.ckpt, "weights"), exist_ok=True)
            caffe.write_weights(net, os.path.join(args.ckpt, "weights", args.net + ".weights"))
            # A run stopped before its next checkpoint must not resume with an older best
            # score, or a worse network would replace this one.
            save()

    if step == 0:
        evaluate()
    net.train()
    run_start, base = time.time(), spent
    last_save = last_eval = run_start
    running = None
    while spent < args.minutes * 60:
        x, y = pairs.batch(args.batch)
        loss = loss_of(net, torch.from_numpy(x), torch.from_numpy(y), region, crop, pop_weight,
                       args.si_sdr_weight, default_weight, low_weight)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
        opt.step()
        step += 1
        if args.revive_steps and step % args.revive_steps == 0:
            touched, count = net.revive()
            for p, mask in touched:
                for moment in opt.state.get(p, {}).values():
                    if torch.is_tensor(moment) and moment.shape == p.shape:
                        moment[mask] = 0.0
            if count:
                print(f"step {step}: {count} dead decoder channels revived", flush=True)
        running = float(loss) if running is None else 0.98 * running + 0.02 * float(loss)
        now = time.time()
        spent = base + now - run_start
        if step % 20 == 0:
            print(f"step {step}: loss {running:.4f}", flush=True)
        if now - last_eval > args.eval_minutes * 60:
            evaluate()
            last_eval = time.time()
        if now - last_save > 300:
            save()
            last_save = now
    evaluate()
    save()


if __name__ == "__main__":
    main()
