"""Generated guitar-like signals for training, validation and the loudness measure (48 kHz).

training_signal(seed) is, in order, about 50 s:
  - logarithmic sine sweeps 30 Hz -> 16 kHz, 2 s each, at -30, -18, -12, -6 and -1 dBFS peak;
  - 24 steady sines of 0.25 s, frequencies 60 Hz ... 5 kHz and levels -36 ... -1 dBFS;
  - 20 s of strummed chords (six plucked strings of a guitar chord shape, up to 30 ms apart);
  - 10 s of single plucked notes E2 ... E6;
  - 5 s of white and pink noise bursts with attack/decay envelopes;
all levels drawn from the seeded generator. validation_signal(seed) has the same kinds of
material, shorter, from a different seed: it is held out from training.
steady_tones(seed) is a bank of 0.75 s steady sines for the clean models' tone batches.
loudness_input() is 0.5 s: a strummed E major chord at -12 dBFS peak, a 1 kHz sine burst at
-18 dBFS and a noise burst at -24 dBFS. The models' `loudness` is 20*log10(RMS) of their
output for it, and it is also the fixed input of the committed reference outputs.

A plucked string is additive: harmonics k = 1 ... up to 18 kHz of f0*k*sqrt(1 + B*k^2)
(slight inharmonicity), amplitudes from the pluck position, each decaying faster the
higher it is.
"""
import math

import numpy as np

RATE = 48000

# Open-string and fretted notes of common chord shapes, in MIDI numbers (low E = 40).
CHORDS = [
    [40, 47, 52, 56, 59, 64],  # E
    [45, 52, 57, 61, 64],      # A
    [50, 57, 62, 66],          # D
    [43, 47, 50, 55, 59, 67],  # G
    [48, 52, 55, 60, 64],      # C
    [40, 47, 52, 55, 59, 64],  # Em
    [45, 52, 57, 60, 64],      # Am
    [38, 45, 50, 54, 57, 62],  # D/F# voicing, drop D
]


def _hz(midi):
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


def pluck(f0, seconds, position, brightness):
    t = np.arange(int(seconds * RATE)) / RATE
    out = np.zeros_like(t)
    k = 1
    while True:
        fk = f0 * k * math.sqrt(1.0 + 1e-4 * k * k)
        if fk > 18000.0 or k > 40:
            break
        amp = abs(math.sin(math.pi * k * position)) / k ** (1.6 - 0.6 * brightness)
        decay = 0.6 + 2.5 * (k - 1) ** 1.3 / (1.0 + 4.0 * brightness)
        out += amp * np.sin(2 * math.pi * fk * t) * np.exp(-decay * t)
        k += 1
    attack = np.minimum(1.0, t / 0.002)
    return out * attack / max(1e-9, np.max(np.abs(out)))


def _normalise(x, peak_db):
    return x * (10 ** (peak_db / 20) / max(1e-12, np.max(np.abs(x))))


def sweep(seconds, peak_db, f1=30.0, f2=16000.0):
    t = np.arange(int(seconds * RATE)) / RATE
    k = math.log(f2 / f1)
    phase = 2 * math.pi * f1 * seconds / k * (np.exp(t / seconds * k) - 1.0)
    fade = np.minimum(1.0, np.minimum(t, seconds - t) / 0.01)
    return 10 ** (peak_db / 20) * np.sin(phase) * fade


def strum(rng, chord, seconds, peak_db):
    out = np.zeros(int(seconds * RATE))
    spread = rng.uniform(0.003, 0.03)
    notes = chord if rng.random() < 0.6 else chord[::-1]
    for i, note in enumerate(notes):
        start = int(i * spread * RATE)
        tone = pluck(_hz(note), seconds - start / RATE, rng.uniform(0.08, 0.3), rng.uniform(0.0, 1.0))
        out[start:start + len(tone)] += tone * rng.uniform(0.6, 1.0)
    return _normalise(out, peak_db)


def noise_burst(rng, seconds, peak_db, pink):
    n = int(seconds * RATE)
    white = rng.standard_normal(n)
    if pink:
        spectrum = np.fft.rfft(white)
        spectrum[1:] /= np.sqrt(np.arange(1, len(spectrum)))
        white = np.fft.irfft(spectrum, n)
    t = np.arange(n) / RATE
    env = np.minimum(1.0, t / rng.uniform(0.002, 0.05)) * np.exp(-t * rng.uniform(0.5, 8.0))
    return _normalise(white * env, peak_db)


def _material(rng, sweep_levels, sines, chord_seconds, note_seconds, noise_seconds):
    parts = [sweep(2.0, db) for db in sweep_levels]
    t = np.arange(RATE // 4) / RATE
    for _ in range(sines):
        f = math.exp(rng.uniform(math.log(60.0), math.log(5000.0)))
        fade = np.minimum(1.0, np.minimum(t, t[-1] - t) / 0.01)
        parts.append(10 ** (rng.uniform(-36.0, -1.0) / 20) * np.sin(2 * math.pi * f * t) * fade)
    total = 0.0
    while total < chord_seconds:
        seconds = rng.uniform(0.4, 1.6)
        parts.append(strum(rng, CHORDS[rng.integers(len(CHORDS))], seconds, rng.uniform(-30.0, -1.0)))
        total += seconds
    total = 0.0
    while total < note_seconds:
        seconds = rng.uniform(0.15, 0.8)
        note = pluck(_hz(rng.integers(40, 89)), seconds, rng.uniform(0.08, 0.3), rng.uniform(0.0, 1.0))
        parts.append(_normalise(note, rng.uniform(-30.0, -1.0)))
        total += seconds
    total = 0.0
    while total < noise_seconds:
        seconds = rng.uniform(0.2, 0.6)
        parts.append(noise_burst(rng, seconds, rng.uniform(-36.0, -3.0), rng.random() < 0.5))
        total += seconds
    parts.append(np.zeros(RATE // 10))
    return np.concatenate(parts)


def steady_tones(seed, count=96, seconds=0.75):
    """Steady sines, 60 Hz ... 5 kHz at -36 ... -3 dBFS, each starting from silence.
    The clean models also train on batches drawn from their settled ends: a clean amplifier
    must keep a held note clean, and an error of 1 % in level is lost in the mixed material."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * RATE)) / RATE
    tones = []
    for _ in range(count):
        f = math.exp(rng.uniform(math.log(60.0), math.log(5000.0)))
        level = 10 ** (rng.uniform(-36.0, -3.0) / 20)
        tones.append(level * np.sin(2 * math.pi * f * t + rng.uniform(0.0, 2 * math.pi)) * np.minimum(1.0, t / 0.01))
    return tones


def training_signal(seed=1957):
    return _material(np.random.default_rng(seed), [-30, -18, -12, -6, -1], 24, 20.0, 10.0, 5.0)


def validation_signal(seed=2057):
    return _material(np.random.default_rng(seed), [-24, -9], 6, 4.0, 2.0, 1.0)


def loudness_input():
    n = RATE // 2
    out = np.zeros(n)
    chord = np.zeros(RATE // 4)
    for i, note in enumerate(CHORDS[0]):
        start = int(i * 0.012 * RATE)
        chord[start:] += pluck(_hz(note), (len(chord) - start) / RATE, 0.15, 0.5)
    out[: len(chord)] = _normalise(chord, -12.0)
    t = np.arange(RATE // 8) / RATE
    out[RATE // 4: RATE // 4 + len(t)] = 10 ** (-18 / 20) * np.sin(2 * math.pi * 1000.0 * t)
    noise = noise_burst(np.random.default_rng(7), 0.125, -24.0, pink=True)
    out[n - len(noise):] = noise
    return out
