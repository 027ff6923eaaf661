"""`lfpack create` on several threads: the same package bytes for any --threads, a stream that the stub
extracts (streams of several blocks: make_multi_block_packages and test_encoder), one-line refusals of bad --threads values, and the progress line, which
appears only when standard error is a terminal and not with --quiet."""

import os
import pathlib
import pty
import random
import subprocess

import pytest

from conftest import CONFIG

LFPACK = CONFIG["lfpack"]


def make_payload(root):
    """About 3 MB in five files (one empty): one solid stream, whose match finder runs in a second thread
    from two threads on (at preset 5 and above)."""
    rng = random.Random(17)
    words = [bytes(rng.choice(b"abcdefghij \n") for _ in range(rng.randint(3, 12))) for _ in range(400)]
    root.mkdir()
    sizes = {"setupui.exe": 1_000_001, "a/empty.bin": 0, "a/b.txt": 1_500_003, "c.bin": 70_000,
             "d.txt": 400_007}
    for name, size in sizes.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if name == "c.bin":
            data = rng.randbytes(size)
        else:
            parts, total = [], 0
            while total < size:
                word = rng.choice(words)
                parts.append(word)
                total += len(word)
            data = b"".join(parts)[:size]
        path.write_bytes(data)
    return sizes


def create(out, payload, *options, **kwargs):
    return subprocess.run([LFPACK, "create", str(out), str(payload), "--preset", "5", *options],
                          capture_output=True, **kwargs)


def test_same_bytes_for_any_thread_count_and_the_stub_extracts_them(tmp_path):
    payload = tmp_path / "payload"
    sizes = make_payload(payload)
    packages = {}
    for threads in ("1", "2", "3", None):
        out = tmp_path / ("p%s.lfpk" % (threads or "default"))
        result = create(out, payload, *(["--threads", threads] if threads else []))
        assert result.returncode == 0, result.stderr
        assert result.stderr.startswith(b"lfpack: wrote ") and result.stderr.count(b"\n") == 1, result.stderr
        packages[threads] = out.read_bytes()
    assert packages["2"] == packages["1"]
    assert packages["3"] == packages["1"]
    assert packages[None] == packages["1"]

    dest = tmp_path / "dest"
    result = subprocess.run([CONFIG["stubs"]["product"], "--test-extract", str(tmp_path / "p1.lfpk"), str(dest)],
                            capture_output=True)
    assert result.returncode == 0, result.stderr
    for name, size in sizes.items():
        assert (dest / name).read_bytes() == (payload / name).read_bytes(), name
        assert (dest / name).stat().st_size == size


@pytest.mark.parametrize("args", [["--threads", "0"], ["--threads", "257"], ["--threads", "two"],
                                  ["--threads", "-1"], ["--threads", ""], ["--threads"]])
def test_bad_thread_counts_are_command_line_errors(tmp_path, args):
    payload = tmp_path / "payload"
    payload.mkdir()
    (payload / "setupui.exe").write_bytes(b"x")
    for command in (["create", str(tmp_path / "out.lfpk"), str(payload)],
                    ["setup", str(tmp_path / "out.exe"), "--stub", str(tmp_path / "stub.exe"), "--from",
                     str(payload)]):
        result = subprocess.run([LFPACK] + command + args, capture_output=True)
        assert result.returncode == 2, (command, result.stderr)
        lines = result.stderr.decode().splitlines()
        assert len(lines) == 1, lines
        assert "--threads" in lines[0]
        assert not (tmp_path / "out.lfpk").exists() and not (tmp_path / "out.exe").exists()


def run_with_terminal(args):
    """Runs lfpack with its standard error on a pseudo-terminal; returns (exit code, what it wrote)."""
    controller, terminal = pty.openpty()
    process = subprocess.Popen([LFPACK] + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=terminal)
    os.close(terminal)
    written = b""
    while True:
        try:
            piece = os.read(controller, 65536)
        except OSError:  # the terminal's other side is closed once the process has ended
            break
        if not piece:
            break
        written += piece
    os.close(controller)
    return process.wait(), written


def test_progress_line_only_on_a_terminal_and_not_with_quiet(tmp_path):
    payload = tmp_path / "payload"
    make_payload(payload)
    code, written = run_with_terminal(["create", str(tmp_path / "t.lfpk"), str(payload), "--preset", "5"])
    assert code == 0, written
    text = written.decode()
    assert text.startswith("\rpacking "), text
    progress, ended, summary = text.partition("\n")
    assert "100% 3.0 MB of 3.0 MB" in progress, text
    assert "MB/s" in progress
    assert ended, "the line is ended when the packing is over"
    assert summary.startswith("lfpack: wrote ") and summary.endswith("\n") and summary.count("\n") == 1, \
        "one line, redrawn in place, then the closing summary"

    code, written = run_with_terminal(["create", str(tmp_path / "q.lfpk"), str(payload), "--preset", "5",
                                       "--quiet"])
    assert code == 0
    assert written == b""

    result = create(tmp_path / "n.lfpk", payload)
    assert result.returncode == 0
    assert result.stderr.startswith(b"lfpack: wrote ") and result.stderr.count(b"\n") == 1, \
        "no progress line when standard error is not a terminal: the summary alone"
    assert (tmp_path / "t.lfpk").read_bytes() == (tmp_path / "q.lfpk").read_bytes() == \
        (tmp_path / "n.lfpk").read_bytes()
