#!/usr/bin/env bash
# Per-node cost table of the full chain: instructions per second of audio at
# 48 kHz / 128 frames, stereo, every node on (the set-up of full_chain_rig.h),
# counted by callgrind. Instruction counts do not depend on the machine's load,
# so the table is the same on a busy machine as on an idle one.
#   bench/engine_full_chain/node_costs.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
cmake --build "$build" --target engine_full_chain_cost_run >/dev/null
profile="$(mktemp)"
trap 'rm -f "$profile"' EXIT
valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*measureOneSecond*' \
  --callgrind-out-file="$profile" "$build/bench/engine_full_chain_cost_run" >/dev/null 2>&1
# Each node's cost is what its process costs when the chain's bypass wrapper calls
# it, so a node used inside another (the body response convolves with the
# cabinet's code) is counted once, where it sits.
callgrind_annotate --tree=caller --inclusive=yes --threshold=100 "$profile" | python3 -c '
import re, sys
totals, callers, pending = {}, {}, []
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+)\s+\([^)]*\)\s+([<*])\s+\S*?:(.*?)(?: \(\d+x\))?\s\[", line)
    if not m:
        pending = []
        continue
    cost, kind, name = int(m.group(1).replace(",", "")), m.group(2), m.group(3)
    if kind == "<":
        pending.append((name, cost))
    else:
        totals.setdefault(name, cost)
        callers.setdefault(name, dict(pending))
        pending = []
def total(prefix):
    return next((v for k, v in totals.items() if k.startswith(prefix)), 0)
def inChain(prefix):
    for k, v in callers.items():
        if k.startswith(prefix):
            return sum(c for caller, c in v.items() if caller.startswith("quillo::dsp::BypassableNode::process("))
    return 0
nodes = [  # chain slot, what it holds, the class that does its work
    (0, "input gain", "InputGainNode"),
    (1, "noise gate", "NoiseGateNode"),
    (2, "compressor", "CompressorNode"),
    (3, "drive (always bypassed, still runs)", "QuilloDriveEngine"),
    (4, "amplifier (neural model)", "NamAmplifierNode"),
    (5, "cabinet response (8192 taps)", "CabinetIrNode"),
    (6, "eq", "EqNode"),
    (7, "delay", "DelayNode"),
    (8, "chorus", "ChorusNode"),
    (9, "reverb", "ReverbNode"),
    (10, "rack (preset 13: six taps and the plate)", "Rack80LiveNode"),
    (11, "wah", "WahNode"),
    (12, "phaser", "PhaserNode"),
    (13, "acoustic preamp", "AcousticPreampNode"),
    (14, "body response (4096 taps)", "AcousticIrNode"),
]
whole = total("quillo_engine_process")
chain = total("quillo::dsp::QuilloEngineHandle::runChain(")
def row(label, name, cost, bold=False):
    b = "**" if bold else ""
    print(f"| {label} | {b}{name}{b} | {b}{cost / 1e6:.1f}{b} | {100.0 * cost / whole:.1f} % |")
print("| slot | node | M instructions per second of audio | share of the full chain |")
print("|---:|---|---:|---:|")
inNodes = 0
for slot, name, cls in nodes:
    cost = inChain("quillo::dsp::nodes::" + cls + "::process(")
    inNodes += cost
    row(slot, name, cost)
row("", "bypass wrappers and order hand-over", chain - inNodes)
row("", "engine stage (input, morph, output gain, limiters, meters)", whole - chain)
row("", "full chain", whole, bold=True)
'
