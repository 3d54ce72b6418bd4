#!/usr/bin/env python3
"""scripts/setup's choice of packages, through apt's resolver in simulation.

For each kind of machine a dpkg database is made from this machine's own (its status file,
changed the way apt's resolver itself would change it): without a sound server, a Debian 12
desktop on PipeWire (pipewire-audio, as GNOME's gnome-core brings it: pipewire-alsa,
pipewire-pulse, wireplumber), a desktop on PulseAudio (with and without PipeWire's video
server beside it), and a machine with both servers (CI's after its set-up). On each,
`scripts/setup --simulate --admindir` must plan no removal and no downgrade, install no
second sound server on a desktop, and give a machine without one what the tests use.
scripts/install-packages must refuse, naming the conflict, what the old set-up asked for on
the PipeWire desktop (pulseaudio). Nothing is installed: apt only simulates.

Usage: package_choice_test.py SOURCE_DIR. Without apt or its package lists the test is
skipped (a line ctest reads); under CI=true that is a failure.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../..")
SETUP = os.path.join(ROOT, "scripts/setup")
INSTALL = os.path.join(ROOT, "scripts/install-packages")
SKIPPED = "quillo-skipped: "
# The packages that bring a sound server, started at every login once installed.
PIPEWIRE_SERVERS = {"pipewire", "pipewire-pulse", "wireplumber", "pipewire-alsa", "pipewire-audio"}
PULSEAUDIO_SERVERS = {"pulseaudio"}
SOUND = sorted(PIPEWIRE_SERVERS | PULSEAUDIO_SERVERS | {"pipewire-bin", "pulseaudio-utils", "libasound2-plugins"})
# Fields of a package index that a dpkg status file does not hold.
INDEX_ONLY = {"filename", "size", "md5sum", "sha1", "sha256", "sha512", "description-md5", "tag", "task"}

failures = []


def env_without_ci():
    env = dict(os.environ, LC_ALL="C")
    env.pop("CI", None)
    return env


def cannot_run(reason):
    if os.environ.get("CI") == "true":
        print(f"package_choice: {reason}")
        sys.exit(1)
    print(SKIPPED + reason)
    sys.exit(0)


def run(command, env=None):
    done = subprocess.run(command, capture_output=True, text=True, env=env or env_without_ci())
    return done.returncode, done.stdout + done.stderr


def stanzas(text):
    """A dpkg status or package index text as a list of stanzas (lists of lines)."""
    return [block.splitlines() for block in re.split(r"\n\s*\n", text) if block.strip()]


def field(stanza, name):
    for line in stanza:
        if line.lower().startswith(name.lower() + ":"):
            return line.split(":", 1)[1].strip()
    return ""


NATIVE = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip() or "amd64"


def key(name, arch):
    """A package as dpkg keys it: its name and architecture ("all" counts as the native one)."""
    return (name, NATIVE if arch in ("all", "") else arch)


class Machine:
    """A dpkg database in a folder of its own."""

    def __init__(self, name, entries, workdir):
        self.name = name
        self.entries = entries  # list of stanzas
        self.admindir = os.path.join(workdir, re.sub(r"\W+", "_", name))
        os.makedirs(os.path.join(self.admindir, "updates"), exist_ok=True)
        with open(os.path.join(self.admindir, "status"), "w") as out:
            out.write("\n\n".join("\n".join(s) for s in entries) + "\n")

    def installed(self):
        return {field(s, "Package") for s in self.entries if field(s, "Status") == "install ok installed"}

    def plan(self, *arguments):
        return run(["apt-get", "-s", "-q", "--no-install-recommends",
                    "-o", f"Dir::State::status={self.admindir}/status", *arguments])

    def changed(self, name, workdir, *arguments):
        """The machine apt's resolver makes of this one for `apt-get ARGUMENTS`."""
        code, output = self.plan(*arguments)
        if code != 0:
            raise RuntimeError(f"apt cannot make the {name}: apt-get {' '.join(arguments)}:\n{output}")
        gone, new = set(), {}
        for line in output.splitlines():
            if m := re.match(r"Remv (\S+) ", line):
                package, _, arch = m.group(1).partition(":")
                gone.add(key(package, arch))
            elif m := re.match(r"Inst (\S+) (?:\[\S+\] )?\((\S+) .*\[(\S+)\]\)", line):
                package, _, _ = m.group(1).partition(":")
                new[key(package, m.group(3))] = f"{m.group(1)}={m.group(2)}"
        entries = [s for s in self.entries if key(field(s, "Package"), field(s, "Architecture")) not in gone | set(new)]
        if new:
            code, index = run(["apt-cache", "show", *new.values()])
            if code != 0:
                raise RuntimeError(f"apt-cache show failed:\n{index}")
            seen = set()
            for s in stanzas(index):
                k = key(field(s, "Package"), field(s, "Architecture"))
                if k not in new or k in seen or f"{new[k].split('=', 1)[1]}" != field(s, "Version"):
                    continue
                seen.add(k)
                kept, skipping = [], False
                for line in s:
                    if not line.startswith((" ", "\t")):
                        skipping = line.split(":", 1)[0].lower() in INDEX_ONLY
                    if not skipping:
                        kept.append(line)
                entries.append(kept[:1] + ["Status: install ok installed"] + kept[1:])
            missing = set(new) - seen
            if missing:
                raise RuntimeError(f"no index entry for {sorted(new[k] for k in missing)}")
        return Machine(name, entries, workdir)


def check(condition, what):
    if not condition:
        failures.append(what)
    print(("ok    " if condition else "FAIL  ") + what)


def installs(output):
    return {re.match(r"Inst (\S+)", line).group(1).split(":")[0] for line in output.splitlines() if line.startswith("Inst ")}


def setup_on(machine, *flags, ci=False):
    env = env_without_ci()
    if ci:
        env["CI"] = "true"
    code, output = run([SETUP, "--simulate", "--admindir", machine.admindir, *flags], env)
    what = f"{machine.name}, scripts/setup --simulate {' '.join(flags)}{' (CI=true)' if ci else ''}"
    print(f"--- {what}\n" + "\n".join(l for l in output.splitlines() if not l.startswith("Inst ")))
    check(code == 0, f"{what}: plans without a removal or downgrade (exit {code})")
    check(not re.search(r"^Remv ", output, re.M), f"{what}: no Remv line")
    return installs(output) | machine.installed()


def main():
    for tool in ("apt-get", "apt-cache", "dpkg-query"):
        if shutil.which(tool) is None:
            cannot_run(f"{tool} is missing: the package choice is Debian's")
    code, policy = run(["apt-cache", "policy", "pipewire-audio", "pulseaudio"])
    if code != 0 or "Candidate: (none)" in policy or "Candidate:" not in policy:
        cannot_run("apt's package lists are missing (scripts/setup fetches them with apt-get update)")
    with open("/var/lib/dpkg/status") as f:
        this = stanzas(f.read())

    with tempfile.TemporaryDirectory(prefix="quillo-setup-") as workdir:
        here = Machine("this machine", this, workdir)
        sound_here = sorted(here.installed() & set(SOUND))
        clean = here.changed("machine without a sound server", workdir, "remove", *sound_here) if sound_here else here
        pipewire = clean.changed("PipeWire desktop", workdir, "install", "pipewire-audio")
        pulseaudio = clean.changed("PulseAudio desktop", workdir, "install", "pulseaudio")
        pulse_video = clean.changed("PulseAudio desktop with PipeWire's video server", workdir,
                                    "install", "pulseaudio", "pipewire", "wireplumber")
        both = clean.changed("machine with both servers", workdir,
                             "install", "pulseaudio", "pipewire", "pipewire-pulse", "wireplumber")

        check(not (clean.installed() & set(SOUND)), "the machine without a sound server has none of its packages")
        check({"pipewire-alsa", "pipewire-pulse", "wireplumber"} <= pipewire.installed()
              and "pulseaudio" not in pipewire.installed(), "the PipeWire desktop holds Debian 12's default sound")
        check("pipewire-pulse" not in pulse_video.installed() and "pipewire" in pulse_video.installed(),
              "the PulseAudio desktop with PipeWire's video server has no pipewire-pulse")

        # The old set-up's request on the PipeWire desktop is the removal the issue saw, and it is refused.
        code, output = pipewire.plan("install", "pulseaudio")
        check(re.search(r"^Remv pipewire-alsa ", output, re.M) is not None,
              "apt's resolver would remove pipewire-alsa for pulseaudio on the PipeWire desktop")
        code, output = run([INSTALL, "--simulate", "--admindir", pipewire.admindir, "pulseaudio"])
        print("--- scripts/install-packages pulseaudio on the PipeWire desktop\n" + output)
        check(code == 3, f"install-packages refuses it (exit {code})")
        check("pulseaudio would remove pipewire-alsa (the installed pipewire-alsa declares Conflicts: pulseaudio)"
              in output, "and names the package, what it removes and the conflict")
        check("What to do:" in output, "and says what to do")

        # CI=true is --pipewire. --tools is asked on the PipeWire desktop only: its packages are no sound.
        for flags, ci in (((), False), ((), True), (("--tools",), False)):
            chosen = setup_on(pipewire, *flags, ci=ci)
            check(not (chosen & PULSEAUDIO_SERVERS), "no PulseAudio server on the PipeWire desktop")
            check({"pipewire-alsa", "pipewire-pulse", "wireplumber", "pipewire-audio"} <= chosen,
                  "its PipeWire stays")
            check({"pulseaudio-utils", "libasound2-plugins"} <= chosen, "the tests' sound clients are there")
            if flags:
                continue
            for machine in (pulseaudio, pulse_video):
                chosen = setup_on(machine, ci=ci)
                added = chosen - machine.installed()
                check(not (added & PIPEWIRE_SERVERS),
                      f"no PipeWire server added on the {machine.name} {sorted(added & PIPEWIRE_SERVERS)}")
                check({"pulseaudio", "pulseaudio-utils", "libasound2-plugins"} <= chosen,
                      "its PulseAudio stays, with the tests' sound clients")
            chosen = setup_on(both, ci=ci)
            check(both.installed() <= chosen, "the machine with both keeps both")
            chosen = setup_on(clean, ci=ci)
            check({"pulseaudio", "pulseaudio-utils", "libasound2-plugins"} <= chosen,
                  "the machine without a sound server gets PulseAudio for the tests")
            if ci:
                check({"pipewire", "pipewire-pulse", "wireplumber", "dbus"} <= chosen, "and PipeWire's servers (CI)")
            else:
                check(not (chosen & {"pipewire-pulse", "wireplumber"}), "and no PipeWire server without --pipewire")

    if failures:
        print(f"package_choice: {len(failures)} check(s) failed:\n  " + "\n  ".join(failures))
        return 1
    print("package_choice: every machine's plan keeps what is installed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
