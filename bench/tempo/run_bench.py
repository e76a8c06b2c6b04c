#!/usr/bin/python3
"""Tempo benchmark: our estimator (through the audio layer) and the peer BPM tools
available as Debian packages, on the tempo development corpus, in one run.

Every tool gets the same first 45 s of each file. Ours reads the MP3 itself
(decoding is part of its time); the peers get that span already decoded (WAV,
or raw float mono for bpm-tools), so their times do not include decoding. The
decode floor is libmpg123 decoding the same 45 s at full rate.

Usage:
  bench/tempo/run_bench.py [--driver BUILD/bench/tempo/tempo_bench] [--data DIR]
                           [--half even|odd] [--limit N] [--no-peers]

Build the driver with -DCADMIRA_BENCH=ON. Peers missing on this machine are
skipped with a note; install them with
  apt-get install aubio-tools bpm-tools soundstretch vamp-examples vamp-plugin-sdk mpg123 sox
"""
import argparse
import csv
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

TOL = 0.04
SECONDS = 45
FRAMES_45S = 1723  # MP3 frames of 1152 samples covering 45 s at 44.1 kHz
VAMP_ENV = dict(os.environ, VAMP_PATH="/usr/lib/x86_64-linux-gnu/vamp")


def parse_aubio_tempo(out):
    m = re.search(r"([0-9.]+) bpm", out)
    return float(m.group(1)) if m else None


def parse_aubiotrack(out):
    try:
        beats = [float(x) for x in out.split()]
    except ValueError:
        return None
    if len(beats) < 3:
        return None
    return 60.0 / statistics.median(b - a for a, b in zip(beats, beats[1:]))


def parse_first_float(out):
    m = re.search(r"([0-9]+(?:\.[0-9]+)?)", out)
    return float(m.group(1)) if m else None


def parse_soundstretch(out):
    m = re.search(r"Detected BPM rate ([0-9.]+)", out)
    return float(m.group(1)) if m else None


def parse_vamp(out):
    m = re.search(r":\s*([0-9.]+)", out)
    return float(m.group(1)) if m else None


def parse_gst(out):
    # tag messages "beats-per-minute\\=\\(double\\)120.02..."; the last one wins
    m = re.findall(r"beats-per-minute\\*=\\*\(double\\*\)([0-9.]+)", out)
    return float(m[-1]) if m else None


# name -> (input kind, argv, stdin from input, parser, env)
PEERS = {
    "aubio tempo": ("wav", ["aubio", "tempo", "{in}"], False, parse_aubio_tempo, None),
    "aubiotrack (60/median beat interval)": ("wav", ["aubiotrack", "-i", "{in}"], False,
                                              parse_aubiotrack, None),
    "bpm-tools": ("f32", ["bpm"], True, parse_first_float, None),
    "soundstretch -bpm": ("wav", ["soundstretch", "{in}", "-bpm"], False, parse_soundstretch,
                          None),
    "vamp fixedtempo": ("wav", ["vamp-simple-host", "vamp-example-plugins:fixedtempo:tempo",
                                "{in}"], False, parse_vamp, VAMP_ENV),
    "gstreamer bpmdetect": ("wav", ["gst-launch-1.0", "-m", "filesrc", "location={in}", "!",
                                    "wavparse", "!", "audioconvert", "!", "bpmdetect", "!",
                                    "fakesink"], False, parse_gst, None),
}


def command_line(name):
    kind, argv, use_stdin, _, env = PEERS[name]
    cmd = " ".join(a.replace("{in}", "IN." + kind) for a in argv)
    if use_stdin:
        cmd += " < IN." + kind
    if env is VAMP_ENV:
        cmd = "VAMP_PATH=%s %s" % (VAMP_ENV["VAMP_PATH"], cmd)
    return cmd


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def hit(est, gt, ks):
    return est is not None and est > 0 and any(abs(est - k * gt) <= TOL * k * gt for k in ks)


def prepare_inputs(rows, data, work):
    """First 45 s as 16-bit 44.1 kHz stereo WAV and raw float mono, made once."""
    os.makedirs(work, exist_ok=True)
    for r in rows:
        wav = os.path.join(work, r["id"] + ".wav")
        f32 = os.path.join(work, r["id"] + ".f32")
        if not os.path.exists(wav):
            tmp = wav + ".tmp.wav"
            subprocess.run(["mpg123", "-q", "-n", str(FRAMES_45S), "-w", tmp,
                            os.path.join(data, r["path"])], check=True)
            subprocess.run(["sox", "-V1", tmp, wav, "trim", "0", str(SECONDS)], check=True)
            os.remove(tmp)
        if not os.path.exists(f32):
            subprocess.run(["sox", "-V1", wav, "-t", "raw", "-r", "44100", "-e", "float", "-b", "32",
                            "-c", "1", f32], check=True)


def run_peer(name, row, work):
    kind, argv, use_stdin, parse, env = PEERS[name]
    path = os.path.join(work, "%s.%s" % (row["id"], kind))
    with open(path, "rb") as f:  # warm the page cache
        while f.read(1 << 20):
            pass
    argv = [a.replace("{in}", path) for a in argv]
    stdin = open(path, "rb") if use_stdin else subprocess.DEVNULL
    t0 = time.perf_counter()
    r = subprocess.run(argv, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=600, env=env)
    wall = time.perf_counter() - t0
    if use_stdin:
        stdin.close()
    out = r.stdout.decode("utf-8", "replace")
    if name.startswith("soundstretch"):
        out += "\n" + r.stderr.decode("utf-8", "replace")
    return (parse(out) if r.returncode == 0 else None), wall


def run_ours(driver, rows, data):
    """One driver process over all files; it times each file itself."""
    paths = [os.path.join(data, r["path"]) for r in rows]
    r = subprocess.run([driver, "--seconds", str(SECONDS), "--floor"] + paths,
                       stdout=subprocess.PIPE, check=True)
    est, wall, floor, alone = {}, {}, {}, {}
    for line, row in zip(r.stdout.decode().splitlines(), rows):
        f = line.split("\t")
        est[row["id"]] = float(f[1])
        wall[row["id"]] = float(f[2]) / 1000.0
        floor[row["id"]] = float(f[3]) / 1000.0
        # the estimator alone: the whole measurement less its own span decoding
        alone[row["id"]] = max(0.0, float(f[2]) - float(f[4])) / 1000.0
    return est, wall, floor, alone


HEADER = ["| tool | Acc1 % | Acc2 % | x1/2 % | x1 % | x2 % | x1/2,x1,x2 % "
          "| median abs err BPM (octave right) | median s/file |",
          "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]


def summary(name, rows, est, wall):
    n = len(rows)
    e = [(est.get(r["id"]), float(r["gt_bpm"])) for r in rows]

    def share(ks):
        return 100.0 * sum(hit(x, g, ks) for x, g in e) / n

    errs = [abs(x - g) for x, g in e if hit(x, g, (1,))]
    med_err = statistics.median(errs) if errs else float("nan")
    times = [wall[r["id"]] for r in rows if r["id"] in wall]
    med_t = statistics.median(times) if times else float("nan")
    return "| %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.3f | %.3f |" % (
        name, share((1,)), share((1 / 3, 1 / 2, 1, 2, 3)), share((1 / 2,)), share((1,)),
        share((2,)), share((1 / 2, 1, 2)), med_err, med_t)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", default=os.path.join(root, "build-bench", "bench", "tempo",
                                                     "tempo_bench"))
    ap.add_argument("--data", default=os.environ.get(
        "TEMPO_DATA", os.path.expanduser("~/.cache/cadmira/tempo-dev")))
    ap.add_argument("--work", default=os.path.expanduser("~/.cache/cadmira/tempo-bench"))
    ap.add_argument("--half", choices=["even", "odd"], help="only every other file")
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--no-peers", action="store_true")
    ap.add_argument("--rerun-peers", action="store_true",
                    help="run the peers again instead of reusing their last results")
    a = ap.parse_args()

    manifest = os.path.join(a.data, "manifest.csv")
    if not os.path.exists(manifest):
        sys.exit("no corpus at %s (build it with the tempo-dev corpus scripts)" % a.data)
    with open(manifest, newline="") as f:
        rows = list(csv.DictReader(f))
    if a.half:
        rows = rows[0 if a.half == "even" else 1::2]
    if a.limit:
        rows = rows[:a.limit]

    lines = list(HEADER)
    est, wall, floor, alone = run_ours(a.driver, rows, a.data)
    lines.append(summary("cadmira (decode + estimate, through the audio layer)", rows, est, wall))
    lines.append(summary("cadmira, estimate alone (less its own span decoding)", rows, est,
                         alone))

    if not a.no_peers:
        peers = [p for p in PEERS if shutil.which(PEERS[p][1][0])]
        missing = [p for p in PEERS if p not in peers]
        if missing:
            print("skipped (not installed): %s" % ", ".join(missing), file=sys.stderr)
        if peers and shutil.which("sox") and shutil.which("mpg123"):
            prepare_inputs(rows, a.data, a.work)
            pest = {p: {} for p in peers}
            pwall = {p: {} for p in peers}
            cache = os.path.join(a.work, "peers.csv")
            if os.path.exists(cache) and not a.rerun_peers:
                with open(cache, newline="") as f:
                    for c in csv.DictReader(f):
                        if c["peer"] in pest:
                            pest[c["peer"]][c["id"]] = float(c["bpm"]) if c["bpm"] else None
                            pwall[c["peer"]][c["id"]] = float(c["seconds"])
            for i, row in enumerate(rows):
                for p in peers:  # interleaved: load drift hits every tool alike
                    if row["id"] not in pwall[p]:
                        pest[p][row["id"]], pwall[p][row["id"]] = run_peer(p, row, a.work)
                if i % 25 == 0:
                    print("peers: %d/%d" % (i + 1, len(rows)), file=sys.stderr)
            with open(cache, "w", newline="") as f:
                w = csv.writer(f)
                w.writerow(["peer", "id", "bpm", "seconds"])
                for p in peers:
                    for k, v in pwall[p].items():
                        b = pest[p].get(k)
                        w.writerow([p, k, "" if b is None else "%.3f" % b, "%.5f" % v])
            for p in peers:
                lines.append(summary(p + " (decoded WAV given)", rows, pest[p], pwall[p]))

    cli_floor = {}
    if shutil.which("mpg123"):
        for row in rows:
            t0 = time.perf_counter()
            subprocess.run(["mpg123", "-q", "-t", "-n", str(FRAMES_45S),
                            os.path.join(a.data, row["path"])], check=False)
            cli_floor[row["id"]] = time.perf_counter() - t0
    print("Corpus: %s, %d files, first %d s, tolerance 4%%" % (a.data, len(rows), SECONDS))
    print("Run: %s, %s, %d cores\n" % (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
                                       cpu_model(), os.cpu_count() or 0))
    print("\n".join(lines))
    if not a.no_peers:
        print("\nPeer commands (IN.wav: first %d s, 16-bit 44.1 kHz stereo; IN.f32: the same as "
              "raw float mono):" % SECONDS)
        for p in PEERS:
            if shutil.which(PEERS[p][1][0]):
                print("  %s: `%s`" % (p, command_line(p)))
    med_floor = statistics.median(floor.values())
    med_ours = statistics.median(wall.values())
    ratios = [wall[k] / floor[k] for k in wall if floor.get(k, 0) > 0]
    print("\nDecode floor, libmpg123 in-process, 45 s at full rate: median %.3f s/file" % med_floor)
    if cli_floor:
        print("Decode floor, `mpg123 -q -t -n %d FILE`: median %.3f s/file" % (
            FRAMES_45S, statistics.median(cli_floor.values())))
    print("Ours / in-process decode floor: median %.2f, 90th percentile %.2f (median time %.3f s)"
          % (statistics.median(ratios), sorted(ratios)[int(0.9 * (len(ratios) - 1))], med_ours))


if __name__ == "__main__":
    main()
