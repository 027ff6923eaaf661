"""Libraries planted where a downloaded setup lands (Windows stub under Wine): copies of a canary DLL,
named after the system libraries that a GUI program, a message box, a hash provider and a process
launch pull in, lie beside the stub and in its current directory. A copy that a process loads leaves
"<its path>.loaded" beside itself. Through the install run, the error box (dismissed by the test) and an
--auto failure, no copy may be loaded.

The canary is built here from canary.c with the mingw-w64 compiler of the Windows build."""

import pathlib
import shutil
import subprocess

import pytest

from conftest import CONFIG, WINDOWS, expected_lines, read_report, start_stub, work_dirs
from test_message_boxes import ERROR_CAPTION, dismiss, display, find_window  # noqa: F401 (display: fixture)

assert WINDOWS, "the planted-library test drives the Windows stub"

COMPILER = "x86_64-w64-mingw32-gcc-posix"
PLANTED = [
    # a GUI program and a message box
    "version", "uxtheme", "dwmapi", "comctl32", "imm32", "msctf", "winmm", "propsys", "shcore", "shlwapi",
    "shell32", "windows.storage", "ole32", "oleaut32", "combase", "textinputframework", "coremessaging",
    # a hash provider
    "bcrypt", "bcryptprimitives", "cryptbase", "cryptsp", "rsaenh", "ncrypt", "crypt32",
    # a process launch
    "userenv", "profapi", "sspicli", "secur32", "apphelp", "wldp", "ntmarta", "kernel.appcore",
]
MISSING = "安装程序不完整：缺少 setupui.exe。\n\n请重新下载安装包。"


@pytest.fixture(scope="module")
def canary(tmp_path_factory):
    out = tmp_path_factory.mktemp("canary") / "canary.dll"
    source = pathlib.Path(__file__).with_name("canary.c")
    subprocess.run([COMPILER, "-O2", "-Wall", "-Wextra", "-Werror", "-shared", "-s", "-o", str(out), str(source)],
                   check=True)
    return out


@pytest.fixture
def planted(tmp_path, canary, monkeypatch):
    """Plants the canaries beside copies of the stubs and in a directory to start them in. Gives a function
    that names a copy of a stub for start_stub, and the directory to start in; the test's end checks that
    no canary was loaded."""
    folder = tmp_path / "Downloads"
    cwd = tmp_path / "current"
    for directory in (folder, cwd):
        directory.mkdir()
        for name in PLANTED:
            shutil.copyfile(canary, directory / (name + ".dll"))

    def copy(name):
        target = folder / ("LumenfoldSetup.exe" if name == "product" else "LumenfoldSetup-%s.exe" % name)
        shutil.copyfile(CONFIG["stubs"][name], target)
        monkeypatch.setitem(CONFIG["stubs"], "planted-" + name, str(target))
        return "planted-" + name

    yield copy, cwd
    loaded = {str(p.relative_to(tmp_path)): p.read_bytes().decode("utf-16-le", "replace")
              for directory in (folder, cwd) for p in directory.glob("*.loaded")}
    assert loaded == {}, "planted libraries loaded (marker: program): %r" % loaded


def test_install_run(planted, display, temp, report):
    copy, cwd = planted
    env, report_path = report
    run = start_stub(copy("product"), ["--exit-code", "5"], temp=temp, env=env, cwd=cwd, wine_env=display)
    assert run.wait() == 5
    assert read_report(report_path)["arguments"][1:] == ["--exit-code", "5"]
    assert work_dirs(temp) == []


def test_error_box(planted, display, temp):
    copy, cwd = planted
    run = start_stub(copy("nosetupui"), [], temp=temp, cwd=cwd, wine_env=display)
    window = find_window(display, ERROR_CAPTION)
    assert run.running()
    dismiss(display, window)
    assert run.wait(60) == 4
    assert work_dirs(temp) == []


def test_auto_failure(planted, display, temp):
    copy, cwd = planted
    run = start_stub(copy("nosetupui"), ["--auto"], temp=temp, cwd=cwd, wine_env=display)
    assert run.wait() == 4
    assert run.stderr == expected_lines("[stub] " + MISSING + "\n")
    assert work_dirs(temp) == []
