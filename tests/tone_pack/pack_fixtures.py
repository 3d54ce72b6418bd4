#!/usr/bin/python3
"""Fixtures and independent checks for the tone pack tests.

  pack_fixtures.py make OUTDIR            archives made by Python's zipfile and Info-ZIP's zip:
                                          interop/*.zip with *.expect.json (what Python reads),
                                          hostile/*.zip and packs/*.quillo
  pack_fixtures.py verify ARCHIVE EXPECT  checks an archive written by our encoder with zipfile,
                                          unzip -t and zipinfo -v
  pack_fixtures.py golden FILE            the file equals json.dumps(json.loads(it), indent=1,
                                          ensure_ascii=False)

Nothing binary is committed: every fixture is made here at test time.
"""
import hashlib
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import warnings
import zipfile
import zlib

MIB = 1024 * 1024


def sha(data):
    return hashlib.sha256(data).hexdigest()


# ---------------------------------------------------------------- ZIP layout

def end_record(data):
    p = data.rfind(b"PK\x05\x06")
    assert p >= 0
    return p


def central_records(data):
    """Offsets of the central directory records, in order."""
    p = end_record(data)
    count, cd_size, cd_offset = struct.unpack_from("<HII", data, p + 10)
    out, d = [], cd_offset
    for _ in range(count):
        assert data[d:d + 4] == b"PK\x01\x02"
        out.append(d)
        n, e, c = struct.unpack_from("<HHH", data, d + 28)
        d += 46 + n + e + c
    return out


def local_offset(data, central):
    return struct.unpack_from("<I", data, central + 42)[0]


def archive(entries, method=zipfile.ZIP_DEFLATED, comment=b""):
    """entries: list of (name, bytes) or (ZipInfo, bytes)."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as zf:
        for name, data in entries:
            zf.writestr(name, data)
        zf.comment = comment
    return bytearray(buf.getvalue())


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def expect(path, zip_path):
    """What Python reads from an archive: names in order (directories left out) and digests.
    Info-ZIP leaves the UTF-8 flag off outside a UTF-8 locale and Python then reads the name
    as code page 437; our reader takes every name as UTF-8, so compare the bytes as UTF-8."""
    def name(info):
        return info.filename if info.flag_bits & 0x800 else info.filename.encode("cp437").decode("utf-8")
    with zipfile.ZipFile(zip_path) as zf:
        rows = [{"name": name(i), "sha256": sha(zf.read(i)), "size": i.file_size}
                for i in zf.infolist() if not i.is_dir()]
    with open(path, "w", encoding="utf-8") as f:
        json.dump(rows, f, ensure_ascii=False)


# ---------------------------------------------------------------- interop

def make_interop(out):
    d = os.path.join(out, "interop")
    os.makedirs(d, exist_ok=True)
    text = ("Tom limpo, captação de violão. " * 200).encode("utf-8")
    noise = os.urandom(3000)
    files = [("manifest.json", text), ("presets/p1.json", b"{}"), ("resources/x.bin", noise),
             ("vazio.txt", b""), ("ação/é.txt", "ção".encode("utf-8"))]

    def save(name, data):
        write(os.path.join(d, name), data)
        expect(os.path.join(d, name + ".expect.json"), os.path.join(d, name))

    save("py_stored.zip", archive(files, zipfile.ZIP_STORED))
    for level in (1, 9):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED, compresslevel=level) as zf:
            for name, data in files:
                zf.writestr(name, data)
        save(f"py_deflated{level}.zip", buf.getvalue())

    # A stream that cannot seek: data descriptors (flag bit 3), local sizes 0.
    class Unseekable(io.RawIOBase):
        def __init__(self):
            self.buf = bytearray()

        def writable(self):
            return True

        def write(self, b):
            self.buf += b
            return len(b)

    sink = Unseekable()
    with zipfile.ZipFile(sink, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, data in files:
            with zf.open(name, "w") as w:
                w.write(data)
    assert struct.unpack_from("<H", sink.buf, 6)[0] & 0x08
    save("py_streamed.zip", bytes(sink.buf))

    save("py_directory.zip", archive([("presets/", b"")] + files))
    save("py_comment40.zip", archive(files, comment=b"c" * 40))
    save("py_comment65535.zip", archive(files, comment=b"c" * 65535))

    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as zf:
        zf.writestr("manifest.json", text)
        with zf.open("resources/x.bin", "w", force_zip64=True) as w:
            w.write(noise)
    save("py_zip64.zip", buf.getvalue())

    # Info-ZIP: a folder with extra fields (UT/ux) and directory entries, and stored without extras.
    with tempfile.TemporaryDirectory() as tree:
        for name, data in files:
            path = os.path.join(tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            write(path, data)
        for target, flags in (("zip_r.zip", ["-r", "-q"]), ("zip_X0.zip", ["-r", "-q", "-X", "-0"])):
            path = os.path.join(d, target)
            if os.path.exists(path):
                os.remove(path)
            subprocess.run(["zip", *flags, path, "."], cwd=tree, check=True)
            expect(path + ".expect.json", path)


# ---------------------------------------------------------------- hostile ZIPs

def patch(data, offset, fmt, value):
    data = bytearray(data)
    struct.pack_into(fmt, data, offset, value)
    return data


def deflated(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def raw_archive(entries):
    """A hand-laid archive: entries are (name bytes, method, stored bytes, crc, size, local name bytes)."""
    out, central = bytearray(), bytearray()
    for name, method, stored, crc, size, local_name in entries:
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, method, 0, 33, crc, len(stored), size,
                           len(local_name), 0) + local_name + stored
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, method, 0, 33, crc,
                               len(stored), size, len(name), 0, 0, 0, 0, 0, offset) + name
    cd = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, len(entries), len(entries), len(central), cd, 0)
    return out


def make_hostile_zips(out):
    d = os.path.join(out, "hostile")
    os.makedirs(d, exist_ok=True)
    text = b"manifest " * 300
    base = archive([("manifest.json", text), ("a.txt", b"hello hello hello hello")])
    recs = central_records(base)
    p = end_record(base)

    def save(name, data):
        write(os.path.join(d, name), data)

    save("empty.zip", b"")
    save("bytes21.zip", base[:21])
    save("no_end_record.zip", base[:-22])
    save("cut_at_data.zip", base[:40])
    save("zip64_count.zip", patch(base, p + 10, "<H", 0xFFFF))
    save("zip64_offset.zip", patch(base, p + 16, "<I", 0xFFFFFFFF))
    save("entries65.zip", archive([(f"f{i}.txt", b"x") for i in range(65)]))
    save("entries65_dirs.zip", archive([(f"d{i}/", b"") for i in range(5)] + [(f"f{i}.txt", b"x") for i in range(60)]))
    save("entries64_dirs.zip", archive([(f"d{i}/", b"") for i in range(4)] + [(f"f{i}.txt", b"x") for i in range(60)]))
    cd_offset = struct.unpack_from("<I", base, p + 16)[0]
    save("cd_misplaced.zip", patch(base, p + 16, "<I", cd_offset + 30))
    save("cd_unreadable.zip", patch(base, recs[1], "<I", 0x02014b51))
    save("name_cut.zip", patch(base, recs[1] + 28, "<H", 0xFFF0))
    bad = archive([("manifest.json", text), ("ab.txt", b"x")])
    r = central_records(bad)[1]
    bad[r + 46:r + 48] = b"\xc3\x28"
    save("bad_utf8_name.zip", bad)

    with tempfile.TemporaryDirectory() as tree:
        write(os.path.join(tree, "a.txt"), b"secret text")
        subprocess.run(["zip", "-q", "-P", "secret", os.path.join(d, "encrypted.zip"), "a.txt"], cwd=tree, check=True)

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        save("duplicate.zip", archive([("manifest.json", text), ("a.txt", b"1"), ("manifest.json", text)]))
    save("case_differs.zip", archive([("Manifest.json", text), ("manifest.json", text)]))
    save("bzip2.zip", archive([("a.txt", text)], zipfile.ZIP_BZIP2))
    save("lzma.zip", archive([("a.txt", text)], zipfile.ZIP_LZMA))

    big = archive([("big.bin", b"\0" * 1000)])
    save("entry_65mib.zip", patch(big, central_records(big)[0] + 24, "<I", 65 * MIB))

    # Over 200 MiB in all: three entries of 64 MiB sharing one deflated stream (their
    # local headers step over one another through the extra field), then one of 9 MiB.
    # Each record is read in full before the next is looked at, so the first three are
    # real; the fourth pushes the total over the limit and is refused before inflation.
    chunk = bytes(range(256)) * 4 + os.urandom(16)
    body = (chunk * (64 * MIB // len(chunk) + 1))[:64 * MIB]
    stream = deflated(body, 1)
    assert 64 * MIB // len(stream) <= 200
    crc = zlib.crc32(body)
    out, central = bytearray(), bytearray()
    names = [b"a.bin", b"b.bin", b"c.bin"]
    data_start = 3 * (30 + 5)
    for i, name in enumerate(names):
        offset = len(out)
        extra = data_start - (offset + 30 + len(name))
        out += struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 8, 0, 33, crc, len(stream), 64 * MIB,
                           len(name), extra) + name
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 8, 0, 33, crc, len(stream),
                               64 * MIB, len(name), 0, 0, 0, 0, 0, offset) + name
    assert len(out) == data_start
    out += stream
    offset = len(out)
    out += struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 0, 0, 33, 0, 9 * MIB // 100, 9 * MIB, 5, 0) + b"d.bin"
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 0, 0, 33, 0, 9 * MIB // 100, 9 * MIB,
                           5, 0, 0, 0, 0, 0, offset) + b"d.bin"
    cd = len(out)
    out += central + struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 4, 4, len(central), cd, 0)
    save("total_over_200mib.zip", out)

    save("ratio_10mib_zeros.zip", archive([("zeros.bin", b"\0" * (10 * MIB))]))

    mismatch = archive([("manifest.json", text)])
    lo = local_offset(mismatch, central_records(mismatch)[0])
    mismatch[lo + 30:lo + 30 + 13] = b"manifest.jsoN"
    save("local_name_differs.zip", mismatch)
    save("local_signature.zip", patch(base, local_offset(base, recs[1]), "<I", 0x04034b51))
    save("local_outside.zip", patch(base, recs[1] + 42, "<I", len(base) - 10))

    # A local header that sits in the end record's comment, flush with the end of the
    # file: its 30 bytes are inside, its name is not.
    fake = struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 0, 0, 33, 0, 0, 0, 5, 0)
    a = archive([("a.txt", b"hello")], zipfile.ZIP_STORED, comment=fake)
    save("local_name_past_end.zip", patch(a, central_records(a)[0] + 42, "<I", len(a) - 30))

    save("data_cut.zip", patch(base, recs[1] + 20, "<I", 5000))

    one = archive([("a.txt", text)])
    r = central_records(one)[0]
    size = struct.unpack_from("<I", one, r + 24)[0]
    save("one_byte_more.zip", patch(one, r + 24, "<I", size - 1))
    save("one_byte_less.zip", patch(one, r + 24, "<I", size + 1))
    crc = struct.unpack_from("<I", one, r + 16)[0]
    save("crc_wrong.zip", patch(one, r + 16, "<I", crc ^ 1))
    garbage = raw_archive([(b"a.txt", 8, b"\xff" * 40, 0, 100, b"a.txt")])
    save("not_deflate.zip", garbage)

    bomb = deflated(b"\0" * (100 * MIB), 9)
    save("lying_bomb.zip", raw_archive([(b"zeros.bin", 8, bomb, zlib.crc32(b"\0" * 1024), 1024, b"zeros.bin")]))

    empty_deflated = raw_archive([(b"a.txt", 8, b"", 0, 0, b"a.txt")])
    save("deflated_zero_zero.zip", empty_deflated)

    # Larger than any pack may be: a sparse file, so nothing is written.
    with open(os.path.join(d, "sparse_300mib.zip"), "wb") as f:
        f.truncate(300 * MIB)


# ---------------------------------------------------------------- packs

def good_pack_parts():
    amp = b"NAM-BYTES " * 50
    ir = b"RIFF....WAVEfmt " + bytes(range(200))
    manifest = {
        "format": "quillo-pack", "formatVersion": 1, "packId": "0123456789abcdef0123456789abcdef",
        "kind": "collection", "title": "Meu Pacote", "creator": {"displayName": "Ana"},
        "createdAt": "2026-10-19T08:05:03.120Z",
        "createdWith": {"app": "QUILLO Tamiro", "version": "2.4.0", "platform": "windows"},
        "requires": {"minFormatVersion": 1},
        "presets": [
            {"file": "presets/p1.json", "name": "Meu Som", "resources": [sha(amp), sha(ir)],
             "calibration": {"platform": "windows", "basePresetId": "clean_studio", "baseFactoryLevelDb": -3.5}},
            {"file": "presets/p2.json", "name": "Outro", "resources": [], "calibration": {"platform": "android"}},
        ],
        "resources": [
            {"id": "lib:" + sha(amp), "type": "nam", "sha256": sha(amp), "displayName": "Amp", "included": True,
             "file": "resources/" + sha(amp) + ".nam", "bytes": len(amp), "rights": {"license": "own"}},
            {"id": "lib:" + sha(ir), "type": "ir", "sha256": sha(ir), "displayName": "Caixa", "included": True,
             "file": "resources/" + sha(ir) + ".wav", "bytes": len(ir), "rights": {"license": "CC0"}},
        ],
        "signature": None,
    }
    preset = {"id": "1", "name": "Meu Som", "values": {"level": 0.5}, "cabinetIrId": None}
    entries = {
        "presets/p1.json": json.dumps(preset).encode(),
        "presets/p2.json": json.dumps(dict(preset, id="2", name="Outro")).encode(),
        "resources/" + sha(amp) + ".nam": amp,
        "resources/" + sha(ir) + ".wav": ir,
        "LICENSE.txt": "Créditos dos arquivos deste pacote:\nAmp: Ana\n".encode(),
    }
    return manifest, entries, amp, ir


def pack(manifest, entries, extra=(), method=zipfile.ZIP_DEFLATED):
    items = [("manifest.json", manifest if isinstance(manifest, (bytes, bytearray))
              else json.dumps(manifest, ensure_ascii=False, indent=1).encode())]
    items += list(entries.items()) + list(extra)
    return archive(items, method)


def make_packs(out):
    d = os.path.join(out, "packs")
    os.makedirs(d, exist_ok=True)
    m, e, amp, ir = good_pack_parts()

    def save(name, data):
        write(os.path.join(d, name), data)

    def changed(**kw):
        mm = json.loads(json.dumps(m))
        mm.update(kw)
        return mm

    save("good.quillo", pack(m, e))
    save("good_with_directory.quillo", pack(m, e, [("manifest.json/", b""), ("presets/", b"")]))
    save("notes_txt.quillo", pack(m, e, [("notes.txt", b"oi")]))
    for i, name in enumerate(["../x.nam", "/etc/x.wav", "C:/x.nam", "resources/../a.wav", "presets\\p1.json",
                              "Manifest.json", "manifest.json ", "presets/p1.json\n", "../../../../tmp/evil.nam",
                              "presets/p1000.json", "resources/" + sha(amp).upper() + ".nam"]):
        save(f"traversal_{i}.quillo", pack(m, e, [(zipfile.ZipInfo(name), b"x")]))
    save("no_manifest.quillo", archive(list(e.items())))
    save("manifest_too_big.quillo", pack(b" " * (2 * MIB - 1) + b"{}", e, method=zipfile.ZIP_STORED))
    save("manifest_bad_utf8.quillo", pack(b'{"format": "quillo-pack", "title": "\xc3\x28"}', e))
    save("manifest_bad_json.quillo", pack(b'{"format": "quillo-pack",', e))
    save("manifest_number_overflow.quillo", pack(b'{"format": "quillo-pack", "x": 1e999}', e))
    deep = b'{"format": "quillo-pack", "deep": ' + b"[" * 100000 + b"]" * 100000 + b"}"
    save("manifest_deep.quillo", pack(deep, e, method=zipfile.ZIP_STORED))
    depth64 = json.dumps(changed(deep=json.loads("[" * 63 + "]" * 63))).encode()
    save("manifest_depth64.quillo", pack(depth64, e))
    depth65 = json.dumps(changed(deep=json.loads("[" * 64 + "]" * 64))).encode()
    save("manifest_depth65.quillo", pack(depth65, e))
    save("manifest_foreign.quillo", pack(changed(format="other-pack"), e))
    save("manifest_newer.quillo", pack(changed(requires={"minFormatVersion": 2}), e))
    save("manifest_type_error.quillo", pack(changed(formatVersion="7"), e))
    save("no_presets.quillo", pack(changed(presets=[]), e))
    missing = dict(e)
    del missing["presets/p1.json"]
    save("preset_missing.quillo", pack(m, missing))
    save("preset_array.quillo", pack(m, dict(e, **{"presets/p1.json": b"[1, 2]"})))
    save("preset_no_values.quillo", pack(m, dict(e, **{"presets/p1.json": b'{"id": "1", "values": 3}'})))
    save("preset_too_big.quillo", pack(m, dict(e, **{"presets/p1.json": b" " * (2 * MIB + 1)}), method=zipfile.ZIP_STORED))
    save("preset_bad_json.quillo", pack(m, dict(e, **{"presets/p1.json": b'{"values": {}'})))
    no_amp = dict(e)
    del no_amp["resources/" + sha(amp) + ".nam"]
    save("resource_missing.quillo", pack(m, no_amp))
    save("resource_altered.quillo", pack(m, dict(e, **{"resources/" + sha(amp) + ".nam": amp + b"!"})))
    not_included = changed()
    not_included["resources"][0]["included"] = False
    save("undeclared_not_included.quillo", pack(not_included, e))
    wrong_type = dict(e)
    wrong_type["resources/" + sha(amp) + ".wav"] = amp
    save("undeclared_wrong_type.quillo", pack(m, wrong_type))
    stranger = b"stranger"
    save("undeclared_unlisted.quillo", pack(m, dict(e, **{"resources/" + sha(stranger) + ".nam": stranger})))
    twice = changed()
    twice["resources"].append(dict(twice["resources"][0], displayName="De novo"))
    save("resource_listed_twice.quillo", pack(twice, e))
    save("license_3mib.quillo", pack(m, dict(e, **{"LICENSE.txt": b"a" * (3 * MIB)}), method=zipfile.ZIP_STORED))
    save("license_long.quillo", pack(m, dict(e, **{"LICENSE.txt": ("é" * 25000).encode()}), method=zipfile.ZIP_STORED))
    save("license_bad_utf8.quillo", pack(m, dict(e, **{"LICENSE.txt": b"ok \xff\xfe fim"})))


# ---------------------------------------------------------------- checks

def verify(archive_path, expect_path):
    with open(expect_path, encoding="utf-8") as f:
        rows = json.load(f)
    with zipfile.ZipFile(archive_path) as zf:
        assert zf.testzip() is None, "testzip"
        assert zf.namelist() == [r["name"] for r in rows], (zf.namelist(), [r["name"] for r in rows])
        assert zf.comment == b"", "comment"
        for info, row in zip(zf.infolist(), rows):
            assert sha(zf.read(info)) == row["sha256"], info.filename
            if row.get("method") is not None:
                assert info.compress_type == row["method"], (info.filename, info.compress_type)
            assert info.flag_bits & 0x800, info.filename
            assert not info.flag_bits & 0x08, info.filename
            assert info.date_time == (1980, 1, 1, 0, 0, 0), info.date_time
            assert info.extra == b"", info.filename
            assert info.comment == b"", info.filename
            assert info.external_attr == 0, info.filename
        if "manifest.json" in zf.namelist():
            # A whole pack: every included resource is the entry named by its digest.
            manifest = json.loads(zf.read("manifest.json").decode("utf-8"))
            assert manifest["format"] == "quillo-pack"
            for resource in manifest["resources"]:
                if resource["included"]:
                    assert sha(zf.read(resource["file"])) == resource["sha256"] == resource["file"][10:74]
            for name in zf.namelist():
                if name.startswith("resources/"):
                    assert any(r.get("file") == name for r in manifest["resources"]), name
    subprocess.run(["unzip", "-tqq", archive_path], check=True)
    listing = subprocess.run(["zipinfo", "-v", archive_path], check=True, capture_output=True).stdout.decode("utf-8", "replace")
    extras = [line for line in listing.splitlines() if "length of extra field" in line]
    assert len(extras) == len(rows) and all(line.split(":")[1].strip() == "0 bytes" for line in extras), extras
    assert "There is no zipfile comment" in listing


def golden(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    again = json.dumps(json.loads(text), indent=1, ensure_ascii=False)
    assert again == text, "the golden manifest is not what Python's formatter makes of it"


def main():
    command = sys.argv[1]
    if command == "make":
        out = sys.argv[2]
        if os.path.isdir(out):
            shutil.rmtree(out)
        make_interop(out)
        make_hostile_zips(out)
        make_packs(out)
    elif command == "verify":
        verify(sys.argv[2], sys.argv[3])
    elif command == "golden":
        golden(sys.argv[2])
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
