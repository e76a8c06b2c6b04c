"""Held-out kind "songs with charts": the band recordings of the Debian packages
of songs for a rhythm game, whose note charts (notes.mid) carry the tempo map the
charts were written to. Each song gives excerpts of 60 s starting every 60 s
(the song's own mix: the band track and the guitar track together); an excerpt
is kept when the chart's tempo is constant within 2 % over its first 45 s."""
import glob
import os
import re

from common import (DATA, WINDOW_S, CUT_S, encode_mp3, encoding_for, sh, wav_duration,
                    window_tempo, log)

PKGS = {"fretsonfire-songs-muldjord": "muldjord", "fretsonfire-songs-sectoid": "sectoid"}
SONGS = "/usr/share/games/fretsonfire/data/songs"
STEP_S = 60.0


def build(part_fields, write_csv):
    rows, drops = [], []
    tmp = os.path.join(DATA, "work", "f")
    os.makedirs(tmp, exist_ok=True)
    for pkg, short in PKGS.items():
        for song in sorted(glob.glob(os.path.join(SONGS, short, "*", "notes.mid"))):
            folder = os.path.dirname(song)
            tracks = [os.path.join(folder, t) for t in ("song.ogg", "guitar.ogg", "rhythm.ogg")
                      if os.path.exists(os.path.join(folder, t))]
            length = float(sh(["soxi", "-D", tracks[0]]).strip())
            base = re.sub(r"[^a-z0-9]+", "_", os.path.basename(folder).lower()).strip("_")
            start = 0.0
            while start + WINDOW_S <= length:
                info = window_tempo(song, start, start + WINDOW_S)
                fid = "f_%s_%s_%03d" % (short, base, int(start))
                if not info["constant"]:
                    drops.append({"subset": "f", "source_package": pkg,
                                  "source_file": "%s @%d s" % (folder, start),
                                  "reason": "chart tempo not constant within 2%%: %.2f..%.2f" % (
                                      info["bpm_min"], info["bpm_max"])})
                    start += STEP_S
                    continue
                wav = os.path.join(tmp, fid + ".wav")
                cmd = ["sox"] + (["-m"] if len(tracks) > 1 else []) + tracks
                sh(cmd + ["-b", "16", "-r", "44100", "-c", "2", wav, "trim", "%.3f" % start,
                          "%.3f" % CUT_S, "norm", "-1"])
                enc = encoding_for(fid)
                mp3 = os.path.join(DATA, "corpus", "f", fid + ".mp3")
                encode_mp3(wav, mp3, enc)
                dur = wav_duration(wav)
                os.remove(wav)
                log("f", fid, "%.3f" % info["bpm"], enc, "%.2f" % dur)
                rows.append({"id": fid, "path": os.path.relpath(mp3, DATA), "subset": "f",
                             "source_package": pkg, "source_file": "%s @%d s" % (folder, start),
                             "gt_bpm": "%.3f" % info["bpm"], "timesig": info["timesig"],
                             "encoder": enc, "duration_s": "%.2f" % dur,
                             "note": "excerpt from %d s of the song; %s mixed" % (
                                 start, " + ".join(os.path.basename(t) for t in tracks))})
                start += STEP_S
    write_csv(os.path.join(DATA, "parts", "f.csv"), part_fields, rows)
    return rows, drops
