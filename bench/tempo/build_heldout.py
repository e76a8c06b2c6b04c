#!/usr/bin/python3
"""Builds a held-out tempo set: music the estimator was never tuned on, made the
same way as the development corpus so that the two scores compare.

- b: the MIDI pieces of the openttd-openmsx package, rendered and checked for a
  constant tempo exactly like the development corpus's MIDI subset;
- c: for every groove library file with more than one main groove, its second
  groove (the development corpus used the first) at another random tempo and
  chord progression.

It reuses the development corpus scripts (TEMPO_DEV_SCRIPTS, default
../shared/tempo-dev next to the repository) and writes to TEMPO_DATA (default
~/.cache/cadmira/tempo-heldout), with a manifest.csv that run_bench.py reads:

    apt-get install openttd-openmsx      # besides the corpus scripts' packages
    bench/tempo/build_heldout.py
    bench/tempo/run_bench.py --data ~/.cache/cadmira/tempo-heldout \\
        --work ~/.cache/cadmira/tempo-heldout-bench
"""
import csv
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

import build_b  # noqa: E402  (needs the path above)
import build_c  # noqa: E402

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
    data = os.environ["TEMPO_DATA"]
    build_b.PKGS = {"openttd-openmsx": "openmsx"}
    build_b.main()
    build_c.scan_grooves = second_grooves
    build_c.SEED = SEED
    build_c.N_OTHER = 30
    build_c.main()
    rows = []
    for part in ("b", "c"):
        with open(os.path.join(data, "parts", part + ".csv"), newline="") as f:
            rows += list(csv.DictReader(f))
    with open(os.path.join(data, "manifest.csv"), "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
        w.writeheader()
        w.writerows(rows)
    print("%d files in %s" % (len(rows), data))


if __name__ == "__main__":
    sys.exit(main())
