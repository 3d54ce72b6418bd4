#!/usr/bin/env python3
"""quillo_engine_render's loading options and its refusals.

An impulse goes through the engine with everything but the loaded stage switched
off: --cab with a response that is one tap at 100 samples moves the impulse by
100 samples, --nam with a model that delays by 40 samples moves it by 40. Bad
ids, parameters outside their node, non-finite values, unusable files and an
output that can't be written end with exit code 2, a message, and no file."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import wave

render = sys.argv[1]
RATE = 48000
# Everything the default chain plays apart from the stage under test: gate,
# compressor, equaliser, delay, chorus, reverb, acoustic preamp.
QUIET = sum((["--state", "%d,2" % s] for s in (1, 2, 6, 7, 8, 9, 13)), [])


def write_wav(path, samples, width=2):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(width)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *[int(s * 32767) for s in samples]))


def read_float_wav(path):
    data = open(path, "rb").read()
    pos = 12
    while pos + 8 <= len(data):  # walk the chunks; the writer may add more than fmt and data
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if cid == b"data":
            body = data[pos + 8:pos + 8 + size]
            return struct.unpack("<%df" % (len(body) // 4), body)
        pos += 8 + size + (size & 1)
    raise AssertionError("no data chunk in " + path)


def peak_position(args, tmp):
    out = os.path.join(tmp, "out.wav")
    result = subprocess.run([render, src, out] + QUIET + args, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    samples = read_float_wav(out)
    return max(range(len(samples)), key=lambda i: abs(samples[i]))


with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, "impulse.wav")
    impulse = [0.0] * 9600
    impulse[1000] = 0.1
    write_wav(src, impulse)

    cab = os.path.join(tmp, "cab.wav")
    taps = [0.0] * 512
    taps[100] = 0.9
    write_wav(cab, taps)

    model = os.path.join(tmp, "delay40.nam")
    weights = [0.0] * 41
    weights[40] = 1.0  # the first weight is the current sample
    json.dump({"version": "0.5.4", "architecture": "Linear", "sample_rate": RATE,
               "config": {"receptive_field": 41, "bias": False}, "weights": weights}, open(model, "w"))

    base = peak_position([], tmp)
    assert base == 1000, "impulse at %d without a stage" % base
    got = peak_position(["--cab", cab], tmp)
    assert got == base + 100, "--cab: impulse at %d" % got
    got = peak_position(["--nam", model], tmp)
    assert got == base + 40, "--nam: impulse at %d" % got
    got = peak_position(["--body", cab, "--param", "16,0,1"], tmp)  # the body's mix all wet
    assert got == base + 100, "--body: impulse at %d" % got
    print("cab +100, nam +40, body +100")

    missing = os.path.join(tmp, "no such folder", "out.wav")
    out = os.path.join(tmp, "refused.wav")
    refusals = [
        (["--state", "15,0"], out, "chain slot"),
        (["--state", "-1,0"], out, "chain slot"),
        (["--state", "4,7"], out, "no state"),
        (["--state", "4"], out, "SLOT,STATE"),
        (["--param", "17,0,1"], out, "node id"),
        (["--param", "0,1,1"], out, "parameters 0-0"),
        (["--param", "5,0,1"], out, "no parameters"),
        (["--param", "6,0,nan"], out, "finite"),
        (["--param", "6,0,1e99"], out, "finite"),
        (["--param", "6,0,3x"], out, "NODE,PARAM,VALUE"),
        (["--nam", os.path.join(tmp, "absent.nam")], out, "--nam"),
        (["--nam", src], out, "--nam"),
        (["--cab", model], out, "--cab"),
        (["--body", model], out, "--body"),
        (["--wobble", "1"], out, "unknown option"),
        ([], missing, "no such folder"),
    ]
    for args, target, message in refusals:
        result = subprocess.run([render, src, target] + args, capture_output=True, text=True)
        assert result.returncode == 2, "%s: exit %d" % (args, result.returncode)
        assert message in result.stderr, "%s: %r" % (args, result.stderr)
        assert not os.path.exists(target), "%s: left %s behind" % (args, target)

    usage = subprocess.run([render], capture_output=True, text=True)
    assert usage.returncode == 2
    assert "12 rack (slot 10)" in usage.stderr and "--nam PATH" in usage.stderr, usage.stderr
    print("%d refusals, usage explains ids and slots" % len(refusals))
