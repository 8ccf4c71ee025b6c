"""The benchmark's held-out set, made apart from the training material: its own voices,
speeds and texts, and its own wind and rustle generators, none of which data.py uses, so
that bench/quality measures the networks on recordings they never met in any form.

Wind here is turbulence with a von Karman spectrum whose level follows the square of a
wandering wind speed, gusts as raised-cosine swells, buffets of the capsule and, in some
clips, the whole recording clipped. Rustle is stick-slip friction (trains of resonant
ticks), crinkling (clustered sharp clicks) and rubbing (tilted band noise under a stroke
envelope). Clips alternate between 44.1 and 48 kHz, mono and stereo.

usage: heldout.py build MATERIAL_DIR [THREADS]   (the clean clips, into MATERIAL_DIR/bench)
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402

ESPEAK = ["en-us-nyc", "en-gb-x-gbcwmd", "hu", "ro", "sk", "tr", "sw", "id",
          "vi-vn-x-south"]
VARIANTS = ["iven", "iven3", "shelby", "travis", "victor", "belinda", "aunty", "norbert",
            "caleb", "m8"]
FLITE = ["slt"]
FESTIVAL = ["cmu_us_slt_arctic_hts"]
SPEEDS = [(95, 119), (231, 260)]
TEXTS = ["GPL-2", "LGPL-3", "MPL-1.1"]
CLIPS = 40
CLIP_SECONDS = 6.0
# (rate, channels) in turn over the clips.
LAYOUTS = [(44100, 1), (48000, 1), (44100, 2), (48000, 2)]
WIND_SNRS = [-5, 0, 5, 10]
RUSTLE_SNRS = [0, 5, 10, 15]

for mine, theirs in ((ESPEAK, data.ESPEAK_TRAIN + data.ESPEAK_HELD),
                     (VARIANTS, data.VARIANTS_TRAIN + data.VARIANTS_HELD),
                     (FLITE, data.FLITE_TRAIN + data.FLITE_HELD),
                     (FESTIVAL, data.FESTIVAL_TRAIN + data.FESTIVAL_HELD),
                     (TEXTS, data.TEXT_TRAIN + data.TEXT_HELD)):
    assert not set(mine) & set(theirs), set(mine) & set(theirs)
assert not any(a <= d and c <= b for a, b in SPEEDS for c, d in data.SPEEDS_TRAIN + data.SPEEDS_HELD)


def build(root, threads=3):
    folder = os.path.join(root, "bench")
    data.speak_all(data.speech_jobs(41, CLIPS, TEXTS, ESPEAK, VARIANTS, FLITE, FESTIVAL, SPEEDS,
                                    folder), threads)


def speech(root):
    return data.load_clips(root, "bench")[0]


# --- wind ------------------------------------------------------------------------------

def spectral(rng, n, rate, gain):
    m = data.fast_length(n)
    f = np.fft.rfftfreq(m, 1.0 / rate)
    y = np.fft.irfft(np.fft.rfft(rng.standard_normal(m)) * gain(np.maximum(f, 0.5)), m)[:n]
    return y / (np.std(y) + 1e-12)


def wind_speed(rng, n, rate):
    """An Ornstein-Uhlenbeck wind speed sampled every 10 ms, interpolated."""
    steps = int(n / rate * 100) + 2
    tau, v, speed = rng.uniform(0.3, 2.0), 1.0, np.empty(steps)
    for i in range(steps):
        v += (1.0 - v) * 0.01 / tau + rng.uniform(0.2, 0.6) * np.sqrt(0.01) * rng.standard_normal()
        speed[i] = max(v, 0.05)
    return np.interp(np.arange(n) / rate * 100, np.arange(steps), speed)


def von_karman(rng, n, rate):
    fc, top = rng.uniform(5, 40), rng.uniform(200, 900)
    y = spectral(rng, n, rate, lambda f: (1 + (f / fc) ** 2) ** (-5 / 12) / (1 + (f / top) ** 6))
    return y * wind_speed(rng, n, rate) ** 2


def swells(rng, n, rate):
    env = np.full(n, rng.uniform(0.02, 0.2))
    for _ in range(max(1, rng.poisson(n / rate * rng.uniform(0.3, 1.5)))):
        w = int(rng.uniform(0.3, 2.0) * rate)
        at = int(rng.integers(-w // 2, n))
        shape = rng.uniform(0.4, 1.0) * (0.5 - 0.5 * np.cos(2 * np.pi * np.arange(w) / w))
        a, b = max(0, at), min(n, at + w)
        if b > a:
            env[a:b] += shape[a - at:b - at]
    top = rng.uniform(300, 800)
    y = spectral(rng, n, rate, lambda f: f ** -0.8 / (1 + (12 / f) ** 3) / (1 + (f / top) ** 4))
    return y * env


def buffets(rng, n, rate):
    """Air hitting the capsule: decaying low thumps in clusters."""
    y = np.zeros(n)
    for _ in range(max(1, rng.poisson(n / rate * rng.uniform(1, 6)))):
        at = int(rng.integers(0, n))
        t = np.arange(min(n - at, int(0.25 * rate))) / rate
        f0 = rng.uniform(15, 70)
        y[at:at + len(t)] += rng.uniform(0.3, 1.0) * np.sin(2 * np.pi * f0 * t) * \
            np.exp(-t / rng.uniform(0.02, 0.08)) * np.minimum(t / 0.003, 1)
    return y / (np.std(y) + 1e-12)


def wind(rng, n, rate):
    parts = [von_karman, swells, buffets]
    y = np.zeros(n)
    for k in rng.choice(3, int(rng.integers(1, 3)), replace=False):
        y += rng.uniform(0.4, 1.0) * parts[k](rng, n, rate)
    return y


# --- rustle ----------------------------------------------------------------------------

def resonant_ticks(rng, length, rate):
    """Stick-slip: ticks at a rate that follows the stroke, each a damped resonance."""
    t = np.arange(length) / rate
    stroke = np.abs(np.sin(np.pi * t * rng.uniform(1, 5) + rng.uniform(0, np.pi)))
    density = stroke * rng.uniform(300, 2000) / rate
    ticks = (rng.random(length) < density) * rng.exponential(1.0, length) * \
        rng.choice([-1, 1], length)
    y = np.zeros(length)
    for _ in range(3):
        f0, decay = rng.uniform(1500, 7000), rng.uniform(0.0003, 0.002)
        k = np.arange(int(6 * decay * rate) + 1) / rate
        kernel = np.sin(2 * np.pi * f0 * k) * np.exp(-k / decay)
        share = rng.random(length) < 0.4
        y += np.convolve(ticks * share, kernel)[:length]
    return y


def crinkle(rng, length, rate):
    y = np.zeros(length)
    for _ in range(max(1, int(length / rate * rng.uniform(5, 30)))):
        centre = int(rng.integers(0, length))
        for _ in range(int(rng.integers(3, 25))):
            at = min(length - 1, max(0, centre + int(rng.normal(0, 0.01 * rate))))
            y[at] += (rng.pareto(2.0) + 0.2) * rng.choice([-1, 1])
    m = data.fast_length(length)
    f = np.fft.rfftfreq(m, 1.0 / rate)
    f[0] = 1
    hp = rng.uniform(1500, 3500)
    return np.fft.irfft(np.fft.rfft(y, m) / (1 + (hp / f) ** 3), m)[:length]


def rub(rng, length, rate):
    t = np.arange(length) / rate
    stroke = 0.2 + np.abs(np.sin(np.pi * t * rng.uniform(0.5, 3)))
    y = spectral(rng, length, rate, lambda f: f ** -0.5 / (1 + (150 / f) ** 2) /
                 (1 + (f / rng.uniform(2500, 6000)) ** 3))
    return y * stroke


def rustle(rng, n, rate):
    y = np.zeros(n)
    parts = [resonant_ticks, crinkle, rub]
    for _ in range(int(rng.integers(1, 4))):
        length = min(n, int(rng.uniform(0.2, 1.2) * rate))
        start = int(rng.integers(0, max(1, n - length)))
        part = parts[int(rng.integers(3))](rng, length, rate)
        fade = np.minimum(1, np.minimum(np.arange(length), np.arange(length)[::-1]) / (0.01 * rate))
        y[start:start + length] += part / (np.std(part) + 1e-12) * fade * rng.uniform(0.4, 1.0)
    return y


# --- clips -----------------------------------------------------------------------------

def clips(net, clean_clips, seed=2024):
    """The benchmark's noisy clips: dicts of rate, channels, snr, noisy and clean
    (frames x channels, peak 0.5 before any clipping), clipped (the recording overloaded)."""
    rng = np.random.default_rng(seed)
    snrs = WIND_SNRS if net == "gustwane" else RUSTLE_SNRS
    count = CLIPS if net == "gustwane" else 16
    out = []
    for i in range(count):
        rate, channels = LAYOUTS[i % len(LAYOUTS)]
        # A Latin square over layouts and SNRs: as many clips at every SNR.
        snr = snrs[(i // len(LAYOUTS) + i) % len(snrs)]
        c = clean_clips[i % len(clean_clips)][:int(CLIP_SECONDS * data.RATE)].astype(np.float64)
        c = data.to_rate(c, rate) if rate != data.RATE else c
        n = len(c)
        gen = wind if net == "gustwane" else rustle
        if channels == 2:
            # Two capsules: the voice alike in both, the noise partly shared.
            common, share = gen(rng, n, rate), rng.uniform(0.2, 0.8)
            noise = np.stack([np.sqrt(share) * common + np.sqrt(1 - share) * gen(rng, n, rate)
                              for _ in range(2)], axis=1)
            clean = np.stack([c, c * rng.uniform(0.8, 1.0)], axis=1)
        else:
            noise, clean = gen(rng, n, rate)[:, None], c[:, None]
        noise *= np.sqrt(np.mean(clean ** 2) / (np.mean(noise ** 2) + 1e-20) / 10 ** (snr / 10))
        mix = clean + noise
        g = 0.5 / np.abs(mix).max()
        mix, clean = mix * g, clean * g
        clipped = net == "gustwane" and i % 10 == 9
        if clipped:
            limit = np.percentile(np.abs(mix), 97)
            mix = np.clip(mix, -limit, limit) * 0.5 / limit
            clean = clean * 0.5 / limit
        out.append({"rate": rate, "channels": channels, "snr": snr, "noisy": mix,
                    "clean": clean, "clipped": clipped})
    return out


def main():
    if sys.argv[1] == "build":
        build(sys.argv[2], *[int(a) for a in sys.argv[3:4]])
        print("bench", len(speech(sys.argv[2])), "speech clips")


if __name__ == "__main__":
    main()
