#!/usr/bin/python3
"""Train the three built-in amplifier models and write them as `.nam` files.

    scripts/setup --tools                       # Debian's python3-torch and python3-numpy
    /usr/bin/python3 tools/train_builtin_models.py assets/nam [--only "QUILLO 57 DRIVE"]

What each file models (tools/ampmodels/amp_sim.py):
  lstm.nam              LSTM, 8 hidden units: the gentle acoustic-pickup preamp.
  QUILLO 57 CLEAN.nam   WaveNet, "feather" size (8/4 channels), LeakyHardtanh: the tweed combo,
                        volume low.
  QUILLO 57 DRIVE.nam   WaveNet, "feather" size: the same combo with the volume up.

Training data (tools/ampmodels/signals.py): about 50 s of sweeps, steady sines, strummed
chords, plucked notes and noise bursts, run through the simulation; a separately seeded
13 s validation signal is held out and gives the `validation_esr` in the metadata. Loss:
error-to-signal ratio. Adam with an exponentially falling rate, random segments drawn by
a seeded generator, one CPU thread per model (several threads only contend on these
small layers), deterministic algorithms: the same run writes the same files on the same
machine. The clean models also train on batches of settled steady tones every second
step (signals.steady_tones): without them a held note came out with 2-3 % distortion.
The three models are independent; `--only` trains one, so several cores train several
at once (on one core: about 18 min for the LSTM, 11 min for CLEAN, 5 min for DRIVE).

Each file gets `sample_rate` 48000 and `metadata.loudness` = 20*log10(RMS) of the model's
output for signals.loudness_input(). Next to the models, reference/input.wav holds that
input and reference/<model>.wav the output this script's own float64 forward pass of the
written weights computes for it (32-bit float WAV), after the same silence a prewarm
feeds, and reference/<model>.simulation.wav the simulation's output for it; the
assets_nam tests run the C++ model kit on the same input against both.
"""
import argparse
import json
import math
import struct
import sys
import time
from pathlib import Path

import numpy as np
import torch

sys.path.insert(0, str(Path(__file__).resolve().parent / "ampmodels"))
import amp_sim  # noqa: E402
import nam_models  # noqa: E402
import signals  # noqa: E402

RATE = 48000
VERSION = "0.5.4"

MODELS = [
    dict(file="lstm.nam", name="QUILLO LSTM (padrão)", kind="lstm", amp=amp_sim.ACOUSTIC, seed=11,
         gear_model="Acoustic pickup preamp (simulation)", tone_type="clean",
         hidden=8, input_scale=0.02, steps=2000, tone_every=2, batch=8, segment=2048, burn_in=512,
         rate=(8e-3, 1e-4)),
    dict(file="QUILLO 57 CLEAN.nam", name="QUILLO 57 CLEAN", kind="wavenet", amp=amp_sim.CLEAN, seed=57,
         gear_model="57 tweed combo (simulation), volume low", tone_type="clean",
         activation="LeakyHardtanh", input_scale=0.1, steps=3000, tone_every=2, batch=8, segment=4096,
         rate=(4e-3, 1e-4)),
    dict(file="QUILLO 57 DRIVE.nam", name="QUILLO 57 DRIVE", kind="wavenet", amp=amp_sim.DRIVE, seed=58,
         gear_model="57 tweed combo (simulation), volume up", tone_type="overdrive",
         activation="Tanh", input_scale=1.0, steps=1200, batch=8, segment=4096, rate=(4e-3, 1e-4)),
]


def esr(target, output):
    return float(np.sum((target - output) ** 2) / max(1e-30, np.sum(target ** 2)))


# ------------------------------------------------------------------ forward passes of the written weights
def wavenet_forward(model, x):
    """float64 run of the trained network, preceded by the silence a prewarm feeds."""
    reference = nam_models.WaveNet(8, 4, activation=model.arrays[0].spec["activation"],
                                   head_scale=float(np.float32(model.head_scale))).double()
    reference.load_state_dict({k: v.double() for k, v in model.state_dict().items()})
    padded = np.concatenate([np.zeros(reference.receptive_field() - 1), x])
    with torch.no_grad():
        return reference(torch.from_numpy(padded)[None])[0].numpy()


def lstm_forward(weights, hidden, x):
    """float64 run straight from the weight list, from the state the file stores."""
    w = np.asarray(weights, dtype=np.float64)
    cols = 1 + hidden
    W = w[: 4 * hidden * cols].reshape(4 * hidden, cols)
    at = 4 * hidden * cols
    b = w[at: at + 4 * hidden]
    h = w[at + 4 * hidden: at + 5 * hidden].copy()
    c = w[at + 5 * hidden: at + 6 * hidden].copy()
    w_out = w[at + 6 * hidden: at + 7 * hidden]
    b_out = w[at + 7 * hidden]
    sig = lambda v: 1.0 / (1.0 + np.exp(-v))
    y = np.empty(len(x))
    Wx, Wh = W[:, 0], W[:, 1:]
    for t, v in enumerate(x):
        g = Wx * v + Wh @ h + b
        c = sig(g[hidden:2 * hidden]) * c + sig(g[:hidden]) * np.tanh(g[2 * hidden:3 * hidden])
        h = sig(g[3 * hidden:]) * np.tanh(c)
        y[t] = w_out @ h + b_out
    return y


# ------------------------------------------------------------------ training
def train(spec, x, y):
    torch.manual_seed(spec["seed"])
    rng = np.random.default_rng(spec["seed"])
    if spec["kind"] == "wavenet":
        model = nam_models.WaveNet(8, 4, spec["activation"], spec["input_scale"])
        lead = model.receptive_field() - 1
    else:
        model = nam_models.Lstm(spec["hidden"], spec["input_scale"])
        lead = spec["burn_in"]
    xt = torch.from_numpy(x.astype(np.float32))
    yt = torch.from_numpy(y.astype(np.float32))
    optimiser = torch.optim.Adam(model.parameters(), lr=spec["rate"][0])
    decay = (spec["rate"][1] / spec["rate"][0]) ** (1.0 / spec["steps"])
    schedule = torch.optim.lr_scheduler.ExponentialLR(optimiser, decay)
    length = lead + spec["segment"]
    tone_every = spec.get("tone_every", 0)
    if tone_every:
        # Every tone_every-th step trains on settled steady tones alone (see signals.steady_tones).
        tones = signals.steady_tones(spec["seed"])
        tone_x = [torch.from_numpy(v.astype(np.float32)) for v in tones]
        tone_y = [torch.from_numpy(spec["amp"](v).astype(np.float32)) for v in tones]
        tone_length = min(length, len(tones[0]) - RATE // 4)
    for step in range(spec["steps"]):
        if tone_every and step % tone_every == tone_every - 1:
            picks = rng.integers(0, len(tone_x), spec["batch"])
            xb = torch.stack([tone_x[i][-tone_length:] for i in picks])
            yb = torch.stack([tone_y[i][-tone_length + lead:] for i in picks])
        else:
            starts = rng.integers(0, len(x) - length, spec["batch"])
            xb = torch.stack([xt[s:s + length] for s in starts])
            yb = torch.stack([yt[s + lead:s + length] for s in starts])
        out = model(xb) if spec["kind"] == "wavenet" else model(xb)[0][:, lead:]
        loss = torch.sum((out - yb) ** 2) / (torch.sum(yb ** 2) + 1e-12)
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        if step % 50 == 0 or step == spec["steps"] - 1:
            print(f"{spec['name']}: step {step} esr {loss.item():.5f}", flush=True)
    return model


def write_float_wav(path, samples):
    data = np.asarray(samples, dtype="<f4").tobytes()
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 3, 1, RATE, RATE * 4, 4, 32)
    Path(path).write_bytes(header + b"data" + struct.pack("<I", len(data)) + data)


def write_simulation_reference(spec, out_dir):
    """The simulation's own output for the (held-out) loudness input: the tests measure
    the model kit's error against the amplifier it imitates, not only against this script."""
    out = spec["amp"](signals.loudness_input())
    write_float_wav(out_dir / "reference" / (Path(spec["file"]).stem + ".simulation.wav"), out)


def build(spec, out_dir, train_x, valid_x):
    began = time.time()
    model = train(spec, train_x, spec["amp"](train_x))
    seconds = time.time() - began
    weights = [float(repr(np.float32(w))) for w in model.weights()]
    if spec["kind"] == "wavenet":
        run = lambda x: wavenet_forward(model, x)
    else:
        run = lambda x: lstm_forward(weights, model.hidden, x)

    valid = esr(spec["amp"](valid_x), run(valid_x))
    loud_in = signals.loudness_input()
    loud_out = run(loud_in)
    loudness = 20 * math.log10(math.sqrt(np.mean(loud_out ** 2)))
    model_thd = amp_sim.thd(run)
    sim_thd = amp_sim.thd(spec["amp"])
    document = {
        "version": VERSION,
        "architecture": "WaveNet" if spec["kind"] == "wavenet" else "LSTM",
        "config": model.config(),
        "weights": weights,
        "sample_rate": RATE,
        "metadata": {
            "name": spec["name"],
            "modeled_by": "QUILLO",
            "gear_type": "amp",
            "gear_make": "QUILLO",
            "gear_model": spec["gear_model"],
            "tone_type": spec["tone_type"],
            "loudness": round(loudness, 4),
            "training": {
                "settings": {"steps": spec["steps"], "batch": spec["batch"], "segment": spec["segment"],
                             "seed": spec["seed"], "learning_rate": list(spec["rate"])},
                "validation_esr": round(valid, 6),
            },
            "validation_esr": round(valid, 6),
        },
    }
    (out_dir / spec["file"]).write_text(json.dumps(document, ensure_ascii=False) + "\n", encoding="utf-8")
    reference = out_dir / "reference"
    reference.mkdir(exist_ok=True)
    write_float_wav(reference / "input.wav", loud_in)
    write_float_wav(reference / (Path(spec["file"]).stem + ".wav"), loud_out)
    write_simulation_reference(spec, out_dir)
    print(f"{spec['file']}: {len(weights)} weights, trained in {seconds:.0f} s, validation ESR {valid:.5f}, "
          f"loudness {loudness:.2f} dB, THD at -12 dBFS 1 kHz {100 * model_thd:.2f} % "
          f"(simulation {100 * sim_thd:.2f} %)", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir", type=Path)
    parser.add_argument("--only", help="file or display name of one model")
    parser.add_argument("--steps", type=int, help="a quick trial run with this many steps (not for the assets)")
    args = parser.parse_args()
    torch.set_num_threads(1)
    torch.use_deterministic_algorithms(True)
    args.out_dir.mkdir(parents=True, exist_ok=True)
    chosen = [m for m in MODELS if args.only in (None, m["file"], m["name"])]
    if not chosen:
        parser.error(f"no model named {args.only}")
    train_x, valid_x = signals.training_signal(), signals.validation_signal()
    for spec in chosen:
        if args.steps:
            spec = dict(spec, steps=args.steps)
        build(spec, args.out_dir, train_x, valid_x)


if __name__ == "__main__":
    main()
