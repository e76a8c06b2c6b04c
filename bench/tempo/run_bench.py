#!/usr/bin/python3
"""Tempo benchmark: our estimator (through the audio layer) and the peer BPM tools
(those Debian packages, and Essentia's estimators through essentia.js), on a set
of MP3 files of known tempo (the development corpus, or a held-out set), in one
run.

Every tool gets the same first 45 s of each file. Ours reads the MP3 itself
(decoding is part of its time); the peers get that span already decoded (WAV,
or raw float mono for bpm-tools and Essentia), so their times do not include
decoding. The decode floor is libmpg123 decoding the same 45 s at full rate.

Besides the default range, every file is measured again with the octave-wide
range a DJ would set for it: of DJ_RANGES, the one the notated tempo lies most
central in. Ours gets it through the range word of FX_BPM_DecodeGet; the peers
(and ours without it, as a comparison) have their answer folded into it by
doubling or halving, which is what a range does in tools without one.

Usage:
  bench/tempo/run_bench.py [--driver BUILD/bench/tempo/tempo_bench] [--data DIR]
                           [--work DIR] [--half even|odd] [--limit N]
                           [--no-peers] [--rerun-peers] [--csv FILE]

Build the driver with -DCADMIRA_BENCH=ON. Peers missing on this machine are
skipped with a note; bench/tempo/install-peers.sh installs them.
"""
import argparse
import csv
import hashlib
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

TOL = 0.04
SECONDS = 45
# Octave-wide ranges as DJ programs offer them.
DJ_RANGES = [(50, 100), (60, 120), (70, 140), (85, 170), (100, 200), (120, 240)]
ESSENTIA_JS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "essentia",
                           "essentia_peers.js")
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


# Peers run once over many files by a driver that times each file itself:
# name -> (input kind, argv before the files). The driver prints FILE, bpm, seconds.
BATCH_PEERS = {
    "essentia RhythmExtractor2013 degara": ("f32", ["node", ESSENTIA_JS, "degara"]),
    "essentia PercivalBpmEstimator": ("f32", ["node", ESSENTIA_JS, "percival"]),
    # the slowest by far (several times the others): last, so that a run cut short
    # still has the others
    "essentia RhythmExtractor2013 multifeature": ("f32", ["node", ESSENTIA_JS, "multifeature"]),
}


def essentia_installed():
    d = os.environ.get("ESSENTIA_JS_DIR", os.path.expanduser("~/.cache/cadmira/essentia"))
    return shutil.which("node") and os.path.isdir(os.path.join(d, "node_modules", "essentia.js"))


def command_line(name):
    if name in BATCH_PEERS:
        kind, argv = BATCH_PEERS[name]
        return "node bench/tempo/essentia/essentia_peers.js %s IN.%s" % (argv[-1], kind)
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


def dj_range(gt):
    """The preset range the tempo lies most central in (on a log scale)."""
    inside = [r for r in DJ_RANGES if r[0] <= gt <= r[1]] or DJ_RANGES
    return min(inside, key=lambda r: abs(math.log(gt / math.sqrt(r[0] * r[1]))))


def fold(est, lo, hi):
    """The answer doubled or halved into [lo, hi] (unchanged when it has none)."""
    if est is None or not est > 0:
        return est
    while est < lo:
        est *= 2.0
    while est > hi:
        est /= 2.0
    return est


def file_sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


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


def run_ours(driver, rows, data, ranged=False, judge=None):
    """One driver process over all files; it times each file itself. With ranged,
    each file is measured in its DJ range. Returns per id: bpm, confidence,
    alternative, seconds, and (not ranged) the decode floor and the estimator's
    time alone. With a judge (rules or network), the estimator is run directly with
    that judge of the levels (no floor)."""
    args = [driver, "--seconds", str(SECONDS)]
    if judge:
        args += ["--judge", judge]
    elif not ranged:
        args.append("--floor")
    for r in rows:
        if ranged:
            args += ["--range", "%d-%d" % dj_range(float(r["gt_bpm"]))]
        args.append(os.path.join(data, r["path"]))
    out = subprocess.run(args, stdout=subprocess.PIPE, check=True).stdout.decode()
    res = {k: {} for k in ("bpm", "conf", "alt", "wall", "floor", "alone")}
    for line, row in zip(out.splitlines(), rows):
        f = line.split("\t")
        k = row["id"]
        res["bpm"][k], res["conf"][k], res["alt"][k] = float(f[1]), float(f[2]), float(f[3])
        res["wall"][k] = float(f[4]) / 1000.0
        if not ranged and not judge:
            res["floor"][k] = float(f[5]) / 1000.0
            # the estimator alone: the whole measurement less its own span decoding
            res["alone"][k] = max(0.0, float(f[4]) - float(f[6])) / 1000.0
    return res


def run_batch_peer(name, rows, work, est, wall, save):
    """Runs the peer on rows, a few files per process (progress, bounded memory),
    adding to est and wall and saving after each few."""
    kind, argv = BATCH_PEERS[name]
    paths = [os.path.join(work, "%s.%s" % (r["id"], kind)) for r in rows]
    for i in range(0, len(paths), 10):
        out = subprocess.run(argv + paths[i:i + 10], stdout=subprocess.PIPE, timeout=7200,
                             check=False).stdout.decode()
        for line, row in zip(out.splitlines(), rows[i:i + 10]):
            f = line.split("\t")
            est[row["id"]] = float(f[1]) if f[1] else None
            wall[row["id"]] = float(f[2])
        save()
        print("%s: %d/%d" % (name, min(i + 10, len(paths)), len(paths)), file=sys.stderr)


HEADER = ["| tool | Acc1 % | Acc2 % | x1/2 % | x1 % | x2 % | x1/2,x1,x2 % "
          "| median abs err BPM (octave right) | median s/file |",
          "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]


def share(rows, est, ks):
    return 100.0 * sum(hit(est.get(r["id"]), float(r["gt_bpm"]), ks) for r in rows) / len(rows)


ACC2 = (1 / 3, 1 / 2, 1, 2, 3)


def median_time(rows, wall):
    times = [wall[r["id"]] for r in rows if r["id"] in wall]
    return statistics.median(times) if times else float("nan")


def summary(name, rows, est, wall):
    errs = [abs(est[r["id"]] - float(r["gt_bpm"])) for r in rows
            if hit(est.get(r["id"]), float(r["gt_bpm"]), (1,))]
    med_err = statistics.median(errs) if errs else float("nan")
    return "| %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.3f | %.3f |" % (
        name, share(rows, est, (1,)), share(rows, est, ACC2), share(rows, est, (1 / 2,)),
        share(rows, est, (1,)), share(rows, est, (2,)), share(rows, est, (1 / 2, 1, 2)), med_err,
        median_time(rows, wall))


KINDS = {"b": "MIDI pieces", "c": "groove accompaniments", "m": "tracker modules",
         "f": "songs with charts", "s": "sequencer projects"}


def kind_of(row):
    return KINDS.get(row["subset"], row["subset"])


def interleaved(rows):
    """The rows taken from each kind in turn, so that a run cut short has measured
    every kind alike."""
    by_kind = {}
    for r in rows:
        by_kind.setdefault(kind_of(r), []).append(r)
    queues = [list(v) for _, v in sorted(by_kind.items())]
    out = []
    while any(queues):
        for q in queues:
            if q:
                out.append(q.pop(0))
    return out


def per_kind_table(rows, tools):
    """Acc1 / Acc2 / median s per kind of music, one row per tool."""
    kinds = sorted({kind_of(r) for r in rows})
    groups = [(k, [r for r in rows if kind_of(r) == k]) for k in kinds] + [("all", rows)]
    lines = ["| tool | " + " | ".join("%s (%d) Acc1 / Acc2 / s" % (k, len(g)) for k, g in groups)
             + " |", "|---|" + "---:|" * len(groups)]
    for name, est, wall in tools:
        cells = ["%.1f / %.1f / %.3f" % (share(g, est, (1,)), share(g, est, ACC2),
                                         median_time(g, wall)) for _, g in groups]
        lines.append("| %s | %s |" % (name, " | ".join(cells)))
    return lines


def range_table(rows, ours_ranged, tools):
    """Accuracy1 with each file's DJ range: ours choosing inside it, the others
    (and ours without it) folded into it."""
    def folded(est):
        out = {}
        for r in rows:
            lo, hi = dj_range(float(r["gt_bpm"]))
            out[r["id"]] = fold(est.get(r["id"]), lo, hi)
        return out
    kinds = sorted({kind_of(r) for r in rows})
    groups = [(k, [r for r in rows if kind_of(r) == k]) for k in kinds] + [("all", rows)]
    lines = ["| tool | " + " | ".join("%s (%d) Acc1 %%" % (k, len(g)) for k, g in groups) + " |",
             "|---|" + "---:|" * len(groups)]
    entries = [("cadmira, range in the call", ours_ranged)]
    entries += [(name + ", answer folded into the range", folded(est)) for name, est, _ in tools]
    for name, est in entries:
        lines.append("| %s | %s |" % (name, " | ".join("%.1f" % share(g, est, (1,))
                                                       for _, g in groups)))
    return lines


def misses(rows, est):
    """Ratio of answer to notated tempo for every miss, as a count per ratio."""
    out = {}
    for r in rows:
        gt, e = float(r["gt_bpm"]), est.get(r["id"])
        if hit(e, gt, (1,)):
            continue
        if not e:
            key = "none"
        else:
            x = e / gt
            key = next(("%d/%d" % (p, q) for q in (1, 2, 3, 4, 5, 6, 8) for p in range(1, 13)
                        if abs(x - p / q) <= TOL * p / q), "%.2f" % x)
        out[key] = out.get(key, 0) + 1
    return ", ".join("%s: %d" % kv for kv in sorted(out.items(), key=lambda kv: -kv[1]))


def calibration(rows, ours):
    """Mean confidence against the share right, by confidence band."""
    bands = [(0.0, 0.5), (0.5, 0.7), (0.7, 0.9), (0.9, 0.99), (0.99, 1.01)]
    lines = ["| confidence | files | mean confidence | Acc1 % |", "|---|---:|---:|---:|"]
    for lo, hi in bands:
        g = [r for r in rows if lo <= ours["conf"][r["id"]] < hi]
        if g:
            lines.append("| %.2f-%.2f | %d | %.2f | %.1f |" % (
                lo, min(hi, 1.0), len(g), statistics.mean(ours["conf"][r["id"]] for r in g),
                share(g, ours["bpm"], (1,))))
    sure = [r for r in rows if ours["conf"][r["id"]] >= 0.7]
    lines.append("| **0.7 and above** | %d (%.1f %%) | | **%.1f** |" % (
        len(sure), 100.0 * len(sure) / len(rows),
        share(sure, ours["bpm"], (1,)) if sure else float("nan")))
    return lines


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
                    help="run the peers again instead of reusing their results")
    ap.add_argument("--peers-csv", help="the peers' results by file checksum (default: "
                    "bench/tempo/peers/NAME.csv, NAME the data folder's name)")
    ap.add_argument("--keep", action="append", default=[],
                    help="with --rerun-peers: reuse this peer's results all the same")
    ap.add_argument("--csv", help="write our per-file results here")
    ap.add_argument("--skip", action="append", default=[], help="leave this peer out")
    ap.add_argument("--cached-only", action="store_true",
                    help="run no peer: report the results kept from earlier runs")
    ap.add_argument("--also-judge", action="append", default=[], choices=["rules", "network"],
                    help="also run our estimator with this judge of the levels, for comparison")
    ap.add_argument("--peers-only", action="store_true",
                    help="run only the peers still missing, keep their results, report nothing")
    ap.add_argument("--measured-by-all", action="store_true",
                    help="only the files every tool has a result for (a peer run cut short)")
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
    if a.peers_only:
        # Only fill the peers' results file: nothing of ours is run or reported.
        ours = {k: {r["id"]: 0.0 for r in rows} for k in ("bpm", "conf", "alt", "wall", "floor",
                                                          "alone")}
        ours_ranged = ours
    else:
        ours = run_ours(a.driver, rows, a.data)
        ours_ranged = run_ours(a.driver, rows, a.data, ranged=True)
    lines.append(summary("cadmira (decode + estimate, through the audio layer)", rows,
                         ours["bpm"], ours["wall"]))
    lines.append(summary("cadmira, estimate alone (less its own span decoding)", rows,
                         ours["bpm"], ours["alone"]))
    tools = [("cadmira", ours["bpm"], ours["wall"])]
    others_ours = []  # (name, default range, DJ range) of our other judges
    for judge in a.also_judge:
        other = run_ours(a.driver, rows, a.data, judge=judge)
        other_ranged = run_ours(a.driver, rows, a.data, ranged=True, judge=judge)
        others_ours.append(("cadmira, %s judging the levels" % judge, other, other_ranged))
        lines.append(summary("cadmira, %s judging the levels (estimator run directly)" % judge,
                             rows, other["bpm"], other["wall"]))
    if a.csv:
        with open(a.csv, "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["id", "kind", "gt_bpm", "dj_range", "bpm", "confidence", "alternative",
                        "ranged_bpm", "ranged_confidence", "ranged_alternative"])
            for r in rows:
                k = r["id"]
                w.writerow([k, kind_of(r), r["gt_bpm"], "%d-%d" % dj_range(float(r["gt_bpm"])),
                            ours["bpm"][k], ours["conf"][k], ours["alt"][k],
                            ours_ranged["bpm"][k], ours_ranged["conf"][k],
                            ours_ranged["alt"][k]])

    if not a.no_peers:
        peers = [p for p in PEERS if shutil.which(PEERS[p][1][0]) and p not in a.skip]
        batch = [p for p in BATCH_PEERS if essentia_installed() and p not in a.skip]
        missing = [p for p in list(PEERS) + list(BATCH_PEERS) if p not in peers + batch]
        if missing:
            print("skipped (not installed): %s" % ", ".join(missing), file=sys.stderr)
        if peers or batch:
            pest = {p: {} for p in peers + batch}
            pwall = {p: {} for p in peers + batch}
            # The peers' results live in the repository, keyed by each file's checksum:
            # a machine that rebuilt the same set reruns none of them.
            cache = a.peers_csv or os.path.join(here, "peers", os.path.basename(
                os.path.normpath(a.data)) + ".csv")
            sums = {r["id"]: file_sha256(os.path.join(a.data, r["path"])) for r in rows}
            ids_of = {}
            for r in rows:
                ids_of.setdefault(sums[r["id"]], []).append(r["id"])
            others = []  # rows of files not in this run, or of peers not run now: kept
            if os.path.exists(cache):
                with open(cache, newline="") as f:
                    for c in csv.DictReader(f):
                        ids = ids_of.get(c["sha256"])
                        if c["peer"] not in pest or not ids:
                            others.append(c)
                            continue
                        if a.rerun_peers and c["peer"] not in a.keep:
                            continue
                        for k in ids:
                            pest[c["peer"]][k] = float(c["bpm"]) if c["bpm"] else None
                            pwall[c["peer"]][k] = float(c["seconds"])
            todo = [r for r in rows if any(r["id"] not in pwall[p] for p in pest)]
            if todo and not a.cached_only:
                prepare_inputs(todo, a.data, a.work)

            lock = threading.Lock()

            def save_cache():
                with lock:
                    lines = [(c["sha256"], c["peer"], c["bpm"], c["seconds"]) for c in others]
                    written = set()
                    for p in pest:
                        for k, v in list(pwall[p].items()):
                            if (p, sums[k]) in written:
                                continue
                            written.add((p, sums[k]))
                            b = pest[p].get(k)
                            lines.append((sums[k], p, "" if b is None else "%.3f" % b,
                                          "%.5f" % v))
                    os.makedirs(os.path.dirname(cache), exist_ok=True)
                    with open(cache + ".tmp", "w", newline="") as f:
                        w = csv.writer(f, lineterminator="\n")
                        w.writerow(["sha256", "peer", "bpm", "seconds"])
                        w.writerows(sorted(lines, key=lambda x: (x[1], x[0])))
                    os.replace(cache + ".tmp", cache)

            # Essentia's estimators run beside the others, each in its own node
            # process: the slowest of them alone takes longer than all the rest.
            threads = []
            order = interleaved(rows)
            for p in batch:
                todo = [r for r in order if r["id"] not in pwall[p]]
                if todo and not a.cached_only:
                    threads.append(threading.Thread(target=run_batch_peer, args=(
                        p, todo, a.work, pest[p], pwall[p], save_cache)))
                    threads[-1].start()
            for i, row in enumerate(order):
                for p in peers:  # interleaved: load drift hits every tool alike
                    if row["id"] not in pwall[p] and not a.cached_only:
                        pest[p][row["id"]], pwall[p][row["id"]] = run_peer(p, row, a.work)
                if i % 25 == 0:
                    save_cache()  # a run cut short keeps what it measured
                    print("peers: %d/%d" % (i + 1, len(rows)), file=sys.stderr)
            for t in threads:
                t.join()
            save_cache()
            for p in peers + batch:
                tools.append((p, pest[p], pwall[p]))

    if a.peers_only:
        print("peers' results kept in bench/tempo/peers/ (or --peers-csv)")
        return
    if a.measured_by_all:
        # A run cut short: compare every tool on the files all of them measured.
        rows = [r for r in rows if all(r["id"] in wall for _, _, wall in tools)]
        lines = list(HEADER)
        lines.append(summary("cadmira (decode + estimate, through the audio layer)", rows,
                             ours["bpm"], ours["wall"]))
        lines.append(summary("cadmira, estimate alone (less its own span decoding)", rows,
                             ours["bpm"], ours["alone"]))
    for p, est, wall in tools[1:]:
        given = "decoded WAV given" if p in PEERS and PEERS[p][0] == "wav" else \
            "decoded float mono given"
        lines.append(summary("%s (%s)" % (p, given), rows, est, wall))

    cli_floor = {}
    if shutil.which("mpg123"):
        for row in rows:
            t0 = time.perf_counter()
            subprocess.run(["mpg123", "-q", "-t", "-n", str(FRAMES_45S),
                            os.path.join(a.data, row["path"])], check=False)
            cli_floor[row["id"]] = time.perf_counter() - t0
    print("Corpus: %s, %d files%s, first %d s, tolerance 4%%" % (
        a.data, len(rows), " (those every tool measured)" if a.measured_by_all else "", SECONDS))
    print("Run: %s, %s, %d cores\n" % (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
                                       cpu_model(), os.cpu_count() or 0))
    print("\n".join(lines))
    print("\nPer kind of music:\n")
    print("\n".join(per_kind_table(rows, tools)))
    print("\nAccuracy1 with each file's DJ range (the octave-wide preset the notated tempo "
          "lies most central in, of %s):\n" % ", ".join("%d-%d" % r for r in DJ_RANGES))
    print("\n".join(range_table(rows, ours_ranged["bpm"], tools)))
    for name, other, other_ranged in others_ours:
        print("\n%s: per kind, Acc1 / Acc2, and Acc1 with the DJ range:\n" % name)
        print("\n".join(per_kind_table(rows, [(name, other["bpm"], other["wall"])])))
        print("\n".join(range_table(rows, other_ranged["bpm"], [])[2:]))
        print("Misses, default range: %s" % misses(rows, other["bpm"]))
        print("Misses in the DJ range: %s" % misses(rows, other_ranged["bpm"]))
        print("\n".join(calibration(rows, other)))
        print("With the DJ range:")
        print("\n".join(calibration(rows, other_ranged)))
    print("\nOur misses (answer / notated tempo: files), default range: %s" % misses(
        rows, ours["bpm"]))
    print("Our misses in the DJ range: %s" % misses(rows, ours_ranged["bpm"]))
    print("\nOur confidence against the share right (default range):\n")
    print("\n".join(calibration(rows, ours)))
    print("\nWith the DJ range:\n")
    print("\n".join(calibration(rows, ours_ranged)))
    if not a.no_peers:
        print("\nPeer commands (IN.wav: first %d s, 16-bit 44.1 kHz stereo; IN.f32: the same as "
              "raw float mono):" % SECONDS)
        for p in list(PEERS) + list(BATCH_PEERS):
            if (p in BATCH_PEERS and essentia_installed()) or \
                    (p in PEERS and shutil.which(PEERS[p][1][0])):
                print("  %s: `%s`" % (p, command_line(p)))
        print("  (Essentia's times are its estimator's call inside one node process, without "
              "starting node and WebAssembly)")
    wall, floor = ours["wall"], ours["floor"]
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
