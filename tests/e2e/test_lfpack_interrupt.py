"""lfpack on a POSIX host when it is interrupted: the file it was writing goes with it (SIGINT, SIGTERM,
SIGHUP and the other signals from outside that end a process, such as SIGUSR1, SIGPIPE and SIGALRM),
and the process still ends by that signal; a signal it was started with ignored stays ignored; and a
temporary file that a killed run left behind is removed by the next run once that run's process is gone.
Linux build tree only (the host's lfpack, the same in both trees)."""

import os
import pathlib
import signal
import subprocess
import time

import pytest

from conftest import CONFIG


def big_payload(root, megabytes=48):
    """Incompressible files, so that packing them at preset 9 takes a few seconds."""
    root.mkdir()
    (root / "setupui.exe").write_bytes(b"MZ" + os.urandom(1000))
    for i in range(megabytes // 8):
        (root / f"part{i}.bin").write_bytes(os.urandom(8 << 20))
    return root


def temp_name(out, pid):
    return out.parent / f".{out.name}.lfpack-{pid}.tmp"


def dead_pid():
    """The id of a process that has ended (and been reaped)."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def start_create(tmp_path, preexec_fn=None):
    """lfpack create of a big payload into tmp_path/out, once its temporary file has data in it."""
    payload = big_payload(tmp_path / "payload")
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    out = out_dir / "big.lfpk"
    process = subprocess.Popen([CONFIG["lfpack"], "create", str(out), str(payload), "--preset", "9"],
                               stderr=subprocess.PIPE, preexec_fn=preexec_fn)
    temp = temp_name(out, process.pid)
    deadline = time.monotonic() + 60
    while not temp.exists() or temp.stat().st_size == 0:
        assert process.poll() is None, "lfpack ended before it was interrupted"
        assert time.monotonic() < deadline, "no temporary file appeared"
        time.sleep(0.01)
    return process, out_dir


SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGPIPE, signal.SIGALRM]


@pytest.mark.parametrize("signal_number", SIGNALS, ids=[s.name for s in SIGNALS])
def test_interrupted_create_leaves_nothing(tmp_path, signal_number):
    process, out_dir = start_create(tmp_path)
    process.send_signal(signal_number)
    process.communicate(timeout=60)
    assert process.returncode == -signal_number
    assert list(out_dir.iterdir()) == []


def test_signal_ignored_at_start_stays_ignored(tmp_path):
    # As under nohup: a hang-up does not end the run, which finishes its package.
    process, out_dir = start_create(tmp_path, preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
    process.send_signal(signal.SIGHUP)
    _, err = process.communicate(timeout=600)
    assert process.returncode == 0, err
    assert [p.name for p in out_dir.iterdir()] == ["big.lfpk"]


def test_next_run_removes_what_a_killed_run_left(tmp_path):
    payload = tmp_path / "payload"
    payload.mkdir()
    (payload / "setupui.exe").write_bytes(b"MZ")
    out = tmp_path / "p.lfpk"
    gone = temp_name(out, dead_pid())
    gone_other_name = out.parent / f".{out.name}.lfpack-{dead_pid()}-8410395521.tmp"  # its first name was taken
    alive = temp_name(out, os.getpid())           # a run still going on: kept
    other = temp_name(tmp_path / "q.lfpk", dead_pid())  # another output's: not this run's business
    for leftover in (gone, gone_other_name, alive, other):
        leftover.write_bytes(b"half a package")
    # A link of that form is removed itself; the file it leads to stays.
    kept = tmp_path / "kept.txt"
    kept.write_bytes(b"kept")
    gone_link = temp_name(out, dead_pid())
    gone_link.symlink_to(kept)
    subprocess.run([CONFIG["lfpack"], "create", str(out), str(payload)], check=True)
    assert not gone.exists() and not gone_other_name.exists()
    assert not os.path.lexists(gone_link) and kept.read_bytes() == b"kept"
    assert alive.exists() and other.exists()
    assert out.exists()
