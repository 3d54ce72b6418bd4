#!/usr/bin/env python3
"""Reads a pack with Python's zipfile (and unzip -t) and prints what the tests check, as one JSON line:
the entry names, the manifest, the licence text, and whether every resource's SHA-256 equals its name."""
import hashlib
import json
import subprocess
import sys
import zipfile

path = sys.argv[1]
subprocess.run(["unzip", "-tqq", path], check=True)
with zipfile.ZipFile(path) as zf:
    assert zf.testzip() is None
    names = zf.namelist()
    manifest = json.loads(zf.read("manifest.json").decode("utf-8"))
    resources_ok = all(
        hashlib.sha256(zf.read(name)).hexdigest() == name[len("resources/"):-4]
        for name in names if name.startswith("resources/"))
    license_text = zf.read("LICENSE.txt").decode("utf-8") if "LICENSE.txt" in names else None
    presets = {name: json.loads(zf.read(name).decode("utf-8")) for name in names if name.startswith("presets/")}
print(json.dumps({"names": names, "manifest": manifest, "license": license_text, "resourcesOk": resources_ok,
                  "presets": presets}))
