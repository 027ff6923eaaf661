"""`lfpack list`, `lfpack verify` and `lfpack extract` on a finished setup (the Windows stub made into a
setup by `lfpack setup`, unsigned and signed by the tests' own signer) and on packages: the setup's facts
against pefile (an independent reader) and hashlib, the extracted files against the payload, byte for
byte; damaged setups and packages each with their finding and exit code 1. Run by the Linux lfpack in
both trees, and in the Windows tree also by lfpack.exe under Wine, which must print the same (with
Windows paths, long ones included) and extract the same bytes."""

import hashlib
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

import pefile
import pytest

from conftest import CONFIG, WINDOWS, system_path, wine_environment

SOURCE_DIR = pathlib.Path(CONFIG["source_dir"])
WINE_RUN = str(SOURCE_DIR / "scripts" / "wine-run")
MAKE_ICON = SOURCE_DIR / "scripts" / "make_icon.py"
# The Windows stub: the one this tree builds, or in the Linux tree the stored copy of a built one.
STUB = CONFIG["stubs"]["product"] if WINDOWS else str(SOURCE_DIR / "tests" / "fuzz" / "corpus" / "peres" / "stub.exe")
HOST_SIGNER = pathlib.Path(CONFIG["host_build_dir"]) / "tests" / "signer"
# Every lfpack of this tree: the Linux one, and lfpack.exe under Wine where it is built.
HOSTS = ["linux"] + (["windows"] if CONFIG.get("lfpack_exe") else [])
UTF8_LOCALE = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
RT_RCDATA, RT_GROUP_ICON = 10, 14
LONG_FOLDERS = ["a" * 120, "\u6570" * 60 + "b" * 60, "c" * 120]


def run(host, args, cwd=None):
    """lfpack on `host` with `args` (pathlib paths are given in the host's form); stdout with "\n" lines."""
    if host == "linux":
        result = subprocess.run([CONFIG["lfpack"]] + [str(a) for a in args], capture_output=True, cwd=cwd,
                                timeout=600)
        return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8")
    args = [system_path(a) if isinstance(a, pathlib.PurePath) else a for a in args]
    # Standard output and error go to files: a Wine helper process inherits them and outlives lfpack.exe.
    with tempfile.TemporaryDirectory(prefix="lf-wine-out-") as directory:
        out_path = pathlib.Path(directory) / "stdout"
        err_path = pathlib.Path(directory) / "stderr"
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            code = subprocess.run([WINE_RUN, CONFIG["lfpack_exe"]] + args, stdout=out, stderr=err,
                                  stdin=subprocess.DEVNULL, cwd=cwd, env=wine_environment(UTF8_LOCALE),
                                  timeout=600).returncode
        # Redirected, lfpack.exe writes UTF-8 through the C runtime's text mode.
        stdout = out_path.read_bytes()
        assert b"\n" not in stdout.replace(b"\r\n", b""), stdout
        return code, stdout.decode("utf-8").replace("\r\n", "\n"), err_path.read_bytes().decode("utf-8")


def noise(size, seed):
    out = bytearray()
    x = seed
    while len(out) < size:
        x = (x * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        out += x.to_bytes(8, "little")
    return bytes(out[:size])


PAYLOAD = {
    "setupui.exe": b"MZ the setup UI",
    "data/readme.txt": b"read me",
    "data/deep/er/empty.bin": b"",
    "\u6570\u636e/\u8bf4\u660e \u6587\u4ef6.txt": "\u4e2d\u6587\u5185\u5bb9".encode("utf-8"),
    "B.txt": b"upper case",
    "noise.bin": noise(1 << 20, 5),
}


def files_below(root):
    return {p.relative_to(root).as_posix(): p.read_bytes() for p in root.rglob("*") if p.is_file()}


@pytest.fixture(scope="module")
def scene(tmp_path_factory):
    """The payload, an icon, and setups built from them: plain and signed."""
    root = tmp_path_factory.mktemp("inspect") / "\u68c0\u67e5 scene"
    payload = root / "payload"
    for name, content in PAYLOAD.items():
        (payload / name).parent.mkdir(parents=True, exist_ok=True)
        (payload / name).write_bytes(content)
    subprocess.run([sys.executable, str(MAKE_ICON), str(root / "app.ico")], check=True)
    common = ["--stub", STUB, "--from", payload, "--icon", root / "app.ico", "--version", "2.1.0.3",
              "--company", "\u5362\u95e8 Ltd", "--preset", "1", "--quiet"]
    for name, more in (("Setup.exe", []), ("Signed.exe", ["--sign-command", '"%s" sign {file}' % HOST_SIGNER])):
        code, _, err = run("linux", ["setup", root / name] + common + more)
        assert code == 0, err
    return root


def stage_of(data):
    """(offset, size) of STAGE in the file, by pefile."""
    pe = pefile.PE(data=data)
    try:
        for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if entry.id == RT_RCDATA:
                for named in entry.directory.entries:
                    if named.name is not None and str(named.name) == "STAGE":
                        item = named.directory.entries[0].data.struct
                        return pe.get_offset_from_rva(item.OffsetToData), item.Size
    finally:
        pe.close()
    raise AssertionError("no STAGE")


def icon_sizes(data):
    pe = pefile.PE(data=data)
    try:
        for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if entry.id == RT_GROUP_ICON:
                item = entry.directory.entries[0].directory.entries[0].data.struct
                group = pe.get_data(item.OffsetToData, item.Size)
                count = struct.unpack_from("<H", group, 4)[0]
                sizes = []
                for i in range(count):
                    w, h, _, _, _, bits, size, _ = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
                    sizes.append("icon %dx%d %d bits %d bytes" % (w or 256, h or 256, bits, size))
                return sizes
    finally:
        pe.close()
    raise AssertionError("no icon group")


@pytest.mark.parametrize("host", HOSTS)
def test_list_shows_the_setups_facts_as_an_independent_reader_sees_them(scene, host):
    data = (scene / "Setup.exe").read_bytes()
    offset, size = stage_of(data)
    stage = data[offset:offset + size]
    code, out, err = run(host, ["list", scene / "Setup.exe"])
    assert code == 0, err
    lines = out.splitlines()
    assert lines[:2] == ["fileVersion 2.1.0.3", "productVersion 2.1.0.3"]
    assert "versionString CompanyName: \u5362\u95e8 Ltd" in lines
    assert [l for l in lines if l.startswith("icon ")] == icon_sizes(data)
    assert "stageSize %d" % size in lines
    assert "stageSha256 %s STAGE_SHA256 matches" % hashlib.sha256(stage).hexdigest() in lines
    assert "certificateTable absent" in lines
    # Then the package, as list shows it as a file of its own.
    (scene / ("stage-%s.lfpk" % host)).write_bytes(stage)
    package = run("linux", ["list", scene / ("stage-%s.lfpk" % host)])
    assert out.endswith(package[1]) and lines[lines.index("magic LFPK") - 1] == "certificateTable absent"
    assert "path \u6570\u636e/\u8bf4\u660e \u6587\u4ef6.txt" in out
    signed = run(host, ["list", scene / "Signed.exe"])
    pe = pefile.PE(str(scene / "Signed.exe"))
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
    assert "certificateTable offset %d size %d" % (directory.VirtualAddress, directory.Size) in signed[1].splitlines()
    pe.close()


@pytest.mark.parametrize("host", HOSTS)
@pytest.mark.parametrize("name", ["Setup.exe", "Signed.exe"])
def test_a_setup_verifies_and_extracts_to_exactly_its_payload(scene, tmp_path, host, name):
    assert run(host, ["verify", scene / name])[:2] == (0, "ok\n")
    target = tmp_path / "new \u8f93\u51fa" / "out"
    code, out, err = run(host, ["extract", scene / name, target])
    assert code == 0, err
    assert out == "extracted %d entries, %d bytes\n" % (len(PAYLOAD), sum(len(c) for c in PAYLOAD.values()))
    assert files_below(target) == PAYLOAD


def damaged(scene, tmp_path, case):
    """The file of a damage case, and the text of its finding."""
    data = bytearray((scene / ("Signed.exe" if case.startswith("signed") else "Setup.exe")).read_bytes())
    offset, size = stage_of(bytes(data))
    if case == "stage-byte":
        data[offset + size // 2] ^= 0x40
        finding = "STAGE does not match STAGE_SHA256: STAGE hashes to "
    elif case == "truncated":
        del data[len(data) // 2:]
        finding = "the setup "
    elif case == "no-stage":
        at = data.find(b"\x05\x00" + "STAGE".encode("utf-16-le"))
        data[at + 10] = ord("X")
        finding = "the setup has no STAGE resource"
    elif case == "signed-then-appended":
        data += b"\0" * 16
        finding = "the certificate table does not end the file (16 bytes follow it)"
    elif case == "signed-then-certificate-changed":
        pe = pefile.PE(data=bytes(data))
        table = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].VirtualAddress
        pe.close()
        data[table + 6] = 0x01
        finding = "a WIN_CERTIFICATE has type 0x0001, not 0x0002 (PKCS#7 signed data)"
    elif case == "package-bad-stream":
        data = bytearray(data[offset:offset + size])
        index_size = struct.unpack_from("<I", data, 16)[0]
        # The first chunk's control byte becomes one that no LZMA2 stream holds.
        data[28 + index_size] = 0x03
        finding = "the package does not extract: the LZMA2 data is damaged"
    path = tmp_path / ("damaged.lfpk" if case.startswith("package") else "damaged.exe")
    path.write_bytes(bytes(data))
    return path, finding


DAMAGES = ["stage-byte", "truncated", "no-stage", "signed-then-appended", "signed-then-certificate-changed",
           "package-bad-stream"]


@pytest.mark.parametrize("case", DAMAGES)
def test_damaged_setups_and_packages_give_their_finding(scene, tmp_path, case):
    path, finding = damaged(scene, tmp_path, case)
    results = {}
    for host in HOSTS:
        code, out, err = run(host, ["verify", path])
        assert code == 1, (host, out, err)
        lines = out.splitlines()
        assert lines[0].startswith(finding), (host, lines)
        assert lines[-1] == ("1 problem" if len(lines) == 2 else "%d problems" % (len(lines) - 1)), (host, lines)
        # The same findings on both hosts, once the file's name is taken out.
        results[host] = out.replace(system_path(path) if host == "windows" else str(path), "FILE")
        code, out, err = run(host, ["extract", path, tmp_path / ("out-" + host)])
        if case.startswith("signed"):
            # The certificate table is no part of what the setup extracts: STAGE still matches its digest.
            assert code == 0, (host, err)
            assert files_below(tmp_path / ("out-" + host)) == PAYLOAD
        else:
            assert code == 1 and out == "" and len(err.splitlines()) == 1, (host, err)
            assert not (tmp_path / ("out-" + host)).exists()
    assert len(set(results.values())) == 1, results


@pytest.mark.parametrize("host", HOSTS)
def test_no_verify_extracts_a_changed_stage(scene, tmp_path, host):
    data = bytearray((scene / "Setup.exe").read_bytes())
    offset, size = stage_of(bytes(data))
    at = data.find(b"data/readme.txt", offset, offset + size)
    data[at + 5] = ord("R")
    (tmp_path / "changed.exe").write_bytes(bytes(data))
    code, _, err = run(host, ["extract", tmp_path / "changed.exe", tmp_path / "refused"])
    assert code == 1 and "STAGE does not match STAGE_SHA256" in err and not (tmp_path / "refused").exists()
    code, _, err = run(host, ["extract", "--no-verify", tmp_path / "changed.exe", tmp_path / "out"])
    assert code == 0, err
    expected = dict(PAYLOAD)
    expected["data/Readme.txt"] = expected.pop("data/readme.txt")
    assert files_below(tmp_path / "out") == expected


def crafted_package(path, names):
    """A package whose entries are `names`, each holding its name, in a stored LZMA2 stream."""
    contents = [n.encode("utf-8") for n in names]
    records = b"".join(struct.pack("<HHQQ", len(c), 0, len(c), sum(len(x) for x in contents[:i])) + c
                       for i, c in enumerate(contents))
    decoded = b"".join(contents)
    stream = bytes([0x01]) + struct.pack(">H", len(decoded) - 1) + decoded + b"\x00"
    header = b"LFPK" + struct.pack("<HHIB3xIQ", 1, 0, len(names), 16, len(records), len(stream))
    path.write_bytes(header + records + stream)


@pytest.mark.parametrize("host", HOSTS)
def test_extract_of_a_crafted_package_never_writes_outside_the_folder(tmp_path, host):
    work = tmp_path / "work"
    (work / "box").mkdir(parents=True)
    for i, name in enumerate(["../escape.txt", "a/../../escape.txt", "a\\..\\..\\escape.txt", "/escape.txt",
                              "\\escape.txt", "C:escape.txt", "ok/NUL.txt", "ok/con"]):
        package = tmp_path / ("crafted-%d.lfpk" % i)
        crafted_package(package, ["setupui.exe", name])
        code, out, err = run(host, ["extract", package, work / "box" / "inner"])
        assert code == 1 and len(err.splitlines()) == 1, (name, err)
        assert sorted(p.relative_to(work).as_posix() for p in work.rglob("*")) == ["box"], name
    # Its own folder is where everything goes.
    crafted_package(tmp_path / "fine.lfpk", ["setupui.exe", "a/b/c.txt"])
    assert run(host, ["extract", tmp_path / "fine.lfpk", work / "box" / "inner"])[0] == 0
    assert files_below(work) == {"box/inner/setupui.exe": b"setupui.exe", "box/inner/a/b/c.txt": b"a/b/c.txt"}


@pytest.mark.parametrize("host", HOSTS)
def test_long_paths_print_and_extract_the_same(scene, tmp_path, host):
    """Every path past the 260 characters that ordinary Windows paths may have."""
    deep = tmp_path.joinpath(*LONG_FOLDERS)
    deep.mkdir(parents=True)
    shutil.copy(scene / "Signed.exe", deep / "Signed.exe")
    assert len(system_path(deep / "Signed.exe")) > 360
    for command in (["list"], ["verify"]):
        assert run(host, command + [deep / "Signed.exe"]) == run("linux", command + [scene / "Signed.exe"])
    code, _, err = run(host, ["extract", deep / "Signed.exe", deep / "out"])
    assert code == 0, err
    assert files_below(deep / "out") == PAYLOAD
    # Relative paths with slashes, from a short folder (Windows has no current folder at a long path).
    relative = "/".join(LONG_FOLDERS)
    code, _, err = run(host, ["extract", relative + "/Signed.exe", relative + "/out2/inner"], cwd=tmp_path)
    assert code == 0, err
    assert files_below(deep / "out2" / "inner") == PAYLOAD
