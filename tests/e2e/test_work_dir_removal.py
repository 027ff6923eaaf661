"""Removal of the stub's own working directory that someone changes while the setup UI runs or while the
directory is removed after it: a subdirectory swapped for a link to a victim directory in the middle of
the removal, files that are hard links of a file outside, the directory itself renamed away and another
put in its place. Nothing outside the directory the stub made is deleted or changed, and the exit code
of the setup UI is passed on."""

import os
import stat

import pytest

from conftest import WINDOWS, read_report, start_stub, system_path, wait_for, work_dirs
from removal_support import (fill, make_outside_file, make_victim, start_swapper, swap_result,
                             victim_state, ROUNDS)

# Wine opens a Unix link as the directory it points to, so a swap during the removal cannot be shown there.
LINUX_ONLY = pytest.mark.skipif(WINDOWS, reason="the swap races use Linux symbolic links")


@LINUX_ONLY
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


@LINUX_ONLY  # under Wine the links stay (see the leftover case) and the removal waits its 10 seconds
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
    name: the stub removes only the directory it made, known by its identity (a Linux process renames it
    even where the stub holds it without delete sharing, as under Wine)."""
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
