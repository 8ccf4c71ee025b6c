#!/usr/bin/python3
"""Quality of the wind, pop and rustle units on the held-out material, run through
mirelune-fx at strength 100 (44.1 kHz mono) beside fixed zero-phase filters, and of the
neural echo unit beside its own DSP stage.

usage: quality.py FX MATERIAL_DIR [MODELS_DIR] [--clips N] [--nets NAME,...]

MODELS_DIR holds gustwane/, plosivex/, clothmute/, reverbane_ai/ (default: the built-in
resources).
Each held-out clip gets its own noise (seeded, the same every run); the clips run through
the unit as one stream with a second of silence between them, and are scored one by one
over the whole clip. The fixed baseline is the best FFT-domain filter with a smooth
transition (high-pass for wind and pops, low-pass for rustle), taken zero-phase, its
cut-off chosen on training material.

The echo unit runs at 32 kHz on the held-out rooms of echo.py (T60 0.3-1.0 s) at strength
50, where it answers its network alone, beside strength 100, where it answers its DSP
stage alone; both are scored against the direct path plus the first 50 ms.
"""
import argparse
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tools", "train"))
import data  # noqa: E402
import echo  # noqa: E402

RATE = data.RATE
UNITS = {"gustwane": "Gustwane", "plosivex": "Plosivex", "clothmute": "Clothmute",
         "reverbane_ai": "ReverbaneAI"}
CUTOFFS = {"gustwane": [50, 75, 100, 150, 200, 300, 400, 600, 800],
           "plosivex": [50, 75, 100, 150, 200, 300],
           "clothmute": [1000, 1500, 2000, 3000, 4000, 6000, 8000]}
HOP_RATE = RATE / 12184.0
ECHO_HOP_RATE = echo.RATE / float(echo.KEEP[1] - echo.KEEP[0])


def run_fx(fx, net, x, models, strength=100, rate=RATE):
    args = [fx, "--unit", UNITS[net], "--rate", str(rate), "--channels", "1",
            "--param", "0=1", "--param", f"1={strength}"]  # switched on
    if models:
        args += ["--models", models]
    r = subprocess.run(args, input=x.astype(np.float32).tobytes(), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, check=True)
    for line in r.stderr.decode().splitlines():
        if line.startswith("pass") or "too-slow" in line:
            print("   ", line)
    return np.frombuffer(r.stdout, dtype=np.float32).astype(np.float64)


def stream(clips):
    """Clips joined with a second of silence; returns the stream and the clip spans."""
    gap = np.zeros(RATE)
    parts, spans, at = [gap], [], RATE
    for c in clips:
        parts += [c, gap]
        spans.append((at, at + len(c)))
        at += len(c) + RATE
    return np.concatenate(parts), spans


def noisy_clips(net, clips, seed, snr=None):
    """(noisy, clean, pop starts) per clip, noise made over the whole clip."""
    rng = np.random.default_rng(seed)
    out = []
    for c in clips:
        c = c.astype(np.float64)
        n = len(c)
        where = []
        if net == "gustwane":
            noise = data.wind(rng, n)
        elif net == "plosivex":
            noise, where = data.pops(rng, c, n)
        else:
            noise = data.rustle(rng, n)
        s = rng.uniform(-5, 20) if snr is None else snr
        noise *= np.sqrt(np.mean(c ** 2) / (np.mean(noise ** 2) + 1e-20) / 10 ** (s / 10))
        mix = c + noise
        g = 0.5 / np.abs(mix).max()
        out.append((mix * g, c * g, where))
    return out


def best_cutoff(net, train_clips):
    """The filter cut-off with the best mean SI-SDR improvement on training clips."""
    high = net != "clothmute"
    pairs = noisy_clips(net, train_clips, 5, 0.0 if net == "gustwane" else None)
    scores = {}
    for fc in CUTOFFS[net]:
        scores[fc] = np.mean([data.si_sdr(data.zero_phase(x, fc, high), y) - data.si_sdr(x, y)
                              for x, y, _ in pairs])
    return max(scores, key=scores.get)


def hop_tone(residual, rate=RATE, hop_rate=HOP_RATE):
    """Level of the hop-rate line in the residual's 10 ms power envelope, in dB above the
    median of the neighbouring envelope bins."""
    frame = rate // 100
    n = len(residual) // frame
    env = np.mean(residual[:n * frame].reshape(n, frame) ** 2, axis=1)
    spectrum = np.abs(np.fft.rfft(env - env.mean())) ** 2
    f = np.fft.rfftfreq(n, 1.0 / 100)
    k = int(np.argmin(np.abs(f - hop_rate)))
    near = np.concatenate([spectrum[max(1, k - 12):k - 2], spectrum[k + 3:k + 13]])
    return 10 * np.log10(spectrum[k - 1:k + 2].max() / (np.median(near) + 1e-30) + 1e-30)


def scored(out, spans):
    return [out[a:b] for a, b in spans]


def hard_rows(args, net, rows, strength=100, rate=RATE):
    """Hard inputs, 2 s each (full-scale square, clipped sine, DC, 0 dBFS white noise),
    and digital silence."""
    t = np.arange(2 * rate) / rate
    rng = np.random.default_rng(3)
    hard = {"full-scale square": np.sign(np.sin(2 * np.pi * 100 * t)),
            "clipped sine": np.clip(3 * np.sin(2 * np.pi * 220 * t), -1, 1),
            "DC 0.5": np.full(len(t), 0.5),
            "0 dBFS white noise": np.clip(rng.standard_normal(len(t)) / 3, -1, 1)}
    hx, hspans = stream(list(hard.values()))
    ho = scored(run_fx(args.fx, net, hx, args.models, strength, rate), hspans)
    finite = all(np.all(np.isfinite(o)) for o in ho)
    worst = max(10 * np.log10(np.mean(o ** 2) / np.mean(h ** 2))
                for o, h in zip(ho, hard.values()))
    rows.append((net, "hard inputs: all finite (1 = yes)", float(finite), None, ""))
    rows.append((net, "hard inputs: largest RMS gain, dB", worst, None, ", ".join(hard)))
    silent = run_fx(args.fx, net, np.zeros(3 * rate), args.models, strength, rate)
    peak = np.abs(silent).max()
    rows.append((net, "digital silence: output peak, dBFS",
                 20 * np.log10(peak) if peak > 0 else -np.inf, None, ""))


def ideal_mask(x, target, n=512):
    """x through the ideal ratio mask (the target's STFT magnitude over x's, at most 1):
    what a mask that knows the answer reaches, for scale beside the echo network."""
    hop, win = n // 4, np.hanning(n + 1)[:n]
    pad = lambda v: np.concatenate([np.zeros(n), v, np.zeros(n)])
    xp, tp = pad(x), pad(target)
    starts = range(0, len(xp) - n + 1, hop)
    frame = lambda v: np.fft.rfft(np.stack([v[a:a + n] * win for a in starts]), axis=1)
    X, T = frame(xp), frame(tp)
    y = np.fft.irfft(X * np.minimum(np.abs(T) / (np.abs(X) + 1e-12), 1.0), n, axis=1)
    out, norm = np.zeros(len(xp)), np.zeros(len(xp))
    for k, a in enumerate(starts):
        out[a:a + n] += y[k] * win
        norm[a:a + n] += win ** 2
    return (out / np.maximum(norm, 1e-9))[n:n + len(x)]


def echo_rows(args, rows):
    """The echo unit on the held-out rooms of T60 0.3-1.0 s: its network (strength 50)
    against its DSP stage alone (strength 100), one stream through the unit each."""
    net = "reverbane_ai"
    _, target, rev, index = echo.load(args.material, "held")
    clips = [c for c in index if 0.3 <= c["t60"] <= 1.0]
    clips = clips[:max(args.clips, 8)]
    spans = [(c["start"], c["end"]) for c in clips]
    network = run_fx(args.fx, net, rev, args.models, 50, echo.RATE)
    dsp = run_fx(args.fx, net, rev, args.models, 100, echo.RATE)
    gains = [data.si_sdr(network[a:b], target[a:b]) - data.si_sdr(dsp[a:b], target[a:b])
             for a, b in spans]
    dsp_gain = np.mean([data.si_sdr(dsp[a:b], target[a:b]) - data.si_sdr(rev[a:b], target[a:b])
                        for a, b in spans])
    rows.append((net, f"SI-SDR improvement over the DSP stage, dB ({len(spans)} rooms)",
                 float(np.mean(gains)), None, f"median {np.median(gains):.2f}"))
    rows.append((net, "SI-SDR improvement of the DSP stage over the input, dB", dsp_gain,
                 None, ""))
    ideal = np.mean([data.si_sdr(ideal_mask(dsp[a:b], target[a:b]), target[a:b])
                     - data.si_sdr(dsp[a:b], target[a:b]) for a, b in spans])
    rows.append((net, "the same of an ideal ratio mask on the DSP output, dB", ideal, None,
                 "knows the target; 512-point STFT"))
    tone = np.mean([hop_tone(network[a:b] - target[a:b], echo.RATE, ECHO_HOP_RATE)
                    for a, b in spans])
    rows.append((net, "hop-rate line in (output - clean), dB over neighbours", tone, None, ""))
    hard_rows(args, net, rows, 50, echo.RATE)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("fx")
    ap.add_argument("material")
    ap.add_argument("models", nargs="?")
    ap.add_argument("--clips", type=int, default=24)
    ap.add_argument("--nets", default="gustwane,plosivex,clothmute,reverbane_ai")
    args = ap.parse_args()

    speech, music = data.load_clips(args.material, "held")
    speech, music = speech[:args.clips], music[:max(4, args.clips // 3)]
    # The cut-off is chosen on the first 5 s of 12 training clips.
    train_speech = [c[:5 * RATE] for c in data.load_clips(args.material, "train", limit=12)[0]]
    rows = []
    for net in args.nets.split(","):
        print(f"{net}:", flush=True)
        if net == "reverbane_ai":
            echo_rows(args, rows)
            continue
        fc = best_cutoff(net, train_speech)
        high = net != "clothmute"
        pairs = noisy_clips(net, speech, 77, 0.0 if net == "gustwane" else None)
        x, spans = stream([p[0] for p in pairs])
        y = run_fx(args.fx, net, x, args.models)
        outs = scored(y, spans)
        base = [data.zero_phase(p[0], fc, high) for p in pairs]
        gain = np.mean([data.si_sdr(o, p[1]) - data.si_sdr(p[0], p[1]) for o, p in zip(outs, pairs)])
        gain_fixed = np.mean([data.si_sdr(b, p[1]) - data.si_sdr(p[0], p[1]) for b, p in zip(base, pairs)])
        tone = np.mean([hop_tone(o - p[1]) for o, p in zip(outs, pairs)])
        rows.append((net, "SI-SDR improvement, dB" + (" (0 dB SNR)" if net == "gustwane" else ""),
                     gain, gain_fixed, f"fixed {'high' if high else 'low'}-pass {fc} Hz"))
        rows.append((net, "hop-rate line in (output - clean), dB over neighbours", tone, None, ""))
        if net == "plosivex":
            cut = np.mean([10 * np.log10(data.low_energy(p[0], p[2]) / data.low_energy(o, p[2]))
                           for o, p in zip(outs, pairs) if p[2]])
            cut_fixed = np.mean([10 * np.log10(data.low_energy(p[0], p[2]) / data.low_energy(b, p[2]))
                                 for b, p in zip(base, pairs) if p[2]])
            rows.append((net, "energy below 150 Hz at burst onsets, dB lower", cut, cut_fixed, ""))
            once = scored(run_fx(args.fx, net, x, args.models, strength=80), spans)
            rows.append((net, "SI-SDR(two passes, one pass), dB",
                         np.mean([data.si_sdr(o, a) for o, a in zip(outs, once)]), None, ""))
        for kind, clips in (("speech", speech), ("music", music)):
            cx, cspans = stream([c.astype(np.float64) * 0.5 / np.abs(c).max() for c in clips])
            co = scored(run_fx(args.fx, net, cx, args.models), cspans)
            rows.append((net, f"clean {kind}: SI-SDR(out, in), dB",
                         np.mean([data.si_sdr(o, cx[a:b]) for o, (a, b) in zip(co, cspans)]), None, ""))
        hard_rows(args, net, rows)

    print(f"\n{'network':<10} {'measure':<56} {'unit':>8} {'fixed':>8}  note")
    for net, what, value, fixed, note in rows:
        f = f"{fixed:8.2f}" if fixed is not None else f"{'':>8}"
        print(f"{net:<10} {what:<56} {value:8.2f} {f}  {note}")


if __name__ == "__main__":
    main()
