#!/usr/bin/env python3
"""scripts/run builds everything the program folder holds: the program, the engine
library, the developer tools, every built-in amplifier model and every cabinet
impulse response. Reads the target scripts/run builds and walks the build graph
from it (ninja's own query), so a file left out of that target is caught even when
an earlier full build made it."""
import os
import re
import subprocess
import sys

source, build = sys.argv[1], sys.argv[2]
run = open(os.path.join(source, "scripts", "run")).read()
match = re.search(r"scripts/build release (\S+)", run)
assert match, "scripts/run builds no named target"
target = match.group(1)


def query(node):
    out = subprocess.run(["ninja", "-C", build, "-t", "query", node], capture_output=True, text=True, check=True).stdout
    inputs, section = [], None
    for line in out.splitlines():
        stripped = line.strip()
        if stripped.startswith("input:"):
            section = "input"
        elif stripped.startswith("outputs:"):
            section = "outputs"
        elif section == "input" and line.startswith("    "):
            inputs.append(stripped)
    return inputs


reached, todo = set(), [target]
while todo:
    node = todo.pop()
    if node in reached:
        continue
    reached.add(node)
    # Follow the phony targets; files in the program folder are what we look for.
    if not node.startswith("bin/") and not node.startswith("/") and "." not in os.path.basename(node):
        todo.extend(query(node))

expected = {"bin/libquillo_engine.so", "bin/quillo_engine_render", "bin/quillo_model_render", "bin/quillo_pack_tool"}
if os.path.exists(os.path.join(build, "bin", "quillo_tamiro")):
    expected.add("bin/quillo_tamiro")
expected |= {"bin/nam/" + f for f in os.listdir(os.path.join(source, "assets", "nam")) if f.endswith(".nam")}
expected |= {"bin/data/cabinet_irs/" + f for f in os.listdir(os.path.join(source, "assets", "cabinet_irs"))
             if f.endswith(".wav")}
missing = sorted(expected - reached)
assert not missing, "scripts/run (target %s) does not build: %s" % (target, ", ".join(missing))
print("scripts/run builds %s: %d files of the program folder" % (target, len(expected)))
