#!/usr/bin/python3
"""Training material for the tempo network: clips of known tempo rendered straight
to mono float at the rate the program analyses a 44.1 kHz MP3 at (11025 Hz), from
sources the held-out set does not use.

- groove accompaniments: for every groove-library file, its first main groove, any
  main groove after the second, and their sustained variants (the held-out set uses
  the second main groove; the development corpus the first), each rendered twice at
  tempi drawn from the style's usual range;
- the development corpus's MIDI pieces, each rendered three times with the tempo of
  every set-tempo event scaled by a drawn factor;
- drum-machine songs (patterns.py): a drum pattern of one of 18 styles with bass,
  chords and a melody drawn at random, at a tempo drawn from the style's range;
- every rendering with a soundfont drawn from every free General MIDI soundfont
  Debian ships (FluidR3, its mono version, TimGM6mb, the MuseScore general lite, the
  csound bank and the OPL-3 FM imitation), a texture drawn from the whole
  arrangement, the arrangement without drums, drums and bass only, or without bass,
  and a level drawn over 15 dB.

Never uses a held-out package (build_heldout.py, heldout/*.py) or a second main
groove. The tempo is the notated quarter-note tempo, as in the development corpus.
Writes to NET_DATA (default ~/.cache/cadmira/tempo-net): clips/*.f32 and
manifest.csv (id, path, gt_bpm, group, kind, soundfont, texture). Reuses the
development corpus scripts (TEMPO_DEV_SCRIPTS, default ../shared/tempo-dev next to
the repository). The jobs run in a shuffled order, and the manifest grows clip by
clip, so a run cut short keeps a balanced part of the material; a run again skips
the clips it finds.

    bench/tempo/training/make_material.py [--limit N]
"""
import argparse
import csv
import glob
import os
import random
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

import mido
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))


def dev_scripts():
    """The development corpus scripts: TEMPO_DEV_SCRIPTS, else shared/tempo-dev beside
    the repository or beside a folder above it (a worktree)."""
    if "TEMPO_DEV_SCRIPTS" in os.environ:
        return os.environ["TEMPO_DEV_SCRIPTS"]
    here = ROOT
    while os.path.dirname(here) != here:
        here = os.path.dirname(here)
        if os.path.isdir(os.path.join(here, "shared", "tempo-dev")):
            return os.path.join(here, "shared", "tempo-dev")
    return os.path.join(os.path.dirname(ROOT), "shared", "tempo-dev")


SCRIPTS = dev_scripts()
OUT = os.environ.get("NET_DATA", os.path.expanduser("~/.cache/cadmira/tempo-net"))
os.environ.setdefault("TEMPO_DATA", os.path.join(OUT, "work"))
sys.path.insert(0, SCRIPTS)

import patterns  # noqa: E402
import build_b  # noqa: E402
import build_c  # noqa: E402
import common  # noqa: E402

RATE = 11025
SECONDS = 60.0
SEED = 31337
GROOVE_RENDERINGS = 2
PIECE_RENDERINGS = 3
PATTERN_SONGS = 700
# (path, weight): the compressed ones load ten times slower, so they are drawn less.
SOUNDFONTS = [("/usr/share/sounds/sf2/FluidR3_GM.sf2", 3),
              ("/usr/share/sounds/sf2/TimGM6mb.sf2", 3),
              ("/usr/share/sounds/sf2/sf_GMbank.sf2", 3),
              ("/usr/share/sounds/sf2/OPL-3_FM_128M.sf2", 2),
              ("/usr/share/sounds/sf3/MuseScore_General_Lite.sf3", 1),
              ("/usr/share/sounds/sf3/FluidR3Mono_GM.sf3", 1)]
TEXTURES = [("full", 6), ("nodrums", 2), ("drumsbass", 1), ("nobass", 1)]
SUSTAINED = re.compile(r"^sus\d*$", re.I)
DRUM_CHANNEL = 9
BASS_PROGRAMS = range(32, 40)


def weighted(rng, table):
    total = sum(w for _, w in table)
    x = rng.uniform(0, total)
    for item, w in table:
        x -= w
        if x <= 0:
            return item
    return table[-1][0]


def training_grooves():
    """(lib/name, groove, time) for the grooves the held-out set leaves: of every
    library file the first main groove, the main grooves after the second that are
    not variants of it, and the sustained variants of those."""
    out = []
    for path in sorted(glob.glob(os.path.join(build_c.LIB, "*", "*.mma"))):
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
        held = main[1].lower() if len(main) > 1 else None
        bases = [main[0]] + [g for g in main[2:] if not g.lower().startswith(held)]
        for base in bases:
            for g in grooves:
                if held and g.lower().startswith(held):
                    continue
                if g == base or (g.lower().startswith(base.lower()) and
                                 SUSTAINED.match(g[len(base):])):
                    out.append(("%s/%s" % (lib, name), g, time))
    return out


def textured(mid_path, texture, scale, dst):
    """The MIDI file with some parts left out and every tempo scaled by `scale`."""
    mid = common.load_midi(mid_path)
    bass_channels = set()
    for tr in mid.tracks:
        for msg in tr:
            if msg.type == "program_change" and msg.program in BASS_PROGRAMS:
                bass_channels.add(msg.channel)

    def keep(msg):
        if not hasattr(msg, "channel") or msg.type not in ("note_on", "note_off"):
            return True
        drums = msg.channel == DRUM_CHANNEL
        bass = msg.channel in bass_channels
        return {"full": True, "nodrums": not drums, "drumsbass": drums or bass,
                "nobass": not bass}[texture]

    for tr in mid.tracks:
        carry = 0
        kept = []
        for msg in tr:
            if msg.type == "set_tempo":
                msg = msg.copy(tempo=max(1, int(round(msg.tempo / scale))))
            if keep(msg):
                kept.append(msg.copy(time=msg.time + carry))
                carry = 0
            else:
                carry += msg.time
        tr[:] = kept
    mid.save(dst)


def render(mid, sf2, dst, gain_db):
    """The MIDI file rendered by fluidsynth at RATE, mixed to mono float, the first
    SECONDS, its peak at gain_db."""
    nbytes = int(round(SECONDS * RATE)) * 2 * 4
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
    if not peak > 0 or len(x) < 20 * RATE:
        raise ValueError("silent or shorter than 20 s")
    x = x * (10 ** (gain_db / 20.0) / peak)
    tmp = dst + ".tmp"
    x.astype("<f4").tofile(tmp)
    os.replace(tmp, dst)


def one(job):
    fid = job["id"]
    work = os.path.join(OUT, "work")
    os.makedirs(work, exist_ok=True)
    dst = os.path.join(OUT, "clips", fid + ".f32")
    if os.path.exists(dst):
        return job, None
    try:
        if job["kind"] == "pattern":
            midi, _ = patterns.song(random.Random(job["seed"]), job["style"])
            mid = os.path.join(work, fid + ".mid")
            midi.save(mid)
        elif job["mma"] is not None:
            src = os.path.join(work, fid + ".mma")
            mid = os.path.join(work, fid + ".mid")
            open(src, "w").write(job["mma"])
            common.sh(["mma", "-f", mid, src])
            info = common.window_tempo(mid, 0.0, 45.0)
            if abs(info["bpm"] - job["gt"]) > 0.01 or not info["constant"]:
                return job, "tempo %.3f differs" % info["bpm"]
            os.remove(src)
        else:
            mid = job["mid"]
        shaped = os.path.join(work, fid + ".t.mid")
        textured(mid, job["texture"], job["scale"], shaped)
        render(shaped, job["sf2"], dst, job["gain"])
        os.remove(shaped)
        if job["mma"] is not None or job["kind"] == "pattern":
            os.remove(mid)
    except Exception as e:  # a groove mma refuses, a file fluidsynth cannot play
        return job, str(e)[:200]
    return job, None


def pattern_jobs(rng):
    jobs = []
    styles = sorted(patterns.STYLES)
    for k in range(PATTERN_SONGS):
        style = styles[k % len(styles)]
        seed = rng.randrange(1 << 30)
        _, bpm = patterns.song(random.Random(seed), style)
        jobs.append({"id": "p_%s_%d" % (style, k), "kind": "pattern", "group": "p/%d" % k,
                     "gt": bpm, "mma": None, "mid": None, "scale": 1.0, "style": style,
                     "seed": seed})
    return jobs


def jobs_of(rng, kinds):
    if kinds == ["pattern"]:
        jobs = pattern_jobs(rng)
        for job in jobs:
            job["sf2"] = weighted(rng, SOUNDFONTS)
            job["texture"] = "full"
            job["gain"] = rng.uniform(-16.0, -1.0)
        rng.shuffle(jobs)
        return jobs
    jobs = []
    for key, groove, time in training_grooves():
        lo, hi, _ = build_c.tempo_range(("%s:%s" % (key, groove)).lower())
        for k in range(GROOVE_RENDERINGS):
            tempo = rng.randint(lo, hi)
            text, _ = build_c.make_song(rng, "%s:%s" % (key, groove), time, tempo)
            fid = "g_%s_%s_%d_%d" % (re.sub(r"[^a-z0-9]+", "_", key.lower()), groove.lower(),
                                     tempo, k)
            jobs.append({"id": fid, "kind": "groove", "group": key, "gt": float(tempo),
                         "mma": text, "mid": None, "scale": 1.0})
    for pkg, short in build_b.PKGS.items():
        for mid in common.dpkg_files(pkg, ".mid"):
            try:
                info = common.window_tempo(mid, 0.0, 45.0, from_first_note=True)
            except Exception:
                continue
            if info["length_s"] < 30.0 or not info["constant"]:
                continue
            base = re.sub(r"[^a-z0-9]+", "_", os.path.splitext(os.path.basename(mid))[0].lower())
            for k in range(PIECE_RENDERINGS):
                scale = 1.0 if k == 0 else float(np.exp(rng.uniform(np.log(0.75), np.log(1.33))))
                jobs.append({"id": "m_%s_%s_%d" % (short, base, k), "kind": "midi",
                             "group": "%s/%s" % (short, base), "gt": info["bpm"] * scale,
                             "mma": None, "mid": mid, "scale": scale})
    for job in jobs:
        job["sf2"] = weighted(rng, SOUNDFONTS)
        job["texture"] = weighted(rng, TEXTURES)
        job["gain"] = rng.uniform(-16.0, -1.0)
    rng.shuffle(jobs)
    return jobs


FIELDS = ["id", "path", "gt_bpm", "group", "kind", "soundfont", "texture"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--patterns", action="store_true",
                    help="make the drum-machine songs (manifest_patterns.csv) instead")
    args = ap.parse_args()
    os.makedirs(os.path.join(OUT, "clips"), exist_ok=True)
    jobs = jobs_of(random.Random(SEED + 1 if args.patterns else SEED),
                   ["pattern"] if args.patterns else ["groove", "midi"])
    if args.limit:
        jobs = jobs[: args.limit]
    common.log("%d clips to make" % len(jobs))
    count = 0
    manifest = "manifest_patterns.csv" if args.patterns else "manifest.csv"
    with open(os.path.join(OUT, manifest), "w", newline="") as f, \
            ProcessPoolExecutor(max_workers=int(os.environ.get("JOBS", "2"))) as ex:
        w = csv.DictWriter(f, fieldnames=FIELDS)
        w.writeheader()
        for job, err in ex.map(one, jobs):
            if err:
                common.log("dropped", job["id"], err)
                continue
            w.writerow({"id": job["id"], "path": "clips/%s.f32" % job["id"],
                        "gt_bpm": "%.3f" % job["gt"], "group": job["group"],
                        "kind": job["kind"], "soundfont": os.path.basename(job["sf2"]),
                        "texture": job["texture"]})
            f.flush()
            count += 1
            if count % 25 == 0:
                common.log("%d clips" % count)
    print("%d clips in %s" % (count, OUT))


if __name__ == "__main__":
    sys.exit(main())
