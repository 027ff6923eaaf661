"""lfpack.exe, the Windows build of lfpack, under Wine: the same inputs and options give the same package
and setup bytes as the Linux lfpack; paths as Windows users type them (drive letters, backslashes or
slashes, relative to the current directory, spaces and Chinese names); refusals and exit codes as on
Linux; names and messages readable in a console (UTF-16 to the console, UTF-8 when redirected).
Windows build tree only."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import pytest

from conftest import CONFIG, WINDOWS, system_path, wine_environment

pytestmark = pytest.mark.skipif(not CONFIG.get("lfpack_exe"), reason="lfpack.exe is built by the Windows tree")

SOURCE_DIR = pathlib.Path(CONFIG["source_dir"])
WINE_RUN = str(SOURCE_DIR / "scripts" / "wine-run")
MAKE_ICON = SOURCE_DIR / "scripts" / "make_icon.py"
DEFAULT_PACKAGE = pathlib.Path(CONFIG["default_package"])
SETUPUI_EXE = DEFAULT_PACKAGE.parent / "setupui.exe"
STUB = CONFIG["stubs"]["product"]
# Wine turns the Unix arguments into UTF-16 with the locale's character set.
UTF8_LOCALE = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}


def run_linux(args, cwd=None):
    return subprocess.run([CONFIG["lfpack"]] + [str(a) for a in args], capture_output=True, cwd=cwd, timeout=600)


def run_wine(command, cwd=None, env=None):
    """Runs `command` under Wine. Standard output and error go to files, not pipes: a Wine helper process
    (the wineserver it starts) inherits them and outlives the program, so a pipe would never end."""
    with tempfile.TemporaryDirectory(prefix="lf-wine-out-") as directory:
        out_path = pathlib.Path(directory) / "stdout"
        err_path = pathlib.Path(directory) / "stderr"
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            code = subprocess.run(command, stdout=out, stderr=err, stdin=subprocess.DEVNULL, cwd=cwd,
                                  env=env or wine_environment(UTF8_LOCALE), timeout=600).returncode
        return subprocess.CompletedProcess(command, code, out_path.read_bytes(), err_path.read_bytes())


def run_windows(args, cwd=None):
    """lfpack.exe under Wine; `args` are given as the Windows program should see them."""
    return run_wine([WINE_RUN, CONFIG["lfpack_exe"]] + [str(a) for a in args], cwd=cwd)


def win(path):
    return system_path(path)


def noise(size, seed):
    out = bytearray()
    x = seed
    while len(out) < size:
        x = (x * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        out += x.to_bytes(8, "little")
    return bytes(out[:size])


def make_payload(root, large=True):
    """setupui.exe beside files whose names sort differently by bytes, by letter case and by UTF-16 (capital
    letters, a space, 'ä', Chinese), an empty file, nested folders, an empty folder, and (`large`) 3 MB
    of mixed data. (Streams of several blocks are compared across the hosts by test_multi_block_packages.)"""
    root.mkdir(parents=True)
    shutil.copy(SETUPUI_EXE, root / "setupui.exe")
    text = b"".join(p.read_bytes() for p in sorted((SOURCE_DIR / "tools" / "lfpack").glob("*.cpp")))
    files = {
        "B.txt": b"upper case first by bytes",
        "a b.txt": b"a space",
        "\u00e4.txt": b"a-umlaut",
        "\u6570\u636e/\u8bf4\u660e \u6587\u4ef6.txt": "\u4e2d\u6587\u5185\u5bb9".encode("utf-8"),
        "data/empty.bin": b"",
        "data/deep/er/text.txt": text * 8,
        "data/noise.bin": noise(3 << 20 if large else 1000, 7),
        "z.dat": text[: 1 << 16],
    }
    for name, content in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
    (root / "empty folder").mkdir()
    return root


@pytest.fixture(scope="module")
def payload(tmp_path_factory):
    return make_payload(tmp_path_factory.mktemp("payload") / "my payload \u6570\u636e")


@pytest.fixture(scope="module")
def icon(tmp_path_factory):
    path = tmp_path_factory.mktemp("icon") / "app.ico"
    subprocess.run([sys.executable, str(MAKE_ICON), str(path)], check=True)
    return path


def test_lfpack_exe_is_a_static_console_x64_executable():
    import pefile

    pe = pefile.PE(CONFIG["lfpack_exe"])
    assert pe.FILE_HEADER.Machine == 0x8664
    assert pe.OPTIONAL_HEADER.Subsystem == 3  # IMAGE_SUBSYSTEM_WINDOWS_CUI
    imported = {entry.dll.decode("ascii").lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
    # Statically linked: only libraries every Windows has (no libstdc++, libgcc, winpthread, liblzma).
    assert imported <= {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "bcrypt.dll", "shell32.dll"}, imported


PACK_OPTIONS = [
    [],
    ["--dict-prop", "20", "--preset", "9", "--extreme"],
    ["--preset", "1", "--threads", "3"],
]


@pytest.mark.parametrize("options", PACK_OPTIONS, ids=["default", "preset9e-dict20", "preset1-threads3"])
def test_create_gives_the_same_package_bytes_on_both_hosts(tmp_path, payload, options):
    linux = run_linux(["create", tmp_path / "linux.lfpk", payload] + options)
    assert linux.returncode == 0, linux.stderr
    windows = run_windows(["create", win(tmp_path / "windows.lfpk"), win(payload)] + options)
    assert windows.returncode == 0, windows.stderr
    assert windows.stderr.startswith(b"lfpack: wrote ") and windows.stderr.count(b"\n") == 1, windows.stderr
    assert (tmp_path / "windows.lfpk").read_bytes() == (tmp_path / "linux.lfpk").read_bytes()


def test_list_prints_the_same_entries_on_both_hosts(tmp_path, payload):
    package = tmp_path / "p.lfpk"
    assert run_linux(["create", package, payload, "--preset", "1"]).returncode == 0
    linux = run_linux(["list", package])
    windows = run_windows(["list", win(package)])
    assert linux.returncode == windows.returncode == 0
    # Redirected, lfpack.exe writes UTF-8 through the C runtime's text mode.
    assert windows.stdout == linux.stdout.replace(b"\n", b"\r\n")
    assert "\u6570\u636e/\u8bf4\u660e \u6587\u4ef6.txt".encode("utf-8") in windows.stdout


BRANDING = ["--version", "2.1.0.3", "--product-name", "Example App", "--company", "\u5362\u95e8\u798f\u5fb7 Ltd",
            "--copyright", "\u00a9 2026 Example", "--description", "Example Setup"]


@pytest.mark.parametrize("source", ["from", "package"])
def test_setup_gives_the_same_bytes_on_both_hosts(tmp_path, payload, icon, source):
    if source == "from":
        linux_src, windows_src = ["--from", payload, "--preset", "6"], ["--from", win(payload), "--preset", "6"]
    else:
        linux_src, windows_src = ["--package", DEFAULT_PACKAGE], ["--package", win(DEFAULT_PACKAGE)]
    linux = run_linux(["setup", tmp_path / "linux.exe", "--stub", STUB, "--icon", icon] + linux_src + BRANDING)
    assert linux.returncode == 0, linux.stderr
    windows = run_windows(["setup", win(tmp_path / "windows.exe"), "--stub", win(STUB), "--icon", win(icon)]
                          + windows_src + BRANDING)
    assert windows.returncode == 0, windows.stderr
    assert (tmp_path / "windows.exe").read_bytes() == (tmp_path / "linux.exe").read_bytes()


# How a Windows user names the payload folder and the output, relative to the current folder `work`
# (which holds "my payload 数据" and "out 输出\"): (payload, out) with {abs} for work's Windows path.
PATH_FORMS = {
    "relative-backslashes": ("my payload \u6570\u636e", "out \u8f93\u51fa\\p.lfpk"),
    "relative-slashes": ("my payload \u6570\u636e/", "out \u8f93\u51fa/p.lfpk"),
    "dot-and-dotdot": (".\\out \u8f93\u51fa\\..\\my payload \u6570\u636e\\", ".\\out \u8f93\u51fa\\.\\p.lfpk"),
    "drive-backslashes": ("{abs}\\my payload \u6570\u636e", "{abs}\\out \u8f93\u51fa\\p.lfpk"),
    "drive-slashes": ("{abs_slash}/my payload \u6570\u636e", "{abs_slash}/out \u8f93\u51fa/p.lfpk"),
    "drive-lower-case-mixed": ("{abs_lower}/my payload \u6570\u636e\\", "{abs_lower}\\out \u8f93\u51fa/p.lfpk"),
}


@pytest.fixture(scope="module")
def expected_package(tmp_path_factory, payload):
    path = tmp_path_factory.mktemp("expected") / "p.lfpk"
    assert run_linux(["create", path, payload, "--preset", "1"]).returncode == 0
    return path.read_bytes()


@pytest.mark.parametrize("form", sorted(PATH_FORMS))
def test_windows_path_forms_pack_the_same_package(tmp_path, payload, expected_package, form):
    work = tmp_path / "work"
    work.mkdir()
    shutil.copytree(payload, work / payload.name)
    (work / "out \u8f93\u51fa").mkdir()
    absolute = win(work)
    fill = {"abs": absolute, "abs_slash": absolute.replace("\\", "/"), "abs_lower": "z" + absolute[1:]}
    source, out = (text.format(**fill) for text in PATH_FORMS[form])
    result = run_windows(["create", out, source, "--preset", "1"], cwd=work)
    assert result.returncode == 0, result.stderr
    assert (work / "out \u8f93\u51fa" / "p.lfpk").read_bytes() == expected_package


def linked_payloads(tmp_path):
    """Two payloads: one with a link to a file, one with a link to a folder outside it (which a walk that
    followed it would pack)."""
    root = make_payload(tmp_path / "linked", large=False)
    os.symlink(root / "B.txt", root / "link.txt")
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "secret.txt").write_bytes(b"not part of the payload")
    folder_linked = tmp_path / "folder-linked"
    folder_linked.mkdir()
    shutil.copy(SETUPUI_EXE, folder_linked / "setupui.exe")
    os.symlink(outside, folder_linked / "more", target_is_directory=True)


# Refusals: (case, arguments with {t} for the test folder, expected exit code). Each is refused by both
# hosts with the same exit code, the same number of lines on standard error, and no output file.
REFUSALS = [
    ("no-command", [], 2),
    ("unknown-command", ["pack", "{t}/o.lfpk", "{t}"], 2),
    ("bad-option", ["create", "{t}/o.lfpk", "{t}/payload", "--fast"], 2),
    ("threads-zero", ["create", "{t}/o.lfpk", "{t}/payload", "--threads", "0"], 2),
    ("dict-prop-too-big", ["create", "{t}/o.lfpk", "{t}/payload", "--dict-prop", "41"], 2),
    ("missing-folder", ["create", "{t}/o.lfpk", "{t}/nothing here"], 1),
    ("missing-package", ["list", "{t}/\u7f3a.lfpk"], 1),
    ("setup-without-stub", ["setup", "{t}/o.exe", "--package", "{t}/p.lfpk"], 2),
    ("setup-stub-not-exe", ["setup", "{t}/o.exe", "--stub", "{t}/payload/B.txt", "--package", "{t}/p.lfpk"], 1),
    ("setup-bad-version", ["setup", "{t}/o.exe", "--stub", "{stub}", "--package", "{t}/p.lfpk", "--version", "1.2.3"], 2),
    ("setup-out-is-stub", ["setup", "{t}/stub.exe", "--stub", "{t}/stub.exe", "--package", "{t}/p.lfpk"], 1),
    ("folder-link-in-payload", ["create", "{t}/o.lfpk", "{t}/folder-linked"], 1),
]
# Not among them: a link to a file. Windows shows one as a reparse point, which lfpack.exe refuses like
# lfpack refuses a link, but Wine shows a Unix link to a file as the file itself, so no test under Wine
# can give lfpack.exe one.


@pytest.fixture(scope="module")
def refusal_dir(tmp_path_factory):
    """The inputs of the refusal cases: a payload, payloads with links, a package and a copy of the stub."""
    folder = tmp_path_factory.mktemp("refusals")
    make_payload(folder / "payload", large=False)
    linked_payloads(folder)
    assert run_linux(["create", folder / "p.lfpk", folder / "payload", "--preset", "1"]).returncode == 0
    shutil.copy(STUB, folder / "stub.exe")
    return folder


@pytest.mark.parametrize("case,args,code", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals_and_exit_codes_match_linux(refusal_dir, case, args, code):
    tmp_path = refusal_dir
    stub_copy = (tmp_path / "stub.exe").read_bytes()
    before = sorted(p.name for p in tmp_path.iterdir())

    def fill(text, to_windows):
        t = win(tmp_path) if to_windows else str(tmp_path)
        stub = win(tmp_path / "stub.exe") if to_windows else str(tmp_path / "stub.exe")
        text = text.replace("{t}", t).replace("{stub}", stub)
        return text.replace("/", "\\") if to_windows else text

    linux = run_linux([fill(a, False) for a in args])
    windows = run_windows([fill(a, True) for a in args])
    assert linux.returncode == code, linux.stderr
    assert windows.returncode == code, windows.stderr
    linux_lines = linux.stderr.decode("utf-8").splitlines()
    windows_lines = windows.stderr.decode("utf-8").splitlines()
    assert len(windows_lines) == len(linux_lines) >= 1, (linux.stderr, windows.stderr)
    assert windows_lines[0].split(":")[0] == linux_lines[0].split(":")[0]
    assert sorted(p.name for p in tmp_path.iterdir()) == before
    assert (tmp_path / "stub.exe").read_bytes() == stub_copy


def test_console_shows_chinese_names_and_messages(tmp_path, payload):
    """On a console (a terminal that Wine's console connects to) lfpack.exe writes UTF-16, which Wine
    shows in the terminal's UTF-8; written as UTF-8 bytes through the console's code page they would
    come out garbled."""
    if shutil.which("script") is None:
        pytest.fail("script (util-linux) is needed to give Wine a terminal")
    package = tmp_path / "\u5305.lfpk"
    assert run_linux(["create", package, payload, "--preset", "1"]).returncode == 0
    missing = win(tmp_path / "\u7f3a\u5931.lfpk")
    command = "%s %s list %s; %s %s list %s" % (
        WINE_RUN, CONFIG["lfpack_exe"], shell_quote(win(package)), WINE_RUN, CONFIG["lfpack_exe"], shell_quote(missing))
    result = run_wine(["script", "-qec", command, "/dev/null"])
    shown = result.stdout.decode("utf-8", "replace")
    assert "\u6570\u636e/\u8bf4\u660e \u6587\u4ef6.txt" in shown, shown
    assert "lfpack: " in shown and "\u7f3a\u5931.lfpk" in shown, shown


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


# Three folders of 120 characters: every path below them is past the 260 characters that ordinary
# Windows paths may have.
LONG_FOLDERS = ["a" * 120, "\u6570" * 60 + "b" * 60, "c" * 120]


def test_long_paths_pack_list_and_build_a_setup(tmp_path, payload, icon):
    deep = tmp_path.joinpath(*LONG_FOLDERS)
    source = deep / "pl"
    shutil.copytree(payload, source)
    (deep / "out").mkdir()
    assert len(win(source)) > 400
    expected = run_linux(["create", tmp_path / "linux.lfpk", payload, "--preset", "1"])
    assert expected.returncode == 0, expected.stderr

    # --from, the output and its temporary file, in both spellings of a folder separator.
    for name, out in (("b.lfpk", win(deep / "out" / "b.lfpk")), ("s.lfpk", win(deep / "out").replace("\\", "/") + "/s.lfpk")):
        created = run_windows(["create", out, win(source), "--preset", "1"])
        assert created.returncode == 0, created.stderr
        assert (deep / "out" / name).read_bytes() == (tmp_path / "linux.lfpk").read_bytes()
    listed = run_windows(["list", win(deep / "out" / "b.lfpk")])
    assert listed.returncode == 0, listed.stderr
    assert listed.stdout == run_linux(["list", tmp_path / "linux.lfpk"]).stdout.replace(b"\n", b"\r\n")

    # lfpack setup with every input and the output at such paths.
    shutil.copy(STUB, deep / "stub.exe")
    shutil.copy(icon, deep / "app.ico")
    linux = run_linux(["setup", tmp_path / "linux.exe", "--stub", STUB, "--icon", icon, "--from", payload,
                       "--preset", "1"] + BRANDING)
    assert linux.returncode == 0, linux.stderr
    windows = run_windows(["setup", win(deep / "out" / "Setup.exe"), "--stub", win(deep / "stub.exe"),
                           "--icon", win(deep / "app.ico"), "--from", win(source), "--preset", "1"] + BRANDING)
    assert windows.returncode == 0, windows.stderr
    assert (deep / "out" / "Setup.exe").read_bytes() == (tmp_path / "linux.exe").read_bytes()
    from_package = run_windows(["setup", win(deep / "out" / "Setup2.exe"), "--stub", win(deep / "stub.exe"),
                                "--package", win(deep / "out" / "b.lfpk")])
    assert from_package.returncode == 0, from_package.stderr
    assert sorted(p.name for p in (deep / "out").iterdir()) == ["Setup.exe", "Setup2.exe", "b.lfpk", "s.lfpk"]


def test_deep_payload_under_a_short_folder(tmp_path):
    # Files whose paths pass 260 characters only below the folder given.
    source = tmp_path / "p"
    source.mkdir()
    shutil.copy(SETUPUI_EXE, source / "setupui.exe")
    deep = source.joinpath(*LONG_FOLDERS)
    deep.mkdir(parents=True)
    (deep / "deep.txt").write_bytes(b"far down")
    linux = run_linux(["create", tmp_path / "linux.lfpk", source, "--preset", "1"])
    assert linux.returncode == 0, linux.stderr
    windows = run_windows(["create", "p.lfpk", "p", "--preset", "1"], cwd=tmp_path)
    assert windows.returncode == 0, windows.stderr
    assert (tmp_path / "p.lfpk").read_bytes() == (tmp_path / "linux.lfpk").read_bytes()


def test_sign_command_gives_the_same_signed_setup_on_both_hosts(tmp_path, payload):
    """lfpack.exe runs a signing program of this build (the tests' own signer: it appends a certificate
    table; Wine has no signtool) on the setup and, with --sign-payload, on the payload's executables. The
    Linux lfpack with the Linux build of the same signer makes the same bytes; the author's folder stays
    as it was, and the folder in the output's name with a space and Chinese text reaches the signer whole."""
    linux_signer = pathlib.Path(CONFIG["host_build_dir"]) / "tests" / "signer"
    windows_signer = CONFIG["test_signer"]
    assert linux_signer.is_file() and windows_signer, "the tests' signer is built by both trees"
    before = {p: p.read_bytes() for p in payload.rglob("*") if p.is_file()}
    out_dir = tmp_path / "\u7b7e\u540d out"
    out_dir.mkdir()
    linux = run_linux(["setup", out_dir / "linux.exe", "--stub", STUB, "--from", payload, "--sign-payload",
                       "--sign-command", '"%s" sign-to {file} {out}' % linux_signer])
    assert linux.returncode == 0, linux.stderr
    windows = run_windows(["setup", win(out_dir / "windows.exe"), "--stub", win(STUB), "--from", win(payload),
                           "--sign-payload", "--sign-command", '"%s" sign-to {file} {out}' % win(windows_signer)])
    assert windows.returncode == 0, windows.stderr
    signed = (out_dir / "windows.exe").read_bytes()
    assert signed == (out_dir / "linux.exe").read_bytes()
    assert {p: p.read_bytes() for p in payload.rglob("*") if p.is_file()} == before
    assert sorted(p.name for p in out_dir.iterdir()) == ["linux.exe", "windows.exe"]
    import pefile
    pe = pefile.PE(data=signed)
    assert pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].Size > 0
    pe.close()


def test_sign_command_refusal_under_wine(tmp_path):
    """A signer that fails: lfpack.exe ends with exit code 1, one line of its own (the file, the program,
    the exit code; never the arguments) and the signer's last lines; nothing is left."""
    windows_signer = CONFIG["test_signer"]
    result = run_windows(["setup", win(tmp_path / "Setup.exe"), "--stub", win(STUB), "--package", win(DEFAULT_PACKAGE),
                          "--sign-command", '"%s" fail --password=s3cret {file}' % win(windows_signer)])
    assert result.returncode == 1
    lines = result.stderr.decode("utf-8").splitlines()
    assert lines[0] == "lfpack setup: signing " + win(tmp_path / "Setup.exe"), lines
    assert lines[1].startswith("lfpack setup: signing the setup ") and "exit code 3" in lines[1], lines
    assert lines[2:] == ["signer: failure line %d" % i for i in range(3, 13)]
    assert "s3cret" not in result.stderr.decode("utf-8")
    assert list(tmp_path.iterdir()) == []


# The signing command's program under lfpack.exe: found by its path or on PATH (never in the current
# folder), and run only when it is an executable image by its content, so that no spelling of a batch
# file reaches cmd.exe and a program of another system is refused at once.

@pytest.fixture
def signing_scene(tmp_path):
    """A small stub (the tests' own, written by the Linux build of the tests' signer) and a payload."""
    linux_signer = pathlib.Path(CONFIG["host_build_dir"]) / "tests" / "signer"
    stub = tmp_path / "stub.exe"
    subprocess.run([str(linux_signer), "stub", str(stub)], check=True)
    payload = tmp_path / "payload"
    payload.mkdir()
    (payload / "setupui.exe").write_bytes(b"MZ" + b"setup ui" * 100)
    return tmp_path


def sign_under_wine(scene, template, cwd=None, env=None):
    args = ["setup", win(scene / "Setup.exe"), "--stub", win(scene / "stub.exe"), "--from", win(scene / "payload"),
            "--preset", "1", "--sign-command", template, "--sign-timeout", "100"]
    return run_wine([WINE_RUN, CONFIG["lfpack_exe"]] + args, cwd=cwd, env=env)


BATCH_SPELLINGS = ["signer.bat.", "signer.bat ", "signer.bat. .", "signer.cmd...", "SIGNER.CMD"]


@pytest.mark.parametrize("spelling", BATCH_SPELLINGS, ids=["dot", "space", "dot-space-dot", "dots", "upper"])
def test_no_spelling_of_a_batch_file_is_run(signing_scene, spelling):
    ran = signing_scene / "ran.txt"
    for name in ("signer.bat", "signer.cmd"):
        (signing_scene / name).write_bytes(b"@echo ran> %s\r\n" % win(ran).encode("utf-8"))
    result = sign_under_wine(signing_scene, '"%s\\%s" {file}' % (win(signing_scene), spelling))
    assert result.returncode == 1, result.stderr
    assert not ran.exists(), "cmd.exe ran the batch file"
    assert b"batch file" in result.stderr, result.stderr
    assert not (signing_scene / "Setup.exe").exists()


def test_a_bare_name_is_found_on_path_not_in_the_current_folder(signing_scene):
    # The same program twice, as mysign.exe: a copy planted in the current folder, and one in a folder of
    # PATH. It writes down its arguments to signed.log, then signs.
    planted = signing_scene / "work"
    on_path = signing_scene / "bin"
    for folder in (planted, on_path):
        folder.mkdir()
        shutil.copy(CONFIG["test_signer"], folder / "mysign.exe")
    log = signing_scene / "signed.log"
    template = 'mysign record "%s" {file}' % win(log)
    result = sign_under_wine(signing_scene, template, cwd=planted,
                             env=wine_environment(dict(UTF8_LOCALE, WINEPATH=win(on_path))))
    assert result.returncode == 0, result.stderr
    assert log.exists()
    # Without that folder on PATH the planted copy is still not run: the name names no program.
    log.unlink()
    (signing_scene / "Setup.exe").unlink()
    result = sign_under_wine(signing_scene, template, cwd=planted)
    assert result.returncode == 1, result.stderr
    assert b"names no program" in result.stderr, result.stderr
    # It says how to fix it: the program's full path, or its folder on PATH (signtool's is the SDK's).
    assert b"give the program's full path or add its folder to PATH" in result.stderr, result.stderr
    assert not log.exists(), "the copy in the current folder was run"
    assert not (signing_scene / "Setup.exe").exists()


def test_a_program_of_another_system_is_refused_at_once(signing_scene):
    start = time.monotonic()
    result = sign_under_wine(signing_scene, "Z:\\bin\\false {file}")
    elapsed = time.monotonic() - start
    assert result.returncode == 1, result.stderr
    assert b"not a Windows program" in result.stderr, result.stderr
    assert elapsed < 60, "refused after %.0f s" % elapsed
    assert not (signing_scene / "Setup.exe").exists()


def project_versions():
    """The project's version and the LZMA SDK release, read from their one place in the build files."""
    import re
    project = re.search(r"project\(Lumenfold VERSION ([0-9.]+)", (SOURCE_DIR / "CMakeLists.txt").read_text())
    sdk = re.search(r"^release=([0-9.]+)$", (SOURCE_DIR / "third_party" / "lzma-sdk.txt").read_text(), re.M)
    return project.group(1), sdk.group(1)


def test_help_and_version_on_standard_output_as_on_linux():
    version, sdk = project_versions()
    for args in (["--version"], ["--help"], ["-h"], ["help"], ["help", "setup"], ["setup", "--help"],
                 ["create", "-h"], ["list", "--help"]):
        linux = run_linux(args)
        windows = run_windows(args)
        assert windows.returncode == linux.returncode == 0, (args, windows.stderr)
        assert windows.stderr == b"", args
        assert windows.stdout.decode("utf-8").splitlines() == linux.stdout.decode("utf-8").splitlines(), args
        if args == ["--version"]:
            assert windows.stdout.decode("utf-8").splitlines() == [
                "lfpack (Lumenfold) " + version, "encodes with the LZMA SDK " + sdk]
    none = run_windows([])
    assert none.returncode == 2 and none.stdout == b""
    assert none.stderr.decode("utf-8").startswith("usage: lfpack create OUT.lfpk DIR")


# Command-line errors: the same line on both hosts, saying what to change.
COMMAND_LINE_ERRORS = [
    (["--form", "{t}"], "lfpack setup: unknown option --form (did you mean --from?)"),
    (["--from", "{t}", "--preset", "12"], 'lfpack setup: --preset must be a number from 0 to 9, not "12"'),
    (["--from"], "lfpack setup: option --from lacks its value: --from DIR (or --from=DIR)"),
    (["--from", "{t}", "--quiet=yes"], "lfpack setup: option --quiet takes no value"),
]


@pytest.mark.parametrize("tail,line", COMMAND_LINE_ERRORS, ids=[e[1].split(":")[1].strip() for e in COMMAND_LINE_ERRORS])
def test_command_line_errors_say_how_to_fix(tmp_path, tail, line):
    linux = run_linux(["setup", tmp_path / "o.exe", "--stub=" + STUB] + [a.replace("{t}", str(tmp_path)) for a in tail])
    windows = run_windows(["setup", win(tmp_path / "o.exe"), "--stub=" + win(STUB)] +
                          [a.replace("{t}", win(tmp_path)) for a in tail])
    assert linux.returncode == windows.returncode == 2
    assert linux.stderr.decode("utf-8").splitlines() == [line]
    assert windows.stderr.decode("utf-8").splitlines() == [line]


def test_equals_values_the_summary_and_the_original_filename(tmp_path):
    """`--name=value` on lfpack.exe gives the setup that the spaced form gives on Linux; the closing line
    tells the setup's size, entries and payload; --original-filename sets OriginalFilename and
    InternalName while the strings not given stay the stub's."""
    payload = make_payload(tmp_path / "payload", large=False)
    linux = run_linux(["setup", tmp_path / "linux.exe", "--stub", STUB, "--from", payload, "--preset", "1",
                       "--original-filename", "ExampleSetup.exe", "--version", "2.1.0.3"])
    assert linux.returncode == 0, linux.stderr
    windows = run_windows(["setup", win(tmp_path / "windows.exe"), "--stub=" + win(STUB), "--from=" + win(payload),
                           "--preset=1", "--original-filename=ExampleSetup.exe", "--version=2.1.0.3"])
    assert windows.returncode == 0, windows.stderr
    assert (tmp_path / "windows.exe").read_bytes() == (tmp_path / "linux.exe").read_bytes()
    import re
    lines = windows.stderr.decode("utf-8").splitlines()
    assert len(lines) == 1, lines
    summary = re.fullmatch(r"lfpack setup: wrote (.*): (\d+) bytes, (\d+) entries, (\d+) payload bytes \([0-9.]+ %\), "
                           r"signed 0 files, no certificate table, \d+\.\d s", lines[0])
    assert summary, lines
    assert summary.group(1) == win(tmp_path / "windows.exe")
    assert int(summary.group(2)) == (tmp_path / "windows.exe").stat().st_size
    files = [p for p in payload.rglob("*") if p.is_file()]
    assert int(summary.group(3)) == len(files)
    assert int(summary.group(4)) == sum(p.stat().st_size for p in files)

    import pefile
    pe = pefile.PE(str(tmp_path / "windows.exe"))
    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    pe.close()
    assert strings["OriginalFilename"] == strings["InternalName"] == "ExampleSetup.exe"
    assert strings["FileVersion"] == "2.1.0.3"
    assert strings["CompanyName"] == "Lumenfold Software", "a string not given stays the stub's"


def test_an_ordinary_executable_as_stub_is_told_what_to_give(tmp_path):
    """lfpack.exe itself (an executable without STAGE) as --stub: the refusal says it is not a Lumenfold
    stub and which file is."""
    payload = make_payload(tmp_path / "payload", large=False)
    for result in (run_linux(["setup", tmp_path / "a.exe", "--stub", CONFIG["lfpack_exe"], "--from", payload]),
                   run_windows(["setup", win(tmp_path / "b.exe"), "--stub", win(CONFIG["lfpack_exe"]), "--from",
                                win(payload)])):
        assert result.returncode == 1
        lines = result.stderr.decode("utf-8").splitlines()
        assert len(lines) == 1 and lines[0].endswith(
            "; it is not a Lumenfold stub: --stub takes LumenfoldSetup.exe from the kit"), lines
