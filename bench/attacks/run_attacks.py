#!/usr/bin/env python3
"""Files made to hurt a tag tool, and what cadmira-cli does with each.

Builds the files in a fresh folder and runs the given cadmira-cli on each, with a
time limit, printing the wall time, the peak memory (RSS) of the command, its exit
status and the first line it printed on stderr. Run it against two builds to see
a change:

    bench/attacks/run_attacks.py build/src/cli/cadmira-cli [--timeout 30]

Needs lame (to encode the audio the files carry). Nothing here is part of the tests.
"""

import argparse
import fcntl
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave
import zlib


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def tag_v3(frames, padding=0):
    body = b"".join(frames) + bytes(padding)
    return b"ID3\x03\x00\x00" + syncsafe(len(body)) + body


def frame_v3(frame_id, data, format_flags=0, extra=b""):
    return (frame_id.encode() + struct.pack(">I", len(extra) + len(data)) +
            bytes([0, format_flags]) + extra + data)


def mp3(folder, seconds=12, extra_args=()):
    """A click track at 120 BPM, encoded by lame."""
    wav = os.path.join(folder, "clicks.wav")
    rate = 44100
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = bytearray()
        for i in range(int(seconds * rate)):
            t = (i % (rate // 2)) / rate
            v = int(20000 * math.exp(-t * 60) * math.sin(2 * math.pi * 1000 * t))
            frames += struct.pack("<h", v)
        w.writeframes(bytes(frames))
    out = os.path.join(folder, "clicks.mp3")
    subprocess.run(["lame", "--quiet", *extra_args, wav, out], check=True)
    with open(out, "rb") as f:
        data = f.read()
    os.remove(out)
    os.remove(wav)
    return data


def run(cli, args, timeout, hold_lock=None):
    """Runs the command; returns (seconds, peak KiB, status, first stderr line, stdout)."""
    lock = None
    if hold_lock:
        lock = open(hold_lock, "rb+")
        fcntl.flock(lock, fcntl.LOCK_EX)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.monotonic()
        proc = subprocess.Popen([cli, *args], stdout=out, stderr=err)
        status, peak = "timeout", None
        hwm = "/proc/%d/status" % proc.pid
        while True:
            # The command's own peak memory: VmHWM of its address space (the
            # resource use that wait reports would count this process's too).
            try:
                with open(hwm) as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            peak = max(peak or 0, int(line.split()[1]))
            except (OSError, ValueError):
                pass
            pid, code, _ = os.wait4(proc.pid, os.WNOHANG)
            if pid == proc.pid:
                status = str(os.waitstatus_to_exitcode(code))
                break
            if time.monotonic() - start > timeout:
                proc.kill()
                os.wait4(proc.pid, 0)
                break
            time.sleep(0.005)
        seconds = time.monotonic() - start
        proc.returncode = 0  # reaped above
        out.seek(0)
        err.seek(0)
        stdout = out.read()
        first = err.read().decode("utf-8", "replace").strip().splitlines()
    if lock:
        lock.close()
    return seconds, peak, status, (first[0] if first else ""), stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("cli", help="the cadmira-cli to attack")
    parser.add_argument("--timeout", type=float, default=30.0)
    parser.add_argument("--keep", action="store_true", help="keep the folder of files")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    root = tempfile.mkdtemp(prefix="cadmira-attacks-")
    # The saves' journals go to a state folder of the run's own, never the user's.
    os.environ["XDG_STATE_HOME"] = os.path.join(root, "state")
    audio = mp3(root)
    results = []

    def record(point, what, cmd_args, check=None, hold_lock=None):
        seconds, peak, status, err, out = run(cli, cmd_args, args.timeout, hold_lock)
        verdict = check(out) if check else ""
        results.append((point, what, seconds, peak, status, err, verdict))

    # 3. A named pipe with an MP3 name.
    pipes = os.path.join(root, "pipes")
    os.makedirs(pipes)
    os.mkfifo(os.path.join(pipes, "x.mp3"))
    record("3", "scan of a folder with a named pipe x.mp3", ["scan", pipes])
    record("3", "detect on the named pipe", ["detect", os.path.join(pipes, "x.mp3")])

    # 5. 50,000 empty frames, each to be deleted before the 50,000 small frames
    # behind them, in front of real audio.
    empty = os.path.join(root, "empty frames.mp3")
    with open(empty, "wb") as f:
        f.write(tag_v3([frame_v3("TIT3", b"")] * 50000 + [frame_v3("TIT1", b"\x00abc")] * 50000)
                + audio)
    record("5", "set-bpm on 50,000 empty frames (%d bytes)" % os.path.getsize(empty),
           ["set-bpm", "120", empty])

    # 6. Nine compressed text frames that inflate to 256 MiB each (compressed a
    # piece at a time, so this process stays small: the peak memory of the
    # commands it starts would otherwise count its own).
    packer = zlib.compressobj(9)
    piece = b"A" * (1024 * 1024)
    packed = packer.compress(b"\x00" + piece[1:])
    for _ in range(255):
        packed += packer.compress(piece)
    packed += packer.flush()
    ids = ["TIT1", "TIT2", "TIT3", "TPE1", "TPE2", "TPE3", "TALB", "TCOM", "TEXT"]
    bombs = os.path.join(root, "bombs.mp3")
    with open(bombs, "wb") as f:
        f.write(tag_v3([frame_v3(i, packed, 0x80, struct.pack(">I", 256 * 1024 * 1024))
                        for i in ids]) + audio)
    record("6", "tags on nine 256 MiB compressed frames (%d bytes)" % os.path.getsize(bombs),
           ["tags", "--json", bombs])

    # 7. Audio the decoder plays: free format, and far behind the tag.
    free = os.path.join(root, "free format.mp3")
    with open(free, "wb") as f:
        f.write(mp3(root, extra_args=("--freeformat", "-b", "200")))
    record("7", "detect on a free-format stream", ["detect", free],
           lambda out: out.decode(errors="replace").split("\t")[0])
    far = os.path.join(root, "far.mp3")
    with open(far, "wb") as f:
        f.write(tag_v3([frame_v3("TIT2", b"\x00far")], 100) + bytes(400 * 1024) + audio)
    record("7", "detect on audio 400 KiB behind the tag", ["detect", far],
           lambda out: out.decode(errors="replace").split("\t")[0])

    # 8. Messages: a file another writer holds, a file of 2 GiB, names with escapes.
    held = os.path.join(root, "held.mp3")
    with open(held, "wb") as f:
        f.write(audio)
    record("8", "set-bpm while another writer holds the file", ["set-bpm", "120", held],
           hold_lock=held)
    big = os.path.join(root, "big.mp3")
    with open(big, "wb") as f:
        f.truncate(2 ** 31)
    record("8", "tags on a file of 2 GiB", ["tags", big])
    os.remove(big)
    names = os.path.join(root, "names")
    os.makedirs(names)
    with open(os.path.join(names, "\x1b]0;owned\x07\x1b[31mred.mp3"), "wb") as f:
        f.write(audio)
    record("8", "scan of a name with terminal escapes", ["scan", "--no-detect", names],
           lambda out: "raw escapes in output" if b"\x1b" in out else "escaped")

    # 2. A link named song.mp3 out of the folder, to a text file.
    outside = os.path.join(root, "notes.txt")
    with open(outside, "w") as f:
        f.write("shopping list\n")
    links = os.path.join(root, "links")
    os.makedirs(links)
    os.symlink(outside, os.path.join(links, "song.mp3"))
    record("2", "scan --save with song.mp3 -> ../notes.txt", ["scan", "--save", links],
           lambda out: "text unchanged" if open(outside).read() == "shopping list\n"
           else "TEXT CHANGED (%d bytes)" % os.path.getsize(outside))

    print("%-4s %-52s %9s %11s %8s  %s" % ("pt", "attack", "seconds", "peak KiB", "status",
                                           "result / first line on stderr"))
    for point, what, seconds, peak, status, err, verdict in results:
        note = verdict or err
        print("%-4s %-52s %9.2f %11s %8s  %s" % (point, what[:52], seconds,
                                                 peak if peak else "-", status, note[:90]))
    if args.keep:
        print("files kept in", root)
    else:
        shutil.rmtree(root)


if __name__ == "__main__":
    sys.exit(main())
