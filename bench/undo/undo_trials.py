#!/usr/bin/python3
"""Undo you can trust: trials and figures of `cadmira-cli undo` (and the window's Edit >
Undo) on libraries of mixed files.  Prints figures; never part of the tests.

Usage: undo_trials.py CLI [--trials kill,library,cost,speed] [--window WINDOW_UNDO]
                          [--folder DIR] [--seed N] [--rounds N]

  kill     a 500-file run saved, its undo killed (SIGKILL) at 10 random moments, then
           `undo` until nothing is left: at each kill every file must be as it was
           before the run or after it, and at the end byte for byte (sha1) as before
           (--rounds: how many times)
  library  2,000 files of mixed kinds saved with `scan -r --save`, stopped by Ctrl+C,
           resumed and killed, resumed to the end; then undone run by run, from the
           command line, and (with --window) again from the window: every file's sha1
           as before
  cost     the history's growth for a run of 20,000 saves, with names as a music
           library has them
  speed    the undo of a 1,000-file run against the run's own saves, in the same
           trial (three pairs; the ratio undo / save)

Files are MP3s encoded by LAME from a synthesized click track; their tags are written
by mutagen in every kind a library holds: none, version 2.3 and 2.4 with and without
padding, cover art, a TBPM already set in UTF-16.  The history and the journals go to
a state folder of the trial's own (XDG_STATE_HOME).
"""

import argparse
import hashlib
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

try:
    from mutagen.id3 import ID3, TIT2, TPE1, TALB, TBPM, APIC, Encoding
except ImportError:
    sys.exit("mutagen is needed: apt-get install python3-mutagen")

SAMPLE_RATE = 22050
KINDS = ["no tag", "2.3 padded", "2.3 no padding", "2.4 padded", "2.4 no padding",
         "2.3 cover art", "2.3 TBPM in UTF-16"]


def click_mp3(folder, seconds):
    wav = os.path.join(folder, "click.wav")
    mp3 = os.path.join(folder, "click.mp3")
    frames = int(seconds * SAMPLE_RATE)
    period = int(SAMPLE_RATE * 60 / 120.0)
    data = bytearray(frames * 2)
    seed = 12345
    for beat in range(0, frames, period):
        for i in range(min(600, frames - beat)):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            struct.pack_into("<h", data, (beat + i) * 2,
                             int(((seed >> 8) % 20000 - 10000) * (1 - i / 600)))
    with wave.open(wav, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(bytes(data))
    subprocess.run(["lame", "--quiet", "-b", "64", wav, mp3], check=True)
    with open(mp3, "rb") as f:
        return f.read()


def write_file(path, audio, kind, title, cover):
    with open(path, "wb") as f:
        f.write(audio)
    if kind == 0:
        return
    tags = ID3()
    tags.add(TIT2(encoding=Encoding.LATIN1, text=[title]))
    tags.add(TPE1(encoding=Encoding.LATIN1, text=["Artist of " + title]))
    tags.add(TALB(encoding=Encoding.LATIN1, text=["An Album"]))
    if kind == 5:
        tags.add(APIC(encoding=Encoding.LATIN1, mime="image/jpeg", type=3, desc="",
                      data=cover))
    if kind == 6:
        tags.add(TBPM(encoding=Encoding.UTF16, text=["95"]))
    version = 4 if kind in (3, 4) else 3
    padding = (lambda info: 0) if kind in (2, 4) else None
    tags.save(path, v2_version=version, padding=padding)


def make_library(folder, count, audio, names=None):
    """`count` files of every kind in turn; `names(i)` gives a file's path below folder."""
    cover = os.urandom(30 * 1024)
    paths = []
    for i in range(count):
        rel = names(i) if names else os.path.join("album %03d" % (i // 100), "track %05d.mp3" % i)
        path = os.path.join(folder, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_file(path, audio, i % len(KINDS), "Track %d" % i, cover)
        paths.append(path)
    return paths


def sha1(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def sums(paths):
    return {p: sha1(p) for p in paths}


def differing(originals):
    return [p for p, s in originals.items() if sha1(p) != s]


class Cli:
    def __init__(self, path, state):
        self.path = path
        self.env = dict(os.environ, XDG_STATE_HOME=state, LC_ALL="C")
        self.state = state

    def run(self, *args, input_bytes=None, check=False):
        r = subprocess.run([self.path, *args], input=input_bytes, env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if check and r.returncode != 0:
            sys.exit("cadmira-cli %s: status %d\n%s" % (" ".join(args), r.returncode,
                                                          r.stderr.decode(errors="replace")))
        return r

    def popen(self, *args, **kw):
        return subprocess.Popen([self.path, *args], env=self.env, **kw)

    def set_bpm(self, text, paths):
        start = time.monotonic()
        self.run("set-bpm", "--files-from", "-", "-0", text,
                 input_bytes=b"\0".join(p.encode() for p in paths) + b"\0", check=True)
        return time.monotonic() - start

    def undo_all(self, most=50):
        """`undo` until nothing is left; the number of undos that took something back."""
        undos = 0
        for _ in range(most):
            r = self.run("undo")
            if b"nothing to undo" in r.stderr:
                return undos, r
            undos += 1
        return undos, r

    def history_bytes(self):
        total = 0
        for name in ("history.jsonl", "history.1.jsonl"):
            p = os.path.join(self.state, "cadmira", name)
            if os.path.exists(p):
                total += os.path.getsize(p)
        return total


def trial_kill(cli, work, audio, rng, rounds):
    failures = 0
    for round_ in range(rounds):
        folder = os.path.join(work, "kill-%d" % round_)
        paths = make_library(folder, 500, audio)
        originals = sums(paths)
        saving = cli.set_bpm("12%d.00" % round_, paths)
        saved = sums(paths)
        landed = 0
        damaged = 0
        for k in range(10):
            proc = cli.popen("undo", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.0, saving * 0.3))
            alive = proc.poll() is None
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            landed += alive
            # Whatever the moment, each file is as it was before the run or as the run
            # left it: never anything else.
            damaged += sum(1 for p in paths if sha1(p) not in (originals[p], saved[p]))
        undos, last = cli.undo_all()
        bad = differing(originals)
        print("kill trial %d: 500 files saved in %.1f s; the undo killed at 10 random moments "
              "(%d landed while it ran); files neither before nor after the run at any kill: %d; "
              "then %d undo(s) to finish; files not byte-identical to before the run: %d of 500"
              % (round_ + 1, saving, landed, damaged, undos, len(bad)))
        for p in bad[:10]:
            print("    differs:", p)
        failures += len(bad) + damaged
    return failures


def stop_after_saves(cli, args, saves, sig):
    """Starts a `scan --save --jsonl`, reads its lines until `saves` files are reported
    saved, then sends `sig`."""
    proc = cli.popen(*args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    seen = 0
    while seen < saves:
        line = proc.stdout.readline()
        if not line:
            break
        if json.loads(line).get("saved") == 0:
            seen += 1
    proc.send_signal(sig)
    proc.stdout.read()
    proc.wait()
    return seen


def save_library_in_three_runs(cli, folder, count):
    stop_after_saves(cli, ["scan", "-r", "--save", "--jsonl", folder], count // 3,
                     signal.SIGINT)
    stop_after_saves(cli, ["scan", "-r", "--only-missing", "--save", "--jsonl", folder],
                     count // 3, signal.SIGKILL)
    cli.run("scan", "-r", "--only-missing", "--save", "--jsonl", folder, check=True)


def trial_library(cli, work, audio, window):
    folder = os.path.join(work, "library")
    paths = make_library(folder, 2000, audio)
    originals = sums(paths)
    start = time.monotonic()
    save_library_in_three_runs(cli, folder, len(paths))
    changed = len(differing(originals))
    print("library trial: 2,000 files (%s), saved by scan -r --save: stopped by Ctrl+C, "
          "resumed and killed, resumed to the end (%.0f s); files changed: %d"
          % (", ".join(KINDS), time.monotonic() - start, changed))
    runs = cli.run("undo", "--list").stdout.decode()
    print("  runs in the history:\n    " + runs.strip().replace("\n", "\n    "))
    undos, _ = cli.undo_all()
    bad = differing(originals)
    print("  command line: %d undo(s); files not byte-identical: %d of 2,000" % (undos, len(bad)))
    failures = len(bad)
    if window:
        save_library_in_three_runs(cli, folder, len(paths))
        changed = len(differing(originals))
        env = dict(cli.env, QT_QPA_PLATFORM="offscreen", SDL_AUDIODRIVER="dummy")
        r = subprocess.run([window], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        print("  window: saved again (%d files changed); Edit > Undo:" % changed)
        for line in r.stdout.decode(errors="replace").splitlines():
            print("    " + line[:200])
        bad = differing(originals)
        print("  window: files not byte-identical: %d of 2,000" % len(bad))
        failures += len(bad)
    return failures


def trial_cost(cli, work, audio):
    folder = os.path.join(work, "cost")
    count = 20000

    def names(i):
        artist, album, track = i // 100, (i // 10) % 10, i % 10
        return os.path.join("Artist Number %04d and The Band" % artist,
                            "Album %d of Artist %04d (20%02d)" % (album, artist, album + 10),
                            "%02d - A Song Title Of Track %05d.mp3" % (track + 1, i))
    paths = make_library(folder, count, audio, names)
    before = cli.history_bytes()
    seconds = cli.set_bpm("128.00", paths)
    grown = cli.history_bytes() - before
    print("cost: a run of %d saves (names like %s) took %.0f s; the history grew by %d bytes "
          "(%.2f MiB, %.0f bytes a save)" % (count, os.path.relpath(paths[-1], folder), seconds,
                                            grown, grown / 2**20, grown / count))
    start = time.monotonic()
    cli.run("undo", "--list")
    print("  undo --list of that history: %.2f s" % (time.monotonic() - start))
    return 0


def trial_speed(cli, work, audio):
    folder = os.path.join(work, "speed")
    paths = make_library(folder, 1000, audio,
                         lambda i: os.path.join("album %02d" % (i // 100), "track %04d.mp3" % i))
    originals = sums(paths)
    ratios = []
    for k in range(3):
        save = cli.set_bpm("12%d.00" % k, paths)
        start = time.monotonic()
        r = cli.run("undo")
        undo = time.monotonic() - start
        ratios.append(undo / save)
        print("  pair %d: save %.2f s, undo %.2f s: %.2f x (undo status %d)"
              % (k + 1, save, undo, undo / save, r.returncode))
    ratios.sort()
    bad = differing(originals)
    print("speed: undo of 1,000 files / the saves it takes back: median %.2f x "
          "(files not byte-identical afterwards: %d)" % (ratios[1], len(bad)))
    return len(bad)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--trials", default="kill,library,cost,speed")
    parser.add_argument("--window", default="")
    parser.add_argument("--folder", default="")
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--rounds", type=int, default=1, help="kill trials to run")
    args = parser.parse_args()
    work = args.folder or tempfile.mkdtemp(prefix="undo-trials-")
    os.makedirs(work, exist_ok=True)
    rng = random.Random(args.seed)
    print("seed %d, files under %s" % (args.seed, work))
    audio = click_mp3(work, 2.0)
    failures = 0
    try:
        for trial in args.trials.split(","):
            cli = Cli(os.path.abspath(args.cli), os.path.join(work, "state-" + trial))
            if trial == "kill":
                failures += trial_kill(cli, work, audio, rng, args.rounds)
            elif trial == "library":
                failures += trial_library(cli, work, audio, os.path.abspath(args.window)
                                          if args.window else "")
            elif trial == "cost":
                failures += trial_cost(cli, work, audio)
            elif trial == "speed":
                failures += trial_speed(cli, work, audio)
            else:
                sys.exit("unknown trial: " + trial)
            sys.stdout.flush()
    finally:
        if not args.folder:
            shutil.rmtree(work, ignore_errors=True)
    print("files not as they were: %d" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
