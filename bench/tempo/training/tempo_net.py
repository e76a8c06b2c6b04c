#!/usr/bin/python3
"""Trains the tempo network (src/tempo/tempo_net.*) and writes its weights
(src/tempo/tempo_net_weights.h).

The network scores every tempo of a log-tempo axis from the correlation picture of
the onsets (src/tempo/tempogram.*) at that tempo and at its multiples and fractions;
the softmax over the tempi is its belief, and the program answers the metrical level
of the periodicity that it believes most.

Steps (`all` runs them in turn; train_tempo_net.sh is the one command that also
makes the material and builds the driver):
  dump   the driver (tempo_bench --dump) writes, for every training clip and every
         file of the development corpus, the onset strength of each register, the
         candidate levels and the picture, exactly as the program computes them;
  check  the picture this script computes from the onset strength equals the
         driver's, so training sees what the program sees;
  cv     grouped cross-validation on the development corpus (four folds; a piece or
         groove-library file, with all its renderings and tempi, in one fold): the
         network trained on the material and the other folds, against the rules;
  write  trains on everything and writes the weights with their checksum.

Never reads a held-out file. Material: make_material.py (NET_DATA); corpus:
TEMPO_DATA (default ~/.cache/cadmira/tempo-dev).
"""
import argparse
import csv
import hashlib
import math
import os
import re
import subprocess
import sys
import time
import zlib

import numpy as np
import torch

import tempo_picture as tp

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
CACHE = os.path.expanduser("~/.cache/cadmira")
DEV = os.environ.get("TEMPO_DATA", os.path.join(CACHE, "tempo-dev"))
NET = os.environ.get("NET_DATA", os.path.join(CACHE, "tempo-net"))
HEADER = os.path.join(ROOT, "src", "tempo", "tempo_net_weights.h")
RAW_RATE = 11025
TOL = 0.04
DEFAULT_RANGE = (50.0, 220.0)
DJ_RANGES = [(50, 100), (60, 120), (70, 140), (85, 170), (100, 200), (120, 240)]

NET_FIRST_BIN = 2 * tp.BINS_PER_OCTAVE
NET_BINS = 107
CENTRE_BIN = 4 * tp.BINS_PER_OCTAVE
HARMONICS = [1 / 4, 1 / 3, 1 / 2, 2 / 3, 3 / 4, 1, 4 / 3, 3 / 2, 2, 3, 4]
OFFSETS = [int(round(tp.BINS_PER_OCTAVE * math.log2(h))) for h in HARMONICS]
INPUTS = len(OFFSETS) * len(tp.PAIRS) + 1 + 3
HIDDEN1 = 48
HIDDEN2 = 32
BELIEF_WIDTH = 1.5
SEED = 20261218


# ------------------------------------------------------------------ the data

def dev_rows():
    path = os.path.join(DEV, "manifest.csv")
    if not os.path.exists(path):
        print("no development corpus at %s" % DEV, file=sys.stderr)
        return []
    rows = list(csv.DictReader(open(path)))
    for r in rows:
        r["file"] = os.path.join(DEV, r["path"])
        r["group"] = group_of_dev(r)
        r["gt"] = float(r["gt_bpm"])
    return rows


def group_of_dev(row):
    if row["subset"] == "c":
        return row["source_file"].split(":")[0]
    short = "simutrans" if "simutrans" in row["source_package"] else "blupi"
    base = re.sub(r"[^a-z0-9]+", "_",
                  os.path.splitext(os.path.basename(row["source_file"]))[0].lower())
    return "%s/%s" % (short, base)


def material_rows():
    rows = []
    for name in ("manifest.csv", "manifest_patterns.csv"):
        path = os.path.join(NET, name)
        if os.path.exists(path):
            rows += list(csv.DictReader(open(path)))
    for r in rows:
        r["file"] = os.path.join(NET, r["path"])
        r["gt"] = float(r["gt_bpm"])
    return rows


def dump_path(kind, row):
    return os.path.join(NET, "dump", kind, os.path.splitext(os.path.basename(row["file"]))[0]
                        + ".bin")


def run_dumps(driver, kind, rows, extra):
    out = os.path.join(NET, "dump", kind)
    os.makedirs(out, exist_ok=True)
    todo = [r["file"] for r in rows if not os.path.exists(dump_path(kind, r))]
    for i in range(0, len(todo), 50):
        subprocess.run([driver, "--seconds", "45", "--dump", out] + extra + todo[i:i + 50],
                       check=False)
    print("%s: %d dumped now, %d in all" % (kind, len(todo), len(rows)))


def read_dump(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"CTD1", path
    frames = int(np.frombuffer(data, "<u4", 1, 4)[0])
    frame_rate, rules_bpm = np.frombuffer(data, "<f8", 2, 8)
    at = 24
    regs = np.frombuffer(data, "<f4", 3 * frames, at).reshape(3, frames)
    at += 12 * frames
    count = int(np.frombuffer(data, "<u4", 1, at)[0])
    at += 4
    cands = np.frombuffer(data, "<f8", 2 * count, at).reshape(count, 2)
    at += 16 * count
    corr = np.frombuffer(data, "<f4", 9 * tp.GRID_BINS, at).reshape(9, tp.GRID_BINS)
    at += 4 * 9 * tp.GRID_BINS
    glob = np.frombuffer(data, "<f4", 3, at)
    return {"frame_rate": float(frame_rate), "rules_bpm": float(rules_bpm), "regs": regs,
            "cands": cands, "corr": corr, "glob": glob}


def load_items(kind, rows):
    items = []
    for r in rows:
        p = dump_path(kind, r)
        if os.path.exists(p):
            d = read_dump(p)
            d.update({"id": r["id"], "gt": r["gt"], "group": r["group"],
                      "kind": r.get("subset") or r.get("kind")})
            items.append(d)
    return items


# ------------------------------------------------------------------ examples

def target_bin(bpm):
    return tp.BINS_PER_OCTAVE * math.log2(bpm / tp.grid_bpm(NET_FIRST_BIN))


def augmented(item, rng, count):
    """`count` pictures of the item played at other tempi and cut to other lengths
    (the first as it is), with the tempo each shows."""
    out = [(item["corr"], item["glob"], item["gt"])]
    fr = item["frame_rate"]
    gt = item["gt"]
    lo = max(0.62, 34.0 / gt)
    hi = min(1.6, 280.0 / gt)
    for _ in range(count - 1):
        factor = math.exp(rng.uniform(math.log(lo), math.log(hi))) if hi > lo else 1.0
        regs = [tp.stretch(r, factor) for r in item["regs"]]
        n = len(regs[0])
        length = min(n, int(rng.uniform(22.0, 45.0) * fr))
        start = int(rng.integers(0, n - length + 1)) if n > length else 0
        regs = [tp.detrend(r[start:start + length], fr) for r in regs]
        corr, glob = tp.tempogram(regs, fr)
        out.append((corr, glob, gt * factor))
    return out


def item_examples(item, per_item):
    """The item's examples, made once and kept in NET_DATA/examples (each item's own
    seed, so a fold or a new run gets the same ones)."""
    path = os.path.join(NET, "examples", "%s_%d.npz" % (item["id"], per_item))
    if os.path.exists(path):
        z = np.load(path)
        return z["corr"], z["glob"], z["bpm"]
    seed = int(hashlib.sha1(item["id"].encode()).hexdigest()[:8], 16)
    ex = augmented(item, np.random.default_rng(seed), per_item)
    corr = np.stack([e[0] for e in ex]).astype(np.float32)
    glob = np.stack([e[1] for e in ex]).astype(np.float32)
    bpm = np.array([e[2] for e in ex])
    os.makedirs(os.path.dirname(path), exist_ok=True)
    np.savez(path + ".tmp.npz", corr=corr, glob=glob, bpm=bpm)
    os.replace(path + ".tmp.npz", path)
    return corr, glob, bpm


def example_set(items, per_item):
    corr, glob, bpm = [], [], []
    t0 = time.time()
    for k, it in enumerate(items):
        c, g, b = item_examples(it, per_item)
        corr.append(c)
        glob.append(g)
        bpm.append(b)
        if k % 200 == 0 and time.time() - t0 > 5:
            print("  examples: %d/%d items" % (k, len(items)), file=sys.stderr)
    return (torch.tensor(np.concatenate(corr)), torch.tensor(np.concatenate(glob)),
            torch.tensor(np.concatenate(bpm), dtype=torch.float64))


# ------------------------------------------------------------------ the network

class TempoNet(torch.nn.Module):
    def __init__(self):
        super().__init__()
        idx = torch.tensor([[NET_FIRST_BIN + i + o for o in OFFSETS] for i in range(NET_BINS)])
        self.register_buffer("valid", ((idx >= 0) & (idx < tp.GRID_BINS)).float())
        self.register_buffer("idx", idx.clamp(0, tp.GRID_BINS - 1))
        pos = (torch.arange(NET_BINS) + NET_FIRST_BIN - CENTRE_BIN).float() / tp.BINS_PER_OCTAVE
        self.register_buffer("pos", pos)
        self.l1 = torch.nn.Linear(INPUTS, HIDDEN1)
        self.l2 = torch.nn.Linear(HIDDEN1, HIDDEN2)
        self.l3 = torch.nn.Linear(HIDDEN2, 1)
        self.bin_bias = torch.nn.Parameter(torch.zeros(NET_BINS))

    def forward(self, corr, glob):
        b = corr.shape[0]
        x = corr[:, :, self.idx] * self.valid  # [B, 9, bins, harmonics]
        x = x.permute(0, 2, 3, 1).reshape(b, NET_BINS, -1)  # harmonic outer, channel inner
        x = torch.cat([x, self.pos.expand(b, NET_BINS).unsqueeze(2),
                       glob.unsqueeze(1).expand(b, NET_BINS, 3)], dim=2)
        h = torch.relu(self.l1(x))
        h = torch.relu(self.l2(h))
        return self.l3(h).squeeze(2) + self.bin_bias


def soft_targets(bpm):
    at = torch.tensor([target_bin(float(b)) for b in bpm], dtype=torch.float32)
    d = torch.arange(NET_BINS).float().unsqueeze(0) - at.unsqueeze(1)
    t = torch.exp(-0.5 * d * d)
    return t / t.sum(dim=1, keepdim=True)


def train(examples, epochs, seed, log=True):
    torch.manual_seed(seed)
    corr, glob, bpm = examples
    targets = soft_targets(bpm)
    model = TempoNet()
    opt = torch.optim.Adam(model.parameters(), lr=3e-3, weight_decay=1e-5)
    n = len(bpm)
    steps = epochs * ((n + 255) // 256)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=3e-3, total_steps=steps)
    gen = torch.Generator().manual_seed(seed)
    for epoch in range(epochs):
        perm = torch.randperm(n, generator=gen)
        total = 0.0
        for i in range(0, n, 256):
            sel = perm[i:i + 256]
            logits = model(corr[sel], glob[sel])
            loss = -(targets[sel] * torch.log_softmax(logits, dim=1)).sum(dim=1).mean()
            opt.zero_grad()
            loss.backward()
            opt.step()
            sched.step()
            total += float(loss) * len(sel)
        if log:
            print("  epoch %d: loss %.4f" % (epoch + 1, total / n), file=sys.stderr)
    return model


# ------------------------------------------------------------------ judging files

def belief_near(chance, bpm):
    at = target_bin(bpm)
    w = 1.0 - np.abs(np.arange(NET_BINS) - at) / BELIEF_WIDTH
    return float(np.sum(np.clip(w, 0, None) * chance))


def beliefs(model, items):
    with torch.no_grad():
        corr = torch.tensor(np.stack([i["corr"] for i in items]))
        glob = torch.tensor(np.stack([i["glob"] for i in items]))
        return torch.softmax(model(corr, glob).double(), dim=1).numpy()


def choose(chance, cands, lo, hi, temperature=1.0):
    """(bpm, confidence) of the level the network believes most within [lo, hi]; the
    confidence is its share of the belief in the levels there, sharpened or softened
    by the temperature."""
    inside = [c for c in cands[:, 0] if lo <= c <= hi]
    if not inside:
        return None, 0.0
    mass = np.array([max(belief_near(chance, c), 1e-12) for c in inside])
    k = int(np.argmax(mass))
    share = (mass / mass[k]) ** (1.0 / temperature)
    return inside[k], float(1.0 / share.sum())


def hit(est, gt):
    return est is not None and abs(est - gt) <= TOL * gt


def dj_range(gt):
    inside = [r for r in DJ_RANGES if r[0] <= gt <= r[1]] or DJ_RANGES
    return min(inside, key=lambda r: abs(math.log(gt / math.sqrt(r[0] * r[1]))))


def judge_all(model, items, temperature=1.0):
    out = []
    for it, chance in zip(items, beliefs(model, items)):
        bpm, conf = choose(chance, it["cands"], *DEFAULT_RANGE, temperature)
        rbpm, rconf = choose(chance, it["cands"], *dj_range(it["gt"]), temperature)
        out.append({"id": it["id"], "kind": it["kind"], "gt": it["gt"], "bpm": bpm, "conf": conf,
                    "ranged": rbpm, "rconf": rconf, "rules": it["rules_bpm"],
                    "peak": float(tp.grid_bpm(NET_FIRST_BIN + int(np.argmax(chance)))),
                    "chance": chance})
    return out


def report(results, title):
    n = len(results)
    acc = 100.0 * sum(hit(r["bpm"], r["gt"]) for r in results) / n
    rules = 100.0 * sum(hit(r["rules"], r["gt"]) for r in results) / n
    ranged = 100.0 * sum(hit(r["ranged"], r["gt"]) for r in results) / n
    sure = [r for r in results if r["conf"] >= 0.7]
    sure_acc = 100.0 * sum(hit(r["bpm"], r["gt"]) for r in sure) / max(1, len(sure))
    print("%s: %d files; network Acc1 %.1f %% (rules %.1f %%); DJ range %.1f %%; "
          "confidence >= 0.7: %.1f %% of files, %.1f %% right" % (
              title, n, acc, rules, ranged, 100.0 * len(sure) / n, sure_acc))
    for kind in sorted({r["kind"] for r in results}):
        g = [r for r in results if r["kind"] == kind]
        print("  %s (%d): network %.1f, rules %.1f, DJ range %.1f" % (
            kind, len(g), 100.0 * sum(hit(r["bpm"], r["gt"]) for r in g) / len(g),
            100.0 * sum(hit(r["rules"], r["gt"]) for r in g) / len(g),
            100.0 * sum(hit(r["ranged"], r["gt"]) for r in g) / len(g)))
    return acc


def calibration(results, items):
    """For a few temperatures: the share of files whose confidence reaches 0.7 and
    the share of those right, without a range and with each file's DJ range."""
    by_id = {i["id"]: i for i in items}
    for t in (0.5, 0.7, 1.0, 1.4, 2.0):
        cells = []
        for ranged in (False, True):
            sure = right = 0
            for r in results:
                lo, hi = dj_range(r["gt"]) if ranged else DEFAULT_RANGE
                bpm, conf = choose(r["chance"], by_id[r["id"]]["cands"], lo, hi, t)
                if conf >= 0.7:
                    sure += 1
                    right += hit(bpm, r["gt"])
            cells.append("%.1f %% of files, %.1f %% right" % (
                100.0 * sure / len(results), 100.0 * right / max(1, sure)))
        print("  temperature %.1f: confidence >= 0.7 on %s; in the DJ range on %s" % (
            t, cells[0], cells[1]))


def mixtures(results, items):
    """Acc1 when the rules' score of each level is added to the network's, weighed."""
    by_id = {i["id"]: i for i in items}
    for weight in (0.25, 0.5, 1.0):
        right = 0
        for r in results:
            cands = by_id[r["id"]]["cands"]
            best, best_score = None, -1e300
            for bpm, rules in cands:
                if DEFAULT_RANGE[0] <= bpm <= DEFAULT_RANGE[1]:
                    score = math.log(max(belief_near(r["chance"], bpm), 1e-12)) + weight * rules
                    if score > best_score:
                        best, best_score = bpm, score
            right += hit(best, r["gt"])
        print("  network + %.2f x rules: Acc1 %.1f %%" % (weight, 100.0 * right / len(results)))


def fold_of(group, k, salt=""):
    return int(hashlib.sha1((salt + group).encode()).hexdigest(), 16) % k


# ------------------------------------------------------------------ the weights file

def weights_of(model):
    sd = {k: v.detach().numpy().astype("<f4") for k, v in model.state_dict().items()}
    return [("kW1", sd["l1.weight"].reshape(-1)), ("kB1", sd["l1.bias"]),
            ("kW2", sd["l2.weight"].reshape(-1)), ("kB2", sd["l2.bias"]),
            ("kW3", sd["l3.weight"].reshape(-1)), ("kB3", sd["l3.bias"]),
            ("kBinBias", sd["bin_bias"])]


def self_check_input():
    """A fixed picture that the C++ test rebuilds to compare the network's output."""
    corr = np.array([[math.sin(0.37 * j + 1.3 * c) * 0.5 for j in range(tp.GRID_BINS)]
                     for c in range(9)], dtype=np.float32)
    glob = np.array([0.1, -0.2, 0.3], dtype=np.float32)
    return corr, glob


def float_literal(v):
    text = "%.9g" % float(v)
    return text if any(ch in text for ch in ".en") else text + ".0"


def write_header(model, command, note, temperature=1.0):
    arrays = weights_of(model)
    crc = 0
    for _, a in arrays:
        crc = zlib.crc32(a.astype("<f4").tobytes(), crc)
    corr, glob = self_check_input()
    with torch.no_grad():
        check = model(torch.tensor(corr)[None], torch.tensor(glob)[None])[0].double().numpy()
    lines = ["#pragma once",
             "// The tempo network's weights (tempo_net.h), written by",
             "// bench/tempo/training/tempo_net.py; do not edit by hand. Made by:",
             "//   %s" % command,
             "// %s" % note,
             "",
             "#include <cstdint>",
             "",
             "namespace cadmira::tempo::net {",
             "",
             "inline constexpr int kInputs = %d;" % INPUTS,
             "inline constexpr int kHidden1 = %d;" % HIDDEN1,
             "inline constexpr int kHidden2 = %d;" % HIDDEN2,
             "// The multiples and fractions of a tempo (1/4 .. 4) as offsets on the log-tempo axis.",
             "inline constexpr int kHarmonicOffsets[] = {%s};" % ", ".join(str(o) for o in OFFSETS),
             "// The confidence's temperature, chosen by cross-validation on the corpus.",
             "inline constexpr double kTemperature = %s;" % float_literal(temperature),
             "// CRC-32 of the arrays below, in order, as little-endian 32-bit floats.",
             "inline constexpr std::uint32_t kWeightsCrc32 = 0x%08xu;" % crc]
    for name, a in arrays:
        lines.append("inline constexpr float %s[] = {" % name)
        vals = [float_literal(v) + "f" for v in a]
        for i in range(0, len(vals), 8):
            lines.append("    " + ", ".join(vals[i:i + 8]) + ",")
        lines.append("};")
    lines.append("// The scores of the self-check picture (tempo_net_test.cpp).")
    lines.append("inline constexpr double kSelfCheckLogits[] = {")
    vals = [float_literal(v) for v in check]
    for i in range(0, len(vals), 6):
        lines.append("    " + ", ".join(vals[i:i + 6]) + ",")
    lines += ["};", "", "} // namespace cadmira::tempo::net", ""]
    open(HEADER, "w").write("\n".join(lines))
    print("wrote %s (%d bytes, crc32 %08x)" % (HEADER, os.path.getsize(HEADER), crc))


# ------------------------------------------------------------------ steps

def step_dump(driver):
    run_dumps(driver, "dev", dev_rows(), [])
    run_dumps(driver, "train", material_rows(), ["--raw", str(RAW_RATE)])


def step_check():
    worst = 0.0
    for kind, rows in (("dev", dev_rows()[:6]), ("train", material_rows()[:6])):
        for it in load_items(kind, rows):
            regs = [tp.detrend(r, it["frame_rate"]) for r in it["regs"]]
            corr, glob = tp.tempogram(regs, it["frame_rate"])
            d = max(float(np.abs(corr - it["corr"]).max()), float(np.abs(glob - it["glob"]).max()))
            worst = max(worst, d)
    print("largest difference between the two pictures: %.2e" % worst)
    return worst < 1e-3


def step_cv(args):
    dev = load_items("dev", dev_rows())
    train_items = load_items("train", material_rows())
    print("corpus %d files, material %d clips" % (len(dev), len(train_items)))
    results = []
    for fold in range(args.folds):
        held = [i for i in dev if fold_of(i["group"], args.folds) == fold]
        use = [i for i in train_items + dev if fold_of(i["group"], args.folds) != fold]
        ex = example_set(use, args.per_item)
        model = train(ex, args.epochs, SEED + fold, log=False)
        results += judge_all(model, held)
        print("fold %d: %d held, %d examples" % (fold, len(held), len(ex[2])), file=sys.stderr)
    report(results, "cross-validation on the corpus")
    calibration(results, dev)
    mixtures(results, dev)
    if args.csv:
        with open(args.csv, "w", newline="") as f:
            fields = [k for k in results[0] if k != "chance"]
            w = csv.DictWriter(f, fieldnames=fields, extrasaction="ignore")
            w.writeheader()
            w.writerows(results)


def step_write(args):
    dev = load_items("dev", dev_rows())
    train_items = load_items("train", material_rows())
    ex = example_set(train_items + dev, args.per_item)
    model = train(ex, args.epochs, SEED)
    torch.save({"state": model.state_dict(), "examples": len(ex[2]), "clips": len(train_items),
                "dev": len(dev)}, os.path.join(NET, "model.pt"))
    report(judge_all(model, dev), "the corpus (trained on it too)")
    header_of(model, args, len(ex[2]), len(train_items), len(dev))


def header_of(model, args, examples, clips, dev):
    note = "Trained on %d examples from %d clips of generated material and %d corpus files." % (
        examples, clips, dev)
    write_header(model, "bench/tempo/training/train_tempo_net.sh (tempo_net.py write "
                 "--epochs %d --per-item %d --temperature %g)" % (
                     args.epochs, args.per_item, args.temperature), note, args.temperature)


def step_header(args):
    """The header again from the model the last `write` trained (another temperature)."""
    saved = torch.load(os.path.join(NET, "model.pt"))
    model = TempoNet()
    model.load_state_dict(saved["state"])
    header_of(model, args, saved["examples"], saved["clips"], saved["dev"])


def step_init():
    """Weights of an untrained network, so the program builds before any training."""
    torch.manual_seed(SEED)
    write_header(TempoNet(), "tempo_net.py init", "Untrained.")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("step", choices=["dump", "check", "prepare", "cv", "write", "header", "init",
                                       "all"])
    ap.add_argument("--driver", default=os.path.join(ROOT, "build-bench", "bench", "tempo",
                                                     "tempo_bench"))
    ap.add_argument("--epochs", type=int, default=12)
    ap.add_argument("--per-item", type=int, default=12)
    ap.add_argument("--folds", type=int, default=4)
    ap.add_argument("--temperature", type=float, default=1.0)
    ap.add_argument("--csv")
    args = ap.parse_args()
    torch.set_num_threads(int(os.environ.get("TORCH_THREADS", "1")))
    if args.step in ("dump", "prepare", "all"):
        step_dump(args.driver)
    if args.step == "prepare":  # the examples made ahead of cross-validation
        example_set(load_items("train", material_rows()) + load_items("dev", dev_rows()),
                    args.per_item)
    if args.step in ("check", "all") and not step_check():
        sys.exit("the pictures differ: tempo_picture.py no longer computes what the program does")
    if args.step in ("cv", "all"):
        step_cv(args)
    if args.step in ("write", "all"):
        step_write(args)
    if args.step == "init":
        step_init()
    if args.step == "header":
        step_header(args)


if __name__ == "__main__":
    sys.exit(main())
