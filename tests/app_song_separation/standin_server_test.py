#!/usr/bin/env python3
"""The stand-in separation server over its own protocol: an 8 s stereo mix of
centred plucked notes, a centred 55 Hz bass, centred noise-burst drums and a
keyboard on the left only. The notes must come out at least 10 dB stronger in
guitar_proxy than in rest, every other part at least 10 dB stronger in rest; the
stems add up to the input; a failed request is answered and the next served;
"__shutdown__" ends the server.

Usage: standin_server_test.py <interpreter> <server.py>
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np
import soundfile as sf

RATE = 48000
SECONDS = 8.0
INTERPRETER, SERVER = sys.argv[1], sys.argv[2]


def mix():
    t = np.arange(int(RATE * SECONDS)) / RATE
    rng = np.random.default_rng(7)
    notes = np.zeros_like(t)
    for i, start in enumerate(np.arange(0.0, SECONDS, 0.5)):
        f0 = (220.0, 330.0)[i % 2]
        local = t - start
        on = local >= 0
        env = np.exp(-local[on] / 0.6)
        notes[on] += env * sum(np.sin(2 * np.pi * f0 * k * local[on]) / k for k in range(1, 7)) * 0.15
    bass = 0.3 * np.sin(2 * np.pi * 55.0 * t)
    drums = np.zeros_like(t)
    for start in np.arange(0.25, SECONDS, 0.5):
        local = t - start
        on = (local >= 0) & (local < 0.25)
        drums[on] += rng.standard_normal(on.sum()) * np.exp(-local[on] / 0.03) * 0.5
    keyboard = 0.15 * (np.sin(2 * np.pi * 550.0 * t) + 0.5 * np.sin(2 * np.pi * 770.0 * t)) \
        * (1.0 + 0.2 * np.sin(2 * np.pi * 5.0 * t))
    centre = notes + bass + drums
    stereo = np.stack([centre + keyboard, centre], axis=1)
    return stereo.astype(np.float32)


def band_energy(signal, ranges):
    spectrum = np.abs(np.fft.rfft(signal.sum(axis=1))) ** 2
    freqs = np.fft.rfftfreq(signal.shape[0], 1.0 / RATE)
    total = 0.0
    for lo, hi in ranges:
        total += spectrum[(freqs >= lo) & (freqs <= hi)].sum()
    return total


def lines(frequencies, width=4.0):
    return [(f - width, f + width) for f in frequencies]


class Server:
    def __init__(self):
        self.process = subprocess.Popen([INTERPRETER, SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, encoding="utf-8")
        assert self.process.stdout.readline().strip() == "READY"

    def ask(self, request):
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def shut_down(self):
        self.process.stdin.write("__shutdown__\n")
        self.process.stdin.flush()
        code = self.process.wait(timeout=60)
        self.process.stdin.close()
        self.process.stdout.close()
        return code


class StandInServerTest(unittest.TestCase):
    def test_separates_a_mix_and_serves_on(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "mix ção.wav")
            x = mix()
            sf.write(source, x, RATE, subtype="FLOAT")
            server = Server()
            try:
                missing = server.ask({"input": os.path.join(folder, "nada.wav"), "output_dir": folder + "/x"})
                self.assertIs(missing["ok"], False)
                self.assertTrue(missing["error"])

                out = os.path.join(folder, "stems")
                answer = server.ask({"input": source, "output_dir": out})
                self.assertIs(answer["ok"], True, answer)
                self.assertEqual(answer["sample_rate"], RATE)
                self.assertIsInstance(answer["sample_rate"], int)
                self.assertAlmostEqual(answer["duration_seconds"], SECONDS, places=6)
                self.assertIs(answer["guitar_stem_is_approximation"], True)
            finally:
                self.assertEqual(server.shut_down(), 0)

            with open(os.path.join(out, "manifest.json"), encoding="utf-8") as f:
                manifest = json.load(f)
            self.assertEqual(manifest["sample_rate"], RATE)
            self.assertIs(manifest["guitar_stem_is_approximation"], True)
            self.assertAlmostEqual(manifest["duration_seconds"], SECONDS, places=6)

            guitar, guitar_rate = sf.read(os.path.join(out, "guitar_proxy.wav"), always_2d=True)
            rest, rest_rate = sf.read(os.path.join(out, "rest.wav"), always_2d=True)
            self.assertEqual((guitar_rate, rest_rate), (RATE, RATE))
            self.assertEqual(sf.info(os.path.join(out, "rest.wav")).subtype, "FLOAT")
            self.assertEqual(guitar.shape, x.shape)
            self.assertLessEqual(np.max(np.abs(guitar + rest - x)), 1e-4)

            parts = {
                "notes": lines([220.0 * k for k in range(1, 7)] + [330.0 * k for k in range(1, 7)]),
                "bass": lines([55.0]),
                "drums": [(2000.0, 5000.0)],
                "keyboard": lines([550.0, 770.0]),
            }
            for name, ranges in parts.items():
                proxy_db = 10 * np.log10(band_energy(guitar, ranges) + 1e-30)
                rest_db = 10 * np.log10(band_energy(rest, ranges) + 1e-30)
                margin = proxy_db - rest_db if name == "notes" else rest_db - proxy_db
                print("%-8s guitar_proxy %6.1f dB  rest %6.1f dB  margin %5.1f dB" % (name, proxy_db, rest_db, margin))
                self.assertGreaterEqual(margin, 10.0, name)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
