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


# The signing command (lfpack setup --sign-command) and the processes it starts: a wrapper script that
# leaves a child behind, a child that keeps writing into the signing folder, an interruption while the
# signer runs. lfpack ends every process of the signer's group, returns at once even when its output goes
# through a pipe, and leaves no signing folder. TMPDIR is a folder of each test, so that the signing
# folders can be seen.

def alive(pid):
    """Whether the process runs (a zombie that nobody has collected yet counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


@pytest.fixture
def signing(tmp_path):
    """A scene for lfpack setup with a signing script: the tests' small stub and a payload, a TMPDIR of its
    own, and a folder where the script's processes write their ids (ended at the test's end whatever
    happened)."""

    class Scene:
        temp = tmp_path / "temp"
        pids = tmp_path / "pids"
        stub = tmp_path / "stub.exe"
        out = tmp_path / "Setup.exe"
        script = tmp_path / "signer.sh"
        payload = tmp_path / "payload"

        def environment(self):
            return dict(os.environ, TMPDIR=str(self.temp), SIGNER_PIDS=str(self.pids),
                        TEST_SIGNER=CONFIG["test_signer"])

        def command(self, body, *extra):
            self.script.write_text("#!/bin/sh\n" + body)
            self.script.chmod(0o755)
            return [CONFIG["lfpack"], "setup", str(self.out), "--stub", str(self.stub), "--from",
                    str(self.payload), "--preset", "1", "--sign-command", '"%s" {file}' % self.script] + list(extra)

        def pid(self, name):
            return int((self.pids / name).read_text())

        def signing_folders(self):
            return sorted(p.name for p in self.temp.iterdir() if p.name.startswith("lfpack-sign-"))

    scene = Scene()
    scene.temp.mkdir()
    scene.pids.mkdir()
    scene.payload.mkdir()
    (scene.payload / "setupui.exe").write_bytes(b"MZ" + b"setup ui" * 100)
    subprocess.run([CONFIG["test_signer"], "stub", str(scene.stub)], check=True)
    yield scene
    for file in scene.pids.iterdir():
        try:
            os.kill(int(file.read_text()), signal.SIGKILL)
        except (ValueError, ProcessLookupError):
            pass


# A wrapper script whose child keeps the script's standard output and error (lfpack's, or its pipes).
LEAVES_A_CHILD = 'sleep 1000 &\necho $! > "$SIGNER_PIDS/child"\necho $$ > "$SIGNER_PIDS/signer"\n'


@pytest.mark.parametrize("ending,expected", [
    ("sleep 1000\n", b"took longer than 2 seconds"),
    ("exit 5\n", b"ended with exit code 5"),
], ids=["times-out", "fails-at-once"])
def test_a_signers_child_does_not_hold_lfpacks_output(signing, ending, expected):
    start = time.monotonic()
    try:
        # Output through pipes, as a CI job captures it: the run is over only when both pipes end.
        result = subprocess.run(signing.command(LEAVES_A_CHILD + ending, "--sign-timeout", "2"),
                                capture_output=True, env=signing.environment(), timeout=30)
    except subprocess.TimeoutExpired:
        pytest.fail("lfpack's output was still open after 30 s")
    assert time.monotonic() - start < 30
    assert result.returncode == 1, result.stderr
    assert expected in result.stderr, result.stderr
    assert not alive(signing.pid("signer")) and not alive(signing.pid("child"))
    assert signing.signing_folders() == []
    assert not signing.out.exists()


def test_a_child_writing_into_the_signing_folder_is_ended_and_the_folder_removed(signing):
    # The script signs the file and ends at once; its child goes on writing beside the file.
    body = ('dir=$(dirname "$1")\n'
            '( i=0; while :; do i=$((i+1)); echo x > "$dir/left.$i"; done ) </dev/null >/dev/null 2>&1 &\n'
            'echo $! > "$SIGNER_PIDS/child"\n'
            'sleep 0.3\n'
            'exec "$TEST_SIGNER" sign "$1"\n')
    result = subprocess.run(signing.command(body), capture_output=True, env=signing.environment(), timeout=60)
    assert result.returncode == 0, result.stderr
    assert not alive(signing.pid("child"))
    time.sleep(0.5)
    assert signing.signing_folders() == []
    assert signing.out.exists()


@pytest.mark.parametrize("signal_number", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP],
                         ids=["SIGTERM", "SIGINT", "SIGHUP"])
def test_interrupted_while_signing_ends_the_signer_and_removes_the_folder(signing, signal_number):
    with open(signing.pids / "../lfpack.err", "wb") as err:
        process = subprocess.Popen(signing.command(LEAVES_A_CHILD + "sleep 1000\n"), stdout=subprocess.DEVNULL,
                                   stderr=err, env=signing.environment())
    deadline = time.monotonic() + 60
    while not ((signing.pids / "signer").exists() and (signing.pids / "child").exists()):
        assert process.poll() is None, (signing.pids / "../lfpack.err").read_bytes()
        assert time.monotonic() < deadline, "the signer did not start"
        time.sleep(0.01)
    time.sleep(0.1)  # the ids are written: the script is at its last line
    assert len(signing.signing_folders()) == 1
    process.send_signal(signal_number)
    process.wait(timeout=30)
    assert process.returncode == -signal_number
    assert not alive(signing.pid("signer")) and not alive(signing.pid("child"))
    assert signing.signing_folders() == []
    assert not signing.out.exists()


def test_a_program_named_with_control_characters_is_shown_escaped(signing, tmp_path):
    # An existing file that cannot be run: it is named, its control characters escaped.
    program = tmp_path / "sign\x1b[2Jer\nx"
    program.write_bytes(b"not a program")
    program.chmod(0o644)
    command = signing.command("")[:-1] + ['"%s" sign --pass=Hunter2 {file}' % program]
    result = subprocess.run(command, capture_output=True, env=signing.environment(), timeout=60)
    assert result.returncode == 1
    # The refusal is one line, after the notice that names the file being signed.
    refusal = [line for line in result.stderr.splitlines() if not line.startswith(b"lfpack setup: signing ")]
    assert len(refusal) == 1, result.stderr
    assert b"sign\\x1B[2Jer\\x0Ax: cannot start it" in refusal[0], result.stderr
    assert b"Hunter2" not in result.stderr
