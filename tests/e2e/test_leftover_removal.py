"""Removal of a leftover of an ended run that someone changes while the sweep removes it: a subdirectory
swapped for a link to a victim directory in the middle of the removal, and files that are hard links of
a file outside. Nothing outside the leftover is deleted or changed, and the runs end as they would without
the interference."""

import os
import stat

import pytest

from conftest import WINDOWS, run_stub, work_dirs
from removal_support import (ROUNDS, fill, make_outside_file, make_victim, start_swapper, swap_result,
                             victim_state)

# Wine opens a Unix link as the directory it points to, so a swap during the removal cannot be shown there.
LINUX_ONLY = pytest.mark.skipif(WINDOWS, reason="the swap races use Linux symbolic links")


# No process can have these ids (Linux hands out ids below 2^22).
ENDED_RUN_IDS = [4194320 + i for i in range(ROUNDS)]


@LINUX_ONLY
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
    if WINDOWS:
        # Wine 8 deletes no read-only file as it is, and the links' attribute is the outside file's: they
        # stay, and with them the leftover (the sweep does not wait).
        assert outside.stat().st_nlink == 3
        assert work_dirs(temp) == ["lfsetup-4194330"]
    else:
        assert outside.stat().st_nlink == 1
        assert work_dirs(temp) == []
