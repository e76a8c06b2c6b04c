"""Held-out kind "tracker modules": the modules of Debian game packages, each
subsong a piece, rendered with libopenmpt (through ctypes) and encoded like the
corpus. The tempo is what the module itself plays: the measured time of its
rows, with the beat as many rows as the file's own beat highlight says (IT and
MPTM files keep one in their header) or, for the other formats, the trackers'
convention of 4 rows per beat. Kept only when every beat of the first 45 s
lasts the same within 2 % and that tempo lies within 50..220 BPM (a "beat" of
the row convention outside it is no beat a listener taps)."""
import ctypes
import os
import re

import numpy as np

from common import (DATA, WINDOW_S, CUT_S, SR, dpkg_files, encode_mp3, encoding_for,
                    wav_duration, write_wav16, log)

PKGS = {"tecnoballz-data": "tecnoballz", "pingus-data": "pingus", "pachi-data": "pachi",
        "open-invaders-data": "invaders"}
SUFFIXES = (".mod", ".xm", ".s3m", ".it", ".mptm")
MIN_LEN_S = 30.0
CONST_TOL = 1.02
BPM_LIMITS = (50.0, 220.0)
CHUNK = 32  # frames per read: rows are placed to within 0.4 ms

_lib = None


def lib():
    global _lib
    if _lib is None:
        _lib = ctypes.CDLL("libopenmpt.so.0")
        _lib.openmpt_module_create_from_memory2.restype = ctypes.c_void_p
        _lib.openmpt_module_create_from_memory2.argtypes = [
            ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p,
            ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.c_void_p,
            ctypes.c_void_p]
        for name in ("select_subsong", "set_repeat_count"):
            getattr(_lib, "openmpt_module_" + name).argtypes = [ctypes.c_void_p, ctypes.c_int32]
        for name in ("get_num_subsongs", "get_current_order", "get_current_row"):
            getattr(_lib, "openmpt_module_" + name).argtypes = [ctypes.c_void_p]
            getattr(_lib, "openmpt_module_" + name).restype = ctypes.c_int32
        _lib.openmpt_module_get_duration_seconds.argtypes = [ctypes.c_void_p]
        _lib.openmpt_module_get_duration_seconds.restype = ctypes.c_double
        _lib.openmpt_module_read_interleaved_float_stereo.argtypes = [
            ctypes.c_void_p, ctypes.c_int32, ctypes.c_size_t, ctypes.POINTER(ctypes.c_float)]
        _lib.openmpt_module_read_interleaved_float_stereo.restype = ctypes.c_size_t
        _lib.openmpt_module_destroy.argtypes = [ctypes.c_void_p]
        _lib.openmpt_module_get_metadata.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        _lib.openmpt_module_get_metadata.restype = ctypes.c_void_p
        _lib.openmpt_free_string.argtypes = [ctypes.c_void_p]
    return _lib


def rows_per_beat(data):
    """The beat highlight of IT and MPTM headers; the trackers' 4 otherwise."""
    if data[:4] == b"IMPM" and len(data) > 0x1F and data[0x1E] > 0:
        return data[0x1E]
    return 4


class Module:
    def __init__(self, path):
        self.data = open(path, "rb").read()
        err = ctypes.c_int(0)
        self.mod = lib().openmpt_module_create_from_memory2(
            self.data, len(self.data), None, None, None, None, ctypes.byref(err), None, None)
        if not self.mod:
            raise ValueError("libopenmpt cannot open it (error %d)" % err.value)

    def __del__(self):
        if getattr(self, "mod", None):
            lib().openmpt_module_destroy(self.mod)

    def title(self):
        p = lib().openmpt_module_get_metadata(self.mod, b"title")
        text = ctypes.string_at(p).decode("utf-8", "replace") if p else ""
        if p:
            lib().openmpt_free_string(p)
        return text

    def subsongs(self):
        return max(1, lib().openmpt_module_get_num_subsongs(self.mod))

    def render(self, subsong, seconds):
        """Stereo float audio of the subsong (played once) and the frame at which
        each row starts."""
        lib().openmpt_module_select_subsong(self.mod, subsong)
        lib().openmpt_module_set_repeat_count(self.mod, 0)
        buf = (ctypes.c_float * (2 * CHUNK))()
        pieces, row_starts, last, done = [], [], None, 0
        while done < seconds * SR:
            n = lib().openmpt_module_read_interleaved_float_stereo(self.mod, SR, CHUNK, buf)
            if n == 0:
                break
            pieces.append(np.frombuffer(buf, dtype=np.float32, count=2 * n).copy())
            here = (lib().openmpt_module_get_current_order(self.mod),
                    lib().openmpt_module_get_current_row(self.mod))
            if here != last:
                row_starts.append(done + n / 2.0)  # somewhere within this read
                last = here
            done += n
        audio = np.concatenate(pieces).reshape(-1, 2) if pieces else np.zeros((0, 2))
        return audio, row_starts


def beat_tempo(row_starts, rpb, window_s):
    """(bpm, max/min of the beat lengths) over the beats that start in the window."""
    starts = [s for s in row_starts if s < window_s * SR]
    beats = [starts[i + rpb] - starts[i] for i in range(0, len(starts) - rpb, rpb)]
    if len(beats) < 4:
        return None, None
    beats = beats[1:]  # the first row may start before the first read
    return 60.0 * SR / float(np.mean(beats)), max(beats) / min(beats)


def build(part_fields, write_csv):
    rows, drops, seen = [], [], {}
    tmp = os.path.join(DATA, "work", "m")
    os.makedirs(tmp, exist_ok=True)
    for pkg, short in PKGS.items():
        for path in dpkg_files(pkg, SUFFIXES):
            base = re.sub(r"[^a-z0-9]+", "_", os.path.splitext(os.path.basename(path))[0].lower())

            def drop(why, sub=None):
                drops.append({"subset": "m", "source_package": pkg,
                              "source_file": path + ("" if sub is None else " #%d" % sub),
                              "reason": why})
            try:
                module = Module(path)
            except ValueError as e:
                drop(str(e))
                continue
            rpb = rows_per_beat(module.data)
            for sub in range(module.subsongs()):
                audio, starts = module.render(sub, CUT_S)
                if len(audio) < MIN_LEN_S * SR:
                    drop("too short (%.1f s)" % (len(audio) / SR), sub)
                    continue
                # Some packages ship one piece in two formats: keep it once.
                key = (module.title(), sub,
                       round(lib().openmpt_module_get_duration_seconds(module.mod), 1))
                if key in seen:
                    drop("the same piece as %s" % seen[key], sub)
                    continue
                peak = float(np.abs(audio).max())
                if peak < 1e-3:
                    drop("silent", sub)
                    continue
                bpm, spread = beat_tempo(starts, rpb, WINDOW_S)
                if bpm is None or spread > CONST_TOL:
                    drop("beat not constant within 2%% in the first 45 s (max/min %s)" % (
                        "n/a" if spread is None else "%.3f" % spread), sub)
                    continue
                if not BPM_LIMITS[0] <= bpm <= BPM_LIMITS[1]:
                    drop("%d rows per beat make %.1f BPM, outside %d..%d" % (
                        rpb, bpm, BPM_LIMITS[0], BPM_LIMITS[1]), sub)
                    continue
                fid = "m_%s_%s_%d" % (short, base.strip("_"), sub)
                seen[key] = fid
                wav = os.path.join(tmp, fid + ".wav")
                write_wav16(wav, audio.astype(np.float64) * (10 ** (-1 / 20) / peak))
                enc = encoding_for(fid)
                mp3 = os.path.join(DATA, "corpus", "m", fid + ".mp3")
                encode_mp3(wav, mp3, enc)
                dur = wav_duration(wav)
                os.remove(wav)
                log("m", fid, "%.3f" % bpm, rpb, enc, "%.2f" % dur)
                rows.append({"id": fid, "path": os.path.relpath(mp3, DATA), "subset": "m",
                             "source_package": pkg, "source_file": "%s #%d" % (path, sub),
                             "gt_bpm": "%.3f" % bpm, "timesig": "", "encoder": enc,
                             "duration_s": "%.2f" % dur,
                             "note": "%d rows per beat%s; beat lengths max/min %.4f" % (
                                 rpb, "" if module.data[:4] == b"IMPM" else " (convention)",
                                 spread)})
    write_csv(os.path.join(DATA, "parts", "m.csv"), part_fields, rows)
    return rows, drops
