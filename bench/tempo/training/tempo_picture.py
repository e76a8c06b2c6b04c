"""The tempo network's input picture, computed as src/tempo/tempogram.cpp and
src/tempo/periodicity.cpp (detrendOnsets) compute it, so that training sees what
the program sees; `tempo_net.py check` compares the two on dumped files. Also the
time stretch that teaches one clip at many tempi: the onset strength of each
register resampled in time before it is detrended, as the onsets of the same music
played faster or slower would be.
"""
import math

import numpy as np

BINS_PER_OCTAVE = 32
GRID_MIN_BPM = 7.5
GRID_BINS = 235
PAIRS = [(0, 0), (1, 1), (2, 2), (0, 1), (1, 0), (0, 2), (2, 0), (1, 2), (2, 1)]
MIN_FRAMES = 64


def grid_bpm(b):
    return GRID_MIN_BPM * np.exp2(np.asarray(b, dtype=np.float64) / BINS_PER_OCTAVE)


def detrend(strength, frame_rate):
    x = np.asarray(strength, dtype=np.float64)
    n = len(x)
    if n == 0:
        return np.zeros(0, dtype=np.float32)
    half = max(1, int(math.floor(0.5 * frame_rate + 0.5)))
    prefix = np.concatenate([[0.0], np.cumsum(x)])
    i = np.arange(n)
    lo = np.maximum(i - half, 0)
    hi = np.minimum(n, i + half + 1)
    mean = (prefix[hi] - prefix[lo]) / (hi - lo)
    out = np.maximum(0.0, x - mean).astype(np.float32)
    total = float(np.sum(out, dtype=np.float64))
    if total > 0:
        out = out * np.float32(n / total)
    return out


def stretch(curve, factor):
    """The curve as the same music `factor` times faster would show it: resampled by
    the integral of the curve, so that every onset keeps its strength summed over
    its frames."""
    x = np.asarray(curve, dtype=np.float64)
    n = len(x)
    m = int(n / factor)
    if m < 2:
        return np.zeros(0, dtype=np.float32)
    cum = np.concatenate([[0.0], np.cumsum(x)])
    edges = np.arange(m + 1) * factor
    at = np.interp(edges, np.arange(n + 1), cum)
    return (np.diff(at) / factor).astype(np.float32)


def tempogram(registers, frame_rate):
    """(correlation [9, GRID_BINS] float32, global [3] float32) from the detrended
    onset strength of the three registers."""
    corr_out = np.zeros((len(PAIRS), GRID_BINS), dtype=np.float32)
    glob = np.zeros(3, dtype=np.float32)
    n = min(len(r) for r in registers)
    if n < MIN_FRAMES:
        return corr_out, glob
    longest_lag = int(min(float(n // 2), math.ceil(60.0 * frame_rate / grid_bpm(-0.5)) + 1.0))
    size = 1 << int(math.ceil(math.log2(n + longest_lag + 1)))
    spectra, spread = [], []
    for r in registers:
        x = np.asarray(r[:n], dtype=np.float64)
        x = x - x.mean()
        s = math.sqrt(float(np.sum(x * x)) / n)
        spread.append(s)
        spectra.append(np.fft.rfft(x, size))
    glob[:] = [math.log(max(s, 1e-3)) for s in spread]
    lags = np.arange(longest_lag + 1)
    bins = np.arange(GRID_BINS)
    longest = 60.0 * frame_rate / grid_bpm(bins - 0.5)
    shortest = 60.0 * frame_rate / grid_bpm(bins + 0.5)
    centre = 60.0 * frame_rate / grid_bpm(bins)
    for c, (a, b) in enumerate(PAIRS):
        if not (spread[a] > 0 and spread[b] > 0):
            continue
        raw = np.fft.irfft(np.conj(spectra[a]) * spectra[b], size)[: longest_lag + 1]
        corr = (raw / (spread[a] * spread[b]) / (n - lags)).astype(np.float32)
        for j in range(GRID_BINS):
            if longest[j] >= longest_lag:
                continue
            i = int(centre[j])
            f = centre[j] - i
            v = corr[i] * (1 - f) + corr[i + 1] * f
            k0 = int(math.floor(shortest[j])) + 1
            k1 = int(math.ceil(longest[j]))
            if k1 > k0:
                v = max(v, float(corr[k0:k1].max()))
            corr_out[c, j] = v
    return corr_out, glob
