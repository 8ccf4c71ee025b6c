#!/usr/bin/python3
"""Mirelune beside its peers, each row as a user waits for it: the whole process, from
start to exit, with opening the file and building the graph inside the clock.

    bench/ratios/ratios.py [--build DIR] [--runs N] [--scale F] [--rows a,b] [--work DIR]

Every row runs the peer and Mirelune alternately (the order swapped on every run, so
that a drift of the machine's load falls on both), N times (at least 5), and prints the
medians of wall time, CPU time (user + system of the process and its children) and peak
resident memory, and Mirelune's ratio to the peer. --scale shortens the long fixtures
(1 = the table's 10-minute video and 60-minute audio) for a quick look; --work keeps
the fixtures between runs. The rows marked "2 cores" run under taskset -c 0,1; run the
whole script under taskset for the others on two cores. The neural row has no peer: its
ratio is the real-time factor, seconds of audio per second of wall time.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TWO_CORES = ["taskset", "-c", "0,1"]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-y", "-v", "error", *args], check=True)


def speech_like(seconds):
    # Voiced bursts with pauses over a pink noise floor: the units have speech and room
    # noise to work on, not a steady tone.
    voice = ("0.4*sin(2*PI*(140+30*sin(2*PI*3*t))*t)*(0.5+0.5*sin(2*PI*2.5*t))"
             "*gt(sin(2*PI*0.4*t),-0.3)")
    return ["-f", "lavfi", "-i", f"aevalsrc='{voice}|{voice}*0.9':s=48000:d={seconds}",
            "-f", "lavfi", "-i", f"anoisesrc=c=pink:r=48000:a=0.03:d={seconds}",
            "-filter_complex", "[1]aformat=channel_layouts=stereo[n];[0][n]amix=inputs=2:normalize=0"]


def make_fixtures(work, scale):
    video_s = max(10, int(600 * scale))
    audio_s = max(10, int(3600 * scale))
    files = {
        "video": os.path.join(work, f"video-{video_s}.mp4"),
        "wav": os.path.join(work, f"long-{audio_s}.wav"),
        "aac": os.path.join(work, f"long-{audio_s}.m4a"),
        "speech": os.path.join(work, "speech-60.wav"),
        "speechraw": os.path.join(work, "speech-60.f32"),
    }
    tone = ["-f", "lavfi", "-i",
            f"aevalsrc='0.3*sin(2*PI*220*t)+0.05*(random(0)-0.5)|0.3*sin(2*PI*331*t)+0.05*(random(1)-0.5)'"
            f":s=48000:d={audio_s}"]
    if not os.path.exists(files["video"]):
        print(f"making {video_s} s of 1080p H.264 + AAC ...", file=sys.stderr)
        ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=1920x1080:rate=25:duration={video_s}",
               "-f", "lavfi", "-i",
               f"aevalsrc='0.3*sin(2*PI*220*t)|0.3*sin(2*PI*331*t)':s=48000:d={video_s}",
               "-c:v", "libx264", "-preset", "ultrafast", "-crf", "28", "-g", "50",
               "-c:a", "aac", "-b:a", "128k", "-shortest", files["video"])
    if not os.path.exists(files["wav"]):
        print(f"making {audio_s} s of 48 kHz stereo WAV ...", file=sys.stderr)
        ffmpeg(*tone, "-c:a", "pcm_s16le", files["wav"])
    if not os.path.exists(files["aac"]):
        print(f"making {audio_s} s of AAC ...", file=sys.stderr)
        ffmpeg("-i", files["wav"], "-c:a", "aac", "-b:a", "128k", files["aac"])
    if not os.path.exists(files["speech"]):
        ffmpeg(*speech_like(60), "-c:a", "pcm_s16le", files["speech"])
    if not os.path.exists(files["speechraw"]):
        ffmpeg("-i", files["speech"], "-f", "f32le", "-c:a", "pcm_f32le", files["speechraw"])
    return files


def rows(build, files, out):
    probe = os.path.join(build, "tools/mirelune-probe/mirelune-probe")
    fx = os.path.join(build, "tools/mirelune-fx/mirelune-fx")
    raw = ["-f", "f32le", "-ar", "48000", "-ac", "2", "-i", files["speechraw"]]
    quiet = ["ffmpeg", "-nostdin", "-y", "-v", "error"]
    fx_unit = [fx, "--rate", "48000", "--channels", "2", "--param", "0=1", "--unit"]
    return [
        ("export", "export 1080p H.264 + AAC, no effect",
         quiet + ["-i", files["video"], "-map", "0", "-c", "copy", "-c:a", "aac", "-b:a", "128k",
                  out("peer.mp4")],
         [probe, "export", files["video"], out("mirelune.mp4")], None, None),
        ("wav", "export of a 48 kHz stereo WAV",
         quiet + ["-i", files["wav"], "-c:a", "pcm_s16le", out("peer.wav")],
         [probe, "export", files["wav"], out("mirelune.wav")], None, None),
        ("peaks", "peaks of an AAC file",
         quiet + ["-i", files["aac"], "-ac", "1", "-f", "f32le", "/dev/null"],
         [probe, "peaks", files["aac"], "0", "0", "2000"], None, None),
        ("decode", "decode of an AAC file",
         quiet + ["-i", files["aac"], "-f", "f32le", "/dev/null"],
         [probe, "decode", files["aac"]], None, None),
        ("hushwell", "Hushwell 60 s vs afftdn, 2 cores",
         TWO_CORES + quiet + raw + ["-af", "afftdn", "-f", "f32le", "/dev/null"],
         TWO_CORES + fx_unit + ["Hushwell", "--sample-at", "1"], files["speechraw"], None),
        ("gainsteady", "Gainsteady 60 s vs dynaudnorm, 2 cores",
         TWO_CORES + quiet + raw + ["-af", "dynaudnorm", "-f", "f32le", "/dev/null"],
         TWO_CORES + fx_unit + ["Gainsteady"], files["speechraw"], None),
        ("neural", "Gustwane + Plosivex + Clothmute export 60 s, 2 cores",
         None,
         TWO_CORES + [probe, "export", files["speech"], out("neural.wav"),
                      "--on", "Gustwane", "--on", "Plosivex", "--on", "Clothmute"], None, 60.0),
    ]


def timed(cmd, stdin_path):
    """Wall seconds, CPU seconds and peak RSS in MiB of one whole process."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    # Standard error goes to a file: a full pipe would stall the process being timed.
    with tempfile.TemporaryFile() as err:
        try:
            start = time.monotonic()
            proc = subprocess.Popen(cmd, stdin=stdin, stdout=subprocess.DEVNULL, stderr=err)
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.monotonic() - start
        finally:
            if stdin_path:
                stdin.close()
        code = proc.returncode = os.waitstatus_to_exitcode(status)
        if code != 0:
            err.seek(0)
            sys.exit(f"failed ({code}): {' '.join(cmd)}\n{err.read().decode(errors='replace')}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--rows", default="")
    ap.add_argument("--work", default="")
    args = ap.parse_args()
    runs = max(5, args.runs)
    work = args.work or tempfile.mkdtemp(prefix="mirelune-ratios-")
    os.makedirs(work, exist_ok=True)
    outdir = tempfile.mkdtemp(prefix="out-", dir=work)
    try:
        files = make_fixtures(work, args.scale)
        table = rows(os.path.abspath(args.build), files, lambda name: os.path.join(outdir, name))
        wanted = [r for r in args.rows.split(",") if r]
        table = [r for r in table if not wanted or r[0] in wanted]
        results = {r[0]: {"peer": [], "mirelune": []} for r in table}
        for run in range(runs):
            for key, _, peer, ours, stdin, _ in table:
                sides = [("peer", peer), ("mirelune", ours)]
                if run % 2:
                    sides.reverse()
                for side, cmd in sides:
                    if cmd:
                        results[key][side].append(timed(cmd, stdin))
            print(f"run {run + 1}/{runs} done", file=sys.stderr)

        print(f"medians of {runs} interleaved runs; ratio = Mirelune / peer")
        print(f"| {'workload':<52} | {'wall':>15} | {'CPU':>15} | {'peak RSS MiB':>16} |")
        print(f"|{'-' * 54}|{'-' * 17}|{'-' * 17}|{'-' * 18}|")
        for key, title, peer, _, _, audio_seconds in table:
            med = {side: [statistics.median(v[i] for v in results[key][side]) for i in range(3)]
                   if results[key][side] else None for side in ("peer", "mirelune")}
            m = med["mirelune"]
            if audio_seconds:
                print(f"| {title:<52} | {audio_seconds / m[0]:>8.2f}x real | {m[1]:>12.1f} s |"
                      f" {m[2]:>16.0f} |")
                continue
            p = med["peer"]
            print(f"| {title:<52} | {m[0] / p[0]:>5.2f}x ({m[0]:>5.1f} s) | {m[1] / p[1]:>5.2f}x"
                  f" ({m[1]:>5.1f} s) | {m[2]:>6.0f} vs {p[2]:>6.0f} |")
    finally:
        shutil.rmtree(outdir, ignore_errors=True)
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
