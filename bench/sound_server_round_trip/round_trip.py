#!/usr/bin/python3
"""The rig's round trip through a desktop sound server, measured from outside.

Starts a private sound server (PulseAudio, or PipeWire with its PulseAudio
server), two null sinks ("inp", whose monitor is the default input, and "out",
the default output) and a combined sink over both. The desktop program runs on
"Automático" with a fresh home; ALSA's default is the server's plug-in (the
pulse plug-in, or PipeWire's own with --server pipewire-alsa). A click train
goes into the combined sink, left channel only: the click reaches "out"
directly and, through the rig, "inp" -> rig -> "out" on both channels. Recorded
at "out"'s monitor, the right channel holds only the rig's click, so its delay
after the left channel's direct click is the round trip: input, engine and
output, the server's own buffering included.

Usage: bench/sound_server_round_trip/round_trip.py [--server pulseaudio|pipewire-pulse|pipewire-alsa]
           [--program build/release/bin/quillo_tamiro] [--seconds 12]
Prints one JSON line: the stream's period and buffer from the audio log, the
connections, and the round trip's median, minimum and maximum in ms.
Needs: pulseaudio-utils, numpy; pulseaudio, or pipewire + pipewire-pulse +
wireplumber + dbus; for pipewire-alsa PipeWire's ALSA plug-in: the machine's
(pipewire-alsa installed), or else the one scripts/setup unpacks into
tools/pipewire_alsa/.
"""
import argparse
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np

RATE = 48000
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def wait_for(check, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.05)
    sys.exit(f"round_trip: {what} did not happen within {seconds} s")


class Server:
    def __init__(self, kind, runtime):
        self.kind, self.runtime, self.procs = kind, runtime, []
        for sub in ("pulse", "home", "state", "config"):
            os.makedirs(os.path.join(runtime, sub), exist_ok=True)
        os.chmod(runtime, 0o700)
        self.env = {"PATH": os.environ["PATH"], "HOME": runtime + "/home", "XDG_RUNTIME_DIR": runtime,
                    "XDG_CONFIG_HOME": runtime + "/config", "XDG_STATE_HOME": runtime + "/state",
                    "PULSE_RUNTIME_PATH": runtime + "/pulse", "PULSE_STATE_PATH": runtime + "/state",
                    "PULSE_COOKIE": runtime + "/cookie"}
        self.client = dict(os.environ, PULSE_SERVER="unix:" + runtime + "/pulse/native",
                           PULSE_COOKIE=runtime + "/cookie", PULSE_CLIENTCONFIG="/dev/null")

    def spawn(self, args, env):
        self.procs.append(subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.client, capture_output=True, text=True, timeout=20)

    def start(self):
        if self.kind == "pulseaudio":
            script = os.path.join(self.runtime, "server.pa")
            with open(script, "w") as f:
                f.write(f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.runtime}/pulse/native\n")
            self.spawn(["pulseaudio", "-n", "-F", script, "--daemonize=no", "--exit-idle-time=-1",
                        "--use-pid-file=no", "--system=no", "--realtime=yes", "--high-priority=yes",
                        "--disable-shm=yes", "--log-target=stderr"], self.env)
        else:
            bus = "unix:path=" + self.runtime + "/bus"
            self.spawn(["dbus-daemon", "--session", "--nofork", "--address=" + bus], self.env)
            wait_for(lambda: os.path.exists(self.runtime + "/bus"), 30, "the private bus")
            env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=bus)
            self.spawn(["pipewire"], env)
            wait_for(lambda: os.path.exists(self.runtime + "/pipewire-0"), 30, "pipewire's socket")
            self.spawn(["wireplumber"], env)
            self.spawn(["pipewire-pulse"], env)
            self.client["PIPEWIRE_RUNTIME_DIR"] = self.runtime
        wait_for(lambda: self.pactl("info").returncode == 0, 60, "the server's answer")
        for sink in ("out", "inp"):
            self.pactl("load-module", "module-null-sink", f"sink_name={sink}", f"rate={RATE}", "channels=2")
        self.pactl("load-module", "module-combine-sink", "sink_name=both", "slaves=inp,out")
        wait_for(lambda: self.pactl("set-default-sink", "out").returncode == 0
                 and self.pactl("set-default-source", "inp.monitor").returncode == 0
                 and "Default Sink: out" in self.pactl("info").stdout, 60, "the default devices")

    def stop(self):
        for p in reversed(self.procs):
            p.kill()
            p.wait()


def alsa_setup(kind, home, runtime):
    """ALSA's default pointed at the server, as a desktop does; extra environment."""
    if kind != "pipewire-alsa":
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
        return {}
    lib = (glob.glob("/usr/lib/*/alsa-lib/libasound_module_pcm_pipewire.so")
           or glob.glob(ROOT + "/tools/pipewire_alsa/**/libasound_module_pcm_pipewire.so", recursive=True))
    if not lib:
        sys.exit("round_trip: PipeWire's ALSA plug-in is missing: neither pipewire-alsa is installed nor "
                 "tools/pipewire_alsa unpacked (scripts/setup unpacks it where PipeWire's servers are installed)")
    folder = os.path.dirname(lib[0])
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write(f'pcm_type.pipewire {{ lib "{folder}/libasound_module_pcm_pipewire.so" }}\n'
                f'ctl_type.pipewire {{ lib "{folder}/libasound_module_ctl_pipewire.so" }}\n'
                "pcm.!default { type pipewire }\nctl.!default { type pipewire }\n")
    # Debian's pulseaudio package hooks the pulse plug-in in as the default
    # whenever a pulse socket answers (pipewire-pulse's too): leave its folder out.
    conf = os.path.join(home, "alsa.conf")
    with open("/usr/share/alsa/alsa.conf") as src, open(conf, "w") as dst:
        dst.write("".join(l for l in src if '"/etc/alsa/conf.d"' not in l))
    return {"ALSA_CONFIG_PATH": conf, "PIPEWIRE_RUNTIME_DIR": runtime}


def onsets(x, threshold):
    """Sample indices where x first rises above threshold after 200 ms below it."""
    above = np.flatnonzero(np.abs(x) > threshold)
    out, last = [], -RATE
    for i in above:
        if i - last > RATE // 5:
            out.append(i)
        last = i
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", default="pulseaudio", choices=["pulseaudio", "pipewire-pulse", "pipewire-alsa"])
    ap.add_argument("--program", default=ROOT + "/build/release/bin/quillo_tamiro")
    ap.add_argument("--seconds", type=float, default=12.0)
    a = ap.parse_args()
    runtime = tempfile.mkdtemp(prefix="quillo-rt-")
    home = tempfile.mkdtemp(prefix="quillo-rt-home-")
    server = Server("pulseaudio" if a.server == "pulseaudio" else "pipewire", runtime)
    rig = rec = play = None
    try:
        server.start()
        extra = alsa_setup(a.server, home, runtime)
        env = dict(server.client, HOME=home, QT_QPA_PLATFORM="offscreen", **extra)
        env.pop("QUILLO_AUDIO_HOST", None)
        rig = subprocess.Popen([a.program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        logs = os.path.join(home, ".local/share/QUILLO/Tamiro/logs")
        log = lambda: "".join(open(p, errors="replace").read() for p in glob.glob(logs + "/*.log"))
        wait_for(lambda: "conectado:" in log(), 60, "the rig's connection")
        time.sleep(2.0)  # past the stream's start and any reopen
        # One click (1 ms, full scale) every 500 ms, left channel only.
        train = np.zeros((int(a.seconds * RATE), 2), dtype=np.float32)
        for start in range(RATE // 2, len(train) - RATE // 2, RATE // 2):
            train[start:start + 48, 0] = 0.9
        clicks = os.path.join(runtime, "clicks.raw")
        train.tofile(clicks)
        raw = os.path.join(runtime, "out.raw")
        with open(raw, "wb") as sink:
            rec = subprocess.Popen(["parec", "--device=out.monitor", "--format=float32le", "--channels=2",
                                    f"--rate={RATE}", "--raw", "--latency-msec=10"], env=server.client, stdout=sink)
            time.sleep(0.5)
            play = subprocess.run(["pacat", "--device=both", "--format=float32le", "--channels=2",
                                   f"--rate={RATE}", "--raw", clicks], env=server.client, timeout=a.seconds + 30)
            time.sleep(1.0)
            rec.send_signal(signal.SIGINT)
            rec.wait(timeout=10)
        x = np.fromfile(raw, dtype=np.float32).reshape(-1, 2)
        text = log()
        direct = onsets(x[:, 0], 0.5)
        right = np.abs(x[:, 1])
        trips = []
        for d in direct:
            # The rig's click: the first sample above half-way from the level
            # just before the direct click to the peak that follows it.
            before = right[max(0, d - RATE // 20):d]
            after = right[d:d + RATE // 2 - RATE // 20]
            if len(before) == 0 or len(after) == 0:
                continue
            base, peak = float(before.max()), float(after.max())
            if peak > 3.0 * base + 1e-4:
                first = int(np.flatnonzero(after > base + 0.5 * (peak - base))[0])
                trips.append(first * 1000.0 / RATE)
        config = re.findall(r"LATENCY_CONFIG lado=RENDER .*?actualBufferFrames=(\d+)", text)
        print(json.dumps({
            "server": a.server,
            "connections": text.count("conectado:"),
            "renderBufferFrames": int(config[-1]) if config else None,
            "periodFrames": int(config[-1]) // 3 if config else None,
            "fallback": "LATENCY_FALLBACK o servidor" in text,
            "clicks": len(direct), "measured": len(trips),
            "roundTripMsMedian": round(float(np.median(trips)), 1) if trips else None,
            "roundTripMsMin": round(min(trips), 1) if trips else None,
            "roundTripMsMax": round(max(trips), 1) if trips else None,
        }))
    finally:
        for p in (rig, rec):
            if p and p.poll() is None:
                p.kill()
                p.wait()
        server.stop()
        shutil.rmtree(runtime, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
