#!/usr/bin/env python3
"""Make the fifteen built-in cabinet impulse responses: 48 kHz, 32-bit float, mono, 4096 frames.

Each response is a synthetic loudspeaker cabinet heard through a microphone:
the speaker's low-end roll-off with the box resonance, its midrange voice and
cone break-up, the microphone's position (on the cap: bright; at the cap's edge;
on the cone: dark; further back or a dynamic capsule: fuller), and the early
reflections of the floor and the back panel, built from second-order filters
applied to a unit impulse. Levels are set so that the mean gain between 100 Hz
and 5 kHz is 0 dB.

Deterministic: no random state beyond a fixed linear congruential sequence,
so the same script always writes the same files.
    /usr/bin/python3 tools/make_cabinet_irs.py assets/cabinet_irs
"""
import math
import pathlib
import struct
import sys

import numpy as np

RATE = 48000
FRAMES = 4096
FADE = 1024

# Speaker families: the box and the speaker's own voice.
#   hp: low-end roll-off (Hz, Q), res: box resonance (Hz, dB, Q),
#   voice: midrange peaks and dips [(Hz, dB, Q)], breakup: cone break-up [(Hz, dB, Q)],
#   top: where the speaker stops (Hz)
FAMILIES = {
    "quillo": dict(hp=(75.0, 1.0), res=(110.0, 3.0, 1.2),
                   voice=[(400.0, -1.5, 1.0), (1800.0, 2.0, 0.9)],
                   breakup=[(3400.0, 2.0, 3.0), (4600.0, -3.0, 4.0)], top=6200.0),
    # Greenback: a soft, woody speaker; broad presence near 2 kHz, early top roll-off.
    "greenback": dict(hp=(80.0, 1.1), res=(100.0, 3.5, 1.4),
                      voice=[(250.0, 1.0, 0.8), (650.0, -2.0, 1.2), (2000.0, 4.0, 0.8)],
                      breakup=[(3000.0, 2.5, 3.5), (4100.0, -4.0, 4.0), (5200.0, 1.5, 5.0)], top=5200.0),
    # Vintage 30: aggressive upper mids, a tight low end, more top.
    "v30": dict(hp=(85.0, 1.0), res=(115.0, 2.5, 1.6),
                voice=[(500.0, -2.5, 1.0), (1400.0, 1.5, 1.2), (2800.0, 6.0, 1.6)],
                breakup=[(3800.0, 3.0, 4.0), (5200.0, -3.5, 4.5), (6300.0, 2.0, 5.0)], top=6500.0),
    # Closed-back 2x12: deep box thump, scooped lower mids.
    "mesa": dict(hp=(70.0, 1.2), res=(90.0, 4.5, 1.3),
                 voice=[(320.0, 0.5, 1.0), (750.0, -3.0, 1.0), (2400.0, 3.5, 1.3)],
                 breakup=[(3500.0, 2.0, 4.0), (4800.0, -3.0, 4.5)], top=5800.0),
}

# Microphones and where they stand.
#   top: a factor on the speaker's top, presence: (Hz, dB, Q), low: low shelf dB (proximity),
#   reflections: [(ms, gain)] of the floor and back panel
MICS = {
    "cap":  dict(top=1.15, presence=(4200.0, 2.5, 1.2), low=1.0, reflections=[(1.6, 0.18), (3.1, 0.08)]),
    "edge": dict(top=1.00, presence=(3200.0, 1.0, 1.0), low=1.5, reflections=[(1.8, 0.16), (3.4, 0.07)]),
    "cone": dict(top=0.80, presence=(2500.0, -1.0, 1.0), low=2.0, reflections=[(2.0, 0.14), (3.8, 0.07)]),
    "dyn":  dict(top=0.95, presence=(2200.0, 1.5, 0.8), low=2.5, reflections=[(1.7, 0.15), (3.6, 0.06)]),
    "room": dict(top=0.90, presence=(3000.0, 0.5, 1.0), low=0.5, reflections=[(2.6, 0.30), (5.2, 0.18), (7.9, 0.1)]),
}

# id -> (family, mic, extra low shelf dB, extra high-pass Hz or None, blend (mic, share, ms) or None)
CABINETS = {
    "default_cabinet":   ("quillo", "edge", 0.0, None, None),
    "quillo_gb_57_a":    ("greenback", "cap", 0.0, None, None),
    "quillo_gb_57_b":    ("greenback", "edge", 0.0, None, None),
    "quillo_gb_57_c":    ("greenback", "cone", 0.0, None, None),
    "quillo_gb_606":     ("greenback", "dyn", 0.0, None, None),
    "quillo_gb_57_low":  ("greenback", "edge", 4.0, None, None),
    "quillo_gb_606_low": ("greenback", "dyn", 4.5, None, None),
    "quillo_v30_57_a":   ("v30", "cap", 0.0, None, None),
    "quillo_v30_57_b":   ("v30", "edge", 0.0, None, None),
    "quillo_v30_57_c":   ("v30", "cone", 0.0, None, None),
    "quillo_v30_dyn":    ("v30", "dyn", 0.0, None, None),
    "quillo_v30_mix":    ("v30", "cap", 0.0, None, ("room", 0.4, 0.35)),
    "quillo_mesa_bal":   ("mesa", "edge", 0.0, None, None),
    "quillo_mesa_deep":  ("mesa", "edge", 5.0, None, None),
    "quillo_mesa_tight": ("mesa", "cap", -2.0, 110.0, None),
}


def biquad(kind, f0, q=0.707, gain_db=0.0):
    """Audio-EQ cookbook coefficients (b, a), normalised by a0."""
    w0 = 2.0 * math.pi * min(f0, 0.49 * RATE) / RATE
    cw, sw = math.cos(w0), math.sin(w0)
    alpha = sw / (2.0 * q)
    a_lin = 10.0 ** (gain_db / 40.0)
    if kind == "lowpass":
        b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]
        a = [1 + alpha, -2 * cw, 1 - alpha]
    elif kind == "highpass":
        b = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
        a = [1 + alpha, -2 * cw, 1 - alpha]
    elif kind == "peak":
        b = [1 + alpha * a_lin, -2 * cw, 1 - alpha * a_lin]
        a = [1 + alpha / a_lin, -2 * cw, 1 - alpha / a_lin]
    elif kind == "lowshelf":
        sq = 2.0 * math.sqrt(a_lin) * alpha
        b = [a_lin * ((a_lin + 1) - (a_lin - 1) * cw + sq), 2 * a_lin * ((a_lin - 1) - (a_lin + 1) * cw),
             a_lin * ((a_lin + 1) - (a_lin - 1) * cw - sq)]
        a = [(a_lin + 1) + (a_lin - 1) * cw + sq, -2 * ((a_lin - 1) + (a_lin + 1) * cw),
             (a_lin + 1) + (a_lin - 1) * cw - sq]
    else:
        raise ValueError(kind)
    return [c / a[0] for c in b], [c / a[0] for c in a]


def run(coefficients, x):
    """Direct form I, in double precision."""
    (b0, b1, b2), (_, a1, a2) = coefficients
    y = np.zeros_like(x)
    x1 = x2 = y1 = y2 = 0.0
    for i, xi in enumerate(x):
        yi = b0 * xi + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, xi, y1, yi
        y[i] = yi
    return y


def lcg_noise(seed, count):
    """Uniform noise in [-1, 1) from a fixed linear congruential sequence."""
    out = np.empty(count)
    state = seed & 0xFFFFFFFF
    for i in range(count):
        state = (1664525 * state + 1013904223) & 0xFFFFFFFF
        out[i] = state / 2147483648.0 - 1.0
    return out


def microphone_response(family, mic, low_db, extra_hp):
    fam, m = FAMILIES[family], MICS[mic]
    x = np.zeros(FRAMES)
    x[0] = 1.0
    stages = [biquad("highpass", fam["hp"][0], fam["hp"][1]),
              biquad("peak", fam["res"][0], fam["res"][2], fam["res"][1])]
    if extra_hp:
        stages.append(biquad("highpass", extra_hp, 0.8))
    stages += [biquad("peak", f, q, g) for f, g, q in fam["voice"]]
    stages += [biquad("peak", f, q, g) for f, g, q in fam["breakup"]]
    f, g, q = m["presence"]
    stages.append(biquad("peak", f, q, g))
    shelf = m["low"] + low_db
    if shelf:
        stages.append(biquad("lowshelf", 160.0, 0.707, shelf))
    top = fam["top"] * m["top"]
    stages += [biquad("lowpass", top, 0.75), biquad("lowpass", top * 1.25, 0.6)]
    for stage in stages:
        x = run(stage, x)

    # Floor and back-panel reflections: later, weaker and darker copies.
    out = x.copy()
    dark = biquad("lowpass", 3000.0, 0.707)
    for ms, gain in m["reflections"]:
        d = int(round(ms * RATE / 1000.0))
        echo = run(dark, np.concatenate([np.zeros(d), x[:FRAMES - d]]))
        out += gain * echo
    return out


def cabinet(name):
    family, mic, low_db, extra_hp, blend = CABINETS[name]
    ir = microphone_response(family, mic, low_db, extra_hp)
    if blend:
        other_mic, share, ms = blend
        d = int(round(ms * RATE / 1000.0))
        other = microphone_response(family, other_mic, low_db, extra_hp)
        ir = (1.0 - share) * ir + share * np.concatenate([np.zeros(d), other[:FRAMES - d]])

    # The box rings faintly: decaying noise, darkened, 25 ms time constant.
    seed = sum(ord(c) * (i + 1) for i, c in enumerate(name))
    t = np.arange(FRAMES) / RATE
    ring = run(biquad("lowpass", 1500.0, 0.707), lcg_noise(seed, FRAMES)) * np.exp(-t / 0.025)
    ir = ir + 0.004 * ring

    fade = np.ones(FRAMES)
    fade[FRAMES - FADE:] = 0.5 * (1.0 + np.cos(np.pi * np.arange(FADE) / FADE))
    ir *= fade

    # 0 dB mean gain over the guitar band.
    spectrum = np.abs(np.fft.rfft(ir, 1 << 15))
    freqs = np.fft.rfftfreq(1 << 15, 1.0 / RATE)
    band = (freqs >= 100.0) & (freqs <= 5000.0)
    ir /= math.sqrt(np.mean(spectrum[band] ** 2))
    peak = float(np.max(np.abs(ir)))
    if peak > 1.0:
        raise SystemExit(f"{name}: peak {peak:.3f} would be scaled by the loader")
    return ir.astype("<f4")


def write_wav(path, samples):
    data = samples.tobytes()
    fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    path.write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "assets/cabinet_irs")
    out.mkdir(parents=True, exist_ok=True)
    for name in CABINETS:
        write_wav(out / f"{name}.wav", cabinet(name))
        print(f"{name}.wav")


if __name__ == "__main__":
    main()
