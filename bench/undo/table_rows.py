#!/usr/bin/python3
"""The trials behind the table of the undo issue, run against any build of cadmira-cli:
each row as a user did it, and whether the files end as they should.  Uses only what
every build's `undo` knows (no --list, no --run), so an older build can be compared.
Prints one line per row; never part of the tests.

Usage: table_rows.py CLI [--rows 1,2,3,4,6,7,8] [--folder DIR]

  1  set-bpm 111.00 on 20 files, 128.00 on 200 others; an undo killed at its 50th
     file; undo again: the 200 back as they were, the 20 still at 111.00
  2  a save, another, then the second again (it writes nothing); undo: the first's value
  3  a saved file replaced (rm + cp) by another whose TBPM is the saved value; undo:
     the new file untouched
  4  set-bpm 200.00 on one file while a set-bpm 100 of its folder is still saving;
     undo three times: the file as it was
  6  saves refused (read-only, hidden, 4 GiB), then a run killed part way; undo:
     exit status 0
  7  a library of every kind saved, then undone: every file byte for byte
  8  the state folder full (a 256 KiB tmpfs, needs root), the history's line still
     fitting: the refusal names the state folder
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from undo_trials import Cli, click_mp3, make_library, sums, differing, sha1  # noqa: E402

try:
    from mutagen.id3 import ID3, TBPM, Encoding
except ImportError:
    sys.exit("mutagen is needed: apt-get install python3-mutagen")


def tbpm(path):
    try:
        frame = ID3(path).get("TBPM")
        return str(frame.text[0]) if frame else ""
    except Exception:
        return ""


def undo_killed_after(cli, lines):
    proc = cli.popen("undo", stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    for _ in range(lines):
        if not proc.stdout.readline():
            break
    proc.send_signal(signal.SIGKILL)
    proc.wait()


def row1(cli, work, audio):
    a = make_library(os.path.join(work, "a"), 20, audio)
    b = make_library(os.path.join(work, "b"), 200, audio)
    originals = sums(b)
    cli.set_bpm("111.00", a)
    cli.set_bpm("128.00", b)
    undo_killed_after(cli, 50)
    cli.run("undo")
    kept = sum(tbpm(p) == "111.00" for p in a)
    back = len(b) - len(differing(originals))
    return kept == 20 and back == 200, "%d of 20 kept 111.00; %d of 200 back as they were" % (
        kept, back)


def row2(cli, work, audio):
    [song] = make_library(os.path.join(work, "r2"), 1, audio,
                          lambda i: "song.mp3")
    cli.set_bpm("99", [song])
    cli.set_bpm("128.00", [song])
    cli.set_bpm("128.00", [song])
    r = cli.run("undo")
    value = tbpm(song)
    return value == "99", "after one undo the file holds %r (undo said: %s)" % (
        value, r.stdout.decode(errors="replace").strip().replace("\t", " ")[:80])


def row3(cli, work, audio):
    folder = os.path.join(work, "r3")
    _, song, other = make_library(folder, 3, audio, lambda i: "song %d.mp3" % i)
    cli.set_bpm("128.00", [song])
    # Another track, given the same BPM by another program, takes the file's name (ext4
    # may give it the old inode).
    tags = ID3(other)
    tags.add(TBPM(encoding=Encoding.LATIN1, text=["128.00"]))
    tags.save(other, v2_version=3)
    os.remove(song)
    shutil.copyfile(other, song)
    before = sha1(song)
    cli.run("undo")
    untouched = sha1(song) == before
    return untouched, "the file put in its place was %s" % (
        "left alone" if untouched else "written")


def row4(cli, work, audio):
    folder = os.path.join(work, "r4")
    files = make_library(folder, 300, audio)
    target = files[1]  # a tagged file without a TBPM
    originals = sums(files)
    proc = cli.popen("set-bpm", "100", *files, stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL)
    # Once the run has saved the file, another run sets it while the first still saves.
    for line in proc.stdout:
        if line.rstrip(b"\n").endswith(os.path.basename(target).encode()):
            break
    cli.set_bpm("200.00", [target])
    still = proc.poll() is None
    proc.stdout.read()
    proc.wait()
    for _ in range(3):
        cli.run("undo")
    ok = sha1(target) == originals[target]
    return ok, "the file ends %s (TBPM %r); the first run was %s saving" % (
        "as it was" if ok else "changed", tbpm(target), "still" if still else "no longer")


def row6(cli, work, audio):
    folder = os.path.join(work, "r6")
    files = make_library(folder, 150, audio)
    read_only, hidden = files[0], os.path.join(folder, ".hidden.mp3")
    os.chmod(read_only, 0o444)
    shutil.copyfile(files[1], hidden)
    huge = os.path.join(folder, "huge.mp3")
    shutil.copyfile(files[2], huge)
    os.truncate(huge, 4 << 30)
    cli.run("set-bpm", "128.00", read_only, hidden, huge)
    os.remove(huge)
    proc = cli.popen("set-bpm", "128.00", *files[3:], stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL)
    for _ in range(40):
        proc.stdout.readline()
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    r = cli.run("undo")
    errors = [l for l in r.stderr.decode(errors="replace").splitlines() if "not undone" in l
              or "could not undo" in l]
    return r.returncode == 0, "undo ended with status %d (%d file messages)" % (
        r.returncode, len(errors))


def row7(cli, work, audio):
    folder = os.path.join(work, "r7")
    files = make_library(folder, 210, audio)
    originals = sums(files)
    cli.set_bpm("128.00", files)
    for _ in range(5):
        if b"nothing to undo" in cli.run("undo").stderr:
            break
    bad = differing(originals)
    return not bad, "%d of %d files differ from before" % (len(bad), len(files))


def row8(cli, work, audio):
    small = os.path.join(work, "small-state")
    os.makedirs(small)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", small]).returncode:
        return None, "cannot mount a tmpfs (needs root)"
    try:
        full = Cli(cli.path, small)
        [song] = make_library(os.path.join(work, "r8"), 1, audio, lambda i: "song.mp3")
        full.run("set-bpm", "90", song)
        with open(os.path.join(small, "filler"), "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\x55" * 4096)
            except OSError:
                pass
        r = full.run("set-bpm", "128.00", song)
        err = r.stderr.decode(errors="replace").strip()
        return small in err, err[:200]
    finally:
        subprocess.run(["umount", "-l", small])


ROWS = {1: row1, 2: row2, 3: row3, 4: row4, 6: row6, 7: row7, 8: row8}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--rows", default="1,2,3,4,6,7,8")
    parser.add_argument("--folder", default="")
    args = parser.parse_args()
    work = args.folder or tempfile.mkdtemp(prefix="undo-rows-")
    audio = click_mp3(work, 2.0)
    failed = 0
    try:
        for n in (int(x) for x in args.rows.split(",")):
            row_work = os.path.join(work, "row%d" % n)
            os.makedirs(row_work)
            cli = Cli(os.path.abspath(args.cli), os.path.join(row_work, "state"))
            ok, what = ROWS[n](cli, row_work, audio)
            failed += ok is False
            print("row %d: %s  %s" % (n, {True: "as it should", False: "FAULT",
                                           None: "skipped"}[ok], what))
            sys.stdout.flush()
    finally:
        if not args.folder:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
