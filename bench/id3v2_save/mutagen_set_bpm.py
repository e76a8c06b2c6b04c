#!/usr/bin/python3
"""Sets TBPM on every file given, keeping the tag's version; prints the seconds it took
(interpreter start excluded).  Usage: mutagen_set_bpm.py [--sync] TEXT FILE...
With --sync each file is flushed to disk after its save."""
import os
import sys
import time

from mutagen.id3 import ID3, TBPM, Encoding

args = sys.argv[1:]
sync = args[0] == "--sync"
if sync:
    args = args[1:]
start = time.perf_counter()
text = args[0]
for path in args[1:]:
    tags = ID3(path)
    tags.setall("TBPM", [TBPM(encoding=Encoding.LATIN1, text=[text])])
    tags.save(path, v2_version=tags.version[1], v1=1)
    if sync:
        fd = os.open(path, os.O_RDWR)
        os.fdatasync(fd)
        os.close(fd)
print("%.6f" % (time.perf_counter() - start))
