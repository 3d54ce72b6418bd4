#!/usr/bin/env python3
"""Stand-in separation server for the song screen's GUITAR REDUCTION.

No trained separation model is available to this project, so this server makes
its guitar stem with plain signal processing: a short-time Fourier mask that
keeps what is centred (mid against side), sustained (a median along time against
a median along frequency) and between about 100 Hz and 6 kHz. guitar_proxy is
the masked input and rest is the input minus guitar_proxy, so the two add up to
the input exactly. It turns down a centred guitar, and as much a centred voice
or keyboard; drums, bass and side-panned parts stay in rest. It is no model.

Protocol (JSON lines on stdin/stdout, UTF-8): prints "READY" once, then answers
every request {"input": <path>, "output_dir": <folder>} with one line, in order:
{"ok": true, "sample_rate": <int>, "duration_seconds": <float>,
 "guitar_stem_is_approximation": true, "model": <name>} or
{"ok": false, "error": <text>}. "__shutdown__" ends it. Tracebacks go to stderr
only. Long files are worked in blocks, so memory does not grow with length.
"""
import json
import os
import sys
import traceback

import numpy as np
import soundfile as sf

MODEL = "quillo-standin-centre-harmonic-v1"
N_FFT = 2048
HOP = N_FFT // 4
MEDIAN = 17            # frames along time, bins along frequency
BLOCK_SECONDS = 10.0   # audio worked at once
MARGIN_SECONDS = 1.0   # context on each side of a block, dropped after masking
LOW_HZ, HIGH_HZ = 100.0, 6000.0
EPS = 1e-12

_WINDOW = (0.5 - 0.5 * np.cos(2.0 * np.pi * np.arange(N_FFT) / N_FFT)).astype(np.float64)


def _stft(x):
    """x: (samples,) -> (frames, bins); the signal is padded by N_FFT on both sides."""
    padded = np.pad(x, (N_FFT, N_FFT + HOP))
    count = 1 + (len(padded) - N_FFT) // HOP
    frames = np.lib.stride_tricks.as_strided(
        padded, shape=(count, N_FFT), strides=(padded.strides[0] * HOP, padded.strides[0]))
    return np.fft.rfft(frames * _WINDOW, axis=1)


def _istft(spectrum, length):
    frames = np.fft.irfft(spectrum, n=N_FFT, axis=1) * _WINDOW
    total = (spectrum.shape[0] - 1) * HOP + N_FFT
    out = np.zeros(total)
    norm = np.zeros(total)
    w2 = _WINDOW * _WINDOW
    for i in range(spectrum.shape[0]):
        start = i * HOP
        out[start:start + N_FFT] += frames[i]
        norm[start:start + N_FFT] += w2
    out /= np.maximum(norm, EPS)
    return out[N_FFT:N_FFT + length]


def _median(values, axis):
    """Running median of MEDIAN values along `axis` (0: frames, 1: bins), edges repeated."""
    half = MEDIAN // 2
    pad = [(0, 0), (0, 0)]
    pad[axis] = (half, half)
    padded = np.pad(values, pad, mode="edge")
    windows = np.lib.stride_tricks.sliding_window_view(padded, MEDIAN, axis=axis)
    return np.median(windows, axis=-1)


def _band(freqs):
    """1 between LOW_HZ and HIGH_HZ, half-octave raised-cosine edges, 0 beyond."""
    gain = np.zeros_like(freqs)
    octaves_low = np.log2(np.maximum(freqs, EPS) / LOW_HZ)
    octaves_high = np.log2(np.maximum(freqs, EPS) / HIGH_HZ)
    inside = (octaves_low >= 0) & (octaves_high <= 0)
    gain[inside] = 1.0
    rising = (octaves_low < 0) & (octaves_low > -0.5)
    gain[rising] = 0.5 + 0.5 * np.cos(np.pi * octaves_low[rising] / 0.5)
    falling = (octaves_high > 0) & (octaves_high < 0.5)
    gain[falling] = 0.5 + 0.5 * np.cos(np.pi * octaves_high[falling] / 0.5)
    return gain


def guitar_proxy(block, rate):
    """block: (samples, channels) -> the masked block, same shape."""
    left = block[:, 0]
    right = block[:, 1] if block.shape[1] > 1 else block[:, 0]
    spectra = [_stft(block[:, c]) for c in range(block.shape[1])]
    left_s = spectra[0] if block.shape[1] > 0 else _stft(left)
    right_s = spectra[1] if block.shape[1] > 1 else left_s
    mid = np.abs(0.5 * (left_s + right_s))
    side = np.abs(0.5 * (left_s - right_s))

    freqs = np.fft.rfftfreq(N_FFT, 1.0 / rate)
    band = _band(freqs)
    used = np.nonzero(band > 0)[0]
    mask = np.zeros_like(mid)
    if len(used):
        lo = max(0, used[0] - MEDIAN)
        hi = min(len(freqs), used[-1] + MEDIAN + 1)
        part = mid[:, lo:hi]
        sustained = _median(part, axis=0)
        struck = _median(part, axis=1)
        harmonic = sustained ** 2 / (sustained ** 2 + struck ** 2 + EPS)
        centre = np.clip(1.0 - side[:, lo:hi] / (part + EPS), 0.0, 1.0)
        mask[:, lo:hi] = centre * harmonic * band[lo:hi]
    del mid, side
    out = np.empty_like(block)
    for c, spectrum in enumerate(spectra):
        out[:, c] = _istft(spectrum * mask, block.shape[0])
    return out


def separate(input_path, output_dir):
    if not isinstance(input_path, str) or not isinstance(output_dir, str):
        raise ValueError('"input" and "output_dir" must be texts')
    os.makedirs(output_dir, exist_ok=True)
    guitar_path = os.path.join(output_dir, "guitar_proxy.wav")
    rest_path = os.path.join(output_dir, "rest.wav")
    manifest_path = os.path.join(output_dir, "manifest.json")
    with sf.SoundFile(input_path) as source:
        rate, channels, frames = source.samplerate, source.channels, source.frames
        # An old entry (a passthrough copy) stops counting before its stems are replaced.
        if os.path.exists(manifest_path):
            os.remove(manifest_path)
        block = int(BLOCK_SECONDS * rate)
        margin = int(MARGIN_SECONDS * rate)
        with sf.SoundFile(guitar_path + ".tmp", "w", rate, channels, "FLOAT", format="WAV") as guitar, \
                sf.SoundFile(rest_path + ".tmp", "w", rate, channels, "FLOAT", format="WAV") as rest:
            start = 0
            while start < frames:
                end = min(frames, start + block)
                first = max(0, start - margin)
                last = min(frames, end + margin)
                source.seek(first)
                chunk = source.read(last - first, dtype="float64", always_2d=True)
                proxy = guitar_proxy(chunk, rate)
                keep = slice(start - first, end - first)
                guitar.write(proxy[keep].astype(np.float32))
                rest.write((chunk[keep] - proxy[keep]).astype(np.float32))
                start = end
    os.replace(guitar_path + ".tmp", guitar_path)
    os.replace(rest_path + ".tmp", rest_path)
    duration = frames / float(rate)
    manifest = {"model": MODEL, "sample_rate": rate, "duration_seconds": duration,
                "guitar_stem_is_approximation": True, "input_file": input_path}
    with open(manifest_path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False)
        f.flush()
        os.fsync(f.fileno())
    os.replace(manifest_path + ".tmp", manifest_path)
    return {"ok": True, "sample_rate": rate, "duration_seconds": duration,
            "guitar_stem_is_approximation": True, "model": MODEL}


def reply(answer):
    sys.stdout.write(json.dumps(answer) + "\n")
    sys.stdout.flush()


def main():
    sys.stdin.reconfigure(encoding="utf-8", errors="replace")
    sys.stdout.reconfigure(encoding="utf-8")
    print("READY", flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        if line == "__shutdown__":
            return 0
        try:
            request = json.loads(line)
            if not isinstance(request, dict):
                raise ValueError("the request is not a JSON object")
            reply(separate(request.get("input"), request.get("output_dir")))
        except Exception as error:  # every failure is an answer; the server goes on
            traceback.print_exc(file=sys.stderr)
            reply({"ok": False, "error": "%s: %s" % (type(error).__name__, error)})
    return 0


if __name__ == "__main__":
    sys.exit(main())
