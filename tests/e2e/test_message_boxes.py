"""The two boxes as a person sees them (Windows stub under Wine, on a virtual X display with a CJK font):
the error box of a failed install run and the notice of a second start. The test dismisses the error
box itself and checks that WorkDir is removed only after that. Screenshots are kept under
<build>/artifacts/ (error-box.png, already-running-box.png).

Wine runs in the end-to-end tests' own prefix (kept in the build tree), whose fonts this test points at
WenQuanYi Zen Hei."""

import os
import pathlib
import signal
import subprocess
import time

import pytest

from conftest import (CONFIG, WINDOWS, read_report, restart_wine_session, start_stub, system_path, wait_for,
                      wine_environment)

# Registered for the Windows build only: the POSIX layer's boxes are lines on standard error, checked in
# test_failures and test_single_instance.
assert WINDOWS, "the message-box test drives the Windows stub"

ARTIFACTS = pathlib.Path(CONFIG["artifacts_dir"])
CJK_FONT = "WenQuanYi Zen Hei"
ERROR_CAPTION = "卢门福德 安装程序"
NOTICE_CAPTION = "卢门福德"


def wine(env, *args):
    subprocess.run(["wine"] + list(args), env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)


@pytest.fixture(scope="module")
def display():
    """A virtual X display and the Unix environment for Wine processes that draw on it."""
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    env = wine_environment()
    for face in ("Tahoma", "MS Shell Dlg", "MS Shell Dlg 2", "Segoe UI"):
        wine(dict(env, DISPLAY=""), "reg", "add", "HKCU\\Software\\Wine\\Fonts\\Replacements", "/v", face,
             "/t", "REG_SZ", "/d", CJK_FONT, "/f")
    # There is no window manager on the virtual display: Wine draws the title bars itself, so that the
    # screenshots show the captions.
    for value in ("Managed", "Decorated"):
        wine(dict(env, DISPLAY=""), "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", value,
             "/t", "REG_SZ", "/d", "N", "/f")
    subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL)

    # Xvfb picks a free display number and writes it to the pipe.
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten",
                             "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    assert number, "Xvfb did not start"
    env["DISPLAY"] = ":" + number
    wait_for(lambda: subprocess.run(["xdotool", "getmouselocation"], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode == 0, 30, "the virtual display")
    try:
        yield env
    finally:
        restart_wine_session()
        xvfb.send_signal(signal.SIGTERM)
        xvfb.wait(timeout=30)


def find_window(env, caption, timeout=90):
    """The id of the one visible window whose title is exactly `caption`."""
    found = []

    def look():
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % caption], env=env,
                                capture_output=True, text=True)
        found[:] = result.stdout.split()
        return len(found) == 1

    try:
        wait_for(look, timeout, "a window titled " + caption)
    except AssertionError:
        # Keep what the display showed, and the titles of its windows, for the failure report.
        subprocess.run(["import", "-display", env["DISPLAY"], "-window", "root", str(ARTIFACTS / "timeout.png")],
                       env=env, timeout=60)
        names = subprocess.run("for w in $(xdotool search --name '.*'); do xdotool getwindowname $w; done",
                               shell=True, env=env, capture_output=True, text=True).stdout
        raise AssertionError("no window titled %r; windows: %r (screen in timeout.png)" % (caption, names))
    return found[0]


def screenshot(env, name):
    path = ARTIFACTS / name
    time.sleep(1.0)  # let Wine finish drawing the box
    subprocess.run(["import", "-display", env["DISPLAY"], "-window", "root", str(path)], env=env, check=True,
                   timeout=60)
    assert path.stat().st_size > 0
    return path


def dismiss(env, window):
    """Presses Enter in the box as a person would: the box takes the keyboard focus, then the key goes down
    and up through the X server's input path (XTEST).

    Not `xdotool key --window`: that picks the path for each event on its own, XTEST while the window has
    the focus and a sent event otherwise. The box closes on the key press, so the release went out as a
    sent event to a window that was gone, and the X server kept Enter held down. Its key repeat then
    pressed Enter in whichever box took the focus next: the already-running notice closed by itself."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "Return"], env=env, check=True,
                   timeout=60)


def test_error_box_then_work_dir_removed_after_it_is_dismissed(display, temp):
    run = start_stub("nosetupui", [], temp=temp, wine_env=display)
    window = find_window(display, ERROR_CAPTION)
    # While the box is open the extracted files are still there.
    assert run.running()
    assert run.work_dir_host.is_dir() and (run.work_dir_host / "data" / "readme.txt").is_file()
    screenshot(display, "error-box.png")
    time.sleep(1.0)
    assert run.running() and run.work_dir_host.is_dir()
    dismiss(display, window)
    assert run.wait(60) == 4
    assert not run.work_dir_host.exists()
    assert run.stderr == b""


def test_already_running_notice(display, temp, tmp_path, report):
    env, report_path = report
    finish = tmp_path / "finish"
    first = start_stub(args=["--wait-for", system_path(finish)], temp=temp, env=env, wine_env=display)
    try:
        wait_for(report_path.exists, 90, "the first stub's setup UI")
        second = start_stub(args=["--auto"], temp=temp, wine_env=display)
        window = find_window(display, NOTICE_CAPTION)
        screenshot(display, "already-running-box.png")
        assert second.running()
        dismiss(display, window)
        assert second.wait(60) == 0
        assert first.running()
    finally:
        finish.write_bytes(b"")
        first.wait(60)
    assert first.code == 0
    assert read_report(report_path)["arguments"][1] == "--wait-for"
