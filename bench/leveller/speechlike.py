#!/usr/bin/python3
"""Writes speech-like test audio: voiced and noisy syllables with formants, gaps and
phrase pauses, as a 16-bit WAV file.

    speechlike.py OUT.wav SECONDS [--rate R] [--channels C] [--seed S]
                  [--levels DB,DB,...]

--levels splits the file into equal parts whose peaks sit at those dBFS values
(default: one part at -3 dBFS)."""

import argparse
import wave

import numpy as np


def syllable(rng, rate, f0):
    n = int(rate * rng.uniform(0.12, 0.28))
    t = np.arange(n) / rate
    voiced = rng.random() < 0.8
    if voiced:
        # Glottal pulses with a gliding pitch and a little jitter.
        pitch = f0 * (1 + 0.08 * np.sin(2 * np.pi * rng.uniform(1, 3) * t)) \
            * (1 + 0.01 * rng.standard_normal(n))
        phase = np.cumsum(pitch / rate)
        source = (np.diff(np.floor(phase), prepend=0) > 0).astype(float)
        source += 0.03 * rng.standard_normal(n)
    else:
        source = rng.standard_normal(n)
    spectrum = np.fft.rfft(source)
    freqs = np.fft.rfftfreq(n, 1 / rate)
    shape = np.zeros_like(freqs)
    formants = [rng.uniform(300, 800), rng.uniform(900, 2300), rng.uniform(2400, 3200)]
    if not voiced:
        formants = [rng.uniform(3000, 6000)]
    for i, f in enumerate(formants):
        bw = 80 + 40 * i if voiced else 1500
        shape += (0.6 ** i) / (1 + ((freqs - f) / bw) ** 2)
    x = np.fft.irfft(spectrum * shape, n)
    attack = int(0.02 * rate)
    env = np.ones(n)
    env[:attack] = 0.5 - 0.5 * np.cos(np.pi * np.arange(attack) / attack)
    env[-attack:] = env[:attack][::-1]
    x *= env
    return x / (np.max(np.abs(x)) + 1e-12) * 10 ** (rng.uniform(-8, 0) / 20)


def speech(rng, rate, samples):
    out = np.zeros(samples)
    pos = 0
    f0 = rng.uniform(100, 200)
    while pos < samples:
        for _ in range(rng.integers(5, 12)):
            s = syllable(rng, rate, f0 * rng.uniform(0.9, 1.1))
            end = min(samples, pos + len(s))
            out[pos:end] += s[:end - pos]
            pos += len(s) + int(rate * rng.uniform(0.03, 0.12))
            if pos >= samples:
                break
        pos += int(rate * rng.uniform(0.3, 0.7))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("seconds", type=float)
    ap.add_argument("--rate", type=int, default=44100)
    ap.add_argument("--channels", type=int, default=2)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--levels", default="-3")
    a = ap.parse_args()

    rng = np.random.default_rng(a.seed)
    samples = int(a.seconds * a.rate)
    levels = [float(v) for v in a.levels.split(",")]
    mono = np.zeros(samples)
    part = samples // len(levels)
    for i, db in enumerate(levels):
        end = samples if i == len(levels) - 1 else (i + 1) * part
        x = speech(rng, a.rate, end - i * part)
        mono[i * part:end] = x / np.max(np.abs(x)) * 10 ** (db / 20)
    # A slightly different second channel, as from a second microphone.
    chans = [mono] + [np.roll(mono, 7 * c) * 0.9 for c in range(1, a.channels)]
    pcm = np.clip(np.stack(chans, axis=1), -1, 1)
    with wave.open(a.out, "wb") as w:
        w.setnchannels(a.channels)
        w.setsampwidth(2)
        w.setframerate(a.rate)
        w.writeframes((pcm * 32767).astype("<i2").tobytes())


if __name__ == "__main__":
    main()
