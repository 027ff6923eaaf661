"""lfpack on a POSIX host when it is interrupted: the file it was writing goes with it (SIGINT, SIGTERM,
SIGHUP), and a temporary file that a killed run left behind is removed by the next run once that run's
process is gone. Linux build tree only (the host's lfpack, the same in both trees)."""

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


@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP],
                         ids=["SIGINT", "SIGTERM", "SIGHUP"])
def test_interrupted_create_leaves_nothing(tmp_path, signal_number):
    payload = big_payload(tmp_path / "payload")
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    out = out_dir / "big.lfpk"
    process = subprocess.Popen([CONFIG["lfpack"], "create", str(out), str(payload), "--preset", "9"],
                               stderr=subprocess.PIPE)
    temp = temp_name(out, process.pid)
    deadline = time.monotonic() + 60
    while not temp.exists() or temp.stat().st_size == 0:
        assert process.poll() is None, "lfpack ended before it was interrupted"
        assert time.monotonic() < deadline, "no temporary file appeared"
        time.sleep(0.01)
    process.send_signal(signal_number)
    process.communicate(timeout=60)
    assert process.returncode == -signal_number
    assert list(out_dir.iterdir()) == []


def test_next_run_removes_what_a_killed_run_left(tmp_path):
    payload = tmp_path / "payload"
    payload.mkdir()
    (payload / "setupui.exe").write_bytes(b"MZ")
    out = tmp_path / "p.lfpk"
    gone = temp_name(out, dead_pid())
    alive = temp_name(out, os.getpid())           # a run still going on: kept
    other = temp_name(tmp_path / "q.lfpk", dead_pid())  # another output's: not this run's business
    for leftover in (gone, alive, other):
        leftover.write_bytes(b"half a package")
    subprocess.run([CONFIG["lfpack"], "create", str(out), str(payload)], check=True)
    assert not gone.exists()
    assert alive.exists() and other.exists()
    assert out.exists()
