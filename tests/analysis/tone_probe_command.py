#!/usr/bin/python3
"""The console tone probe and the engine library's copy, seen from outside.

Usage: tone_probe_command.py <quillo_tone_probe> <libquillo_engine.so> <built-in model folder>

Generates tiny models whose output is known, runs the probe on them under the C
and the pt_BR.UTF-8 locale, reads every line with Python's json and checks the
figures; checks the command line's usage rules; calls the engine export through
ctypes and compares its line with the console's. Exits 1 on the first failure.
"""
import ctypes
import json
import re
import os
import shutil
import subprocess
import sys
import tempfile
import time

PROBE, ENGINE, BUILTIN = sys.argv[1], sys.argv[2], sys.argv[3]
USAGE = "uso: quillo_tone_probe --nam <arquivo.nam>\n"
TIMING_KEYS = {"loadMs", "us64", "us128", "us256", "realtimePercent"}
SUCCESS_KEYS = [
    "probeVersion", "loaded", "loadMs", "hasQualityLevels", "recommendedOutputDb",
    ["cpu", "us64", "us128", "us256", "realtimePercent"],
    ["pluck", "peakDbfs", "rmsDbfs", "acRmsDbfs", "nonFinite"],
    ["silence", "peakDbfs", "dc", "nonFinite"],
    ["tone196", "peakDbfs", "inharmonicDb", "nonFinite"],
]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def lstm(hidden=3, head_bias="0", head_weight="0", gate_bias="0", loudness=None):
    """A one-layer LSTM as the .nam format writes it. Numbers are given as JSON
    text so that values Python can't hold (1e400) can be written too."""
    weights = ["0"] * (4 * hidden * (1 + hidden))        # W
    weights += [gate_bias] * (4 * hidden)                  # b, gates i f g o
    weights += ["0"] * (2 * hidden)                        # h0, c0
    weights += [head_weight] * hidden + [head_bias]        # W_out, b_out
    metadata = "{}" if loudness is None else '{"loudness": %s}' % loudness
    return ('{"version": "0.5.4", "architecture": "LSTM", "sample_rate": 48000, '
            '"config": {"num_layers": 1, "input_size": 1, "hidden_size": %d}, '
            '"metadata": %s, "weights": [%s]}' % (hidden, metadata, ", ".join(weights)))


def run(args, locale="C"):
    env = dict(os.environ, LC_ALL=locale)
    return subprocess.run([PROBE] + args, capture_output=True, env=env, timeout=120)


def keys_of(report):
    out = []
    for key, value in report.items():
        out.append([key] + list(value.keys()) if isinstance(value, dict) else key)
    return out


def without_timing(report):
    return {k: (without_timing(v) if isinstance(v, dict) else v)
            for k, v in report.items() if k not in TIMING_KEYS and k != "probeVersion"}


def probe_line(path, locale="C"):
    """Runs the console probe on path; checks the line's shape; returns (text, parsed)."""
    result = run(["--nam", path], locale)
    check(result.returncode == 0, "%s: exit %d" % (path, result.returncode))
    text = result.stdout.decode("utf-8")
    check(text.endswith("\n") and text.count("\n") == 1 and text.startswith("{"),
          "%s: not one line: %r" % (path, text))
    return text, json.loads(text)


def check_measured(name, report):
    check(keys_of(report) == SUCCESS_KEYS, "%s: keys %s" % (name, keys_of(report)))
    cpu = report["cpu"]
    us = [cpu["us64"], cpu["us128"], cpu["us256"]]
    check(all(isinstance(u, float) and u > 0 for u in us), "%s: cpu %s" % (name, cpu))
    check(abs(cpu["realtimePercent"] - max(us) * 4.8) <= 0.003, "%s: realtimePercent %s" % (name, cpu))
    check(report["loadMs"] >= 0, "%s: loadMs" % name)


has_pt_br = "pt_br.utf8" in subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower()
if not has_pt_br:
    if os.environ.get("CI") == "true":
        sys.exit("the pt_BR.UTF-8 locale is missing (scripts/setup generates it)")
    print("note: pt_BR.UTF-8 locale missing, the locale comparison is skipped (scripts/setup generates it)")

work = tempfile.mkdtemp(prefix="quillo-probe-")
try:
    def model(name, text):
        path = os.path.join(work, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    silent = model("silent.nam", lstm())
    bias = model("bias.nam", lstm(head_bias="0.02"))
    quieter = model("quieter.nam", lstm(head_bias="0.02", loudness="-12"))
    # Finite as float32 weights, but the head's sum overflows: 3e38 * ~0.5 + 3e38.
    overflow = model("overflow.nam", lstm(head_bias="3e38", head_weight="3e38", gate_bias="3"))
    truncated = model("truncated.nam", lstm()[:150])
    missing = os.path.join(work, "missing.nam")

    # --- command line
    for args, stdout, stderr, code in [
        ([], b"", USAGE, 2),
        (["--version"], b'{"probeVersion":"tone-probe-3"}\n', "", 0),
        (["--version", "x"], b"", USAGE, 2),
        (["--nam"], b"", USAGE, 2),
        (["--NAM", silent], b"", USAGE, 2),
        (["--nam", silent, "extra"], b"", USAGE, 2),
        (["--help"], b"", USAGE, 2),
    ]:
        result = run(args)
        check((result.stdout, result.stderr.decode(), result.returncode) == (stdout, stderr, code),
              "argv %s: %r %r %d" % (args, result.stdout, result.stderr, result.returncode))
    result = run(["--nam", silent])
    check(result.stderr == b"", "a run writes nothing on stderr: %r" % result.stderr)

    # --- generated models: the figures the probe must report
    text, r = probe_line(silent)
    check_measured("silent", r)
    check(r["probeVersion"] == "tone-probe-3" and r["loaded"] is True, "silent: %s" % r)
    check(r["hasQualityLevels"] is False and r["recommendedOutputDb"] == 0.0, "silent: %s" % r)
    check(r["pluck"] == {"peakDbfs": None, "rmsDbfs": None, "acRmsDbfs": None, "nonFinite": 0}, "silent pluck %s" % r)
    check(r["silence"] == {"peakDbfs": None, "dc": 0.0, "nonFinite": 0}, "silent silence %s" % r)
    check(r["tone196"] == {"peakDbfs": None, "inharmonicDb": -200.0, "nonFinite": 0}, "silent tone %s" % r)
    check('"dc":0.0000,' in text and '"inharmonicDb":-200.0000,' in text, "silent: number text %s" % text)

    text, r = probe_line(bias)
    check_measured("bias", r)
    check('"silence":{"peakDbfs":-33.9794,"dc":0.0200,"nonFinite":0}' in text, "bias: silence %s" % text)
    check(r["pluck"]["peakDbfs"] == -33.9794 and r["pluck"]["rmsDbfs"] == -33.9794, "bias: pluck %s" % r)
    ac = r["pluck"]["acRmsDbfs"]
    check(ac is None or ac < -120, "bias: a constant has no AC part: %s" % ac)
    check(r["tone196"]["peakDbfs"] == -33.9794, "bias: tone %s" % r)

    text, r = probe_line(quieter)
    check(r["recommendedOutputDb"] == -6.0 and r["silence"]["dc"] == 0.0100, "loudness -12: %s" % r)
    check('"recommendedOutputDb":-6.0000,' in text, "loudness -12: text %s" % text)

    text, r = probe_line(overflow)
    check_measured("overflow", r)
    check(r["pluck"]["nonFinite"] == 192000 and r["silence"]["nonFinite"] == 72000
          and r["tone196"]["nonFinite"] == 192000, "overflow: counts %s" % r)
    check(r["pluck"]["peakDbfs"] is None and r["silence"]["dc"] is None, "overflow: no finite figures %s" % r)

    text, r = probe_line(missing)
    check(list(r.keys()) == ["probeVersion", "loaded", "stage", "error", "loadMs"], "missing: keys %s" % r)
    check(r["loaded"] is False and r["stage"] == "load" and r["error"] == "o carregador recusou o arquivo"
          and r["loadMs"] >= 0, "missing: %s" % r)

    # A name with a quote, a backslash, a newline and a control byte comes back
    # whole through the escaped error text.
    odd_dir = os.path.join(work, 'a"b\\c\nd\x01e')
    os.mkdir(odd_dir)
    odd = os.path.join(odd_dir, "truncated.nam")
    shutil.copy(truncated, odd)
    for path in (truncated, odd):
        text, r = probe_line(path)
        check(list(r.keys()) == ["probeVersion", "loaded", "stage", "error"], "truncated: keys %s" % r)
        check(r["loaded"] is False and r["stage"] == "load" and path in r["error"]
              and "not valid JSON" in r["error"], "truncated: %s" % r)
    check('\\"b\\\\c\\nd\\u0001e' in text, "escaped name: %s" % text)

    # Hostile files: a clear load-stage line, never a crash or a hang.
    hostile = {
        "deep": "[" * 200000 + "]" * 200000,
        "huge": lstm().replace('"hidden_size": 3', '"hidden_size": 100000000'),
        "infinite weight": lstm(head_bias="1e400"),
        "text weight": lstm(head_bias='"x"'),
        "not json": "\x00\xff garbage",
    }
    for name, body in hostile.items():
        path = model("hostile.nam", body)
        started = time.monotonic()
        text, r = probe_line(path)
        check(r["loaded"] is False and r["stage"] == "load" and r["error"], "hostile %s: %s" % (name, r))
        check(time.monotonic() - started < 10, "hostile %s: took too long" % name)

    # --- the same lines under a locale that writes decimal commas
    if has_pt_br:
        for path in (silent, bias, quieter, missing):
            _, in_c = probe_line(path, "C")
            text, in_pt = probe_line(path, "pt_BR.UTF-8")
            check(without_timing(in_c) == without_timing(in_pt), "pt_BR differs for %s" % path)
            check(re.search(r"\d,\d", text) is None, "pt_BR: a decimal comma in %s" % text)

    # --- the engine library's copy: same line but for the version
    lib = ctypes.CDLL(ENGINE)
    lib.quillo_tone_probe_nam_utf8.restype = ctypes.c_void_p
    lib.quillo_tone_probe_nam_utf8.argtypes = [ctypes.c_char_p]
    lib.quillo_tone_probe_free.argtypes = [ctypes.c_void_p]

    def export_line(path):
        pointer = lib.quillo_tone_probe_nam_utf8(None if path is None else os.fsencode(path))
        try:
            return ctypes.string_at(pointer).decode("utf-8")
        finally:
            lib.quillo_tone_probe_free(pointer)

    for path in (silent, bias, overflow, missing, truncated):
        text = export_line(path)
        r = json.loads(text)
        _, console = probe_line(path)
        check(r["probeVersion"] == "tone-probe-3-android", "export version %s" % r)
        check(keys_of(r) == keys_of(console) and without_timing(r) == without_timing(console),
              "export differs from console for %s:\n%s\n%s" % (path, r, console))
    check(export_line(None) == '{"loaded":false,"stage":"load","error":"sem caminho"}', "export: no path")

    # An error text too long for the library's 2047-byte line is shortened, and
    # the line stays whole JSON.
    deep_dir = work
    for i in range(12):
        deep_dir = os.path.join(deep_dir, ("ã" * 100) + str(i))
    os.makedirs(deep_dir)
    long_path = os.path.join(deep_dir, "truncated.nam")
    shutil.copy(truncated, long_path)
    text = export_line(long_path)
    _, console = probe_line(long_path)
    check(len(text.encode("utf-8")) <= 2047 and text.endswith("}\n"), "long line: %d bytes" % len(text.encode()))
    r = json.loads(text)
    check(r["stage"] == "load" and long_path in console["error"], "long line: %s" % console["error"][:80])
    check(0 < len(r["error"]) < len(console["error"]) and console["error"].startswith(r["error"]),
          "long line: the error is cut whole: %s" % r["error"][-40:])

    # --- the built-in models load, with their run time
    for name in sorted(os.listdir(BUILTIN)):
        if not name.endswith(".nam"):
            continue
        started = time.monotonic()
        _, r = probe_line(os.path.join(BUILTIN, name))
        seconds = time.monotonic() - started
        check(r["loaded"] is True, "built-in %s: %s" % (name, r))
        if r["loaded"]:
            check_measured(name, r)
            print("built-in %-22s run %.2f s, load %.1f ms, %.2f %% of real time, recommended %.2f dB, "
                  "pluck rms %s dBFS, inharmonic %s dB"
                  % (name, seconds, r["loadMs"], r["cpu"]["realtimePercent"], r["recommendedOutputDb"],
                     r["pluck"]["rmsDbfs"], r["tone196"]["inharmonicDb"]))
finally:
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("tone probe: every check passed")
