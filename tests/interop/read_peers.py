#!/usr/bin/python3
"""Writes tags with mutagen and dumps what mutagen reads, for the reading interop test.

  read_peers.py write PATH VERSION ENCODING PICTURE   (VERSION 3|4, ENCODING 0|1|3)
  read_peers.py dump PATH                             (one line per text frame: ID<TAB>TEXT)
"""
import sys

from mutagen.id3 import APIC, COMM, ID3, TALB, TBPM, TIT2, TPE1, TXXX, Encoding

ARTIST = "Beyonc\u00e9 \u00dcnal"
TITLE = "Caf\u00e9 del Mar"
WIDE_ALBUM = "\u0141\u00f3d\u017a"


def write(path, version, encoding, picture):
    enc = Encoding(encoding)
    tags = ID3()
    tags.add(TPE1(encoding=enc, text=[ARTIST]))
    tags.add(TIT2(encoding=enc, text=[TITLE]))
    tags.add(TBPM(encoding=enc, text=["128"]))
    if enc != Encoding.LATIN1:
        tags.add(TALB(encoding=enc, text=[WIDE_ALBUM]))
    tags.add(COMM(encoding=enc, lang="eng", desc="note", text=["written by mutagen"]))
    tags.add(TXXX(encoding=enc, desc="tempo source", text=["tap"]))
    if picture != "-":
        with open(picture, "rb") as f:
            tags.add(APIC(encoding=enc, mime="image/jpeg", type=3, desc="cover", data=f.read()))
    tags.save(path, v2_version=version)


def dump(path):
    tags = ID3(path)
    for frame in tags.values():
        fid = frame.FrameID
        if not fid.startswith("T") or fid == "TXXX":
            continue
        text = str(frame.text[0]) if frame.text else ""
        try:
            text.encode("latin-1")
        except UnicodeEncodeError:
            # What an 8-bit reader can show: the part before the first wide character.
            cut = next(i for i, ch in enumerate(text) if ord(ch) > 0xFF)
            text = "!" + text[:cut]
        sys.stdout.buffer.write(fid.encode() + b"\t" + text.encode("latin-1") + b"\n")


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    else:
        dump(sys.argv[2])
