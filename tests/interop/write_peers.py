#!/usr/bin/python3
"""mutagen's side of the writing interop test.

  write_peers.py dump PATH       version, then one line per frame: ID<TAB>TEXT for text
                                 frames (Latin-1 bytes), ID<TAB>repr for the others
  write_peers.py tag PATH V      writes a typical tag with mutagen (V 3|4), keeping
                                 whatever else the file holds (an ID3v1 trailer)
"""
import sys

from mutagen.id3 import APIC, COMM, ID3, TALB, TBPM, TIT2, TPE1, TXXX, USLT, Encoding


def dump(path):
    tags = ID3(path)
    out = sys.stdout.buffer
    out.write(b"version\t%d\n" % tags.version[1])
    for frame in tags.values():
        fid = frame.FrameID
        if fid.startswith("T") and fid != "TXXX":
            text = str(frame.text[0]) if frame.text else ""
            out.write(fid.encode() + b"\t" + text.encode("latin-1", "replace") + b"\n")
        else:
            out.write(fid.encode() + b"\t" + repr(frame).encode("ascii", "backslashreplace") + b"\n")


def tag(path, version):
    tags = ID3()
    tags.add(TPE1(encoding=Encoding.UTF16, text=["Beyonc\u00e9 \u00dcnal"]))
    tags.add(TIT2(encoding=Encoding.LATIN1, text=["Caf\u00e9 del Mar"]))
    tags.add(TALB(encoding=Encoding.UTF8 if version == 4 else Encoding.UTF16, text=["\u0141\u00f3d\u017a"]))
    tags.add(TBPM(encoding=Encoding.LATIN1, text=["99"]))
    tags.add(COMM(encoding=Encoding.LATIN1, lang="eng", desc="note", text=["written by mutagen"]))
    tags.add(TXXX(encoding=Encoding.UTF16, desc="tempo source", text=["tap"]))
    tags.add(USLT(encoding=Encoding.UTF16, lang="eng", desc="", text="la la\nla"))
    tags.add(APIC(encoding=Encoding.LATIN1, mime="image/png", type=3, desc="cover",
                  data=bytes(range(256)) * 40))
    tags.save(path, v2_version=version, v1=2)


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        tag(sys.argv[2], int(sys.argv[3]))
