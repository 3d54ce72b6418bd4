#!/usr/bin/env python3
"""An impulse through quillo_engine_render with the delay at 250 ms, feedback 0,
mix 100 and the other effects switched off comes out as a single echo at sample 12000."""
import os
import struct
import subprocess
import sys
import tempfile
import wave

render = sys.argv[1]
with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, "impulse.wav")
    dst = os.path.join(tmp, "out.wav")
    with wave.open(src, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        frames = [0] * 24000
        frames[0] = 3277  # 0.1 full scale
        w.writeframes(struct.pack("<24000h", *frames))
    # Slots 1, 2, 6, 8, 9: gate, compressor, equaliser, chorus, reverb off.
    states = ["--state", "1,2", "--state", "2,2", "--state", "6,2", "--state", "8,2", "--state", "9,2"]
    params = ["--param", "7,0,250", "--param", "7,1,0", "--param", "7,2,100"]
    subprocess.run([render, src, dst] + states + params, check=True)
    data = open(dst, "rb").read()
    pos = 12
    samples = None
    while pos + 8 <= len(data):  # walk the chunks; the writer may add more than fmt and data
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if cid == b"data":
            body = data[pos + 8:pos + 8 + size]
            samples = struct.unpack("<%df" % (len(body) // 4), body)
        pos += 8 + size + (size & 1)
    assert samples is not None, "no data chunk"
    peak_at = max(range(len(samples)), key=lambda i: abs(samples[i]))
    assert peak_at == 12000, "echo at %d" % peak_at
    others = max(abs(s) for i, s in enumerate(samples) if abs(i - 12000) > 50)
    assert others < 0.05 * abs(samples[12000]), "more than one echo: %g vs %g" % (others, samples[12000])
    print("single echo at 12000, level %.4f" % samples[12000])
