"""Training material made on this machine and the training pairs cut from it.

Clean material: speech from espeak-ng (many voices and variants, speeds, pitches), flite
and festival, read from the licence texts in /usr/share/common-licenses, and broadband
instruments and loops from sonic-pi-samples; all resampled to 44.1 kHz mono by sox and
cached as float32 files. Training and held-out material differ in voices, texts and
samples. Noise is synthesised per pair from a seeded generator, so a held-out set is the
same for every run.

usage: data.py build MATERIAL_DIR [TRAIN_CLIPS]   (make the clean material, minutes)
       data.py show NET MATERIAL_DIR N  (write N pairs as WAV files into MATERIAL_DIR/show)
"""
import concurrent.futures
import glob
import os
import random
import re
import subprocess
import sys
import tempfile

import numpy as np

RATE = 44100
BLOCK = 16384
POP_CLIP_SECONDS = 10.0

ESPEAK_TRAIN = ["en", "en-us", "en-gb-x-rp", "en-gb-scotland", "de", "fr", "es", "it", "nl",
                "pl", "pt", "sv"]
ESPEAK_HELD = ["en-029", "en-gb-x-gbclan", "cs", "fi"]
VARIANTS_TRAIN = ["m1", "m2", "m3", "m4", "m5", "f1", "f2", "f3", "adam", "benjamin",
                  "david", "linda", "michel", "paul", "robert", "steph", "zac", "grandma"]
VARIANTS_HELD = ["m6", "m7", "f4", "f5", "annie", "edward", "john", "quincy"]
FLITE_TRAIN = ["kal", "awb", "rms"]
FLITE_HELD = ["slt"]
FESTIVAL_TRAIN = ["kal_diphone", "ked_diphone"]
FESTIVAL_HELD = ["cmu_us_slt_arctic_hts"]
TEXT_TRAIN = ["GPL-3", "Apache-2.0", "LGPL-2.1", "GFDL-1.3", "Artistic"]
TEXT_HELD = ["MPL-2.0", "BSD", "CC0-1.0"]
SAMPLES = "/usr/share/sonic-pi/samples"


def sentences(files):
    text = " ".join(open(os.path.join("/usr/share/common-licenses", f), errors="ignore").read()
                    for f in files)
    text = re.sub(r"\s+", " ", re.sub(r"[^A-Za-z0-9,.;:'!? -]", " ", text))
    parts = [s.strip() for s in re.split(r"(?<=[.;!?])\s", text)]
    return [s for s in parts if 40 <= len(s) <= 300]


def _to_f32(src, dst):
    subprocess.run(["sox", "-V1", src, "-r", str(RATE), "-c", "1", "-b", "32", "-e",
                    "floating-point", dst, "norm", "-3"], check=True)


def _speak(job):
    kind, voice, text, speed, pitch, dst = job
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "s.wav")
        if kind == "espeak":
            subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch), "-w",
                            wav, text], check=True, stdout=subprocess.DEVNULL)
        elif kind == "flite":
            stretch = 170.0 / speed
            subprocess.run(["flite", "-voice", voice, "--setf", f"duration_stretch={stretch:.2f}",
                            "--setf", f"int_f0_target_mean={60 + pitch * 1.5:.0f}", "-t", text,
                            "-o", wav], check=True)
        else:
            txt = os.path.join(tmp, "s.txt")
            open(txt, "w").write(text)
            subprocess.run(["text2wave", "-eval", f"(voice_{voice})", "-o", wav, txt], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _to_f32(wav, dst)


def build_material(root, speech_train=420, speech_held=60):
    jobs = []
    for split, seed, count, texts, esp, var, fl, fest in [
            ("train", 17, speech_train, TEXT_TRAIN, ESPEAK_TRAIN, VARIANTS_TRAIN, FLITE_TRAIN,
             FESTIVAL_TRAIN),
            ("held", 18, speech_held, TEXT_HELD, ESPEAK_HELD, VARIANTS_HELD, FLITE_HELD,
             FESTIVAL_HELD)]:
        # One generator per split: the first clips of a split are the same whatever the
        # counts, so a small material for the benchmark is a subset of the full one.
        rng = random.Random(seed)
        os.makedirs(os.path.join(root, split), exist_ok=True)
        lines = sentences(texts)
        for i in range(count):
            text = " ".join(rng.sample(lines, 2))[:400]
            speed, pitch = rng.randint(120, 230), rng.randint(15, 85)
            r = rng.random()
            if r < 0.6:
                job = ("espeak", rng.choice(esp) + "+" + rng.choice(var))
            elif r < 0.85:
                job = ("flite", rng.choice(fl))
            else:
                job = ("festival", rng.choice(fest))
            jobs.append(job + (text, speed, pitch,
                               os.path.join(root, split, f"speech{i:04d}.f32")))
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        list(pool.map(_speak, [j for j in jobs if not os.path.exists(j[-1])]))
    for i, path in enumerate(sorted(glob.glob(os.path.join(SAMPLES, "*.flac")))):
        split = "held" if i % 6 == 0 else "train"
        dst = os.path.join(root, split, "music_" + os.path.basename(path)[:-5] + ".f32")
        if not os.path.exists(dst):
            _to_f32(path, dst)


def load_clips(root, split, limit=None):
    """(speech clips, music clips) of a split; at most `limit` of each."""
    def load(pattern):
        clips = []
        for path in sorted(glob.glob(os.path.join(root, split, pattern)))[:limit]:
            x = np.fromfile(path, dtype=np.float32)
            if len(x) >= RATE // 2:
                clips.append(x)
        return clips
    return load("speech*.f32"), load("music_*.f32")


# --- noise synthesis -------------------------------------------------------------------

def fast_length(n):
    """The power of two at or above n: FFTs of lengths with large prime factors crawl."""
    return 1 << max(0, int(n) - 1).bit_length()


def shaped_noise(rng, n, lo, hi, slope=0.0):
    """White noise shaped in the FFT domain: a band lo..hi Hz with smooth edges and a
    1/f^slope tilt."""
    m = fast_length(n)
    spectrum = np.fft.rfft(rng.standard_normal(m))
    f = np.fft.rfftfreq(m, 1.0 / RATE)
    f[0] = f[1]
    gain = f ** (-slope / 2) / (1 + (lo / f) ** 4) / (1 + (f / hi) ** 4)
    y = np.fft.irfft(spectrum * gain, m)[:n]
    return y / (np.std(y) + 1e-12)


def slow_envelope(rng, n, mean_period):
    """A positive random envelope with changes over about mean_period seconds."""
    steps = max(4, int(n / RATE / mean_period * 4) + 4)
    knots = rng.standard_normal(steps)
    x = np.interp(np.linspace(0, steps - 1, n), np.arange(steps), knots)
    return np.exp(rng.uniform(0.5, 1.5) * x)


def wind(rng, n):
    y = shaped_noise(rng, n, rng.uniform(5, 30), rng.uniform(150, 1500), rng.uniform(0.5, 2.0))
    y *= slow_envelope(rng, n, rng.uniform(0.05, 0.6))
    if rng.random() < 0.5:  # rumble
        y += rng.uniform(0.2, 1.0) * shaped_noise(rng, n, 5, rng.uniform(30, 80), 1.0) * \
            slow_envelope(rng, n, 0.3)
    if rng.random() < 0.2:  # the microphone overloads in a gust
        limit = np.percentile(np.abs(y), rng.uniform(90, 99))
        y = np.clip(y, -limit, limit)
    return y


def onsets(clean):
    """Sample positions where the 5 ms energy of `clean` rises sharply after a quieter
    stretch: where a plosive pop would hit."""
    hop = 220
    frames = len(clean) // hop
    e = np.sqrt(np.mean(clean[:frames * hop].reshape(frames, hop) ** 2, axis=1)) + 1e-9
    db = 20 * np.log10(e / (e.max() + 1e-12))
    found = []
    for i in range(4, frames):
        if db[i] > -25 and db[i] - db[i - 4:i].min() > 15:
            if not found or i * hop - found[-1] > 4410:
                found.append(i * hop)
    return found


def pops(rng, clean, n):
    y = np.zeros(n)
    places = onsets(clean)
    rng.shuffle(places)
    count = min(len(places), rng.integers(1, 4))
    places = list(places[:count])
    while len(places) < 1 or (len(places) < 2 and rng.random() < 0.5):
        places.append(int(rng.integers(2100, n - 6000)))
    where = []
    for p in places:
        length = int(rng.uniform(0.01, 0.08) * RATE)
        t = np.arange(length) / RATE
        f0 = rng.uniform(20, 300)
        attack = rng.uniform(0.001, 0.005)
        env = np.minimum(t / attack, 1.0) * np.exp(-t / rng.uniform(0.005, 0.03))
        burst = np.sin(2 * np.pi * f0 * t * (1 - rng.uniform(0, 0.5) * t / t[-1]))
        burst += 0.5 * shaped_noise(rng, length, 20, 300, 1.0) if length > 64 else 0
        burst *= env * rng.choice([-1, 1])
        start = int(p - rng.integers(0, 200))
        end = min(n, start + length)
        if start < 0 or end - start < 32:
            continue
        y[start:end] += burst[:end - start] * rng.uniform(0.5, 1.0)
        where.append(start)
    if rng.random() < 0.3:
        limit = np.abs(y).max() * rng.uniform(0.4, 0.8)
        y = np.clip(y, -limit, limit)
    return y, where


def rustle(rng, n):
    y = np.zeros(n)
    for _ in range(rng.integers(1, 5)):
        length = min(n, int(rng.uniform(0.05, 0.5) * RATE))
        start = int(rng.integers(0, max(1, n - length)))
        clicks = np.zeros(length)
        count = int(length / RATE * rng.uniform(50, 600))
        for _ in range(count):
            w = int(rng.uniform(0.0005, 0.02) * RATE)
            at = int(rng.integers(0, max(1, length - w)))
            clicks[at:at + w] += rng.standard_normal(w) * np.hanning(w) * rng.exponential(1.0)
        m = fast_length(length)
        spectrum = np.fft.rfft(clicks, m)
        f = np.fft.rfftfreq(m, 1.0 / RATE)
        f[0] = 1
        lo, hi = rng.uniform(800, 2500), rng.uniform(4000, 10000)
        spectrum *= 1 / (1 + (lo / f) ** 4) / (1 + (f / hi) ** 4)
        y[start:start + length] += np.fft.irfft(spectrum, m)[:length] * np.hanning(length) ** 0.3
    return y / (np.std(y) + 1e-12)


def si_sdr(est, ref):
    """Scale-invariant signal-to-distortion ratio of est against ref, in dB."""
    ref = ref - ref.mean()
    est = est - est.mean()
    a = np.dot(est, ref) / (np.dot(ref, ref) + 1e-20)
    e = est - a * ref
    return 10 * np.log10((np.dot(a * ref, a * ref) + 1e-20) / (np.dot(e, e) + 1e-20))


def zero_phase(x, cutoff, high):
    """Fourth-order magnitude response, no phase; zero-padded against wrap-around."""
    m = fast_length(len(x) + RATE // 2)
    spectrum = np.fft.rfft(x, m)
    f = np.fft.rfftfreq(m, 1.0 / RATE)
    f[0] = 1e-3
    gain = 1 / (1 + (cutoff / f) ** 4) if high else 1 / (1 + (f / cutoff) ** 4)
    return np.fft.irfft(spectrum * gain, m)[:len(x)]


def low_energy(x, starts):
    """Energy below 150 Hz in the 50 ms windows from each burst start, summed."""
    lp = zero_phase(x, 150, False)
    w = int(0.05 * RATE)
    return sum(np.sum(lp[s:s + w] ** 2) for s in starts) + 1e-20


# --- pairs -----------------------------------------------------------------------------

class Pairs:
    """Noisy and clean windows of BLOCK samples for one network. clean_share of the pairs
    carry no noise (the network must leave clean input alone)."""

    def __init__(self, net, root, split, seed, clean_share=0.15, music_share=0.25):
        self.net = net
        self.speech, self.music = load_clips(root, split)
        self.rng = np.random.default_rng(seed)
        self.clean_share, self.music_share = clean_share, music_share

    def clean_window(self):
        rng = self.rng
        for _ in range(50):
            pool = self.music if (self.music and rng.random() < self.music_share) else self.speech
            clip = pool[rng.integers(len(pool))]
            if len(clip) <= BLOCK:
                x = np.zeros(BLOCK, np.float32)
                at = int(rng.integers(0, BLOCK - len(clip) + 1))
                x[at:at + len(clip)] = clip
            else:
                at = int(rng.integers(0, len(clip) - BLOCK))
                x = clip[at:at + BLOCK].astype(np.float64)
            keep = x[2100:BLOCK - 2100]
            if np.sqrt(np.mean(keep ** 2)) > 1e-3:
                return x
        return x

    def pair(self, snr_db=None, noisy=None):
        """(noisy, clean, pop starts) as float32 arrays."""
        rng = self.rng
        clean = self.clean_window()
        if noisy is None:
            noisy = rng.random() >= self.clean_share
        where = []
        if noisy:
            if self.net == "gustwane":
                noise = wind(rng, BLOCK)
            elif self.net == "plosivex":
                noise, where = pops(rng, clean, BLOCK)
            else:
                noise = rustle(rng, BLOCK)
            snr = rng.uniform(-5, 20) if snr_db is None else snr_db
            pc = np.mean(clean ** 2)
            pn = np.mean(noise ** 2) + 1e-20
            if self.net == "plosivex":
                # A clip mixed at this SNR holds its 1-3 bursts in some 10 s of speech;
                # spread over one window they would be far weaker than a real pop.
                pn *= BLOCK / (POP_CLIP_SECONDS * RATE)
            noise = noise * np.sqrt(pc / pn / 10 ** (snr / 10))
            mix = clean + noise
        else:
            mix = clean.copy()
        gain = 10 ** (rng.uniform(-30, -1) / 20) / (np.abs(mix).max() + 1e-9)
        mix, clean = mix * gain, clean * gain
        if noisy and self.net == "gustwane" and rng.random() < 0.1:
            mix = np.clip(mix * 2, -1, 1) / 2  # clipped input stays in the set
        return mix.astype(np.float32), clean.astype(np.float32), where

    def batch(self, size):
        xs, ys = zip(*[self.pair()[:2] for _ in range(size)])
        return np.stack(xs)[:, None, :], np.stack(ys)[:, None, :]


def held_out_windows(net, root, count, seed=1234):
    p = Pairs(net, root, "held", seed)
    return [p.pair()[0] for _ in range(count)]


def main():
    if sys.argv[1] == "build":
        build_material(sys.argv[2], *[int(a) for a in sys.argv[3:4]])
        for split in ("train", "held"):
            s, m = load_clips(sys.argv[2], split)
            print(split, len(s), "speech clips", sum(map(len, s)) / RATE / 60, "min;",
                  len(m), "music clips", sum(map(len, m)) / RATE / 60, "min")
    elif sys.argv[1] == "show":
        net, root, n = sys.argv[2], sys.argv[3], int(sys.argv[4])
        out = os.path.join(root, "show")
        os.makedirs(out, exist_ok=True)
        p = Pairs(net, root, "train", 5)
        for i in range(n):
            x, y, _ = p.pair(noisy=True)
            for tag, a in (("noisy", x), ("clean", y)):
                path = os.path.join(out, f"{net}{i}_{tag}.f32")
                a.tofile(path)
                subprocess.run(["sox", "-r", str(RATE), "-c", "1", "-b", "32", "-e",
                                "floating-point", path, path[:-4] + ".wav"], check=True)


if __name__ == "__main__":
    main()
