"""--test-extract into a destination where links already stand: no entry is written through a link, the
extraction fails with the file-creation text, and nothing outside the destination is created or changed.
The links are Unix symbolic links made here; the Windows stub sees them through Wine, which shows a link
to a directory as a directory link but a link to a file as a plain file and hides a dangling one, so the
Windows build is held to the directory cases only."""

import os

import pytest

from conftest import WINDOWS, lfpack, run_stub, system_path

REFUSED = "extract ok=0 err=无法创建文件（错误码 5）"

# (case, entry path of the package, link name in the destination, link target relative to the link)
CASES = [
    ("directory link", "linkdir/evil.txt", "linkdir", "../outside"),
    ("directory link further down", "sub/deeper/evil.txt", "sub/deeper", "../../outside"),
]
if not WINDOWS:
    CASES += [
        ("link to a file", "f", "f", "../outside/target.txt"),
        ("dangling link", "dangling", "dangling", "../outside/nothere.txt"),
    ]


def outside_state(outside):
    return {p.relative_to(outside).as_posix(): (p.read_bytes() if p.is_file() else None)
            for p in outside.rglob("*")}


@pytest.mark.parametrize("case, entry, link, target", CASES, ids=[c[0] for c in CASES])
def test_no_entry_is_written_through_a_link_in_the_destination(temp, tmp_path, case, entry, link, target):
    source = tmp_path / "source"
    (source / entry).parent.mkdir(parents=True, exist_ok=True)
    (source / "setupui.exe").write_bytes(b"MZ setup")
    (source / entry).write_bytes(b"evil\n")
    package = tmp_path / "links.lfpk"
    lfpack(package, source)

    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "target.txt").write_bytes(b"outside\n")
    dest = tmp_path / "dest"
    (dest / link).parent.mkdir(parents=True, exist_ok=True)
    os.symlink(target, dest / link)
    before = outside_state(outside)

    run = run_stub("nostage", ["--test-extract", system_path(package), system_path(dest)], temp=temp)
    assert run.code == 8
    lines = run.stderr.decode("utf-8").replace("\r\n", "\n").splitlines()
    assert lines[-1] == REFUSED
    assert outside_state(outside) == before
    assert os.path.islink(dest / link)


def test_the_same_entries_extract_into_real_directories(temp, tmp_path):
    # Without the links the same packages extract: the refusal above comes from the links alone.
    for _, entry, _, _ in CASES:
        source = tmp_path / "source" / entry.replace("/", "_")
        (source / entry).parent.mkdir(parents=True, exist_ok=True)
        (source / "setupui.exe").write_bytes(b"MZ setup")
        (source / entry).write_bytes(b"evil\n")
        package = tmp_path / (entry.replace("/", "_") + ".lfpk")
        lfpack(package, source)
        dest = tmp_path / "dest" / entry.replace("/", "_")
        if "/" in entry:
            (dest / entry).parent.mkdir(parents=True)
        run = run_stub("nostage", ["--test-extract", system_path(package), system_path(dest)], temp=temp)
        assert run.code == 0, entry
        assert (dest / entry).read_bytes() == b"evil\n"
