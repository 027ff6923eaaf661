"""What the end-to-end removal tests share: a victim directory outside every tree the stub removes, a
tree to race in, a helper process that swaps a subdirectory for a link while the removal runs."""

import os
import stat
import subprocess
import sys

from conftest import wait_for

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


def make_outside_file(directory):
    """A read-only file outside every tree, and what it must stay."""
    directory.mkdir()
    outside = directory / "h"
    outside.write_text("k\n")
    os.chmod(outside, 0o400)
    return outside


