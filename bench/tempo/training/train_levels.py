#!/usr/bin/python3
"""Trains the weights of the octave decision (src/tempo/level_weights.h).

The decision scores each metrical level of a file by a weighted sum of its features
(src/tempo/level_features.h) and reads the softmax of the scores over the levels as
the chance that each is the notated beat. This script fits those weights by maximum
likelihood of the notated level (a conditional logit), with a penalty that keeps them
near the hand-set rules' weights, and writes them as a C++ table.

Data: the training clips of make_training.py and the development corpus. Never a
held-out file. The features are what tempo_bench --candidates prints, so training and
the program compute them with the same code.

    bench/tempo/training/train_levels.py dump --driver BUILD/bench/tempo/tempo_bench
    bench/tempo/training/train_levels.py cv      # grouped cross-validation on the corpus
    bench/tempo/training/train_levels.py write   # fit on everything, write the header

Cross-validation keeps every piece and every groove-library file (with all its
renderings and tempi) in one fold, so no fold is judged on music it was trained on.
"""
import argparse
import csv
import hashlib
import json
import math
import os
import re
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
CACHE = os.path.expanduser("~/.cache/cadmira")
DEV = os.environ.get("TEMPO_DATA", os.path.join(CACHE, "tempo-dev"))
TRAIN = os.environ.get("TRAIN_DATA", os.path.join(CACHE, "tempo-train"))
DUMP = os.path.join(TRAIN, "features.json")
HEADER = os.path.join(ROOT, "src", "tempo", "level_weights.h")
FEATURES_H = os.path.join(ROOT, "src", "tempo", "level_features.h")
TOL = 0.04
DEFAULT_RANGE = (50.0, 220.0)
# Where --candidates puts the features: after bpm:p:q, 19 evidence fields.
FIRST_FEATURE = 22
RAW_RATE = 22050


def feature_names():
    text = open(FEATURES_H).read()
    body = text[text.index("enum class LevelFeature"):text.index("Count")]
    return re.findall(r"^\s+([A-Z][A-Za-z]+),", body, re.M)


# The hand-set rules the decision had before it was trained, as weights (their score
# over the temperature that calibrated their softmax, 0.75): training starts from
# them and is held near them.
RULE_TEMPERATURE = 0.75
RULES = {"LogSalience": 2.0, "LogPulse": 1.0, "LogPrior": 1.0, "Unaccented": -5.0,
         "Afterbeat": -5.0, "DensitySquared": -0.3}


def rule_weights():
    return np.array([RULES.get(name, 0.0) / RULE_TEMPERATURE for name in feature_names()])


def run_driver(driver, files, extra):
    out = []
    for i in range(0, len(files), 40):
        chunk = files[i:i + 40]
        r = subprocess.run([driver, "--candidates"] + extra + chunk, check=True,
                           stdout=subprocess.PIPE, text=True)
        out += r.stdout.rstrip("\n").split("\n")
    return out


def group_of_dev(row):
    if row["subset"] == "c":
        return row["source_file"].split(":")[0]
    short = "simutrans" if "simutrans" in row["source_package"] else "blupi"
    base = re.sub(r"[^a-z0-9]+", "_",
                  os.path.splitext(os.path.basename(row["source_file"]))[0].lower())
    return "%s/%s" % (short, base)


def dump(driver):
    items = []
    for r in csv.DictReader(open(os.path.join(DEV, "manifest.csv"))):
        items.append({"id": r["id"], "file": os.path.join(DEV, r["path"]), "gt": float(r["gt_bpm"]),
                      "group": group_of_dev(r), "set": "dev", "kind": r["subset"]})
    train = []
    manifest = os.path.join(TRAIN, "manifest.csv")
    if os.path.exists(manifest):
        for r in csv.DictReader(open(manifest)):
            train.append({"id": r["id"], "file": os.path.join(TRAIN, r["path"]),
                          "gt": float(r["gt_bpm"]),
                          "group": r["group"].replace("/", "/", 1), "set": "train",
                          "kind": r["kind"]})
    lines = run_driver(driver, [i["file"] for i in items], [])
    lines += run_driver(driver, [i["file"] for i in train], ["--raw", str(RAW_RATE)])
    n = len(feature_names())
    out = []
    for item, line in zip(items + train, lines):
        fields = line.split("\t")
        cands = []
        for c in fields[5:]:
            v = [float(x) for x in c.split(":")]
            cands.append({"bpm": v[0], "x": v[FIRST_FEATURE:FIRST_FEATURE + n]})
        item["cands"] = cands
        out.append(item)
    json.dump(out, open(DUMP, "w"))
    print("%d files (%d training clips) -> %s" % (len(out), len(train), DUMP))


def load():
    data = json.load(open(DUMP))
    files = []
    for f in data:
        keep = [c for c in f["cands"] if DEFAULT_RANGE[0] <= c["bpm"] <= DEFAULT_RANGE[1]]
        if not keep:
            continue
        X = np.array([c["x"] for c in keep])
        y = np.array([abs(c["bpm"] - f["gt"]) <= TOL * f["gt"] for c in keep])
        files.append({"id": f["id"], "set": f["set"], "group": f["group"], "kind": f["kind"],
                      "X": X, "y": y, "bpm": np.array([c["bpm"] for c in keep]), "gt": f["gt"]})
    return files


def fold_of(group, k):
    return int(hashlib.sha1(group.encode()).hexdigest(), 16) % k


def fit(files, w0, strength, iterations=30):
    """Newton's method on the conditional logit's log-likelihood of the notated
    level, less strength/2 * |w - w0|^2."""
    w = w0.copy()
    usable = [f for f in files if f["y"].any()]
    for _ in range(iterations):
        grad = -strength * (w - w0)
        hess = -strength * np.eye(len(w))
        for f in usable:
            s = f["X"] @ w
            p = np.exp(s - s.max())
            p /= p.sum()
            target = f["y"] / f["y"].sum()
            mean = p @ f["X"]
            grad += target @ f["X"] - mean
            centred = f["X"] - mean
            hess -= (centred * p[:, None]).T @ centred
        step = np.linalg.solve(hess, grad)
        w -= step
        if np.abs(step).max() < 1e-7:
            break
    return w


def evaluate(files, w):
    right = 0
    probs = []
    for f in files:
        s = f["X"] @ w
        i = int(np.argmax(s))
        ok = bool(f["y"][i])
        right += ok
        p = np.exp(s - s.max())
        probs.append((p[i] / p.sum(), ok))
    return right, probs


def cross_validate(strength, k=4, with_train=True, seeds=("",)):
    files = load()
    w0 = rule_weights()
    dev = [f for f in files if f["set"] == "dev"]
    total_rules = sum(evaluate([f], w0)[0] for f in dev)
    total = 0
    for salt in seeds:
        right = 0
        for fold in range(k):
            held = [f for f in dev if fold_of(salt + f["group"], k) == fold]
            train = [f for f in files if fold_of(salt + f["group"], k) != fold and
                     (with_train or f["set"] == "dev")]
            w = fit(train, w0, strength)
            right += evaluate(held, w)[0]
        total += right
    return total_rules, total / len(seeds), len(dev)


def write_header(w, names, n):
    lines = ["#pragma once",
             "// The weights of the octave decision's level features (level_features.h), in their",
             "// order, fitted by bench/tempo/training/train_levels.py to %d files; do not edit" % n,
             "// by hand.",
             "",
             '#include "tempo/level_features.h"',
             "",
             "namespace cadmira::tempo {",
             "",
             "inline constexpr LevelFeatures kLevelWeights = {"]
    for v, name in zip(w, names):
        lines.append("    %.10f, // %s" % (v, name))
    lines += ["};", "", "} // namespace cadmira::tempo", ""]
    open(HEADER, "w").write("\n".join(lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("step", choices=["dump", "cv", "write", "show"])
    ap.add_argument("--driver", default=os.path.join(ROOT, "build-bench", "bench", "tempo",
                                                     "tempo_bench"))
    ap.add_argument("--strength", type=float, default=10.0)
    args = ap.parse_args()
    names = feature_names()
    if args.step == "dump":
        dump(args.driver)
    elif args.step == "cv":
        for strength in (1.0, 3.0, 10.0, 30.0, 100.0):
            rules, right, n = cross_validate(strength, seeds=("", "a", "b"))
            rules_dev, right_dev, _ = cross_validate(strength, with_train=False, seeds=("", "a", "b"))
            print("strength %6.1f: corpus Acc1 rules %.1f %%, learned %.1f %% "
                  "(corpus only: %.1f %%), %d files" % (strength, 100.0 * rules / n,
                                                        100.0 * right / n, 100.0 * right_dev / n, n))
    elif args.step in ("write", "show"):
        files = load()
        w = fit(files, rule_weights(), args.strength)
        for v, name in zip(w, names):
            print("%-16s %9.4f" % (name, v))
        if args.step == "write":
            write_header(w, names, len(files))
            subprocess.run(["clang-format", "-i", HEADER], check=False)
            print("wrote", HEADER)


if __name__ == "__main__":
    sys.exit(main())
