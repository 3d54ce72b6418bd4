#!/usr/bin/env python3
"""Make the tiny hand-built `.nam` models the model-kit tests use, and their expected outputs.

Each model exercises one feature the shipped example files lack (Linear, ConvNet, gating,
blending, FiLM, groups, head1x1, condition model, post-stack head, several channels, every
activation). The expected outputs come from the plain float64 loops below, written from the
file format alone, for a fixed input and with zeroed histories (no prewarm).

Deterministic: fixed weights from a fixed-seed generator; the same script always writes the
same files.
    python3 tools/test_models/make_modelkit_fixtures.py tests/modelkit/data
"""
import json
import math
import random
import sys
from pathlib import Path

FRAMES = 48


def test_input(channels):
    """x[c][t]: a sine with an impulse and a step, scaled per channel."""
    out = []
    for c in range(channels):
        row = []
        for t in range(FRAMES):
            v = 0.8 * math.sin(0.37 * t + 0.5 * c) * (1.0 if t % 5 else 0.5)
            if t == 3:
                v += 1.5
            if t >= 30:
                v += 0.25
            row.append(v * (1.0 - 0.3 * c))
        out.append(row)
    return out


# ---------------------------------------------------------------- activations
def fast_tanh(x):
    ax = abs(x)
    x2 = x * x
    return (x * (2.45550750702956 + 2.45550750702956 * ax + (0.893229853513558 + 0.821226666969744 * ax) * x2)) / (
        2.44506634652299 + (2.44506634652299 + x2) * abs(x + 0.814642734961073 * x * ax))


def activate(spec, values):
    name = spec if isinstance(spec, str) else spec["type"]
    p = {} if isinstance(spec, str) else spec
    sig = lambda v: 1.0 / (1.0 + math.exp(-v))
    out = []
    for ch, v in enumerate(values):
        if name == "Tanh": r = math.tanh(v)
        elif name == "Fasttanh": r = fast_tanh(v)
        elif name == "Hardtanh": r = min(1.0, max(-1.0, v))
        elif name == "ReLU": r = max(0.0, v)
        elif name == "LeakyReLU": r = v if v > 0 else p.get("negative_slope", 0.01) * v
        elif name == "PReLU":
            s = p["negative_slopes"][ch] if "negative_slopes" in p else p.get("negative_slope", 0.01)
            r = v if v > 0 else s * v
        elif name == "Sigmoid": r = sig(v)
        elif name == "SiLU": r = v * sig(v)
        elif name == "Hardswish": r = v * min(6.0, max(0.0, v + 3.0)) / 6.0
        elif name in ("LeakyHardtanh", "LeakyHardTanh"):
            lo, hi = p.get("min_val", -1.0), p.get("max_val", 1.0)
            sl, sh = p.get("min_slope", 0.01), p.get("max_slope", 0.01)
            r = (v - lo) * sl + lo if v < lo else (v - hi) * sh + hi if v > hi else v
        elif name == "Softsign": r = v / (1.0 + abs(v))
        else: raise ValueError(name)
        out.append(r)
    return out


# ------------------------------------------------------------------- weights
class Weights:
    """The weights in file order; with values None it only counts what is taken."""

    def __init__(self, values):
        self.values, self.pos = values, 0

    def take(self):
        v = 0.1 if self.values is None else self.values[self.pos]
        self.pos += 1
        return v

    def check_end(self):
        assert self.values is None or self.pos == len(self.values), "weight count"


def read_conv(w, cin, cout, taps, bias, groups=1):
    """Returns (W[k][o][i], b) in the file order: group, output row, input column, tap."""
    W = [[[0.0] * cin for _ in range(cout)] for _ in range(taps)]
    ig, og = cin // groups, cout // groups
    for g in range(groups):
        for i in range(og):
            for j in range(ig):
                for k in range(taps):
                    W[k][g * og + i][g * ig + j] = w.take()
    b = [w.take() for _ in range(cout)] if bias else [0.0] * cout
    return W, b


def matvec(M, x):
    return [sum(M[o][i] * x[i] for i in range(len(x))) for o in range(len(M))]


def conv_at(conv, sig, t, dilation):
    """Causal dilated convolution of sig (list of frames) at frame t; zeros before 0."""
    W, b = conv
    taps = len(W)
    y = list(b)
    for k in range(taps):
        ts = t - dilation * (taps - 1 - k)
        if ts < 0:
            continue
        part = matvec(W[k], sig[ts])
        y = [a + c for a, c in zip(y, part)]
    return y


def frames(channels_by_time):
    return [list(col) for col in zip(*channels_by_time)]


# -------------------------------------------------------------- architectures
def run_linear(model, x, w):
    cfg = model["config"]
    taps = [w.take() for _ in range(cfg["receptive_field"])]
    bias = w.take() if cfg["bias"] else 0.0
    w.check_end()
    return [[bias + sum(taps[k] * row[t - k] for k in range(len(taps)) if t - k >= 0) for t in range(FRAMES)]
            for row in x]


def run_convnet(model, x, w):
    cfg = model["config"]
    sig = frames(x)
    C = cfg["channels"]
    cin = len(x)
    for d in cfg["dilations"]:
        conv = read_conv(w, cin, C, 2, not cfg["batchnorm"], cfg.get("groups", 1))
        bn = None
        if cfg["batchnorm"]:
            mean = [w.take() for _ in range(C)]
            var = [w.take() for _ in range(C)]
            gain = [w.take() for _ in range(C)]
            shift = [w.take() for _ in range(C)]
            eps = w.take()
            bn = (mean, var, gain, shift, eps)
        out = []
        for t in range(FRAMES):
            y = conv_at(conv, sig, t, d)
            if bn:
                y = [(v - bn[0][c]) / math.sqrt(bn[1][c] + bn[4]) * bn[2][c] + bn[3][c] for c, v in enumerate(y)]
            out.append(activate(cfg["activation"], y))
        sig, cin = out, C
    head = read_conv(w, C, cfg.get("out_channels", 1), 1, True)
    w.check_end()
    return [list(r) for r in zip(*[conv_at(head, sig, t, 1) for t in range(FRAMES)])]


FILMS = ["conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
         "activation_pre_film", "activation_post_film", "layer1x1_post_film", "head1x1_post_film"]


def film_apply(film, v, c):
    W, b, shift, dim = film
    p = [a + bb for a, bb in zip(matvec(W[0], c), b)]
    return [v[i] * p[i] + (p[dim + i] if shift else 0.0) for i in range(dim)]


def run_wavenet(model, x, w):
    cfg = model["config"]
    xin = frames(x)
    cond = frames(run_model(cfg["condition_dsp"], x)) if cfg.get("condition_dsp") else xin
    arrays = []
    for a in cfg["layers"]:
        L = len(a["dilations"])
        per = lambda v: v if isinstance(v, list) else [v] * L
        kernels = a["kernel_sizes"] if "kernel_sizes" in a else [a["kernel_size"]] * L
        acts = per(a["activation"])
        gating = per(a["gating_mode"]) if "gating_mode" in a else [("gated" if a.get("gated") else "none")] * L
        second = per(a.get("secondary_activation", "Sigmoid"))
        C, B, cs = a["channels"], a.get("bottleneck", a["channels"]), a["condition_size"]
        l1 = a.get("layer1x1", {"active": True, "groups": 1})
        h1 = a.get("head1x1", {"active": False})
        layers = []
        rechannel = read_conv(w, a["input_size"], C, 1, False)
        for l in range(L):
            bg = 2 * B if gating[l] != "none" else B
            lay = {"d": a["dilations"][l], "act": acts[l], "gate": gating[l], "second": second[l] or "Sigmoid"}
            lay["conv"] = read_conv(w, C, bg, kernels[l], True, a.get("groups_input", 1))
            lay["mixin"] = read_conv(w, cs, bg, 1, False, a.get("groups_input_mixin", 1))
            lay["l1"] = read_conv(w, B, C, 1, True, l1["groups"]) if l1["active"] else None
            lay["h1"] = read_conv(w, B, h1["out_channels"], 1, True, h1.get("groups", 1)) if h1["active"] else None
            dims = [C, bg, cs, bg, bg, B, C, h1.get("out_channels", 0)]
            lay["films"] = {}
            for name, dim in zip(FILMS, dims):
                f = a.get(name)
                if isinstance(f, dict) and f.get("active", True):
                    shift = f.get("shift", True)
                    W, b = read_conv(w, cs, 2 * dim if shift else dim, 1, True, f.get("groups", 1))
                    lay["films"][name] = (W, b, shift, dim)
            layers.append(lay)
        hd = a["head"] if a.get("head") else {"out_channels": a["head_size"], "kernel_size": 1,
                                                "bias": a["head_bias"]}
        S = h1["out_channels"] if h1["active"] else B
        head = read_conv(w, S, hd["out_channels"], hd["kernel_size"], hd["bias"])
        arrays.append((rechannel, layers, head, hd.get("head_dilation", 1), B))
    post = None
    if cfg.get("head"):
        ph = cfg["head"]
        cin, post = arrays[-1][2][1].__len__(), []
        for i, k in enumerate(ph["kernel_sizes"]):
            cout = ph["out_channels"] if i + 1 == len(ph["kernel_sizes"]) else ph["channels"]
            post.append(read_conv(w, cin, cout, k, True))
            cin = cout
    scale = w.take()
    w.check_end()

    u, s_in = xin, None
    for rechannel, layers, head, hdil, B in arrays:
        h = [conv_at(rechannel, u, t, 1) for t in range(FRAMES)]
        s = [list(s_in[t]) if s_in else None for t in range(FRAMES)]
        for lay in layers:
            F = lay["films"]
            fa = lambda name, v, t: film_apply(F[name], v, cond[t]) if name in F else v
            v = [fa("conv_pre_film", h[t], t) for t in range(FRAMES)]
            nxt, outs = [], []
            for t in range(FRAMES):
                zc = fa("conv_post_film", conv_at(lay["conv"], v, t, lay["d"]), t)
                cm = fa("input_mixin_pre_film", cond[t], t)
                zm = fa("input_mixin_post_film", matvec(lay["mixin"][0][0], cm), t)
                z = fa("activation_pre_film", [p + q for p, q in zip(zc, zm)], t)
                if lay["gate"] == "none":
                    act = activate(lay["act"], z)
                elif lay["gate"] == "gated":
                    act = [p * q for p, q in zip(activate(lay["act"], z[:B]), activate(lay["second"], z[B:]))]
                else:
                    al = activate(lay["second"], z[B:])
                    act = [al[i] * g + (1 - al[i]) * z[i] for i, g in enumerate(activate(lay["act"], z[:B]))]
                act = fa("activation_post_film", act, t)
                if lay["l1"]:
                    r = conv_at(lay["l1"], [act], 0, 1)
                    if lay["gate"] == "blended":
                        r = fa("layer1x1_post_film", r, t)
                    nxt.append([p + q for p, q in zip(h[t], r)])
                else:
                    nxt.append(list(h[t]))
                o = act
                if lay["h1"]:
                    o = fa("head1x1_post_film", conv_at(lay["h1"], [act], 0, 1), t)
                s[t] = [p + q for p, q in zip(s[t], o)] if s[t] is not None else list(o)
            h = nxt
        u = h
        s_in = [conv_at(head, s, t, hdil) for t in range(FRAMES)]
    y = [[scale * v for v in f] for f in s_in]
    if post:
        for conv in post:
            act = [activate(cfg["head"]["activation"], f) for f in y]
            y = [conv_at(conv, act, t, 1) for t in range(FRAMES)]
    return [list(r) for r in zip(*y)]


ARCHITECTURES = {"Linear": run_linear, "ConvNet": run_convnet, "WaveNet": run_wavenet}


def run_model(model, x, weights=None):
    w = weights or Weights(model["weights"])
    return ARCHITECTURES[model["architecture"]](model, x, w)


# -------------------------------------------------------------------- models
rng = random.Random(20261214)


def rand_weights(count, scale=0.5):
    return [round(rng.uniform(-scale, scale), 6) for _ in range(count)]


def nam(arch, config, weights, **extra):
    m = {"version": "0.6.0", "architecture": arch, "config": config, "weights": weights, "sample_rate": 48000}
    m.update(extra)
    return m


def sized(make, positive=False):
    """Builds a model, counts the weights its configuration takes, then fills them."""
    model = make()
    for a in model["config"].get("layers", []):
        if a.get("kernel_size") is None and "kernel_sizes" in a:
            del a["kernel_size"]
    counter = Weights(None)
    run_model(model, test_input(model["config"].get("in_channels", 1)), counter)
    n = counter.pos
    # WaveNet: the last weight is the head scale.
    if positive:  # batch-norm variances must be positive
        model["weights"] = [round(rng.uniform(0.05, 0.5), 6) for _ in range(n)]
    elif model["architecture"] == "WaveNet":
        model["weights"] = rand_weights(n - 1) + [0.75]
    else:
        model["weights"] = rand_weights(n)
    return model


def array(**kw):
    a = {"input_size": 1, "condition_size": 1, "channels": 1, "kernel_size": 2, "dilations": [1],
         "activation": "Tanh", "head_size": 1, "head_bias": True}
    a.update(kw)
    return a


def wn(layers, **cfg):
    c = {"layers": layers, "head": None, "head_scale": 0.5}
    c.update(cfg)
    return nam("WaveNet", c, [])


FIXTURES = {
    "linear.nam": lambda: nam("Linear", {"receptive_field": 3, "bias": True}, []),
    "linear_stereo.nam": lambda: nam("Linear", {"receptive_field": 2, "bias": False, "in_channels": 2,
                                                "out_channels": 2}, []),
    "convnet.nam": lambda: nam("ConvNet", {"channels": 2, "dilations": [1, 2], "batchnorm": False,
                                           "activation": "Tanh"}, []),
    "convnet_batchnorm.nam": lambda: nam("ConvNet", {"channels": 2, "dilations": [1, 4], "batchnorm": True,
                                                     "activation": "ReLU"}, []),
    "wavenet_dilated.nam": lambda: wn([array(dilations=[1, 3, 7], kernel_size=3, channels=2)]),
    "wavenet_gated.nam": lambda: wn([array(channels=2, dilations=[1, 2], gated=True)]),
    "wavenet_blended.nam": lambda: wn([array(channels=2, dilations=[1, 2], gating_mode=["blended", "none"],
                                             secondary_activation=["Hardtanh", None],
                                             layer1x1_post_film={"active": True})]),
    "wavenet_film.nam": lambda: wn([array(channels=3, bottleneck=2, dilations=[1, 2], kernel_sizes=[2, 3],
                                          kernel_size=None, activation=["Tanh", "SiLU"],
                                          gating_mode=["none", "gated"], secondary_activation="Sigmoid",
                                          head1x1={"active": True, "out_channels": 2, "groups": 1},
                                          **{f: {"active": True, "shift": i % 2 == 0} for i, f in enumerate(FILMS)})]),
    "wavenet_groups.nam": lambda: wn([array(input_size=2, condition_size=2, channels=4, bottleneck=4,
                                            dilations=[1, 2], groups_input=2, groups_input_mixin=2,
                                            layer1x1={"active": True, "groups": 2},
                                            head1x1={"active": True, "out_channels": 2, "groups": 2},
                                            conv_post_film={"active": True, "groups": 2},
                                            head_size=1)], in_channels=2),
    "wavenet_condition_head.nam": lambda: wn(
        [array(channels=2, dilations=[1, 2], head={"out_channels": 2, "kernel_size": 2, "bias": True,
                                                    "head_dilation": 2}),
         array(input_size=2, channels=2, dilations=[4], layer1x1={"active": False, "groups": 1},
               head={"out_channels": 2, "kernel_size": 1, "bias": False})],
        condition_dsp=nam("Linear", {"receptive_field": 2, "bias": True}, [0.5, -1.5, 0.25]),
        head={"channels": 3, "out_channels": 1, "kernel_sizes": [2, 1], "activation": "Tanh"}),
    "wavenet_activations.nam": lambda: wn([array(dilations=[1] * 11, activation=[
        "Tanh", "Fasttanh", "Hardtanh", "ReLU", {"type": "LeakyReLU", "negative_slope": 0.3},
        {"type": "PReLU", "negative_slopes": [0.2]}, "Sigmoid", "SiLU", "Hardswish",
        {"type": "LeakyHardtanh", "min_val": -0.5, "max_val": 0.5, "min_slope": 0.1, "max_slope": 0.2},
        "Softsign"])]),
}


def main(out_dir):
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    expected = {"frames": FRAMES, "models": {}}
    for name, make in FIXTURES.items():
        model = sized(make, positive=name == "convnet_batchnorm.nam")
        channels = model["config"].get("in_channels", 1)
        x = test_input(channels)
        expected["models"][name] = {"input": x, "output": run_model(model, x)}
        (out / name).write_text(json.dumps(model, indent=1) + "\n")
    (out / "expected.json").write_text(json.dumps(expected, indent=1) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/modelkit/data")
