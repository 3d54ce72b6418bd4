"""Amplifier simulations the built-in models are trained on (48 kHz, float64, numpy only).

`Tweed57` is a 1950s-style tweed combo:
  input coupling cap -> first triode (grid conduction clips the positive swing harder
  than cutoff rounds the negative one; the operating point is off centre, so even
  harmonics come first) -> coupling cap and Miller roll-off -> single treble-cut tone
  control -> second triode -> coupling cap -> cathode-biased push-pull power stage whose
  headroom sags with the current it draws -> output transformer band limits.
`CLEAN` and `DRIVE` are the same circuit with the volume low and high.

`AcousticPreamp` is a gentle, clean preamp for an acoustic pickup: a low cut, one
lightly biased stage that only rounds off hard peaks, and a soft top-end roll-off.

The linear parts are exact IIR filters applied in the frequency domain (the signal is
padded with enough silence for every tail to die away, so the circular wrap is below
1e-9); every non-linear part is memoryless given its envelope, so the whole chain is
vectorised.
"""
import math
from dataclasses import dataclass

import numpy as np

RATE = 48000
PAD = 1 << 16  # silence added before filtering: longer than every filter's tail


# ------------------------------------------------------------------ linear filters
def _bilinear_first_order(kind, fc):
    k = math.tan(math.pi * fc / RATE)
    if kind == "lp":
        b = [k / (1 + k), k / (1 + k)]
    else:  # hp
        b = [1 / (1 + k), -1 / (1 + k)]
    a = [1.0, (k - 1) / (k + 1)]
    return b, a


def _biquad(kind, fc, q):
    w = 2 * math.pi * fc / RATE
    cw, alpha = math.cos(w), math.sin(w) / (2 * q)
    if kind == "lp":
        b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]
    else:  # hp
        b = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
    a0 = 1 + alpha
    return [v / a0 for v in b], [1.0, -2 * cw / a0, (1 - alpha) / a0]


def apply_filters(x, sections):
    """Runs x through the cascade of (b, a) sections, exactly as the recursions would."""
    n = len(x) + PAD
    size = 1 << (n - 1).bit_length()
    spectrum = np.fft.rfft(x, size)
    z1 = np.exp(-1j * np.linspace(0.0, math.pi, size // 2 + 1))
    for b, a in sections:
        num = sum(c * z1 ** i for i, c in enumerate(b))
        den = sum(c * z1 ** i for i, c in enumerate(a))
        spectrum *= num / den
    return np.fft.irfft(spectrum, size)[: len(x)]


def highpass(fc, order=1, q=0.707):
    return _bilinear_first_order("hp", fc) if order == 1 else _biquad("hp", fc, q)


def lowpass(fc, order=1, q=0.707):
    return _bilinear_first_order("lp", fc) if order == 1 else _biquad("lp", fc, q)


# ------------------------------------------------------------------ valve stages
def _triode_curve(v):
    # Positive grid swing: grid conduction limits at about 1. Negative swing: the
    # plate current runs towards cutoff more gradually.
    return np.where(v >= 0.0, np.tanh(v), 1.8 * np.tanh(v / 1.8))


def triode(x, gain, bias):
    """An inverting gain stage around an operating point `bias` (no DC at its output
    for silence)."""
    return -(_triode_curve(gain * x + bias) - _triode_curve(np.float64(bias)))


# ------------------------------------------------------------------ the amplifiers
@dataclass(frozen=True)
class Tweed57:
    volume: float        # first triode's drive
    tone: float          # 0 dark ... 1 bright
    second_gain: float   # second triode's drive
    power_drive: float   # into the power stage
    sag: float           # headroom lost per unit of drawn current
    level: float         # output scaling

    def __call__(self, x):
        x = apply_filters(x, [highpass(20.0)])
        v1 = triode(x, self.volume, 0.35)
        v1 = apply_filters(v1, [highpass(35.0), lowpass(14000.0)])
        dark = apply_filters(v1, [lowpass(1100.0)])
        toned = self.tone * v1 + (1.0 - self.tone) * dark
        v2 = triode(toned, self.second_gain, 0.2)
        drive = self.power_drive * apply_filters(v2, [highpass(45.0)])
        # The supply sags with the rectified current, smoothed by the filter cap (~8 ms).
        current = apply_filters(np.abs(drive), [lowpass(20.0)])
        headroom = 1.0 / (1.0 + self.sag * current)
        # Two slightly mismatched halves: a little asymmetry survives the push-pull.
        mismatch = 0.06
        power = headroom * (np.tanh(drive / headroom + mismatch) - math.tanh(mismatch))
        out = apply_filters(power, [highpass(70.0, order=2, q=0.6), lowpass(8500.0, order=2, q=0.6)])
        return self.level * out


CLEAN = Tweed57(volume=0.18, tone=0.7, second_gain=0.8, power_drive=0.6, sag=0.3, level=15.0)
DRIVE = Tweed57(volume=9.0, tone=0.6, second_gain=3.5, power_drive=1.8, sag=0.5, level=0.55)


@dataclass(frozen=True)
class AcousticPreamp:
    gain: float = 0.6
    level: float = 1.0

    def __call__(self, x):
        x = apply_filters(x, [highpass(40.0)])
        v = -triode(x, self.gain, 0.04) / self.gain
        return self.level * apply_filters(v, [lowpass(12000.0)])


ACOUSTIC = AcousticPreamp()


def thd(amp, frequency=1000.0, amplitude=10 ** (-12 / 20), seconds=0.5):
    """Total harmonic distortion of a sine through `amp`, from the last 0.1 s."""
    t = np.arange(int(seconds * RATE)) / RATE
    y = amp(amplitude * np.sin(2 * math.pi * frequency * t))[-RATE // 10:]
    tt = t[-RATE // 10:]

    def level(h):
        w = 2 * math.pi * frequency * h * tt
        return math.hypot(np.dot(y, np.sin(w)), np.dot(y, np.cos(w)))

    harmonics = [level(h) for h in range(2, int(20000 // frequency) + 1)]
    return math.sqrt(sum(v * v for v in harmonics)) / level(1)
