"""Removal of working directories that someone changes while they are removed: a subdirectory swapped
for a link to a victim directory in the middle of the removal (in a leftover of an ended run that the
sweep removes, and in the stub's own working directory after the setup UI ends), and files of the tree
that are hard links of files outside it. Nothing outside the tree is deleted or changed, and the runs
end as they would without the interference."""

import os
import pathlib
import stat
import subprocess
import sys
import time

import pytest

from conftest import WINDOWS, read_report, run_stub, start_stub, system_path, wait_for, work_dirs

# Enough files that their deletion takes a while, so the swap lands in the middle of the removal.
FILLER_FILES = 20000
SWAP_BELOW = 19000
ROUNDS = 3

# Waits until `tree` holds fewer than SWAP_BELOW entries, then moves tree/sub away (to `parking`) and puts
# a link to `victim` in its place. Prints "swapped" or "missed"; gives up after 20 seconds.
SWAPPER = r"""
import os, sys, time
tree, parking, victim, below = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
open(os.path.join(parking, "ready"), "w").close()
deadline = time.monotonic() + 20
while time.monotonic() < deadline:
    try:
        count = sum(1 for _ in os.scandir(tree))
    except OSError:
        break
    if count < below:
        try:
            os.rename(os.path.join(tree, "sub"), os.path.join(parking, "sub.old"))
            os.symlink(victim, os.path.join(tree, "sub"))
            print("swapped", flush=True)
        except OSError as error:
            print("missed", error, flush=True)
        sys.exit(0)
print("missed", flush=True)
"""

pytestmark = pytest.mark.skipif(WINDOWS, reason="the swap races use Linux symbolic links and a Linux helper")


def make_victim(root):
    """A directory outside every tree the stub removes: 21 files, some nested, one read-only."""
    root.mkdir()
    for i in range(7):
        (root / ("v%d.txt" % i)).write_text("victim %d" % i)
    nested = root / "inner" / "deeper"
    nested.mkdir(parents=True)
    for i in range(7):
        (root / "inner" / ("n%d.txt" % i)).write_text("inner %d" % i)
        (nested / ("d%d.txt" % i)).write_text("deeper %d" % i)
    os.chmod(root / "v0.txt", 0o400)
    return root


def victim_state(root):
    """Every file below `root` with its content and mode."""
    return {str(p.relative_to(root)): (p.read_bytes(), stat.S_IMODE(p.stat().st_mode))
            for p in sorted(root.rglob("*")) if p.is_file()}


def fill(tree):
    """The tree the swap races in: a subdirectory sub holding a file, and many empty files beside it."""
    (tree / "sub").mkdir(parents=True)
    (tree / "sub" / "s").write_text("s")
    for i in range(FILLER_FILES):
        (tree / ("f%05d" % i)).touch()


def start_swapper(tree, parking, victim):
    parking.mkdir()
    process = subprocess.Popen([sys.executable, "-c", SWAPPER, str(tree), str(parking), str(victim),
                                str(SWAP_BELOW)], stdout=subprocess.PIPE, text=True)
    wait_for(lambda: (parking / "ready").exists(), 10, "the swapper to start")
    return process


def swap_result(process):
    out, _ = process.communicate(timeout=30)
    return out.strip()


# No process can have these ids (Linux hands out ids below 2^22).
ENDED_RUN_IDS = [4194320 + i for i in range(ROUNDS)]


@pytest.mark.parametrize("round_number", range(ROUNDS))
def test_leftover_swept_while_a_subdirectory_becomes_a_link(temp, tmp_path, report, round_number):
    victim = make_victim(tmp_path / "victim")
    before = victim_state(victim)
    leftover = temp / ("lfsetup-%d" % ENDED_RUN_IDS[round_number])
    fill(leftover)
    swapper = start_swapper(leftover, tmp_path / "parking", victim)
    env, _ = report
    run = run_stub(args=["--auto", "--exit-code", "5"], temp=temp, env=env)
    result = swap_result(swapper)
    assert result == "swapped", "the swap did not land during the removal: " + result
    assert victim_state(victim) == before
    assert run.code == 5
    # The link put in place of sub went with the rest of the leftover; the stub's own directory too.
    assert work_dirs(temp) == []
    assert (tmp_path / "parking" / "sub.old" / "s").read_text() == "s"


@pytest.mark.parametrize("round_number", range(ROUNDS))
def test_own_work_dir_removed_while_a_subdirectory_becomes_a_link(temp, tmp_path, report, round_number):
    victim = make_victim(tmp_path / "victim")
    before = victim_state(victim)
    env, report_path = report
    go = tmp_path / "go"
    run = start_stub(args=["--auto", "--exit-code", "7", "--wait-for", system_path(go)], temp=temp, env=env)
    # The setup UI has started (its report is written) and waits for the signal.
    wait_for(lambda: report_path.exists() and report_path.stat().st_size > 0, 60, "the setup UI")
    read_report(report_path)
    work = run.work_dir_host
    fill(work)
    swapper = start_swapper(work, tmp_path / "parking", victim)
    go.touch()
    code = run.wait()
    result = swap_result(swapper)
    assert result == "swapped", "the swap did not land during the removal: " + result
    assert victim_state(victim) == before
    assert code == 7
    assert work_dirs(temp) == []


def make_outside_file(directory):
    """A read-only file outside every tree, and what it must stay."""
    directory.mkdir()
    outside = directory / "h"
    outside.write_text("k\n")
    os.chmod(outside, 0o400)
    return outside


def test_hard_link_in_a_leftover_keeps_the_outside_file(temp, tmp_path, report):
    outside = make_outside_file(tmp_path / "outside")
    leftover = temp / "lfsetup-4194330"
    (leftover / "deeper").mkdir(parents=True)
    os.link(outside, leftover / "h")
    os.link(outside, leftover / "deeper" / "h2")
    env, _ = report
    run = run_stub(args=["--auto"], temp=temp, env=env)
    assert run.code == 0
    assert stat.S_IMODE(outside.stat().st_mode) == 0o400
    assert outside.read_text() == "k\n"
    assert outside.stat().st_nlink == 1
    assert work_dirs(temp) == []


def test_hard_link_in_the_work_dir_keeps_the_outside_file(temp, tmp_path, report):
    outside = make_outside_file(tmp_path / "outside")
    env, report_path = report
    go = tmp_path / "go"
    run = start_stub(args=["--auto", "--wait-for", system_path(go)], temp=temp, env=env)
    wait_for(lambda: report_path.exists() and report_path.stat().st_size > 0, 60, "the setup UI")
    work = run.work_dir_host
    os.link(outside, work / "h")
    os.link(outside, work / "data" / "h2")
    go.touch()
    assert run.wait() == 0
    assert stat.S_IMODE(outside.stat().st_mode) == 0o400
    assert outside.read_text() == "k\n"
    assert outside.stat().st_nlink == 1
    assert work_dirs(temp) == []


def test_work_dir_put_in_place_of_the_held_one_is_left_alone(temp, tmp_path, report):
    """The working directory renamed away while the setup UI runs and another directory put under its
    name: the stub removes only the directory it made (Windows refuses the rename; on Linux a descriptor
    cannot keep the name, so the one made is known by its identity)."""
    env, report_path = report
    go = tmp_path / "go"
    run = start_stub(args=["--auto", "--exit-code", "3", "--wait-for", system_path(go)], temp=temp, env=env)
    wait_for(lambda: report_path.exists() and report_path.stat().st_size > 0, 60, "the setup UI")
    work = run.work_dir_host
    moved = tmp_path / "moved"
    os.rename(work, moved)
    work.mkdir()
    (work / "other.txt").write_text("other")
    go.touch()
    assert run.wait() == 3
    assert (work / "other.txt").read_text() == "other"
    assert (moved / "setupui.exe").exists()
