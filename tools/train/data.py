"""Training material made on this machine and the training pairs cut from it.

Clean material: speech from espeak-ng (its languages and voice variants, speeds,
pitches), flite and festival, read from the licence texts in /usr/share/common-licenses,
and instruments, loops and ambiences from sonic-pi-samples (the do-no-harm material); all
resampled to 44.1 kHz mono by sox and cached as float32 files. The training's validation
split differs in voices, texts and samples. Noise is synthesised per pair from a seeded
generator, so the validation windows are the same for every run; wind and rustle come
from several independent generators each. A share of the pairs is made at 48 kHz and
reaches the network through the units' own resampler. The benchmark's held-out clips
come from heldout.py, whose voices and generators none of this uses.

usage: data.py build MATERIAL_DIR [TRAIN_CLIPS [HELD_CLIPS [THREADS]]]   (the clean material)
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

# Validation voices (the training's own held-out score) and the voices the training uses.
# bench/quality's clips come from tools/train/heldout.py, whose voices are neither.
ESPEAK_HELD = ["en-029", "en-gb-x-gbclan", "cs", "fi"]
VARIANTS_HELD = ["m6", "m7", "f4", "f5", "annie", "edward", "john", "quincy"]
FLITE_HELD = ["kal16"]
FESTIVAL_HELD = []
ESPEAK_TRAIN = [
    "af", "am", "an", "ar", "as", "az", "ba", "bg", "bn", "bpy", "bs", "ca", "cmn", "cv",
    "cy", "da", "de", "el", "en-gb", "en-gb-scotland", "en-gb-x-rp", "en-us", "eo", "es",
    "es-419", "et", "eu", "fa", "fr-be", "fr-ch", "fr-fr", "ga", "gd", "gn", "grc", "gu", "hak",
    "haw", "he", "hi", "hr", "ht", "hy", "hyw", "ia", "is", "it", "ja", "jbo", "ka", "kk", "kl",
    "kn", "ko", "kok", "ku", "ky", "la", "lb", "lfn", "lt", "ltg", "lv", "mi", "mk", "ml", "mr",
    "ms", "mt", "my", "nb", "nci", "ne", "nl", "nog", "om", "or", "pa", "pap", "piqd", "pl", "pt",
    "pt-br", "py", "qdb", "qu", "quc", "qya", "ru", "ru-lv", "sd", "shn", "si", "sjn", "sl",
    "smj", "sq", "sr", "sv", "ta", "te", "th", "tk", "tn", "tt", "ug", "uk", "ur", "uz", "vi",
    "yue"]
VARIANTS_TRAIN = [
    "m1", "m2", "m3", "m4", "m5", "f1", "f2", "f3", "adam", "benjamin", "david", "linda",
    "michel", "paul", "robert", "steph", "zac", "grandma", "Alex", "Alicia", "Andrea", "Andy",
    "Denis", "Diogo", "Gene", "Henrique", "Hugo", "Jacky", "Lee", "Marco", "Mario", "Michael",
    "Mike", "Nguyen", "Storm", "anika", "antonio", "boris", "ed", "edward2", "gustave",
    "grandpa", "iven2", "klatt", "klatt2", "klatt3", "klatt4", "kaukovalta", "marcelo", "max",
    "miguel", "pablo", "pedro", "rob", "sandro", "steph2", "steph3"]
FLITE_TRAIN = ["kal", "awb", "rms"]
FESTIVAL_TRAIN = ["kal_diphone", "ked_diphone"]
# Words per minute, slow to fast (the benchmark's own speeds lie between these bands), and
# espeak's whole pitch range, deep voices included. The validation split keeps its own
# middling speeds and pitches: the benchmark's pop clips and echo rooms are made from it.
SPEEDS_TRAIN = [(80, 94), (120, 230), (261, 320)]
PITCHES_TRAIN = (0, 99)
SPEEDS_HELD = [(120, 230)]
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


def speech_jobs(seed, count, texts, espeak, variants, flite, festival, speeds, folder,
                pitches=(15, 85)):
    """Synthesiser jobs for `count` clips of two sentences each, at speeds drawn from one of
    the (slowest, fastest) bands of `speeds`. One generator per set: the first clips are
    the same whatever the count, so a small material is a subset of the full one."""
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    lines = sentences(texts)
    jobs = []
    for i in range(count):
        text = " ".join(rng.sample(lines, 2))[:400]
        speed, pitch = rng.randint(*rng.choice(speeds)), rng.randint(*pitches)
        r = rng.random()
        if r < 0.6 or not (flite or festival):
            job = ("espeak", rng.choice(espeak) + "+" + rng.choice(variants))
        elif r < 0.85 or not festival:
            job = ("flite", rng.choice(flite))
        else:
            job = ("festival", rng.choice(festival))
        jobs.append(job + (text, speed, pitch, os.path.join(folder, f"speech{i:04d}.f32")))
    return jobs


def speak_all(jobs, threads=3):
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        list(pool.map(_speak, [j for j in jobs if not os.path.exists(j[-1])]))


def build_material(root, speech_train=420, speech_held=60, threads=3):
    # The held-out clips first: a training can start on a partial training set.
    jobs = speech_jobs(18, speech_held, TEXT_HELD, ESPEAK_HELD, VARIANTS_HELD, FLITE_HELD,
                       FESTIVAL_HELD, SPEEDS_HELD, os.path.join(root, "held"))
    jobs += speech_jobs(17, speech_train, TEXT_TRAIN, ESPEAK_TRAIN, VARIANTS_TRAIN, FLITE_TRAIN,
                        FESTIVAL_TRAIN, SPEEDS_TRAIN, os.path.join(root, "train"), PITCHES_TRAIN)
    speak_all(jobs, threads)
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


def shaped_noise(rng, n, lo, hi, slope=0.0, rate=RATE):
    """White noise shaped in the FFT domain: a band lo..hi Hz with smooth edges and a
    1/f^slope tilt."""
    m = fast_length(n)
    spectrum = np.fft.rfft(rng.standard_normal(m))
    f = np.fft.rfftfreq(m, 1.0 / rate)
    f[0] = f[1]
    gain = f ** (-slope / 2) / (1 + (lo / f) ** 4) / (1 + (f / hi) ** 4)
    y = np.fft.irfft(spectrum * gain, m)[:n]
    return y / (np.std(y) + 1e-12)


def log_uniform(rng, lo, hi):
    return float(np.exp(rng.uniform(np.log(lo), np.log(hi))))


def slow_envelope(rng, n, mean_period, rate=RATE):
    """A positive random envelope with changes over about mean_period seconds."""
    steps = max(4, int(n / rate / mean_period * 4) + 4)
    knots = rng.standard_normal(steps)
    x = np.interp(np.linspace(0, steps - 1, n), np.arange(steps), knots)
    return np.exp(rng.uniform(0.5, 1.5) * x)


def gate_envelope(rng, n, rate, attack, hold, release, per_second, floor):
    """Gusts that switch on: a floor with bursts of linear attack, hold and exponential
    release, at random times."""
    env = np.full(n, floor)
    count = max(1, rng.poisson(per_second * n / rate))
    for _ in range(count):
        at = int(rng.integers(0, n))
        a, h = max(1, int(rng.uniform(*attack) * rate)), int(rng.uniform(*hold) * rate)
        r = rng.uniform(*release) * rate
        shape = np.concatenate([np.linspace(0, 1, a), np.ones(h),
                                np.exp(-np.arange(int(4 * r)) / r)])
        end = min(n, at + len(shape))
        env[at:end] = np.maximum(env[at:end], rng.uniform(0.3, 1.0) * shape[:end - at])
    return env


# Wind comes from several independent generators, as a microphone meets it: steady
# turbulence (often reaching down into infrasound), gusts that switch on, rumble bursts,
# knocks of the capsule, gusts reaching into the voice band, and any of them overloading
# the microphone.

def wind_turbulent(rng, n, rate):
    y = shaped_noise(rng, n, log_uniform(rng, 0.5, 30), rng.uniform(150, 1500),
                     rng.uniform(0.5, 2.0), rate)
    return y * slow_envelope(rng, n, rng.uniform(0.05, 0.6), rate)


def wind_gated(rng, n, rate):
    y = shaped_noise(rng, n, rng.uniform(5, 40), rng.uniform(200, 1000), rng.uniform(1.0, 2.0),
                     rate)
    return y * gate_envelope(rng, n, rate, (0.002, 0.03), (0.02, 0.8), (0.03, 0.4),
                             rng.uniform(0.5, 3.0), rng.uniform(0.0, 0.1))


def wind_rumble(rng, n, rate):
    y = shaped_noise(rng, n, log_uniform(rng, 1, 15), rng.uniform(30, 150),
                     rng.uniform(0.0, 1.5), rate)
    return y * gate_envelope(rng, n, rate, (0.001, 0.1), (0.05, 1.0), (0.05, 0.5),
                             rng.uniform(0.3, 2.0), rng.uniform(0.0, 0.3))


def wind_knocks(rng, n, rate):
    """Pressure pulses of a few milliseconds, in clusters, ringing a low resonance of the
    capsule."""
    pulses = np.zeros(n)
    for _ in range(max(1, rng.poisson(n / rate * rng.uniform(1, 8)))):
        w = max(2, int(rng.uniform(0.001, 0.012) * rate))
        at = int(rng.integers(0, max(1, n - w)))
        pulses[at:at + w] += rng.uniform(0.2, 1.0) * rng.choice([-1, 1]) * np.hanning(w)
    m = fast_length(n + rate // 2)
    f = np.fft.rfftfreq(m, 1.0 / rate)
    f0, q = rng.uniform(12, 120), rng.uniform(0.5, 4.0)
    response = 1 / (1 - (f / f0) ** 2 + 1j * f / (q * f0))
    return np.fft.irfft(np.fft.rfft(pulses, m) * response, m)[:n]


def wind_high(rng, n, rate):
    y = shaped_noise(rng, n, rng.uniform(20, 80), rng.uniform(500, 800), rng.uniform(0.3, 1.2),
                     rate)
    return y * slow_envelope(rng, n, rng.uniform(0.1, 0.4), rate) ** 1.5


WIND_GENERATORS = [wind_turbulent, wind_gated, wind_rumble, wind_knocks, wind_high]


def overload(rng, y):
    """The microphone clips in the loudest stretches."""
    limit = np.percentile(np.abs(y), rng.uniform(85, 99.5))
    return np.clip(y, -limit, limit)


def wind(rng, n, rate=RATE):
    """One to three of the generators summed; sometimes clipped."""
    y = np.zeros(n)
    for g in rng.choice(len(WIND_GENERATORS), int(rng.integers(1, 4)), replace=False):
        part = WIND_GENERATORS[g](rng, n, rate)
        y += rng.uniform(0.3, 1.0) * part / (np.std(part) + 1e-12)
    if rng.random() < 0.25:
        y = overload(rng, y)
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


def band(rng, x, lo, hi, rate):
    m = fast_length(len(x))
    spectrum = np.fft.rfft(x, m)
    f = np.fft.rfftfreq(m, 1.0 / rate)
    f[0] = 1
    spectrum *= 1 / (1 + (lo / f) ** 4) / (1 + (f / hi) ** 4)
    return np.fft.irfft(spectrum, m)[:len(x)]


# Rustle from several friction models: crackle (grains of cloth against the capsule),
# scrape (a stroke of cloth dragged across it), tap (a touch of the clip or cable) and rub
# (cloth drawn smoothly over it).

def rustle_crackle(rng, length, rate):
    clicks = np.zeros(length)
    for _ in range(int(length / rate * rng.uniform(50, 600))):
        w = max(2, int(rng.uniform(0.0005, 0.02) * rate))
        at = int(rng.integers(0, max(1, length - w)))
        clicks[at:at + w] += rng.standard_normal(w) * np.hanning(w) * rng.exponential(1.0)
    return band(rng, clicks, rng.uniform(800, 2500), rng.uniform(4000, 10000), rate)


def rustle_scrape(rng, length, rate):
    t = np.arange(length) / rate
    speed = np.abs(np.sin(np.pi * t * rng.uniform(2, 8) + rng.uniform(0, np.pi))) ** 1.5
    grain = np.repeat(rng.exponential(1.0, length // max(1, int(0.003 * rate)) + 1),
                      max(1, int(0.003 * rate)))[:length]
    y = band(rng, rng.standard_normal(length), log_uniform(rng, 100, 1500),
             rng.uniform(3000, 9000), rate)
    return y * speed * (0.5 + grain)


def rustle_tap(rng, length, rate):
    y = np.zeros(length)
    for _ in range(max(1, int(length / rate * rng.uniform(3, 20)))):
        w = int(rng.uniform(0.005, 0.04) * rate)
        at = int(rng.integers(0, max(1, length - w)))
        t = np.arange(min(w, length - at)) / rate
        f0 = rng.uniform(80, 1500)
        y[at:at + len(t)] += np.sin(2 * np.pi * f0 * t) * np.exp(-t / rng.uniform(0.002, 0.01)) \
            * rng.uniform(0.3, 1.0)
        y[at] += rng.uniform(0.5, 2.0)
    return band(rng, y, 60, rng.uniform(3000, 10000), rate)


def rustle_rub(rng, length, rate):
    """Cloth drawn smoothly over the capsule: tilted broadband noise under slow strokes."""
    t = np.arange(length) / rate
    stroke = rng.uniform(0.1, 0.5) + np.abs(np.sin(np.pi * t * rng.uniform(0.5, 4)
                                                   + rng.uniform(0, np.pi)))
    return stroke * shaped_noise(rng, length, log_uniform(rng, 80, 600),
                                 rng.uniform(2000, 9000), rng.uniform(0.0, 1.5), rate)


RUSTLE_GENERATORS = [rustle_crackle, rustle_scrape, rustle_tap, rustle_rub]


def rustle(rng, n, rate=RATE):
    y = np.zeros(n)
    for _ in range(rng.integers(1, 5)):
        length = min(n, int(rng.uniform(0.05, 0.5) * rate))
        start = int(rng.integers(0, max(1, n - length)))
        g = RUSTLE_GENERATORS[int(rng.integers(len(RUSTLE_GENERATORS)))]
        part = g(rng, length, rate)
        part = part / (np.std(part) + 1e-12) * rng.uniform(0.3, 1.0)
        y[start:start + length] += part * np.hanning(length) ** 0.3
    return y / (np.std(y) + 1e-12)


def si_sdr(est, ref):
    """Scale-invariant signal-to-distortion ratio of est against ref, in dB."""
    ref = ref - ref.mean()
    est = est - est.mean()
    a = np.dot(est, ref) / (np.dot(ref, ref) + 1e-20)
    e = est - a * ref
    return 10 * np.log10((np.dot(a * ref, a * ref) + 1e-20) / (np.dot(e, e) + 1e-20))


def zero_phase(x, cutoff, high, rate=RATE):
    """Fourth-order magnitude response, no phase; zero-padded against wrap-around. A
    frames x channels x is filtered per channel."""
    if x.ndim == 2:
        return np.stack([zero_phase(c, cutoff, high, rate) for c in x.T], axis=1)
    m = fast_length(len(x) + rate // 2)
    spectrum = np.fft.rfft(x, m)
    f = np.fft.rfftfreq(m, 1.0 / rate)
    f[0] = 1e-3
    gain = 1 / (1 + (cutoff / f) ** 4) if high else 1 / (1 + (f / cutoff) ** 4)
    return np.fft.irfft(spectrum * gain, m)[:len(x)]


def low_energy(x, starts):
    """Energy below 150 Hz in the 50 ms windows from each burst start, summed."""
    lp = zero_phase(x, 150, False)
    w = int(0.05 * RATE)
    return sum(np.sum(lp[s:s + w] ** 2) for s in starts) + 1e-20


# --- pairs -----------------------------------------------------------------------------

def bass_music(rng, n):
    """Low music that no network may take for wind or pops: bass notes of 30-150 Hz and
    kick drums (a pitch falling to 35-60 Hz), often together."""
    t = np.arange(n) / RATE
    y = np.zeros(n)
    kicks = rng.random() < 0.6
    if not kicks or rng.random() < 0.5:
        at = 0
        while at < n:
            length = int(rng.uniform(0.1, 1.5) * RATE)
            u = t[:min(length, n - at)]
            f0 = 30 * 2 ** rng.uniform(0, 2.3)
            env = np.minimum(u / rng.uniform(0.002, 0.03), 1) * np.exp(-u / rng.uniform(0.2, 3))
            y[at:at + len(u)] += env * sum(rng.uniform(0, 1 / h) * np.sin(2 * np.pi * h * f0 * u)
                                           for h in range(1, 6))
            at += length
    if kicks:
        beat = rng.uniform(0.3, 0.8)
        low, high, fall = rng.uniform(35, 60), rng.uniform(80, 200), rng.uniform(0.01, 0.05)
        decay = rng.uniform(0.05, 0.3)
        for at in np.arange(rng.uniform(0, beat), n / RATE, beat):
            u = t[:min(int(4 * decay * RATE), n - int(at * RATE))]
            phase = 2 * np.pi * (low * u + (high - low) * fall * (1 - np.exp(-u / fall)))
            y[int(at * RATE):int(at * RATE) + len(u)] += np.sin(phase) * np.exp(-u / decay)
    return y / (np.abs(y).max() + 1e-9)


def unit_to_net_rate(x, rate):
    """The waveform units' linear resampler to 44.1 kHz: BLOCK samples from x at rate."""
    if rate == RATE:
        return x[:BLOCK]
    p = np.arange(BLOCK) / RATE * rate
    j = p.astype(np.int64)
    inside = j < len(x) - 1
    jj = np.minimum(j, len(x) - 2)
    y = x[jj] + (x[jj + 1] - x[jj]) * (p - jj)
    return np.where(inside, y, x[-1])


def to_rate(x, rate):
    """x at 44.1 kHz to 48 kHz (or back to 44.1 kHz), band-limited through the FFT."""
    if rate == RATE:
        return x
    up, down = (160, 147) if rate == 48000 else (147, 160)
    k = -(-len(x) // down)
    spectrum = np.fft.rfft(x, down * k)
    m = up * k
    bins = np.zeros(m // 2 + 1, complex)
    keep = min(len(bins), len(spectrum))
    bins[:keep] = spectrum[:keep]
    return np.fft.irfft(bins, m)[:len(x) * up // down] * (up / down)


class Pairs:
    """Noisy and clean windows of BLOCK samples for one network. clean_share of the pairs
    carry no noise (the network must leave clean input alone). A share of the pairs is
    made at 48 kHz and brought to the network's rate by the units' own linear
    resampler, as a 48 kHz file reaches the network."""

    def __init__(self, net, root, split, seed, clean_share=0.15, music_share=0.25,
                 share_48k=0.3):
        self.net = net
        self.speech, self.music = load_clips(root, split)
        self.rng = np.random.default_rng(seed)
        self.clean_share, self.music_share = clean_share, music_share
        self.share_48k = share_48k

    def clean_window(self, length=BLOCK):
        """A window whose kept samples are not silent: a window without signal there has
        nothing to score and makes every relative loss term blow up."""
        rng = self.rng
        for _ in range(50):
            if rng.random() < self.music_share * 0.3:
                x = bass_music(rng, length)
                if rng.random() < 0.5:  # a voice over the band
                    x = x + rng.uniform(0.3, 1.5) * self.clean_window(length)
            else:
                pool = self.music if (self.music and rng.random() < self.music_share) \
                    else self.speech
                clip = pool[rng.integers(len(pool))]
                if len(clip) <= length:
                    x = np.zeros(length)
                    at = int(rng.integers(0, length - len(clip) + 1))
                    x[at:at + len(clip)] = clip
                else:
                    at = int(rng.integers(0, len(clip) - length))
                    x = clip[at:at + length].astype(np.float64)
            keep = x[2100:length - 2100]
            if np.sqrt(np.mean(keep ** 2)) > 1e-3:
                return x
        return x

    def pair(self, snr_db=None, noisy=None):
        """(noisy, clean, pop starts) as float32 arrays."""
        rng = self.rng
        rate = 48000 if self.net != "plosivex" and rng.random() < self.share_48k else RATE
        n = BLOCK if rate == RATE else int(np.ceil(BLOCK * rate / RATE)) + 1
        clean = self.clean_window(BLOCK if rate == RATE else int(n * RATE / rate) + 2)
        clean = to_rate(clean, rate)[:n]
        if noisy is None:
            noisy = rng.random() >= self.clean_share
        where = []
        if noisy:
            if self.net == "gustwane":
                noise = wind(rng, n, rate)
                snr = rng.uniform(-10, 20)
            elif self.net == "plosivex":
                noise, where = pops(rng, clean, n)
                snr = rng.uniform(-5, 20)
            else:
                # 0 to +15 dB over a clip holds the bursts far louder over the stretch
                # they take: a window lies mostly inside one.
                noise = rustle(rng, n, rate)
                snr = rng.uniform(-8, 15)
            snr = snr if snr_db is None else snr_db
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
        mix, clean = unit_to_net_rate(mix, rate), unit_to_net_rate(clean, rate)
        return mix.astype(np.float32), clean.astype(np.float32), where

    def batch(self, size):
        xs, ys = zip(*[self.pair()[:2] for _ in range(size)])
        return np.stack(xs)[:, None, :], np.stack(ys)[:, None, :]


def held_out_windows(net, root, count, seed=1234):
    p = Pairs(net, root, "held", seed)
    return [p.pair()[0] for _ in range(count)]


def main():
    if sys.argv[1] == "build":
        build_material(sys.argv[2], *[int(a) for a in sys.argv[3:6]])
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
