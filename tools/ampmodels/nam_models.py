"""The two network shapes of the built-in models, in PyTorch, and their `.nam` weight lists.

WaveNet: the format's standard two-array WaveNet (kernel 3, Tanh, not gated, the input as
the condition, head sums per array, a fixed head scale). LSTM: one layer, one linear output.
`weights()` flattens the parameters in exactly the order the `.nam` format reads them.
"""
import torch
from torch import nn

# The `.nam` activation names the models may use, with their PyTorch counterparts.
ACTIVATIONS = {
    "Tanh": torch.tanh,
    # min/max -1/1 and slopes 0.01 outside, the format's defaults for LeakyHardtanh.
    "LeakyHardtanh": lambda z: torch.clamp(z, -1.0, 1.0) + 0.01 * (z - torch.clamp(z, -1.0, 1.0)),
}


class LayerArray(nn.Module):
    def __init__(self, input_size, channels, head_size, dilations, head_bias, activation, kernel_size=3):
        super().__init__()
        self.activation = ACTIVATIONS[activation]
        self.spec = dict(input_size=input_size, condition_size=1, head_size=head_size, channels=channels,
                         kernel_size=kernel_size, dilations=list(dilations), activation=activation,
                         gated=False, head_bias=head_bias)
        self.rechannel = nn.Conv1d(input_size, channels, 1, bias=False)
        self.convs = nn.ModuleList(nn.Conv1d(channels, channels, kernel_size, dilation=d) for d in dilations)
        self.mixins = nn.ModuleList(nn.Conv1d(1, channels, 1, bias=False) for _ in dilations)
        self.layer1x1 = nn.ModuleList(nn.Conv1d(channels, channels, 1) for _ in dilations)
        self.head = nn.Conv1d(channels, head_size, 1, bias=head_bias)

    def receptive(self):
        return sum(d * (self.spec["kernel_size"] - 1) for d in self.spec["dilations"])

    def forward(self, x, condition, head_in):
        """Valid convolutions: every output shortens the signal by the array's receptive field."""
        h = self.rechannel(x)
        s = head_in
        for conv, mixin, out1x1 in zip(self.convs, self.mixins, self.layer1x1):
            z = conv(h)
            n = z.shape[-1]
            a = self.activation(z + mixin(condition[..., -n:]))
            h = h[..., -n:] + out1x1(a)
            s = a if s is None else s[..., -n:] + a
        return h, self.head(s)

    def weights(self):
        out = [self.rechannel.weight]
        for conv, mixin, out1x1 in zip(self.convs, self.mixins, self.layer1x1):
            out += [conv.weight, conv.bias, mixin.weight, out1x1.weight, out1x1.bias]
        out.append(self.head.weight)
        if self.head.bias is not None:
            out.append(self.head.bias)
        return out


class WaveNet(nn.Module):
    """channels/head: 8/4 is the "feather" size, 12/6 "lite"; both use the lite dilations."""

    def __init__(self, channels, head, activation="Tanh", input_scale=1.0, head_scale=0.02):
        super().__init__()
        first = [1, 2, 4, 8, 16, 32, 64]
        second = [128, 256, 512, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512]
        self.arrays = nn.ModuleList([
            LayerArray(1, channels, head, first, head_bias=False, activation=activation),
            LayerArray(channels, head, 1, second, head_bias=True, activation=activation),
        ])
        self.head_scale = head_scale
        # A small input scale starts the network near its linear region: the prior a
        # clean amplifier wants, so the fit adds no distortion of its own.
        with torch.no_grad():
            for array in self.arrays:
                for mixin in array.mixins:
                    mixin.weight *= input_scale
            self.arrays[0].rechannel.weight *= input_scale

    def receptive_field(self):
        return 1 + sum(a.receptive() for a in self.arrays)

    def forward(self, x):
        """x: (batch, time). Returns the last time - receptive_field + 1 outputs."""
        x = x.unsqueeze(1)
        h, s = x, None
        for array in self.arrays:
            h, s = array(h, x, s)
        return self.head_scale * s[:, 0, :]

    def config(self):
        return {"layers": [a.spec for a in self.arrays], "head": None, "head_scale": self.head_scale}

    def weights(self):
        flat = [w.detach().double().reshape(-1) for a in self.arrays for w in a.weights()]
        return torch.cat(flat).tolist() + [self.head_scale]


class Lstm(nn.Module):
    def __init__(self, hidden, input_scale=1.0):
        super().__init__()
        self.hidden = hidden
        self.lstm = nn.LSTM(1, hidden, batch_first=True)
        self.out = nn.Linear(hidden, 1)
        with torch.no_grad():
            self.lstm.weight_ih_l0 *= input_scale

    def forward(self, x, state=None):
        """x: (batch, time). Starts from `state` (h, c), else from zero."""
        y, state = self.lstm(x.unsqueeze(-1), state)
        return self.out(y)[..., 0], state

    def rest_state(self, samples=48000):
        """The state silence settles to: the file stores it, so prewarm changes nothing."""
        with torch.no_grad():
            _, (h, c) = self.forward(torch.zeros(1, samples, dtype=self.out.weight.dtype))
        return h, c

    def config(self):
        return {"input_size": 1, "hidden_size": self.hidden, "num_layers": 1}

    def weights(self):
        h, c = self.rest_state()
        w = torch.cat([self.lstm.weight_ih_l0, self.lstm.weight_hh_l0], dim=1)
        b = self.lstm.bias_ih_l0 + self.lstm.bias_hh_l0
        parts = [w, b, h[0, 0], c[0, 0], self.out.weight, self.out.bias]
        return torch.cat([p.detach().double().reshape(-1) for p in parts]).tolist()
