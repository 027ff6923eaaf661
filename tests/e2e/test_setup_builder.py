"""`lfpack setup`: a finished setup from the prebuilt stub. What it refuses, that the same inputs give the
same bytes, and that the setup it writes (unsigned, and signed with osslsigncode under a throw-away
certificate authority) runs under Wine: the install run passes every argument and the child's exit code
on, and --dump-stage gives the package back byte for byte. Windows build tree only."""

import hashlib
import os
import pathlib
import shutil
import struct
import subprocess
import sys

import pefile
import pytest

from conftest import CONFIG, lfpack, quote, read_report, run_stub, system_path, work_dirs

SOURCE_DIR = pathlib.Path(CONFIG["source_dir"])
MAKE_ICON = SOURCE_DIR / "scripts" / "make_icon.py"
DEFAULT_PACKAGE = pathlib.Path(CONFIG["default_package"])
SETUPUI_EXE = DEFAULT_PACKAGE.parent / "setupui.exe"
SETUPUI_DATA = SOURCE_DIR / "sample" / "setupui" / "data"
RT_RCDATA, RT_VERSION, RT_MANIFEST = 10, 16, 24

# Arguments whose quoting matters: spaces, quotes, a trailing backslash, empty ones, Chinese text.
AWKWARD_ARGUMENTS = ["--auto", "", "two words", 'say "hi"', "D:\\out\\", "a\\\\", "卢门福德 安装", ""]


def stub():
    return CONFIG["stubs"]["product"]


def lfpack_setup(*args):
    return subprocess.run([CONFIG["lfpack"], "setup"] + [str(a) for a in args], capture_output=True)


def build_setup(out, *extra):
    result = lfpack_setup(out, "--stub", stub(), *extra)
    assert result.returncode == 0, result.stderr
    return out


def make_icon(path, *flags):
    subprocess.run([sys.executable, str(MAKE_ICON), str(path)] + list(flags), check=True)
    return path


def payload_dir(root):
    """The demonstration payload as a directory: setupui.exe and its data."""
    root.mkdir()
    shutil.copy(SETUPUI_EXE, root / "setupui.exe")
    shutil.copytree(SETUPUI_DATA, root / "data")
    return root


def resources(path):
    """{(type, name or id, language): bytes} of an executable."""
    pe = pefile.PE(str(path))
    table = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                key = (t.id if t.name is None else str(t.name), n.id if n.name is None else str(n.name), lang.id)
                table[key] = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
    pe.close()
    return table


def run_setup(path, args, temp, env=None):
    CONFIG["stubs"]["built"] = str(path)
    return run_stub("built", args=args, temp=temp, env=env)


# ---------------------------------------------------------------- what it writes

def test_setup_is_a_valid_image_with_only_stage_and_its_hash_changed(tmp_path):
    out = build_setup(tmp_path / "Setup.exe", "--package", DEFAULT_PACKAGE)
    package = DEFAULT_PACKAGE.read_bytes()
    before, after = resources(stub()), resources(out)
    assert after.pop((RT_RCDATA, "STAGE", 0x409)) == package
    assert after.pop((RT_RCDATA, "STAGE_SHA256", 0x409)) == hashlib.sha256(package).digest()
    before.pop((RT_RCDATA, "STAGE", 0x409))
    before.pop((RT_RCDATA, "STAGE_SHA256", 0x409), None)
    # Icons, manifest and version record untouched, with their languages.
    assert after == before
    pe = pefile.PE(str(out))
    assert pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum()
    last = max(pe.sections, key=lambda s: s.VirtualAddress)
    assert pe.OPTIONAL_HEADER.SizeOfImage == (last.VirtualAddress + last.Misc_VirtualSize + 0xFFF) & ~0xFFF
    assert len(out.read_bytes()) == last.PointerToRawData + last.SizeOfRawData  # no overlay
    assert pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].Size == 0
    assert not pe.get_warnings()
    pe.close()


def test_same_inputs_give_the_same_bytes(tmp_path):
    icon = make_icon(tmp_path / "app.ico")
    branding = ["--icon", icon, "--version", "3.1.4.1", "--company", "Example", "--product-name", "Example App"]
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    first = build_setup(tmp_path / "a" / "Setup.exe", "--package", DEFAULT_PACKAGE, *branding)
    second = build_setup(tmp_path / "b" / "Setup.exe", "--package", DEFAULT_PACKAGE, *branding)
    assert first.read_bytes() == second.read_bytes()
    # Packed from a directory, twice, in different places.
    one = build_setup(tmp_path / "c.exe", "--from", payload_dir(tmp_path / "p1"), *branding)
    two = build_setup(tmp_path / "d.exe", "--from", payload_dir(tmp_path / "p2"), *branding)
    assert one.read_bytes() == two.read_bytes()
    # A setup with a larger package (1 MB that does not compress) used as the stub: its resource section
    # shrinks back, and the result is the same bytes as when built from the stub itself.
    (tmp_path / "big").mkdir()
    (tmp_path / "big" / "setupui.exe").write_bytes(SETUPUI_EXE.read_bytes())
    (tmp_path / "big" / "filler.bin").write_bytes(os.urandom(1 << 20))
    big = build_setup(tmp_path / "big.exe", "--from", tmp_path / "big", "--preset", "0")
    again = lfpack_setup(tmp_path / "again.exe", "--stub", big, "--package", DEFAULT_PACKAGE, *branding)
    assert again.returncode == 0, again.stderr
    assert (tmp_path / "again.exe").read_bytes() == first.read_bytes()


def test_signed_stub_loses_its_signature_and_says_so(tmp_path, signing):
    signed_stub = signing.sign(pathlib.Path(stub()), tmp_path / "signed-stub.exe")
    out = tmp_path / "Setup.exe"
    result = lfpack_setup(out, "--stub", signed_stub, "--package", DEFAULT_PACKAGE)
    assert result.returncode == 0, result.stderr
    lines = result.stderr.decode("utf-8").splitlines()
    assert len(lines) == 2 and "signature" in lines[0], result.stderr
    assert lines[1].startswith("lfpack setup: wrote ") and "no certificate table" in lines[1], result.stderr
    pe = pefile.PE(str(out))
    assert pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].VirtualAddress == 0
    assert pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].Size == 0
    assert pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum()
    pe.close()
    # Without the signature it is the same file as one built from the unsigned stub.
    assert out.read_bytes() == build_setup(tmp_path / "plain.exe", "--package", DEFAULT_PACKAGE).read_bytes()


# ---------------------------------------------------------------- bad input

def patched_stub(tmp_path, offset_of, value, fmt):
    data = bytearray(pathlib.Path(stub()).read_bytes())
    pe_offset, = struct.unpack_from("<I", data, 0x3C)
    struct.pack_into(fmt, data, offset_of(pe_offset), value)
    path = tmp_path / "patched.exe"
    path.write_bytes(bytes(data))
    return path


def renamed_stage_stub(tmp_path):
    """The stub with its resource name STAGE changed to STAGX: every other resource still there."""
    data = pathlib.Path(stub()).read_bytes()
    name = b"\x05\x00" + "STAGE".encode("utf-16-le")
    assert data.count(name) == 1
    path = tmp_path / "renamed.exe"
    path.write_bytes(data.replace(name, b"\x05\x00" + "STAGX".encode("utf-16-le")))
    return path


def refused_package(tmp_path):
    data = bytearray(DEFAULT_PACKAGE.read_bytes())
    data[4] = 2  # format version 2
    path = tmp_path / "v2.lfpk"
    path.write_bytes(bytes(data))
    return path


def payload_with_stage_copy(tmp_path, name):
    root = payload_dir(tmp_path / "payload")
    (root / name).write_bytes(b"LFPK")
    return root


def package_with_stage_copy(tmp_path):
    path = tmp_path / "bad.lfpk"
    lfpack(path, payload_with_stage_copy(tmp_path, "sTaGe.LfPk"))
    return path


def cut_package(tmp_path):
    """The default package cut in the middle of its data: the header still names all of it."""
    data = DEFAULT_PACKAGE.read_bytes()
    path = tmp_path / "cut.lfpk"
    path.write_bytes(data[:len(data) // 2])
    return path


def resource_bomb_stub(tmp_path):
    """The stub with every type entry of its resource directory pointing at the first type's name table:
    the reader would otherwise see each type's resources under every type."""
    pe = pefile.PE(stub())
    root = pe.get_offset_from_rva(pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress)
    pe.close()
    data = bytearray(pathlib.Path(stub()).read_bytes())
    named, numbered = struct.unpack_from("<HH", data, root + 12)
    first_target, = struct.unpack_from("<I", data, root + 16 + 4)
    for i in range(1, named + numbered):
        struct.pack_into("<I", data, root + 16 + 8 * i + 4, first_target)
    path = tmp_path / "bomb.exe"
    path.write_bytes(bytes(data))
    return path


def stub_itself(tmp_path):
    copy = tmp_path / "Stub.exe"
    shutil.copy(stub(), copy)
    return copy


BAD_INPUTS = [
    ("stub is not a PE", lambda t: ["--stub", SOURCE_DIR / "README.md", "--package", DEFAULT_PACKAGE],
     "not a Windows executable"),
    ("stub is 32-bit", lambda t: ["--stub", patched_stub(t, lambda p: p + 24, 0x10B, "<H"),
                                  "--package", DEFAULT_PACKAGE], "32-bit"),
    ("stub is ARM64", lambda t: ["--stub", patched_stub(t, lambda p: p + 4, 0xAA64, "<H"),
                                 "--package", DEFAULT_PACKAGE], "not an x86-64"),
    ("stub without resources", lambda t: ["--stub", CONFIG["stubs"]["nostage"], "--package", DEFAULT_PACKAGE],
     "has no resources"),
    ("stub without STAGE", lambda t: ["--stub", renamed_stage_stub(t), "--package", DEFAULT_PACKAGE],
     "no STAGE resource"),
    ("icon is not an icon", lambda t: ["--stub", stub(), "--package", DEFAULT_PACKAGE,
                                       "--icon", SOURCE_DIR / "README.md"], "not an icon file"),
    ("icon holds no image", lambda t: ["--stub", stub(), "--package", DEFAULT_PACKAGE,
                                       "--icon", make_icon(t / "empty.ico", "--no-image")], "holds no image"),
    ("version of three numbers", lambda t: ["--stub", stub(), "--package", DEFAULT_PACKAGE, "--version", "1.2.3"],
     "four numbers"),
    ("version number above 65535", lambda t: ["--stub", stub(), "--package", DEFAULT_PACKAGE,
                                              "--version", "1.2.3.65536"], "four numbers"),
    ("version of five numbers", lambda t: ["--stub", stub(), "--package", DEFAULT_PACKAGE,
                                           "--version", "1.2.3.4.5"], "four numbers"),
    ("version with a sign", lambda t: ["--stub", stub(), "--package", DEFAULT_PACKAGE, "--version", "1.+2.3.4"],
     "four numbers"),
    ("package the reader refuses", lambda t: ["--stub", stub(), "--package", refused_package(t)],
     "refused by the reader: the header gives a format version other than 1"),
    ("package with stage.lfpk", lambda t: ["--stub", stub(), "--package", package_with_stage_copy(t)],
     "sTaGe.LfPk"),
    ("directory with STAGE.LFPK", lambda t: ["--stub", stub(), "--from", payload_with_stage_copy(t, "STAGE.LFPK")],
     "STAGE.LFPK"),
    ("output inside --from", lambda t: ["--stub", stub(), "--from", payload_dir(t / "out-dir")],
     "inside the payload directory"),
    ("output is the stub", lambda t: ["--stub", stub_itself(t), "--package", DEFAULT_PACKAGE], "the stub itself"),
    ("package cut in its data", lambda t: ["--stub", stub(), "--package", cut_package(t)], "does not extract"),
    ("stub whose resource tables are reached twice", lambda t: ["--stub", resource_bomb_stub(t),
                                                                "--package", DEFAULT_PACKAGE], "twice"),
    ("payload without setupui.exe", lambda t: ["--stub", stub(), "--from", SETUPUI_DATA], "no setupui.exe"),
]


@pytest.mark.parametrize("case,make_args,text", BAD_INPUTS, ids=[c[0] for c in BAD_INPUTS])
def test_bad_input_is_refused_with_one_line_and_no_output(tmp_path, case, make_args, text):
    args = make_args(tmp_path)
    if case == "output inside --from":
        out = tmp_path / "out-dir" / "data" / "Setup.exe"
    elif case == "output is the stub":
        out = tmp_path / "Stub.exe"
    else:
        out = tmp_path / "Setup.exe"
    before = sorted(p.name for p in out.parent.iterdir())
    stub_bytes = out.read_bytes() if out.exists() else None
    result = lfpack_setup(out, *args)
    assert result.returncode != 0
    lines = result.stderr.decode("utf-8").splitlines()
    assert len(lines) == 1 and text in lines[0], result.stderr
    # Nothing written: no output file, no temporary file; the stub itself untouched.
    assert sorted(p.name for p in out.parent.iterdir()) == before
    if stub_bytes is not None:
        assert out.read_bytes() == stub_bytes


# ---------------------------------------------------------------- signing

class Signing:
    """A throw-away certificate authority and a code-signing certificate it issued."""

    def __init__(self, directory):
        self.directory = directory
        config = directory / "openssl.cnf"
        config.write_text(
            "[req]\ndistinguished_name = dn\n[dn]\n"
            "[ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
            "subjectKeyIdentifier = hash\n"
            "[leaf]\nbasicConstraints = critical,CA:FALSE\nkeyUsage = critical,digitalSignature\n"
            "extendedKeyUsage = codeSigning\nsubjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n")
        self.ca, self.cert, self.key = directory / "ca.crt", directory / "sign.crt", directory / "sign.key"
        run = lambda *a: subprocess.run(a, check=True, capture_output=True)
        run("openssl", "req", "-x509", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", str(directory / "ca.key"),
            "-out", str(self.ca), "-days", "2", "-subj", "/CN=Lumenfold test CA", "-config", str(config),
            "-extensions", "ca")
        run("openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", str(self.key),
            "-out", str(directory / "sign.csr"), "-subj", "/CN=Lumenfold test signer", "-config", str(config))
        run("openssl", "x509", "-req", "-in", str(directory / "sign.csr"), "-CA", str(self.ca),
            "-CAkey", str(directory / "ca.key"), "-CAcreateserial", "-out", str(self.cert), "-days", "2",
            "-extfile", str(config), "-extensions", "leaf")

    def sign(self, source, target):
        subprocess.run(["osslsigncode", "sign", "-certs", str(self.cert), "-key", str(self.key), "-h", "sha256",
                        "-n", "Lumenfold Setup", "-in", str(source), "-out", str(target)],
                       check=True, capture_output=True)
        return target

    def verify(self, path, ca=None):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", str(ca or self.ca), "-in", str(path)],
                              capture_output=True)


@pytest.fixture(scope="module")
def signing(tmp_path_factory):
    return Signing(tmp_path_factory.mktemp("pki"))


@pytest.fixture(scope="module")
def signed_setup(tmp_path_factory, signing):
    directory = tmp_path_factory.mktemp("signed")
    icon = make_icon(directory / "app.ico")
    setup = build_setup(directory / "Setup.exe", "--from", payload_dir(directory / "payload"), "--icon", icon,
                        "--version", "2.0.0.7", "--product-name", "Example App")
    return signing.sign(setup, directory / "Setup-signed.exe"), directory / "payload"


def test_signature_of_the_built_setup_verifies_with_the_throw_away_ca(signed_setup, signing, tmp_path):
    signed, _ = signed_setup
    result = signing.verify(signed)
    assert result.returncode == 0, result.stdout + result.stderr
    # A different authority does not vouch for it, and a changed byte breaks it.
    (tmp_path / "other").mkdir()
    other = Signing(tmp_path / "other")
    assert signing.verify(signed, other.ca).returncode != 0
    data = bytearray(signed.read_bytes())
    data[0x500] ^= 1
    tampered = tmp_path / "tampered.exe"
    tampered.write_bytes(bytes(data))
    assert signing.verify(tampered).returncode != 0


def test_signed_setup_install_run_passes_awkward_arguments_and_the_exit_code(signed_setup, temp, report):
    signed, payload = signed_setup
    env, report_path = report
    args = ["--exit-code", "23"] + AWKWARD_ARGUMENTS
    run = run_setup(signed, args, temp, env)
    assert run.code == 23
    seen = read_report(report_path)
    assert seen["arguments"][1:] == args
    assert seen["commandLine"] == " ".join(quote(a) for a in [run.work_dir + "\\setupui.exe"] + args)
    files = {f["path"]: f for f in seen["files"]}
    assert files["setupui.exe"]["size"] == (payload / "setupui.exe").stat().st_size
    assert files["data\\readme.txt"]["size"] == (payload / "data" / "readme.txt").stat().st_size
    assert work_dirs(temp) == []


def test_signed_setup_dumps_its_package_byte_for_byte(signed_setup, temp, tmp_path):
    signed, _ = signed_setup
    stage = resources(signed)[(RT_RCDATA, "STAGE", 0x409)]
    target = tmp_path / "dumped.lfpk"
    run = run_setup(signed, ["--dump-stage", system_path(target)], temp)
    assert run.code == 0, run.stderr
    assert target.read_bytes() == stage
    assert stage[:4] == b"LFPK"


def test_unsigned_setup_from_a_package_runs_and_dumps_it(tmp_path, temp, report):
    setup = build_setup(tmp_path / "Setup.exe", "--package", DEFAULT_PACKAGE)
    env, report_path = report
    run = run_setup(setup, ["--auto", "--exit-code", "5"], temp, env)
    assert run.code == 5
    assert read_report(report_path)["arguments"][1:] == ["--auto", "--exit-code", "5"]
    target = tmp_path / "dumped.lfpk"
    assert run_setup(setup, ["--dump-stage", system_path(target)], temp).code == 0
    assert target.read_bytes() == DEFAULT_PACKAGE.read_bytes()


# ---------------------------------------------------------------- signing inside lfpack setup

def packed_files(setup):
    """{entry name: bytes} of the package in a setup's STAGE, decoded here (Python's own LZMA2)."""
    import lzma
    stage = resources(setup)[(RT_RCDATA, "STAGE", 0x409)]
    count, prop, index_size, packed_size = struct.unpack_from("<IB3xIQ", stage, 8)
    entries, pos = [], 28
    for _ in range(count):
        length, _, size, offset = struct.unpack_from("<HHQQ", stage, pos)
        entries.append((stage[pos + 20:pos + 20 + length].decode("utf-8"), size, offset))
        pos += 20 + length
    data = stage[28 + index_size:28 + index_size + packed_size]
    dict_size = min((2 | (prop & 1)) << (prop // 2 + 11), 1 << 30)
    decoded = lzma.decompress(data, format=lzma.FORMAT_RAW,
                              filters=[{"id": lzma.FILTER_LZMA2, "dict_size": dict_size}])
    return {name: decoded[offset:offset + size] for name, size, offset in entries}


def test_sign_command_signs_setup_and_payload_with_osslsigncode(tmp_path, signing):
    """--sign-command runs osslsigncode (-in {file} -out {out}); with --sign-payload the payload's
    executables (recognised by content) are signed on copies. Both signatures verify, the author's folder
    is unchanged, and without its signature the setup is the unsigned setup's bytes."""
    payload = payload_dir(tmp_path / "payload")
    shutil.copy(SETUPUI_EXE, payload / "data" / "helper.bin")  # an executable under another name
    before = {p: p.read_bytes() for p in payload.rglob("*") if p.is_file()}
    template = " ".join(quote(a) for a in [
        "osslsigncode", "sign", "-certs", str(signing.cert), "-key", str(signing.key), "-h", "sha256",
        "-n", "Example App Setup"]) + " -in {file} -out {out}"
    out = tmp_path / "Setup.exe"
    result = lfpack_setup(out, "--stub", stub(), "--from", payload, "--sign-payload", "--sign-command", template)
    assert result.returncode == 0, result.stderr
    assert {p: p.read_bytes() for p in payload.rglob("*") if p.is_file()} == before
    assert not [p.name for p in tmp_path.iterdir() if ".lfpack-" in p.name]

    verified = signing.verify(out)
    assert verified.returncode == 0, verified.stdout + verified.stderr
    files = packed_files(out)
    for name in ("setupui.exe", "data/helper.bin"):
        (tmp_path / "check.exe").write_bytes(files[name])
        verified = signing.verify(tmp_path / "check.exe")
        assert verified.returncode == 0, (name, verified.stdout + verified.stderr)
    assert files["data/readme.txt"] == (payload / "data" / "readme.txt").read_bytes()

    # The setup without its signature is the unsigned setup of the same payload with signed executables.
    plain = tmp_path / "plain-payload"
    shutil.copytree(payload, plain)
    for name in ("setupui.exe", "data/helper.bin"):
        (plain / name).write_bytes(files[name])
    unsigned = build_setup(tmp_path / "Unsigned.exe", "--from", plain)
    stripped = tmp_path / "stripped.exe"
    subprocess.run(["osslsigncode", "remove-signature", "-in", str(out), "-out", str(stripped)], check=True,
                   capture_output=True)
    assert stripped.read_bytes() == unsigned.read_bytes()


def test_sign_payload_keeps_the_makers_signature_and_checks_what_osslsigncode_adds(tmp_path, signing):
    """A payload DLL its maker signed (another authority) is packed byte for byte with the maker's
    signature and never given to the signer; lfpack says so in one line. osslsigncode's own results
    (padding to 8 bytes, one WIN_CERTIFICATE) pass the check that the result is the given file with a
    signature added; the same result with bytes appended after its table is refused."""
    (tmp_path / "maker").mkdir()
    maker = Signing(tmp_path / "maker")
    payload = payload_dir(tmp_path / "payload")
    vendor = maker.sign(SETUPUI_EXE, payload / "data" / "vendor.dll")
    # An image whose size is no multiple of 8, so that osslsigncode pads it.
    (payload / "data" / "odd.exe").write_bytes(SETUPUI_EXE.read_bytes() + b"odd")
    template = " ".join(quote(a) for a in [
        "osslsigncode", "sign", "-certs", str(signing.cert), "-key", str(signing.key), "-h", "sha256"]) + \
        " -in {file} -out {out}"
    out = tmp_path / "Setup.exe"
    result = lfpack_setup(out, "--stub", stub(), "--from", payload, "--sign-payload", "--sign-command", template)
    assert result.returncode == 0, result.stderr
    # Beside the lines naming each file signed and the closing summary: the count of the files kept.
    notices = [line for line in result.stderr.splitlines()
               if not line.startswith((b"lfpack setup: signing ", b"lfpack setup: wrote "))]
    assert notices == [b"lfpack setup: kept the signature of 1 payload file already signed"], result.stderr
    assert b"signing data/vendor.dll" not in result.stderr, result.stderr
    files = packed_files(out)
    assert files["data/vendor.dll"] == vendor.read_bytes()
    (tmp_path / "check.exe").write_bytes(files["data/vendor.dll"])
    assert maker.verify(tmp_path / "check.exe").returncode == 0
    assert signing.verify(tmp_path / "check.exe").returncode != 0
    for name in ("setupui.exe", "data/odd.exe"):
        (tmp_path / "check.exe").write_bytes(files[name])
        verified = signing.verify(tmp_path / "check.exe")
        assert verified.returncode == 0, (name, verified.stdout + verified.stderr)

    # osslsigncode, then 64 KiB after its table: refused, nothing left.
    appender = tmp_path / "append.py"
    appender.write_text("import subprocess, sys\n"
                        "subprocess.run(sys.argv[1:-1], check=True)\n"
                        "open(sys.argv[-1], 'ab').write(bytes(65536))\n")
    out.unlink()
    result = lfpack_setup(out, "--stub", stub(), "--package", DEFAULT_PACKAGE, "--sign-command",
                          quote(sys.executable) + " " + quote(str(appender)) + " " + template + " {out}")
    assert result.returncode == 1
    assert b"holds 65536 bytes after its certificate table" in result.stderr, result.stderr
    assert not out.exists()


def test_sign_command_refusal_names_the_program_and_leaves_nothing(tmp_path, signing):
    """osslsigncode with a key that is not there: exit 1, lfpack's one line (file, program, exit code,
    never the arguments) and osslsigncode's own last lines; no output, no temporary file."""
    template = "osslsigncode sign -certs %s -key %s -pass secret-password -in {file} -out {out}" % (
        quote(str(signing.cert)), quote(str(tmp_path / "missing.key")))
    out = tmp_path / "Setup.exe"
    result = lfpack_setup(out, "--stub", stub(), "--package", DEFAULT_PACKAGE, "--sign-command", template)
    assert result.returncode == 1
    text = result.stderr.decode("utf-8")
    assert text.splitlines()[0] == "lfpack setup: signing " + str(out), text
    first = text.splitlines()[1]
    assert first.startswith("lfpack setup: signing the setup ") and "osslsigncode ended with exit code" in first
    assert len(text.splitlines()) > 2  # osslsigncode's own words follow
    assert "secret-password" not in text and "missing.key" not in first
    assert sorted(p.name for p in tmp_path.iterdir()) == []
