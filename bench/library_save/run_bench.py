#!/usr/bin/python3
"""Saving a whole library: what the first `scan --save` writes to the disk and how long
its saves take beside a Python tag writer (mutagen) on the same files, and what a stop
at half of a long run leaves.  Prints figures; never part of the tests.

Usage: run_bench.py CLI [--files N] [--stop-files N] [--folder DIR] [--cover KIB]

  CLI           the cadmira-cli to measure (a RelWithDebInfo or Release build)
  --files       files of the save comparison (default 1000)
  --stop-files  files of the stop trials (default 2000)
  --cover       KiB of cover art in every tag of the save comparison (default 0)
  --folder      where the libraries are written (default: a folder under /tmp,
                removed afterwards); the journals and the undo log go beside them

Bytes written are the kernel's count of what each process sent to the storage layer
(getrusage's ru_oublock, 512-byte units: pages dirtied, so a write of a few bytes into a
file counts a whole 4 KiB page), summed for the program and its children.
"""

import argparse
import json
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

try:
    from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TCON, TBPM, APIC, Encoding
except ImportError:
    sys.exit("mutagen is needed: apt-get install python3-mutagen")

SAMPLE_RATE = 22050


def click_wav(path, bpm, seconds):
    """A click track: a short decaying burst on every beat, mono 16-bit."""
    frames = int(seconds * SAMPLE_RATE)
    period = int(SAMPLE_RATE * 60 / bpm)
    data = bytearray(frames * 2)
    seed = 12345
    for beat in range(0, frames, period):
        for i in range(min(600, frames - beat)):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            value = int(((seed >> 8) % 20000 - 10000) * (1 - i / 600))
            struct.pack_into("<h", data, (beat + i) * 2, value)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(bytes(data))


def make_audio(folder, seconds):
    wav = os.path.join(folder, "click.wav")
    mp3 = os.path.join(folder, "click.mp3")
    click_wav(wav, 120.0, seconds)
    subprocess.run(["lame", "--quiet", "-b", "64", wav, mp3], check=True)
    with open(mp3, "rb") as f:
        return f.read()


def make_library(folder, count, audio, cover_kib, per_folder=100):
    """`count` files in folders of `per_folder`, each tagged by mutagen as a tag writer
    leaves a file: text frames, optional cover art, and mutagen's own padding."""
    cover = os.urandom(cover_kib * 1024) if cover_kib else None
    paths = []
    for i in range(count):
        sub = os.path.join(folder, "album %03d" % (i // per_folder))
        os.makedirs(sub, exist_ok=True)
        path = os.path.join(sub, "track %05d.mp3" % i)
        with open(path, "wb") as f:
            f.write(audio)
        tags = ID3()
        tags.add(TIT2(encoding=Encoding.LATIN1, text=["Track %d" % i]))
        tags.add(TPE1(encoding=Encoding.LATIN1, text=["Artist %d" % (i % 37)]))
        tags.add(TALB(encoding=Encoding.LATIN1, text=["Album %d" % (i // per_folder)]))
        tags.add(TRCK(encoding=Encoding.LATIN1, text=[str(i % per_folder + 1)]))
        tags.add(TCON(encoding=Encoding.LATIN1, text=["Electronic"]))
        if cover:
            tags.add(APIC(encoding=Encoding.LATIN1, mime="image/jpeg", type=3, desc="",
                          data=cover))
        tags.save(path, v2_version=3)
        paths.append(path)
    return paths


def tag_size(path):
    with open(path, "rb") as f:
        header = f.read(10)
    if header[:3] != b"ID3":
        return 0
    size = 0
    for b in header[6:10]:
        size = (size << 7) | b
    return size + 10


def run_counted(args, env=None, **kwargs):
    """Runs a program; returns (wall seconds, bytes it wrote, exit code, standard output
    when asked for). The bytes are those its write calls passed to files (the kernel's
    wchar, less what went to standard output) and, beside them, what it sent to the
    storage layer (write_bytes: whole cached pages, or larger folios, per change)."""
    start = time.perf_counter()
    proc = subprocess.Popen(args, env=env, **kwargs)
    out = proc.stdout.read() if proc.stdout else None
    # Ended but not reaped: its counters can still be read.
    os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
    wall = time.perf_counter() - start
    counters = {}
    with open("/proc/%d/io" % proc.pid) as f:
        for line in f:
            name, value = line.split(":")
            counters[name] = int(value)
    _, status, _ = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    written = Written(counters["wchar"] - (len(out) if out else 0),
                      counters["write_bytes"] - counters["cancelled_write_bytes"])
    return wall, written, proc.returncode, out


class Written:
    def __init__(self, calls, storage):
        self.calls = calls
        self.storage = storage

    def __add__(self, other):
        return Written(self.calls + other.calls, self.storage + other.storage)


def mutagen_writer(folder):
    """The peer: a Python script that sets TBPM with mutagen, one file after the other,
    as a user's script would (texts from a JSON file: path -> BPM)."""
    script = os.path.join(folder, "set_bpm.py")
    with open(script, "w") as f:
        f.write(
            "import json, os, sys\n"
            "from mutagen.id3 import ID3, TBPM, Encoding\n"
            "for path, text in json.load(open(sys.argv[1])).items():\n"
            "    tags = ID3(path)\n"
            "    tags.setall('TBPM', [TBPM(encoding=Encoding.LATIN1, text=[text])])\n"
            "    tags.save(path, v2_version=tags.version[1])\n"
            "    if len(sys.argv) > 2:\n"
            "        fd = os.open(path, os.O_RDWR)\n"
            "        os.fdatasync(fd)\n"
            "        os.close(fd)\n")
    return script


def copy_tree(source, dest):
    shutil.copytree(source, dest)
    subprocess.run(["sync"], check=True)


def mib(n):
    return n / (1024 * 1024)


def save_comparison(cli, work, count, cover_kib, env):
    print("== The first save of %d files tagged by mutagen (cover art %d KiB) ==" %
          (count, cover_kib))
    os.makedirs(work, exist_ok=True)
    audio = make_audio(work, 20.0)
    base = os.path.join(work, "library")
    paths = make_library(base, count, audio, cover_kib)
    library_bytes = sum(os.path.getsize(p) for p in paths)
    print("library: %d files, %.1f MiB, tags %.1f KiB each on average" %
          (count, mib(library_bytes), sum(map(tag_size, paths)) / count / 1024))

    # 1. scan --save over the whole library: bytes written against the tags written.
    ours = os.path.join(work, "ours")
    copy_tree(base, ours)
    wall, written, _, out = run_counted(
        [cli, "scan", "-r", "--save", "--jsonl", "--scan-first", "10", ours], env=env,
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    rows = [json.loads(line) for line in out.splitlines()]
    saved = [r for r in rows if r.get("saved") == 0]
    tags = sum(tag_size(r["filepath"]) for r in saved)
    lengths_kept = sum(1 for r in saved
                       if os.path.getsize(r["filepath"]) ==
                       os.path.getsize(r["filepath"].replace(ours, base, 1)))
    print("scan -r --save: %d of %d saved in %.2f s; %d files kept their length; the tags "
          "written hold %.1f KiB" % (len(saved), count, wall, lengths_kept, tags / 1024))
    print("  written by its write calls: %.1f KiB (%.3fx the tags); sent to storage: %.1f KiB "
          "(%.2fx)" % (written.calls / 1024, written.calls / max(tags, 1),
                       written.storage / 1024, written.storage / max(tags, 1)))

    # 2. The saves alone, side by side with the peer, the same texts into fresh copies.
    texts = {r["filepath"].replace(ours, "", 1): r["save_text"] for r in saved}
    results = {}
    for name, args in (
            ("cadmira-cli set-bpm", []),
            ("cadmira-cli set-bpm --round-length", ["--round-length"]),
            ("mutagen", None),
            ("mutagen, each file flushed", ["--sync"])):
        copy = os.path.join(work, "copy")
        if os.path.exists(copy):
            shutil.rmtree(copy)
        copy_tree(base, copy)
        by_text = {}
        for rel, text in texts.items():
            by_text.setdefault(text, []).append(copy + rel)
        if name.startswith("cadmira"):
            wall = 0.0
            written = Written(0, 0)
            for text, files in by_text.items():
                listing = os.path.join(work, "files.txt")
                with open(listing, "w") as f:
                    f.write("\n".join(files) + "\n")
                w, b, _, _ = run_counted([cli, "set-bpm"] + args +
                                         ["--files-from", listing, text], env=env,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                wall += w
                written = written + b
        else:
            mapping = os.path.join(work, "texts.json")
            with open(mapping, "w") as f:
                json.dump({copy + rel: text for rel, text in texts.items()}, f)
            wall, written, _, _ = run_counted(
                [sys.executable, mutagen_writer(work), mapping] + (args or []),
                stdout=subprocess.PIPE)
        results[name] = (wall, written)
        print("%-36s %7.2f s  write calls %9.1f KiB  storage %9.1f KiB" %
              (name, wall, written.calls / 1024, written.storage / 1024))
    ours_wall = results["cadmira-cli set-bpm"][0]
    print("time: cadmira-cli set-bpm / mutagen = %.2f, / mutagen flushing each file = %.2f "
          "(goal: at most 1.00)" % (ours_wall / results["mutagen"][0],
                                    ours_wall / results["mutagen, each file flushed"][0]))
    print("bytes of write calls / tags written: cadmira-cli %.3f (goal: at most 1.10), "
          "--round-length %.2f, mutagen %.2f" %
          (results["cadmira-cli set-bpm"][1].calls / max(tags, 1),
           results["cadmira-cli set-bpm --round-length"][1].calls / max(tags, 1),
           results["mutagen"][1].calls / max(tags, 1)))


def whole(path, original, audio_len):
    with open(path, "rb") as f:
        now = f.read()
    if now == original:
        return "old"
    if now[-audio_len:] != original[-audio_len:]:
        return "damaged"
    try:
        bpm = ID3(path).getall("TBPM")
    except Exception:
        return "damaged"
    return "new" if bpm and str(bpm[0].text[0]) != "" else "damaged"


def stop_trial(cli, work, count, how, env):
    os.makedirs(work, exist_ok=True)
    audio = make_audio(work, 8.0)
    base = os.path.join(work, "stop-%s" % how)
    paths = make_library(base, count, audio, 0)
    originals = {}
    for p in paths:
        with open(p, "rb") as f:
            originals[p] = f.read()
    proc = subprocess.Popen([cli, "scan", "-r", "--save", "--jsonl", "--scan-first", "8", base],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    reported = []
    start = time.perf_counter()
    for line in proc.stdout:
        row = json.loads(line)
        if row.get("saved") == 0:
            reported.append(row["filepath"])
        if len(reported) >= count // 2:
            break
    proc.send_signal(signal.SIGINT if how == "ctrl-c" else signal.SIGKILL)
    for line in proc.stdout:
        row = json.loads(line)
        if row.get("saved") == 0:
            reported.append(row["filepath"])
    proc.wait()
    stopped_after = time.perf_counter() - start
    states = {p: whole(p, originals[p], len(audio)) for p in paths}
    saved = sum(1 for s in states.values() if s == "new")
    damaged = sum(1 for s in states.values() if s == "damaged")
    lying = sum(1 for p in reported if states[p] != "new")
    _, _, rerun, _ = run_counted(
        [cli, "scan", "-r", "--only-missing", "--save", "--jsonl", base], env=env,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = {p: whole(p, originals[p], len(audio)) for p in paths}
    print("%-7s after %.1f s: %d of %d saved (%.1f %%), %d reported (%.1f %%), %d reported "
          "but not saved, %d damaged; rerun --only-missing: exit %d, %d of %d saved, "
          "%d damaged" %
          (how, stopped_after, saved, count, 100 * saved / count, len(reported),
           100 * len(reported) / count, lying, damaged, rerun,
           sum(1 for s in after.values() if s == "new"), count,
           sum(1 for s in after.values() if s == "damaged")))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--stop-files", type=int, default=2000)
    parser.add_argument("--cover", type=int, default=0)
    parser.add_argument("--folder")
    parser.add_argument("--skip-stop", action="store_true")
    parser.add_argument("--skip-save", action="store_true")
    args = parser.parse_args()
    work = args.folder or tempfile.mkdtemp(prefix="cadmira-library-bench-")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ)
    env["XDG_STATE_HOME"] = os.path.join(work, "state")
    print("load average %.2f %.2f %.2f, %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    try:
        if not args.skip_save:
            save_comparison(args.cli, os.path.join(work, "save"), args.files, args.cover, env)
        if not args.skip_stop:
            print("== A stop at half of a %d-file scan -r --save --jsonl ==" % args.stop_files)
            for how in ("ctrl-c", "kill"):
                stop_trial(args.cli, os.path.join(work, "stop"), args.stop_files, how, env)
    finally:
        if not args.folder:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
