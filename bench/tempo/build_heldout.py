#!/usr/bin/python3
"""Builds a held-out tempo set: music the estimator was never tuned on. No setting
of the estimator is chosen on it, and nothing is trained on it.

Made the same way as the development corpus, so that the two scores compare:
- b: the MIDI pieces of the openttd-openmsx package, rendered and checked for a
  constant tempo exactly like the development corpus's MIDI subset;
- c: for every groove library file with more than one main groove, its second
  groove (the development corpus used the first) at another random tempo and
  chord progression.
Other kinds of music, each carrying its tempo (heldout/*.py say how it is read):
- m: tracker modules of game packages (the tempo their rows play at);
- f: band recordings of rhythm-game song packages (the tempo of their charts);
- s: the demo projects of a music sequencer, rendered headless by it.

It reuses the development corpus scripts (TEMPO_DEV_SCRIPTS, default
../shared/tempo-dev next to the repository) and writes to TEMPO_DATA (default
~/.cache/cadmira/tempo-heldout), with a manifest.csv that run_bench.py reads:

    bench/tempo/install-peers.sh          # the packages, as root
    bench/tempo/build_heldout.py [--only b,c,m,f,s]
    bench/tempo/run_bench.py --data ~/.cache/cadmira/tempo-heldout \\
        --work ~/.cache/cadmira/tempo-heldout-bench

--only rebuilds the parts named; the manifest lists every part built so far.
"""
import argparse
import glob
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SCRIPTS = os.environ.get("TEMPO_DEV_SCRIPTS",
                         os.path.join(os.path.dirname(ROOT), "shared", "tempo-dev"))
os.environ.setdefault("TEMPO_DATA", os.path.expanduser("~/.cache/cadmira/tempo-heldout"))
sys.path.insert(0, SCRIPTS)
sys.path.insert(0, os.path.join(HERE, "heldout"))

import build_b  # noqa: E402  (needs the paths above)
import build_c  # noqa: E402
import charts  # noqa: E402
import common  # noqa: E402
import modules  # noqa: E402
import sequencer  # noqa: E402

SEED = 777  # not the development corpus's seed: other tempi and progressions


def second_grooves():
    """(path, lib, name, groove, time) for library files with two main grooves."""
    out = []
    for path in sorted(glob.glob(os.path.join(build_c.LIB, "*", "*.mma"))):
        text = open(path, encoding="latin-1").read()
        grooves = re.findall(r"^\s*DefGroove\s+(\S+)", text, re.M | re.I)
        main = [g for g in grooves if not build_c.VARIANT.search(g)]
        if len(main) < 2:
            continue
        m = re.search(r"^\s*Time\s+(\d+)", text, re.M | re.I)
        out.append((path, os.path.basename(os.path.dirname(path)),
                    os.path.splitext(os.path.basename(path))[0], main[1],
                    int(m.group(1)) if m else 4))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", default="b,c,m,f,s", help="the parts to (re)build")
    parts = ap.parse_args().only.split(",")
    data = os.environ["TEMPO_DATA"]
    if "b" in parts:
        build_b.PKGS = {"openttd-openmsx": "openmsx"}
        build_b.main()
    if "c" in parts:
        build_c.scan_grooves = second_grooves
        build_c.SEED = SEED
        build_c.N_OTHER = 30
        build_c.main()
    for part, builder in (("m", modules), ("f", charts), ("s", sequencer)):
        if part in parts:
            built, drops = builder.build(common.PART_FIELDS, common.write_csv)
            common.write_csv(os.path.join(data, "parts", "dropped_%s.csv" % part),
                             common.DROP_FIELDS, drops)
            common.log("part %s: kept %d, dropped %d" % (part, len(built), len(drops)))
    rows, drops = [], []
    for part in "bcmfs":
        path = os.path.join(data, "parts", part + ".csv")
        if os.path.exists(path):
            rows += common.read_csv(path)
        path = os.path.join(data, "parts", "dropped_%s.csv" % part)
        if os.path.exists(path):
            drops += common.read_csv(path)
    common.write_csv(os.path.join(data, "manifest.csv"), common.PART_FIELDS, rows)
    common.write_csv(os.path.join(data, "dropped.csv"), common.DROP_FIELDS, drops)
    print("%d files in %s" % (len(rows), data))


if __name__ == "__main__":
    sys.exit(main())
