"""lfpack on a POSIX host in a folder that several users can write (sticky, like /tmp): another user
plants a link or a FIFO at the temporary name lfpack is going to use (its process id is easy to guess).
lfpack leaves the planted name alone, writes under another name and finishes; the file the link leads
to is unchanged and nothing hangs. While it is written the temporary file is readable by its owner only;
the finished output has the mode of a plainly created file (0666 less the umask). Linux build tree only.
"""

import os
import pathlib
import shutil
import stat
import subprocess
import tempfile
import time

import pytest

from conftest import CONFIG
from test_lfpack_interrupt import big_payload, temp_name

NOBODY = 65534


@pytest.fixture
def shared_dir():
    """A fresh folder anyone may write, with the sticky bit, that the user nobody can reach."""
    assert os.geteuid() == 0, "these tests plant names as root and run lfpack as the user nobody"
    folder = pathlib.Path(tempfile.mkdtemp(prefix="lfpack-shared-", dir="/tmp"))
    folder.chmod(0o1777)
    yield folder
    shutil.rmtree(folder)


def run_as_nobody(args, plant, cwd):
    """Runs `args` as the user nobody (umask 022) after `plant(pid)` has run as root with the process id
    the run will have. Gives the process (ended) and its standard error."""

    def prepare():
        plant(os.getpid())
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)
        os.umask(0o022)

    process = subprocess.Popen(args, preexec_fn=prepare, cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    # A timeout only so that a run that hangs fails instead of stopping the suite.
    try:
        _, err = process.communicate(timeout=300)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise
    return process, err


def plant_link_to(target):
    return lambda name: os.symlink(target, name)


def plant_fifo(name):
    os.mkfifo(name, 0o666)
    os.chmod(name, 0o666)


PLANTS = [
    ("link-to-private-file", lambda folder: plant_link_to(folder / "victim.txt"), stat.S_ISLNK),
    ("link-to-nothing", lambda folder: plant_link_to(folder / "made-through-the-link"), stat.S_ISLNK),
    ("fifo", lambda folder: plant_fifo, stat.S_ISFIFO),
]


@pytest.mark.parametrize("case,make_plant,is_kind", PLANTS, ids=[p[0] for p in PLANTS])
def test_name_planted_by_another_user_is_left_alone(shared_dir, case, make_plant, is_kind):
    lfpack = shared_dir / "lfpack"
    shutil.copy(CONFIG["lfpack"], lfpack)
    lfpack.chmod(0o755)
    payload = shared_dir / "payload"
    payload.mkdir()
    (payload / "setupui.exe").write_bytes(b"MZ" + b"setup ui" * 100)
    payload.chmod(0o755)
    victim = shared_dir / "victim.txt"
    victim.write_bytes(b"the user's private file")
    os.chown(victim, NOBODY, NOBODY)
    victim.chmod(0o600)
    out = shared_dir / "out.lfpk"
    process, err = run_as_nobody([str(lfpack), "create", str(out), str(payload)],
                                 lambda pid: make_plant(shared_dir)(temp_name(out, pid)), shared_dir)
    assert process.returncode == 0, err
    name = temp_name(out, process.pid)
    assert is_kind(os.lstat(name).st_mode) and os.lstat(name).st_uid == 0, "the planted name was changed"
    assert victim.read_bytes() == b"the user's private file"
    assert stat.S_IMODE(victim.stat().st_mode) == 0o600
    assert not (shared_dir / "made-through-the-link").exists()
    info = out.stat()
    assert info.st_uid == NOBODY and stat.S_IMODE(info.st_mode) == 0o644
    assert subprocess.run([str(lfpack), "list", str(out)], capture_output=True).returncode == 0
    left = sorted(p.name for p in shared_dir.iterdir() if ".lfpack-" in p.name)
    assert left == [name.name], left


def test_temporary_file_is_private_until_complete(tmp_path):
    payload = big_payload(tmp_path / "payload")
    out = tmp_path / "big.lfpk"
    process = subprocess.Popen([CONFIG["lfpack"], "create", str(out), str(payload), "--preset", "9"],
                               preexec_fn=lambda: os.umask(0o022), stderr=subprocess.PIPE)
    temp = temp_name(out, process.pid)
    deadline = time.monotonic() + 60
    while not temp.exists() or temp.stat().st_size == 0:
        assert process.poll() is None, "lfpack ended before its temporary file was seen"
        assert time.monotonic() < deadline, "no temporary file appeared"
        time.sleep(0.01)
    mode_while_written = stat.S_IMODE(temp.stat().st_mode)
    _, err = process.communicate(timeout=600)
    assert process.returncode == 0, err
    assert mode_while_written == 0o600
    assert stat.S_IMODE(out.stat().st_mode) == 0o644
    assert not temp.exists()
