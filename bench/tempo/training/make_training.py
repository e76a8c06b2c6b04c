#!/usr/bin/python3
"""Training material for the learned level choice: clips of known tempo rendered
straight to mono float at the analysis rate (no MP3), from sources the held-out set
does not use. Each clip's features are read by tempo_bench --raw.

- groove accompaniments: the FIRST main groove of every groove-library file (the
  held-out set uses the second) and its sustained variant, at tempi drawn from each
  style's usual range with a seed of their own, rendered with a soundfont the
  development corpus does not use or with its own;
- MIDI pieces of the development corpus's own packages, rendered with that other
  soundfont.

Never uses a held-out package (build_heldout.py, heldout/*.py) or a second main
groove. Writes to TRAIN_DATA (default ~/.cache/cadmira/tempo-train): clips/*.f32 and
manifest.csv (id, path, gt_bpm, group, kind). Reuses the development corpus scripts
(TEMPO_DEV_SCRIPTS, default ../shared/tempo-dev next to the repository). Needs the
corpus's packages and timgm6mb-soundfont (bench/tempo/install-peers.sh). About 420
clips; an hour on two busy cores.

    bench/tempo/training/make_training.py [--limit N]
"""
import argparse
import csv
import os
import random
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
SCRIPTS = os.environ.get("TEMPO_DEV_SCRIPTS",
                         os.path.join(os.path.dirname(ROOT), "shared", "tempo-dev"))
OUT = os.environ.get("TRAIN_DATA", os.path.expanduser("~/.cache/cadmira/tempo-train"))
os.environ.setdefault("TEMPO_DATA", os.path.join(OUT, "work"))
sys.path.insert(0, SCRIPTS)

import build_b  # noqa: E402
import build_c  # noqa: E402
import common  # noqa: E402

RATE = 22050
SECONDS = 45.0
SEED = 424242
# Grooves alternate between a soundfont the corpus does not use and the corpus's own;
# MIDI pieces (the corpus's own) get the other one only. (MuseScore's General
# soundfont is compressed: it takes ten times as long to load for every clip.)
OTHER_SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
SOUNDFONTS = [OTHER_SOUNDFONT, common.SF2]
# Only the sustained variant: intros, endings, fills and breaks are a bar or two.
SUSTAINED = re.compile(r"^sus\d*$", re.I)


def first_grooves():
    """(lib/name, groove, time) for the first main groove of every library file and
    its sustained variant; the files the corpus builder leaves out stay out."""
    out = []
    for path in sorted(os.path.join(d, f) for d, _, fs in os.walk(build_c.LIB) for f in fs
                       if f.endswith(".mma")):
        text = open(path, encoding="latin-1").read()
        lib = os.path.basename(os.path.dirname(path))
        name = os.path.splitext(os.path.basename(path))[0]
        rel = "%s/%s.mma" % (lib, name)
        if any(re.search(rx, "/" + rel) for rx, _ in build_c.EXCLUDE):
            continue
        grooves = re.findall(r"^\s*DefGroove\s+(\S+)", text, re.M | re.I)
        main = [g for g in grooves if not build_c.VARIANT.search(g)]
        if not main:
            continue
        m = re.search(r"^\s*Time\s+(\d+)", text, re.M | re.I)
        time = int(m.group(1)) if m else 4
        if time not in (2, 3, 4, 5):
            continue
        first = main[0]
        for g in grooves:
            if g == first or (g.lower().startswith(first.lower()) and
                              SUSTAINED.match(g[len(first):])):
                out.append(("%s/%s" % (lib, name), g, time))
    return out


def render(mid, sf2, dst, length):
    """The MIDI file rendered by fluidsynth at RATE, mixed to mono float, first
    `length` seconds, peak-normalised."""
    nbytes = int(round(length * RATE)) * 2 * 4
    with tempfile.TemporaryDirectory() as tmp:
        fifo = os.path.join(tmp, "out.fifo")
        os.mkfifo(fifo)
        p = subprocess.Popen(["fluidsynth", "-ni", "-q", "-F", fifo, "-T", "raw", "-O", "float",
                              "-E", "little", "-r", str(RATE), sf2, mid],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        chunks, got = [], 0
        with open(fifo, "rb") as f:
            while got < nbytes:
                b = f.read(min(1 << 20, nbytes - got))
                if not b:
                    break
                chunks.append(b)
                got += len(b)
        p.kill()
        p.wait()
    x = np.frombuffer(b"".join(chunks), dtype="<f4")
    x = x[: len(x) // 2 * 2].reshape(-1, 2).mean(axis=1)
    peak = np.abs(x).max() if len(x) else 0.0
    if peak > 0:
        x = x * (0.9 / peak)
    x.astype("<f4").tofile(dst)


def one(job):
    fid, kind, group, gt, sf2, mid, mma_text = job
    work = os.path.join(OUT, "work")
    os.makedirs(work, exist_ok=True)
    dst = os.path.join(OUT, "clips", fid + ".f32")
    if os.path.exists(dst):
        return fid, kind, group, gt, None
    try:
        if mma_text is not None:
            src = os.path.join(work, fid + ".mma")
            mid = os.path.join(work, fid + ".mid")
            open(src, "w").write(mma_text)
            common.sh(["mma", "-f", mid, src])
            info = common.window_tempo(mid, 0.0, SECONDS)
            if abs(info["bpm"] - gt) > 0.01 or not info["constant"]:
                return fid, kind, group, gt, "tempo %.3f differs" % info["bpm"]
        length = min(SECONDS, common.load_midi(mid).length + 2.0)
        render(mid, sf2, dst, length)
    except Exception as e:  # a groove mma refuses, a file fluidsynth cannot play
        return fid, kind, group, gt, str(e)[:200]
    return fid, kind, group, gt, None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--limit", type=int, default=0)
    args = ap.parse_args()
    os.makedirs(os.path.join(OUT, "clips"), exist_ok=True)
    rng = random.Random(SEED)
    jobs = []
    for key, groove, time in first_grooves():
        lo, hi, _ = build_c.tempo_range(("%s:%s" % (key, groove)).lower())
        sf2 = SOUNDFONTS[len(jobs) % len(SOUNDFONTS)]
        tempo = rng.randint(lo, hi)
        text, _ = build_c.make_song(rng, "%s:%s" % (key, groove), time, tempo)
        fid = "g_%s_%s_%d" % (re.sub(r"[^a-z0-9]+", "_", key.lower()), groove.lower(), tempo)
        jobs.append((fid, "groove", key, float(tempo), sf2, None, text))
    for pkg, short in build_b.PKGS.items():
        for mid in common.dpkg_files(pkg, ".mid"):
            try:
                info = common.window_tempo(mid, 0.0, SECONDS, from_first_note=True)
            except Exception:
                continue
            if info["length_s"] < 30.0 or not info["constant"]:
                continue
            base = re.sub(r"[^a-z0-9]+", "_", os.path.splitext(os.path.basename(mid))[0].lower())
            jobs.append(("m_%s_%s" % (short, base), "midi", "%s/%s" % (short, base),
                         info["bpm"], OTHER_SOUNDFONT, mid, None))
    if args.limit:
        jobs = jobs[: args.limit]
    # The manifest grows clip by clip, so that a run cut short keeps what it made; a
    # run again skips the clips it finds.
    count = 0
    with open(os.path.join(OUT, "manifest.csv"), "w", newline="") as f, \
            ProcessPoolExecutor(max_workers=int(os.environ.get("JOBS", "2"))) as ex:
        w = csv.DictWriter(f, fieldnames=["id", "path", "gt_bpm", "group", "kind"])
        w.writeheader()
        for fid, kind, group, gt, err in ex.map(one, jobs):
            if err:
                common.log("dropped", fid, err)
                continue
            w.writerow({"id": fid, "path": "clips/%s.f32" % fid, "gt_bpm": "%.3f" % gt,
                        "group": group, "kind": kind})
            f.flush()
            count += 1
            common.log(fid, "%.3f" % gt)
    print("%d clips in %s" % (count, OUT))


if __name__ == "__main__":
    sys.exit(main())
