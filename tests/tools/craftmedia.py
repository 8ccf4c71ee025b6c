#!/usr/bin/python3
"""Makes files that try to mislead a media reader, for tst_hostilemedia.

    craftmedia.py FOLDER SECRET PORT

FOLDER receives the crafted files; SECRET is a folder elsewhere that holds the files the
playlists point at (private.ts, private.wav), which no opened file may make the reader
touch; PORT is a local listener that the playlists name as well.
"""

import math
import os
import struct
import subprocess
import sys


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def wav(path, rate, samples, channels=1, float32=False):
    """A WAV whose header says `rate`, whatever the samples are."""
    if float32:
        data = struct.pack("<%df" % len(samples), *samples)
        fmt, bits = 3, 32
    else:
        data = struct.pack("<%dh" % len(samples), *samples)
        fmt, bits = 1, 16
    block = channels * bits // 8
    # The byte rate of 2^31 - 1 Hz would not fit its 32-bit field.
    byte_rate = (rate * block) & 0xFFFFFFFF
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, fmt, channels, rate, byte_rate, block, bits)
    header += b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def sine(count, rate, amplitude=0.5, hz=440.0):
    return [amplitude * math.sin(2 * math.pi * hz * i / rate) for i in range(count)]


def main():
    folder, secret, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(folder, exist_ok=True)
    os.makedirs(secret, exist_ok=True)
    out = lambda name: os.path.join(folder, name)

    ffmpeg("-f", "lavfi", "-i", "sine=440:sample_rate=48000", "-t", "1", "-c:a", "mp2",
           "-f", "mpegts", os.path.join(secret, "private.ts"))
    ffmpeg("-f", "lavfi", "-i", "sine=440:sample_rate=48000", "-t", "1", os.path.join(secret, "private.wav"))
    ffmpeg("-f", "lavfi", "-i", "sine=660:sample_rate=48000", "-t", "1", out("ok.wav"))

    # Playlists and lists of other files, named like ordinary media.
    relative = os.path.relpath(os.path.join(secret, "private.ts"), folder)
    for name, target in [("hls-absolute.mp4", os.path.join(secret, "private.ts")),
                         ("hls-relative.mp4", relative),
                         ("hls-http.mp4", "http://127.0.0.1:%d/private.ts" % port)]:
        with open(out(name), "w") as f:
            f.write("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                    "#EXTINF:1.0,\n%s\n#EXT-X-ENDLIST\n" % target)
    with open(out("concat.mp4"), "w") as f:
        f.write("ffconcat version 1.0\nfile ok.wav\n")

    # Sample rates from the header that no graph can run.
    pcm = [int(v * 32767) for v in sine(48000, 48000)]
    for rate in (1073741824, 2147483647):
        wav(out("rate-%d.wav" % rate), rate, pcm)
    for rate in (1, 100):
        wav(out("rate-%d.wav" % rate), rate, pcm[:400])

    # Float WAVs: a 10 ms NaN burst at 0.5 s; samples of 1e30.
    clean = sine(48000 * 2, 48000)
    burst = list(clean)
    burst[24000:24480] = [float("nan")] * 480
    wav(out("nan-burst.wav"), 48000, burst, float32=True)
    wav(out("huge.wav"), 48000, [v * 2e30 for v in sine(48000 * 8, 48000)], float32=True)

    # One AAC frame in an M4A.
    ffmpeg("-f", "lavfi", "-i", "sine=440:sample_rate=48000", "-frames:a", "1", "-c:a", "aac",
           out("one-frame.m4a"))

    # An MPEG-TS whose clock starts at ten hours; H.264 with one keyframe, at its start.
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-f", "lavfi", "-i",
           "sine=440:sample_rate=48000", "-t", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p",
           "-c:a", "mp2", "-output_ts_offset", "36000", out("ts-36000.ts"))

    os.mkfifo(out("fifo.wav"))


if __name__ == "__main__":
    main()
