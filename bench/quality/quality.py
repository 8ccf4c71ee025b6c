#!/usr/bin/python3
"""Quality of the wind, pop and rustle units on held-out material, run through
mirelune-fx beside fixed zero-phase filters, and of the neural echo unit beside its own
DSP stage.

usage: quality.py FX MATERIAL_DIR [MODELS_DIR] [--clips N] [--nets NAME,...]

MODELS_DIR holds gustwane/, plosivex/, clothmute/, reverbane_ai/ (default: the built-in
resources).
Wind and rustle are measured on the clips of tools/train/heldout.py (voices, speeds and
noise generators the training never uses; 44.1 and 48 kHz, mono and stereo) at strengths
80 (the default) and 100, beside a fixed zero-phase 120 Hz high-pass and the best
zero-phase high- or low-pass chosen per clip with the clean answer known. Pops are
measured on the training's validation voices at 44.1 kHz mono at strength 100 beside the
best fixed high-pass, its cut-off chosen on training material. Every clip gets its own
noise (seeded, the same every run); the clips of one rate and channel count run through
the unit as one stream with a second of silence between them, and are scored one by one
over the whole clip.

The echo unit runs at 32 kHz on the held-out rooms of echo.py (T60 0.3-1.0 s) at strength
50, where it answers its network alone, beside strength 100, where it answers its DSP
stage alone; both are scored against the direct path plus the first 50 ms.
"""
import argparse
import hashlib
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tools", "train"))
import data  # noqa: E402
import echo  # noqa: E402
import heldout  # noqa: E402

RATE = data.RATE
UNITS = {"gustwane": "Gustwane", "plosivex": "Plosivex", "clothmute": "Clothmute",
         "reverbane_ai": "ReverbaneAI"}
POP_CUTOFFS = [50, 75, 100, 150, 200, 300]
HOP_RATE = RATE / 12184.0
ECHO_HOP_RATE = echo.RATE / float(echo.KEEP[1] - echo.KEEP[0])


def run_fx(fx, net, x, models, strength=100, rate=RATE):
    """x (frames, or frames x channels) through the unit. With $MIRELUNE_QUALITY_CACHE set,
    answers are kept there, keyed by the input, the settings and the model, so that a rerun
    of the benchmark on the same network costs no network passes."""
    channels = 1 if x.ndim == 1 else x.shape[1]
    args = [fx, "--unit", UNITS[net], "--rate", str(rate), "--channels", str(channels),
            "--param", "0=1", "--param", f"1={strength}"]  # switched on
    if models:
        args += ["--models", models]
    samples = x.astype(np.float32).tobytes()
    cache = os.environ.get("MIRELUNE_QUALITY_CACHE")
    if cache:
        key = hashlib.sha1(" ".join(args[1:]).encode() + samples)
        model = os.path.join(models, net, "model.caffemodel") if models else fx
        with open(model, "rb") as f:
            key.update(f.read())
        path = os.path.join(cache, key.hexdigest() + ".f32")
    if cache and os.path.exists(path):
        y = np.fromfile(path, dtype=np.float32)
    else:
        r = subprocess.run(args, input=samples, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           check=True)
        for line in r.stderr.decode().splitlines():
            if line.startswith("pass") or "too-slow" in line:
                print("   ", line, flush=True)
        # Anything but the audio on standard output (a diagnostic under load) shifts every
        # sample after it; such a run measures nothing.
        if len(r.stdout) != len(samples):
            raise RuntimeError(f"{UNITS[net]} answered {len(r.stdout)} bytes for "
                               f"{len(samples)}")
        y = np.frombuffer(r.stdout, dtype=np.float32)
        if cache:
            os.makedirs(cache, exist_ok=True)
            y.tofile(path + ".tmp")
            os.replace(path + ".tmp", path)
    y = y.astype(np.float64)
    return y if x.ndim == 1 else y.reshape(-1, channels)


def stream(clips, rate=RATE):
    """Clips joined with a second of silence; returns the stream and the clip spans."""
    gap = np.zeros((rate,) + clips[0].shape[1:])
    parts, spans, at = [gap], [], rate
    for c in clips:
        parts += [c, gap]
        spans.append((at, at + len(c)))
        at += len(c) + rate
    return np.concatenate(parts), spans


BARS = []


def bar(net, what, value, limit, most=False):
    """A bar the network must pass to ship: value at least limit (at most, with most)."""
    BARS.append((net, what, value, limit, value <= limit if most else value >= limit))


FILTERS = [("high", fc) for fc in (40, 60, 80, 100, 120, 150, 200, 250, 300, 400, 500, 600, 800)] \
    + [("low", fc) for fc in (800, 1000, 1500, 2000, 3000, 4000, 6000, 8000, 12000)]
STRENGTHS = (80, 100)


def gain_of(out, noisy, clean):
    """SI-SDR improvement over all channels of a clip."""
    return data.si_sdr(out.ravel(), clean.ravel()) - data.si_sdr(noisy.ravel(), clean.ravel())


def heldout_rows(args, net, rows):
    """The wind or rustle unit on the clips of heldout.py at strengths 80 and 100, beside
    the fixed 120 Hz high-pass and the best filter per clip; then clean input."""
    clips = heldout.clips(net, heldout.speech(args.material))
    for c in clips:
        c["unit"] = {}
    for layout in heldout.LAYOUTS:
        group = [c for c in clips if (c["rate"], c["channels"]) == layout]
        x, spans = stream([c["noisy"] for c in group], layout[0])
        for strength in STRENGTHS:
            y = run_fx(args.fx, net, x, args.models, strength, layout[0])
            for c, (a, b) in zip(group, spans):
                c["unit"][strength] = y[a:b]
    for c in clips:
        noisy, clean, rate = c["noisy"], c["clean"], c["rate"]
        c["gains"] = {s: gain_of(c["unit"][s], noisy, clean) for s in STRENGTHS}
        c["fixed"] = gain_of(data.zero_phase(noisy, 120, True, rate), noisy, clean)
        best = max(FILTERS, key=lambda f: gain_of(data.zero_phase(noisy, f[1], f[0] == "high",
                                                                  rate), noisy, clean))
        c["best"] = gain_of(data.zero_phase(noisy, best[1], best[0] == "high", rate), noisy,
                            clean)
        c["best_filter"] = best
    groups = [("all", clips)] + [(f"{snr:+d} dB SNR", [c for c in clips if c["snr"] == snr])
                                 for snr in sorted({c["snr"] for c in clips})]
    groups += [(f"{r / 1000:g} kHz {'stereo' if ch == 2 else 'mono'}",
                [c for c in clips if (c["rate"], c["channels"]) == (r, ch)])
               for r, ch in heldout.LAYOUTS]
    if any(c["clipped"] for c in clips):
        groups.append(("clipped recordings", [c for c in clips if c["clipped"]]))
    kinds = {}
    for c in clips:
        kinds[c["best_filter"][0]] = kinds.get(c["best_filter"][0], 0) + 1
    means = {name: [float(np.mean([c["gains"][80] for c in g])),
                    float(np.mean([c["gains"][100] for c in g])),
                    float(np.mean([c["fixed"] for c in g])), float(np.mean([c["best"] for c in g]))]
             for name, g in groups}
    for name, group in groups:
        rows.append((net, f"SI-SDR improvement, {name} ({len(group)} clips)", means[name], None,
                     ""))
    if net == "gustwane":
        bar(net, "at 80 over the fixed 120 Hz high-pass, dB", means["all"][0] - means["all"][2],
            1.5)
        for name in means:
            if name.endswith("SNR"):
                bar(net, f"at 100 over the best filter per clip, {name}, dB",
                    means[name][1] - means[name][3], 1.0)
    else:
        bar(net, "SI-SDR improvement at 80, all, dB", means["all"][0], 6.0)
        bar(net, "SI-SDR improvement at 80, +0 dB SNR, dB", means["+0 dB SNR"][0], 5.0)
    rows.append((net, "best filter per clip: "
                 + ", ".join(f"{n} {k}-pass" for k, n in kinds.items()), None, None, ""))
    hop = lambda r: r / (np.ceil(r * 16384 / RATE) - 2 * (r // 21))
    tone = hop_tone([((c["unit"][80] - c["clean"])[:, 0], c["rate"], hop(c["rate"]))
                     for c in clips])
    rows.append((net, "hop-rate line in (output - clean) at 80, dB over neighbours", tone, None,
                 ""))
    clean_rows(args, net, rows, 80)
    hard_rows(args, net, rows, 80)


def clean_rows(args, net, rows, strength):
    """Clean speech of the benchmark's voices and the validation music through the unit."""
    speech = heldout.speech(args.material)[:8]
    music = data.load_clips(args.material, "held")[1][:max(4, args.clips // 3)]
    for kind, clips in (("speech", speech), ("music", music)):
        cx, cspans = stream([c[:int(heldout.CLIP_SECONDS * RATE)].astype(np.float64) * 0.5
                             / np.abs(c).max() for c in clips])
        co = scored(run_fx(args.fx, net, cx, args.models, strength), cspans)
        kept = np.mean([data.si_sdr(o, cx[a:b]) for o, (a, b) in zip(co, cspans)])
        rows.append((net, f"clean {kind} at {strength}: SI-SDR(out, in), dB", kept, None, ""))
        if kind == "speech" or net == "gustwane":
            bar(net, f"clean {kind} at {strength} kept, dB", kept,
                25.0 if kind == "speech" else 20.0)


def pop_clips(clips, seed, rate=RATE, channels=1):
    """(noisy, clean, pop starts) per clip, pops made over the whole clip at 44.1 kHz,
    then brought to rate; in stereo the same pops reach both capsules."""
    rng = np.random.default_rng(seed)
    out = []
    for c in clips:
        c = c.astype(np.float64)
        noise, where = data.pops(rng, c, len(c))
        s = rng.uniform(-5, 20)
        noise *= np.sqrt(np.mean(c ** 2) / (np.mean(noise ** 2) + 1e-20) / 10 ** (s / 10))
        mix = c + noise
        if rate != RATE:
            mix, c = data.to_rate(mix, rate), data.to_rate(c, rate)
            where = [int(w * rate / RATE) for w in where]
        if channels == 2:
            k = rng.uniform(0.7, 1.0)
            mix, c = np.stack([mix, mix * k], axis=1), np.stack([c, c * k], axis=1)
        g = 0.5 / np.abs(mix).max()
        out.append((mix * g, c * g, where))
    return out


def best_cutoff(train_clips):
    """The pop filter's cut-off with the best mean SI-SDR improvement on training clips."""
    pairs = pop_clips(train_clips, 5)
    scores = {}
    for fc in POP_CUTOFFS:
        scores[fc] = np.mean([data.si_sdr(data.zero_phase(x, fc, True), y) - data.si_sdr(x, y)
                              for x, y, _ in pairs])
    return max(scores, key=scores.get)


def music_bass(rate=RATE):
    """Sustained bass notes of 41-82 Hz and a kick drum pattern, 8 s each."""
    t = np.arange(8 * rate) / rate
    bass = np.zeros(len(t))
    for k, f0 in enumerate((41.2, 55.0, 65.4, 82.4)):
        part = (t >= 2 * k) & (t < 2 * k + 2)
        u = t[part] - 2 * k
        env = np.minimum(u / 0.02, 1) * np.minimum((2 - u) / 0.05, 1)
        bass[part] = env * sum(np.sin(2 * np.pi * h * f0 * u) / h for h in (1, 2, 3, 4))
    kick = np.zeros(len(t))
    for at in np.arange(0, 8, 0.5):
        u = t[(t >= at) & (t < at + 0.4)] - at
        phase = 2 * np.pi * (45 * u + (120 - 45) * 0.03 * (1 - np.exp(-u / 0.03)))
        kick[(t >= at) & (t < at + 0.4)] = np.sin(phase) * np.exp(-u / 0.15)
    return {"sustained bass 41-82 Hz": bass, "kick drums": kick}


def pop_rows(args, rows, speech, train_speech):
    net = "plosivex"
    fc = best_cutoff(train_speech)
    pairs = pop_clips(speech, 77)
    x, spans = stream([p[0] for p in pairs])
    y = run_fx(args.fx, net, x, args.models)
    outs = scored(y, spans)
    base = [data.zero_phase(p[0], fc, True) for p in pairs]
    gain = np.mean([gain_of(o, p[0], p[1]) for o, p in zip(outs, pairs)])
    gain_fixed = np.mean([gain_of(b, p[0], p[1]) for b, p in zip(base, pairs)])
    tone = hop_tone([(o - p[1], RATE, HOP_RATE) for o, p in zip(outs, pairs)])
    rows.append((net, "SI-SDR improvement, dB", gain, gain_fixed, f"fixed high-pass {fc} Hz"))
    rows.append((net, "hop-rate line in (output - clean), dB over neighbours", tone, None, ""))
    cut = np.mean([10 * np.log10(data.low_energy(p[0], p[2]) / data.low_energy(o, p[2]))
                   for o, p in zip(outs, pairs) if p[2]])
    cut_fixed = np.mean([10 * np.log10(data.low_energy(p[0], p[2]) / data.low_energy(b, p[2]))
                         for b, p in zip(base, pairs) if p[2]])
    rows.append((net, "energy below 150 Hz at burst onsets, dB lower", cut, cut_fixed, ""))
    bar(net, "energy below 150 Hz at burst onsets, dB lower", cut, 10.0)
    once = scored(run_fx(args.fx, net, x, args.models, strength=80), spans)
    rows.append((net, "SI-SDR(two passes, one pass), dB",
                 np.mean([data.si_sdr(o, a) for o, a in zip(outs, once)]), None, ""))
    # Every rate and channel count at the default strength, beside the best high-pass
    # chosen per clip with the answer known.
    for rate, channels in heldout.LAYOUTS:
        group = pop_clips([c[:int(heldout.CLIP_SECONDS * RATE)] for c in speech[:8]],
                          91 + rate + channels, rate, channels)
        gx, gspans = stream([p[0] for p in group], rate)
        gout = scored(run_fx(args.fx, net, gx, args.models, 80, rate), gspans)
        unit = np.mean([gain_of(o, p[0], p[1]) for o, p in zip(gout, group)])
        best = np.mean([max(gain_of(data.zero_phase(p[0], f, True, rate), p[0], p[1])
                            for f in POP_CUTOFFS) for p in group])
        layout = f"{rate / 1000:g} kHz {'stereo' if channels == 2 else 'mono'}"
        rows.append((net, f"SI-SDR improvement at 80, {layout}", unit, best,
                     "best high-pass per clip"))
        bar(net, f"at 80 over the best high-pass per clip, {layout}, dB", unit - best, 0.0)
    for kind, clip in music_bass().items():
        out = run_fx(args.fx, net, np.concatenate([np.zeros(RATE), 0.5 * clip, np.zeros(RATE)]),
                     args.models, 80)[RATE:-RATE]
        change = 10 * np.log10(np.mean(out ** 2) / np.mean((0.5 * clip) ** 2))
        rows.append((net, f"{kind} at 80: level change, dB", change, None, ""))
        bar(net, f"{kind} at 80: level change, dB", change, -6.0)
    clean_rows(args, net, rows, 100)
    hard_rows(args, net, rows)


def hop_tone(residuals):
    """Level of the hop-rate line in the residuals' 10 ms power envelopes, in dB: the mean
    power of the three envelope bins about the hop rate over the mean power of the
    neighbouring bins, averaged over the residuals. Without a line it reads about 0 dB
    (the largest of three bins over the median of their neighbours would read +3 dB on
    plain noise). residuals: (residual, rate, hop rate) each."""
    ratios = []
    for residual, rate, hop_rate in residuals:
        frame = rate // 100
        n = len(residual) // frame
        env = np.mean(residual[:n * frame].reshape(n, frame) ** 2, axis=1)
        spectrum = np.abs(np.fft.rfft(env - env.mean())) ** 2
        f = np.fft.rfftfreq(n, 1.0 / 100)
        k = int(np.argmin(np.abs(f - hop_rate)))
        near = np.concatenate([spectrum[max(1, k - 12):k - 2], spectrum[k + 3:k + 13]])
        ratios.append(spectrum[k - 1:k + 2].mean() / (near.mean() + 1e-30))
    return 10 * np.log10(np.mean(ratios) + 1e-30)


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
    bar(net, "hard inputs: all finite", float(finite), 1.0)
    bar(net, "hard inputs: largest RMS gain, dB", worst, 1.0, most=True)
    silent = run_fx(args.fx, net, np.zeros(3 * rate), args.models, strength, rate)
    peak = np.abs(silent).max()
    silence = 20 * np.log10(peak) if peak > 0 else -np.inf
    rows.append((net, "digital silence: output peak, dBFS", silence, None, ""))
    bar(net, "digital silence: output peak, dBFS", silence, -90.0, most=True)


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
    bar(net, "SI-SDR improvement over the DSP stage, dB", float(np.mean(gains)), 1.0)
    rows.append((net, "SI-SDR improvement of the DSP stage over the input, dB", dsp_gain,
                 None, ""))
    ideal = np.mean([data.si_sdr(ideal_mask(dsp[a:b], target[a:b]), target[a:b])
                     - data.si_sdr(dsp[a:b], target[a:b]) for a, b in spans])
    rows.append((net, "the same of an ideal ratio mask on the DSP output, dB", ideal, None,
                 "knows the target; 512-point STFT"))
    tone = hop_tone([(network[a:b] - target[a:b], echo.RATE, ECHO_HOP_RATE) for a, b in spans])
    rows.append((net, "hop-rate line in (output - clean), dB over neighbours", tone, None, ""))
    bar(net, "hop-rate line in (output - clean), dB", tone, 1.0, most=True)
    dry = [echo.to_net_rate(c[:int(heldout.CLIP_SECONDS * RATE)])
           for c in heldout.speech(args.material)[:8]]
    dx, dspans = stream([c.astype(np.float64) * 0.5 / np.abs(c).max() for c in dry], echo.RATE)
    do = scored(run_fx(args.fx, net, dx, args.models, 50, echo.RATE), dspans)
    kept = np.mean([data.si_sdr(o, dx[a:b]) for o, (a, b) in zip(do, dspans)])
    rows.append((net, "dry speech: SI-SDR(out, in), dB", kept, None, ""))
    bar(net, "dry speech kept, dB", kept, 20.0)
    hard_rows(args, net, rows, 50, echo.RATE)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("fx")
    ap.add_argument("material")
    ap.add_argument("models", nargs="?")
    ap.add_argument("--clips", type=int, default=24)
    ap.add_argument("--nets", default="gustwane,plosivex,clothmute,reverbane_ai")
    args = ap.parse_args()

    speech = data.load_clips(args.material, "held")[0][:args.clips]
    # The cut-off is chosen on the first 5 s of 12 training clips.
    train_speech = [c[:5 * RATE] for c in data.load_clips(args.material, "train", limit=12)[0]]
    rows = []
    for net in args.nets.split(","):
        print(f"{net}:", flush=True)
        if net == "reverbane_ai":
            echo_rows(args, rows)
            continue
        if net in ("gustwane", "clothmute"):
            heldout_rows(args, net, rows)
            continue
        pop_rows(args, rows, speech, train_speech)

    print(f"\n{'network':<10} {'measure':<60} {'unit':>8} {'fixed':>8}  note")
    columns = "unit at 80, unit at 100, high-pass 120 Hz fixed, best filter per clip"
    for net, what, value, fixed, note in rows:
        if isinstance(value, list):
            print(f"{net:<10} {what:<60} " + " ".join(f"{v:8.2f}" for v in value)
                  + f"  ({columns})")
            continue
        v = f"{value:8.2f}" if value is not None else f"{'':>8}"
        f = f"{fixed:8.2f}" if fixed is not None else f"{'':>8}"
        print(f"{net:<10} {what:<60} {v} {f}  {note}")
    print(f"\n{'network':<10} {'bar':<60} {'value':>8} {'limit':>8}")
    for net, what, value, limit, passed in BARS:
        print(f"{net:<10} {what:<60} {value:8.2f} {limit:8.2f}  {'pass' if passed else 'FAIL'}")


if __name__ == "__main__":
    main()
