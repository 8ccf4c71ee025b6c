"""Echo material: the clean clips of data.py in synthetic rooms, passed through our own
DSP echo stage, and the training pairs of the echo network cut from it.

A room is an impulse response of a direct path, early reflections within 50 ms and an
exponentially decaying noise tail (T60 0.2-1.5 s, the highs dying faster). The target is
the clip through the direct path and the first 50 ms of the response. The echo unit hands
its network the mono mix after its DSP stage (the dereverberation engine at amount 0.68)
at 32 kHz; the material gets the same stage from `mirelune-fx`, running the DSP echo unit
at strength 32 (its amount is 1 - strength / 100), so that Python and C++ agree exactly.
Every clip gets its own room (a share of the training clips none); held-out clips get rooms
from their own generator.

usage: echo.py build MATERIAL_DIR FX [TRAIN_CLIPS]   (writes MATERIAL_DIR/echo/{train,held}.*;
       TRAIN_CLIPS 0 makes the held-out rooms only)
"""
import json
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402

RATE = 32000
BLOCK = 16384
# The network answers 8 samples fewer than it is given: answer[k] belongs to input[k + 4].
CROP = 4
# Input samples of a window that the unit keeps (6000 of context on each side).
KEEP = (6000, BLOCK - 6000)
# Input samples that the network proper computes (its central 8192 answers), a little
# inside, for the loss.
TRAIN_REGION = (4160, 12224)
EARLY = 0.05
GAP = RATE
DSP_AMOUNT = 0.68
# Share of the training clips recorded without a room: the network must leave dry speech
# alone.
DRY_SHARE = 0.15
CLIP_SECONDS = 12


def to_net_rate(x):
    """44.1 kHz to 32 kHz through the FFT: zero-padded to 441 x 2^k samples, the band
    above 16 kHz dropped."""
    k = 1 << max(0, int(np.ceil(np.log2(max(1, len(x)) / 441))))
    spectrum = np.fft.rfft(x.astype(np.float64), 441 * k)
    m = 320 * k
    y = np.fft.irfft(spectrum[:m // 2 + 1], m) * (m / (441 * k))
    return y[:int(len(x) * 320 / 441)]


def room(rng, t60):
    """(full response, direct path plus the first 50 ms), both 32 kHz."""
    n = int((1.1 * t60 + 0.05) * RATE)
    t = np.arange(n) / RATE
    h = np.zeros(n)
    h[0] = 1.0
    for _ in range(int(rng.integers(3, 12))):
        d = rng.uniform(0.002, EARLY)
        h[int(d * RATE)] += rng.choice([-1, 1]) * rng.uniform(0.1, 0.6) * np.exp(-6.91 * d / t60)
    rise = rng.uniform(0.004, 0.02)
    tail = rng.standard_normal(n)
    # Highs decay faster: the tail is split at a crossover and the upper part decays
    # with a shorter T60.
    m = data.fast_length(n)
    f = np.fft.rfftfreq(m, 1.0 / RATE)
    split = 1 / (1 + (f / rng.uniform(1500, 5000)) ** 2)
    tail_bins = np.fft.rfft(tail, m)
    low = np.fft.irfft(tail_bins * split, m)[:n]
    high = np.fft.irfft(tail_bins * (1 - split), m)[:n]
    t60_high = t60 * rng.uniform(0.4, 0.9)
    tail = low * np.exp(-6.91 * t / t60) + high * np.exp(-6.91 * t / t60_high)
    tail *= np.clip(t / rise, 0, 1)
    tail[0] = 0.0
    # Direct-to-reverberant ratio from -8 to +6 dB.
    drr = rng.uniform(-8, 6)
    tail *= np.sqrt(1.0 / (np.sum(tail ** 2) + 1e-20) / 10 ** (drr / 10))
    h += tail
    early = h[:int(EARLY * RATE)].copy()
    fade = int(0.005 * RATE)
    early[-fade:] *= 0.5 + 0.5 * np.cos(np.linspace(0, np.pi, fade))
    return h, early


def convolve(x, h):
    m = data.fast_length(len(x) + len(h))
    return np.fft.irfft(np.fft.rfft(x, m) * np.fft.rfft(h, m), m)[:len(x) + len(h) - 1]


def dsp_stage(fx, x):
    """The echo unit's DSP stage over a mono 32 kHz stream, aligned with its input."""
    r = subprocess.run([fx, "--unit", "Reverbane", "--rate", str(RATE), "--channels", "1",
                        "--param", "0=1", "--param", f"1={round(100 * (1 - DSP_AMOUNT))}"],
                       input=x.astype(np.float32).tobytes(), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, check=True)
    return np.frombuffer(r.stdout, dtype=np.float32)


def build(root, fx, train_clips=360, held_clips=48):
    out = os.path.join(root, "echo")
    os.makedirs(out, exist_ok=True)
    for split, seed, count in (("train", 31, train_clips), ("held", 32, held_clips)):
        if count == 0 or os.path.exists(os.path.join(out, split + ".json")):
            continue
        speech, music = data.load_clips(root, split)
        rng = np.random.default_rng(seed)
        dry_rng = np.random.default_rng(seed + 100)
        n_music = min(len(music), count // 6)
        clips = [speech[i] for i in rng.permutation(len(speech))[:count - n_music]] + \
                [music[i] for i in rng.permutation(len(music))[:n_music]]
        rev_parts, tgt_parts, index, at = [np.zeros(GAP)], [np.zeros(GAP)], [], GAP
        for i, clip in enumerate(clips):
            clip = to_net_rate(clip[:CLIP_SECONDS * data.RATE])
            if split == "train" and dry_rng.random() < DRY_SHARE:
                t60, h, early = 0.0, np.ones(1), np.ones(1)
            else:
                t60 = rng.uniform(0.2, 1.5)
                h, early = room(rng, t60)
            wet = convolve(clip, h)
            dry = convolve(clip, early)
            dry = np.concatenate([dry, np.zeros(len(wet) - len(dry))])
            gain = 10 ** (rng.uniform(-20, -3) / 20) / (np.abs(wet).max() + 1e-9)
            rev_parts += [wet * gain, np.zeros(GAP)]
            tgt_parts += [dry * gain, np.zeros(GAP)]
            index.append({"start": at, "end": at + len(wet), "t60": t60,
                          "music": i >= count - n_music})
            at += len(wet) + GAP
        rev = np.concatenate(rev_parts).astype(np.float32)
        tgt = np.concatenate(tgt_parts).astype(np.float32)
        dsp = dsp_stage(fx, rev)
        if len(dsp) != len(rev):
            raise RuntimeError(f"the DSP stage answered {len(dsp)} samples for {len(rev)}")
        rev.tofile(os.path.join(out, split + ".rev.f32"))
        tgt.tofile(os.path.join(out, split + ".target.f32"))
        dsp.tofile(os.path.join(out, split + ".dsp.f32"))
        with open(os.path.join(out, split + ".json"), "w") as f:
            json.dump(index, f)
        print(split, len(index), "clips,", len(rev) / RATE / 60, "min", flush=True)


def load(root, split):
    """(DSP output, target, reverberant input, clip records) of a split."""
    d = os.path.join(root, "echo")
    read = lambda kind: np.fromfile(os.path.join(d, f"{split}.{kind}.f32"), dtype=np.float32)
    with open(os.path.join(d, split + ".json")) as f:
        index = json.load(f)
    return read("dsp"), read("target"), read("rev"), index


class Pairs:
    """Windows of BLOCK samples: (DSP output, target). t60 limits the rooms drawn."""

    def __init__(self, root, split, seed, t60=(0.0, 9.0)):
        self.dsp, self.target, _, index = load(root, split)
        self.clips = [c for c in index if t60[0] <= c["t60"] <= t60[1]]
        self.rng = np.random.default_rng(seed)

    def pair(self):
        rng = self.rng
        for _ in range(50):
            c = self.clips[rng.integers(len(self.clips))]
            at = int(rng.integers(c["start"] - KEEP[0], max(c["start"] - KEEP[0] + 1,
                                                                 c["end"] - KEEP[1])))
            at = max(0, min(at, len(self.dsp) - BLOCK))
            x, y = self.dsp[at:at + BLOCK], self.target[at:at + BLOCK]
            if np.sqrt(np.mean(y[KEEP[0]:KEEP[1]] ** 2)) > 1e-4:
                break
        return x.copy(), y.copy(), c["t60"]

    def batch(self, size):
        xs, ys = zip(*[self.pair()[:2] for _ in range(size)])
        return np.stack(xs)[:, None, :], np.stack(ys)[:, None, :]


def main():
    if sys.argv[1] == "build":
        build(sys.argv[2], sys.argv[3], *[int(a) for a in sys.argv[4:5]])


if __name__ == "__main__":
    main()
