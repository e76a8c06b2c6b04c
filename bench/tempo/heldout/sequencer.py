"""Held-out kind "sequencer projects": the demo projects of the Debian package of
a music sequencer (LMMS), rendered headless by the sequencer itself. The tempo is
the project's own (its "bpm", quarter notes); projects whose tempo is automated
are left out, and so are the tutorials (not music)."""
import glob
import os
import re
import zlib

from common import DATA, CUT_S, encode_mp3, encoding_for, sh, wav_duration, log

PKG = "lmms-common"
PROJECTS = "/usr/share/lmms/projects"
KINDS = ("demos", "shorties")
MIN_LEN_S = 30.0


def project_xml(path):
    data = open(path, "rb").read()
    if path.endswith(".mmpz"):
        data = zlib.decompress(data[4:])  # a 4-byte length, then zlib
    return data.decode("utf-8", "replace")


def project_tempo(xml):
    """(bpm, time signature, automated?) of a project."""
    head = re.search(r"<head\b[^>]*>", xml).group(0)
    num = re.search(r'timesig_numerator="(\d+)"', head)
    den = re.search(r'timesig_denominator="(\d+)"', head)
    sig = "%s/%s" % (num.group(1) if num else "4", den.group(1) if den else "4")
    m = re.search(r'\bbpm="([0-9.]+)"', head)
    if m:
        return float(m.group(1)), sig, False  # a plain attribute cannot be automated
    m = re.search(r'<head\b.*?<bpm\b[^>]*value="([0-9.]+)"[^>]*?(?:id="(\d+)")?', xml, re.S)
    automated = bool(m.group(2)) and re.search(r'<object id="%s"' % m.group(2), xml) is not None
    return float(m.group(1)), sig, automated


def build(part_fields, write_csv):
    rows, drops = [], []
    tmp = os.path.join(DATA, "work", "s")
    os.makedirs(tmp, exist_ok=True)
    for kind in KINDS:
        for path in sorted(glob.glob(os.path.join(PROJECTS, kind, "**", "*.mmp*"),
                                     recursive=True)):
            base = re.sub(r"[^a-z0-9]+", "_",
                          os.path.splitext(os.path.basename(path))[0].lower()).strip("_")
            fid = "s_lmms_%s" % base
            bpm, sig, automated = project_tempo(project_xml(path))

            def drop(why):
                drops.append({"subset": "s", "source_package": PKG, "source_file": path,
                              "reason": why})
            if automated:
                drop("tempo automated")
                continue
            full = os.path.join(tmp, fid + ".full.wav")
            sh(["lmms", "--allowroot", "-r", path, "-f", "wav", "-o", full], timeout=1200,
               env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            wav = os.path.join(tmp, fid + ".wav")
            sh(["sox", full, "-b", "16", "-r", "44100", "-c", "2", wav, "trim", "0",
                "%.3f" % CUT_S, "norm", "-1"])
            os.remove(full)
            dur = wav_duration(wav)
            if dur < MIN_LEN_S:
                os.remove(wav)
                drop("too short (%.1f s)" % dur)
                continue
            enc = encoding_for(fid)
            mp3 = os.path.join(DATA, "corpus", "s", fid + ".mp3")
            encode_mp3(wav, mp3, enc)
            os.remove(wav)
            log("s", fid, "%.3f" % bpm, sig, enc, "%.2f" % dur)
            rows.append({"id": fid, "path": os.path.relpath(mp3, DATA), "subset": "s",
                         "source_package": PKG, "source_file": path, "gt_bpm": "%.3f" % bpm,
                         "timesig": sig, "encoder": enc, "duration_s": "%.2f" % dur,
                         "note": "project tempo, rendered by lmms -r"})
    write_csv(os.path.join(DATA, "parts", "s.csv"), part_fields, rows)
    return rows, drops
