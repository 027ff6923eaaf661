"""The release kits that `make dist` writes (scripts/dist): what each holds, that writing them twice gives
the same bytes, and that each kit alone, unpacked into an empty folder, makes a setup (the Windows kit's
lfpack.exe under Wine, the Linux kit's lfpack directly) that runs under Wine. Windows build tree only
(the kits carry its stub and lfpack.exe, and the Linux build's lfpack)."""

import io
import os
import pathlib
import shutil
import stat
import subprocess
import tarfile
import time
import zipfile

import pytest

from conftest import CONFIG, WINDOWS, read_report, run_stub, system_path, wine_environment

pytestmark = pytest.mark.skipif(not CONFIG.get("lfpack_exe"), reason="the kits carry the Windows build's lfpack.exe")

SOURCE_DIR = pathlib.Path(CONFIG["source_dir"])
WINE_RUN = str(SOURCE_DIR / "scripts" / "wine-run")
BUILD_DIR = pathlib.Path(CONFIG["artifacts_dir"]).parent
HOST_BUILD_DIR = pathlib.Path(CONFIG["host_build_dir"])
VERSION = CONFIG["version"]
STUB = pathlib.Path(CONFIG["stubs"]["product"])
SETUPUI_EXE = pathlib.Path(CONFIG["default_package"]).parent / "setupui.exe"
SETUPUI_DATA = SOURCE_DIR / "sample" / "setupui" / "data"
WINDOWS_KIT = "lumenfold-setup-kit-%s-windows-x64" % VERSION
LINUX_KIT = "lumenfold-setup-kit-%s-linux-x64" % VERSION


def write_kits(out):
    subprocess.run([str(SOURCE_DIR / "scripts" / "dist"), str(out), str(HOST_BUILD_DIR), str(BUILD_DIR)],
                   check=True, capture_output=True)
    return out / (WINDOWS_KIT + ".zip"), out / (LINUX_KIT + ".tar.gz")


def commit_time():
    out = subprocess.run(["git", "-C", str(SOURCE_DIR), "log", "-1", "--format=%ct"], check=True,
                         capture_output=True, text=True).stdout
    return int(out)


COMMIT_TIME = []


@pytest.fixture(scope="module")
def kits(tmp_path_factory):
    COMMIT_TIME.append(commit_time())
    return write_kits(tmp_path_factory.mktemp("dist"))


def last_commit_time():
    """The time of the last commit when the kits were written."""
    return COMMIT_TIME[0]


def test_writing_the_kits_again_gives_the_same_bytes(kits, tmp_path):
    # Another time and another output folder: nothing of either may reach the archives.
    time.sleep(2)
    again = write_kits(tmp_path / "other place")
    for first, second in zip(kits, again):
        assert first.name == second.name
        assert first.read_bytes() == second.read_bytes(), first.name


def test_windows_kit_holds_lfpack_exe_the_stub_and_the_readme(kits):
    with zipfile.ZipFile(kits[0]) as z:
        infos = z.infolist()
        names = [i.filename for i in infos]
        assert names == sorted(names, key=lambda n: n.encode("utf-8"))
        assert names == [WINDOWS_KIT + "/", WINDOWS_KIT + "/LumenfoldSetup.exe", WINDOWS_KIT + "/README.txt",
                         WINDOWS_KIT + "/lfpack.exe"]
        stamp = time.gmtime(last_commit_time())[:6]
        for info in infos:
            # zip keeps even seconds
            assert info.date_time[:5] == stamp[:5] and info.date_time[5] in (stamp[5], stamp[5] - 1), info
        assert z.read(WINDOWS_KIT + "/LumenfoldSetup.exe") == STUB.read_bytes()
        assert z.read(WINDOWS_KIT + "/lfpack.exe") == pathlib.Path(CONFIG["lfpack_exe"]).read_bytes()
        mode = (z.getinfo(WINDOWS_KIT + "/lfpack.exe").external_attr >> 16) & 0o777
        assert mode == 0o755


def test_linux_kit_holds_lfpack_the_stub_and_the_readme(kits):
    with tarfile.open(kits[1]) as t:
        members = t.getmembers()
        names = [m.name for m in members]
        assert names == [LINUX_KIT, LINUX_KIT + "/LumenfoldSetup.exe", LINUX_KIT + "/README.txt",
                         LINUX_KIT + "/lfpack"]
        for m in members:
            assert (m.uid, m.gid, m.uname, m.gname) == (0, 0, "", ""), m.name
            assert m.mtime == last_commit_time(), m.name
        assert t.getmember(LINUX_KIT + "/lfpack").mode == 0o755
        assert t.extractfile(LINUX_KIT + "/LumenfoldSetup.exe").read() == STUB.read_bytes()
    # The gzip header carries the commit time too, and no file name.
    header = kits[1].read_bytes()[:10]
    assert header[3] & 0x08 == 0
    assert int.from_bytes(header[4:8], "little") == last_commit_time()


def test_readme_gives_the_release_commands_of_both_hosts_and_the_libraries_lfpack_needs(kits, tmp_path):
    with zipfile.ZipFile(kits[0]) as z:
        readme_windows = z.read(WINDOWS_KIT + "/README.txt")
    with tarfile.open(kits[1]) as t:
        readme_linux = t.extractfile(LINUX_KIT + "/README.txt").read()
        lfpack = tmp_path / "lfpack"
        lfpack.write_bytes(t.extractfile(LINUX_KIT + "/lfpack").read())
    assert readme_windows == readme_linux
    text = readme_linux.decode("utf-8")
    assert VERSION in text
    for command in ["lfpack.exe setup Setup.exe --stub LumenfoldSetup.exe",
                    "signtool sign /fd sha256 /tr ", " /td sha256 ", "signtool verify /pa Setup.exe",
                    "./lfpack setup Setup.exe --stub LumenfoldSetup.exe", "osslsigncode sign ", "osslsigncode verify ",
                    '--sign-payload --sign-command "signtool sign /fd sha256 ', " /p %PFX_PASSWORD% {file}\"",
                    "--sign-payload --sign-command 'osslsigncode sign ", " -in {file} -out {out}'"]:
        assert command in text, command
    needed = [line.split()[-1] for line in subprocess.run(["objdump", "-p", str(lfpack)], check=True,
                                                         capture_output=True, text=True).stdout.splitlines()
              if line.strip().startswith("NEEDED")]
    assert needed
    for soname in needed:
        assert "  %s  [" % soname in text, soname


def run_setup_under_wine(setup, tmp_path):
    temp = tmp_path / "temp"
    temp.mkdir()
    report = tmp_path / "report.json"
    CONFIG["stubs"]["kit-built"] = str(setup)
    run = run_stub("kit-built", args=["--auto", "--exit-code", "7", "kit run"], temp=temp,
                   env={"LF_SETUPUI_REPORT": system_path(report)})
    assert run.code == 7, run.stderr
    assert read_report(report)["arguments"][1:] == ["--auto", "--exit-code", "7", "kit run"]
    assert not [p for p in temp.iterdir() if p.name.startswith("lfsetup-")]


def unpacked_payload(folder):
    payload = folder / "payload"
    payload.mkdir()
    shutil.copy(SETUPUI_EXE, payload / "setupui.exe")
    shutil.copytree(SETUPUI_DATA, payload / "data")


def test_windows_kit_alone_makes_a_setup_that_runs(kits, tmp_path):
    folder = tmp_path / "unpacked"
    folder.mkdir()
    with zipfile.ZipFile(kits[0]) as z:
        z.extractall(folder)
    kit = folder / WINDOWS_KIT
    unpacked_payload(kit)
    # Output to files, not pipes: the wineserver that Wine starts would hold a pipe open.
    with open(tmp_path / "stdout", "wb") as out, open(tmp_path / "stderr", "wb") as err:
        result = subprocess.run([WINE_RUN, "lfpack.exe", "setup", "Setup.exe", "--stub", "LumenfoldSetup.exe",
                                 "--from", "payload", "--version", "1.2.3.4"], cwd=kit, env=wine_environment(),
                                stdout=out, stderr=err, stdin=subprocess.DEVNULL, timeout=600)
    result.stderr = (tmp_path / "stderr").read_bytes()
    assert result.returncode == 0, result.stderr
    run_setup_under_wine(kit / "Setup.exe", tmp_path)


def test_linux_kit_alone_makes_a_setup_that_runs(kits, tmp_path):
    folder = tmp_path / "unpacked"
    folder.mkdir()
    with tarfile.open(kits[1]) as t:
        t.extractall(folder)
    kit = folder / LINUX_KIT
    unpacked_payload(kit)
    result = subprocess.run(["./lfpack", "setup", "Setup.exe", "--stub", "LumenfoldSetup.exe", "--from", "payload",
                             "--version", "1.2.3.4"], cwd=kit, capture_output=True, timeout=600)
    assert result.returncode == 0, result.stderr
    run_setup_under_wine(kit / "Setup.exe", tmp_path)
