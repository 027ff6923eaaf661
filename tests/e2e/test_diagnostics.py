"""The two modes for installer builders: --dump-stage (the embedded package to a file) and --test-extract
(list and extract any package), their lines on standard error, their exit codes, and the empty WorkDir
that both leave behind; and the argument positions in which the switches do not count."""

import os
import pathlib
import subprocess

import pytest

import packages
from conftest import (CONFIG, WINDOWS, expected_lines, lfpack, package_index, read_report, run_stub,
                      system_path, work_dirs)


def assert_empty_work_dir_left(run, temp):
    assert work_dirs(temp) == [run.work_dir_host.name]
    assert list(run.work_dir_host.iterdir()) == []


# --dump-stage: at the lowest position with an operand after it, whatever stands around it.
@pytest.mark.parametrize("args, file_name", [
    (["--dump-stage", "{out}"], "out.lfpk"),
    (["--auto", "x", "--dump-stage", "{out}", "y"], "out.lfpk"),
    (["--dump-stage", "--dump-stage"], "--dump-stage"),
    (["--dump-stage", "{out}", "--dump-stage", "other.lfpk"], "out.lfpk"),
    (["--test-extract", "a.lfpk", "dest", "--dump-stage", "{out}"], "out.lfpk"),
    (["--dump-stage", "{out}", "--test-extract", "a.lfpk", "dest"], "out.lfpk"),
    (["--dump-stage", "相对 路径.lfpk"], "相对 路径.lfpk"),
])
def test_dump_writes_the_embedded_package(temp, tmp_path, stage_bytes, args, file_name):
    cwd = tmp_path / "cwd"
    cwd.mkdir()
    out = cwd / "out.lfpk"
    args = [system_path(out) if a == "{out}" else a for a in args]
    run = run_stub(args=args, temp=temp, cwd=cwd)
    assert run.code == 0
    assert run.stderr == expected_lines("dumped\n")
    assert sorted(p.name for p in cwd.iterdir()) == [file_name]
    assert (cwd / file_name).read_bytes() == stage_bytes
    assert_empty_work_dir_left(run, temp)


def test_dump_replaces_an_existing_file(temp, tmp_path, stage_bytes):
    out = tmp_path / "out.lfpk"
    out.write_bytes(b"x" * (len(stage_bytes) + 12345))
    run = run_stub(args=["--dump-stage", system_path(out)], temp=temp)
    assert run.code == 0
    assert out.read_bytes() == stage_bytes


def test_dump_into_missing_directory_fails(temp, tmp_path):
    out = tmp_path / "missing" / "out.lfpk"
    run = run_stub(args=["--auto", "--dump-stage", system_path(out)], temp=temp)
    assert run.code == 9
    assert run.stderr == expected_lines("dump failed\n")
    assert not (tmp_path / "missing").exists()
    assert_empty_work_dir_left(run, temp)


def test_dump_without_stage_resource_fails_before_creating_the_file(temp, tmp_path):
    out = tmp_path / "out.lfpk"
    run = run_stub("nostage", ["--dump-stage", system_path(out)], temp=temp)
    assert run.code == 9
    assert run.stderr == expected_lines("dump failed\n")
    assert not out.exists()


@pytest.mark.parametrize("args", [
    ["--dump-stage"],                          # nothing after it
    ["--auto", "--dump-stage"],                # last position
    ["--test-extract", "only-one.lfpk"],       # one operand
    ["--auto", "--test-extract", "a.lfpk", "dest"],  # not the first argument
])
def test_switches_that_do_not_count_go_to_the_setup_ui(temp, report, args):
    env, report_path = report
    run = run_stub(args=args, temp=temp, env=env)
    assert run.code == 0
    assert read_report(report_path)["arguments"][1:] == args
    assert work_dirs(temp) == []


def good_package(tmp_path):
    source = tmp_path / "source"
    (source / "子目录" / "深 层").mkdir(parents=True)
    (source / "setupui.exe").write_bytes(b"MZ" + bytes(range(256)) * 300)
    (source / "子目录" / "说明.txt").write_text("卢门福德\n", encoding="utf-8")
    (source / "子目录" / "深 层" / "empty.bin").write_bytes(b"")
    (source / "big.bin").write_bytes(bytes((i * 7) % 251 for i in range(3 * 1024 * 1024)))
    package = tmp_path / "good.lfpk"
    lfpack(package, source)
    return source, package


def listing(package_file, ok=1, err=""):
    count, total, prop, entries = package_index(package_file)
    text = "header ok=%d err=%s count=%d total=%d prop=%d\n" % (ok, err, count, total, prop)
    for i, (path, size, offset) in enumerate(entries):
        text += "  [%d] %s size=%d off=%d\n" % (i, path.decode("utf-8"), size, offset)
    return text, entries


def test_test_extract_lists_and_extracts_a_good_package(temp, tmp_path):
    source, package = good_package(tmp_path)
    dest = tmp_path / "目标 目录" / "new"
    run = run_stub(args=["--test-extract", system_path(package), system_path(dest), "ignored", "--auto"],
                   temp=temp)
    assert run.code == 0
    text, entries = listing(package)
    assert len(entries) == 4
    assert run.stderr == expected_lines(text + "extract ok=1 err=\n")
    for path, size, _ in entries:
        relative = path.decode("utf-8")
        assert (dest / relative).read_bytes() == (source / relative).read_bytes()
    assert_empty_work_dir_left(run, temp)


def test_test_extract_of_a_missing_file(temp, tmp_path):
    run = run_stub(args=["--test-extract", system_path(tmp_path / "nothing.lfpk"), system_path(tmp_path / "d")],
                   temp=temp)
    assert run.code == 8
    assert run.stderr == expected_lines(
        "header ok=0 err=打不开安装包文件 count=0 total=0 prop=0\nextract ok=0 err=打不开安装包文件\n")
    assert not (tmp_path / "d").exists()
    assert_empty_work_dir_left(run, temp)


def test_test_extract_of_a_refused_header(temp, tmp_path):
    package = tmp_path / "bad magic.lfpk"
    package.write_bytes(packages.package([("a.txt", b"abc")], magic=b"LFPX"))
    run = run_stub(args=["--test-extract", system_path(package), system_path(tmp_path / "d")], temp=temp)
    assert run.code == 8
    assert run.stderr == expected_lines(
        "header ok=0 err=文件头不是 LFPK count=0 total=0 prop=0\nextract ok=0 err=文件头不是 LFPK\n")
    assert_empty_work_dir_left(run, temp)


def test_test_extract_of_an_index_refused_part_way(temp, tmp_path):
    first = b"first entry\n"
    records = (packages.record("docs/first.txt", len(first), 0) + packages.record("../evil.txt", 5, len(first))
               + packages.record("last.txt", 3, len(first) + 5))
    package = tmp_path / "partial.lfpk"
    package.write_bytes(packages.package([("x", first), ("y", b"evil!"), ("z", b"end")], records=records))
    dest = tmp_path / "d"
    run = run_stub(args=["--test-extract", system_path(package), system_path(dest)], temp=temp)
    assert run.code == 8
    refusal = "安装包里有非法路径：../evil.txt"
    assert run.stderr == expected_lines(
        "header ok=0 err=%s count=1 total=%d prop=16\n" % (refusal, len(first))
        + "  [0] docs/first.txt size=%d off=0\n" % len(first)
        + "extract ok=0 err=%s\n" % refusal)
    assert not dest.exists()
    assert_empty_work_dir_left(run, temp)


def test_test_extract_of_sizes_adding_up_past_64_bits(temp, tmp_path):
    # Sizes of 2^64-1 and 2 would add up to 1 in 64 bits, which a 1-byte stream "satisfies".
    largest = 2 ** 64 - 1
    records = packages.record("setupui.exe", largest, 0) + packages.record("b.txt", 2, largest)
    package = tmp_path / "wrapping.lfpk"
    package.write_bytes(packages.package([("x", b""), ("y", b"")], records=records, stream=b"\x00"))
    dest = tmp_path / "d"
    run = run_stub(args=["--test-extract", system_path(package), system_path(dest)], temp=temp)
    assert run.code == 8
    assert run.stderr == expected_lines(
        "header ok=0 err=索引损坏 count=1 total=%d prop=16\n" % largest
        + "  [0] setupui.exe size=%d off=0\n" % largest
        + "extract ok=0 err=索引损坏\n")
    assert not dest.exists()
    assert_empty_work_dir_left(run, temp)


def test_test_extract_of_a_stream_cut_short(temp, tmp_path):
    source, package = good_package(tmp_path)
    cut = tmp_path / "cut.lfpk"
    cut.write_bytes(packages.cut_in_stream(package.read_bytes()))
    run = run_stub(args=["--test-extract", system_path(cut), system_path(tmp_path / "d")], temp=temp)
    assert run.code == 8
    text, _ = listing(package)
    lines = run.stderr.decode("utf-8").replace("\r\n", "\n")
    assert lines.startswith(text)
    assert lines[len(text):].startswith("extract ok=0 err=安装包不完整（")


@pytest.mark.skipif(WINDOWS, reason="descriptors 0 to 2 are the POSIX layer's standard streams")
@pytest.mark.parametrize("closed", [(2,), (1, 2), (0, 1, 2)])
def test_test_extract_with_closed_standard_streams_writes_into_no_file(temp, tmp_path, closed):
    # A closed descriptor 0-2 would be taken by the next file the stub opens (the single-instance lock
    # file first), and the lines meant for standard error would be written into that file.
    source, package = good_package(tmp_path)
    dest = tmp_path / "d"
    env = dict(os.environ, TMPDIR=str(temp))

    def close_streams():
        for descriptor in closed:
            os.close(descriptor)

    process = subprocess.run([CONFIG["stubs"]["product"], "--test-extract", str(package), str(dest)],
                             env=env, preexec_fn=close_streams, timeout=120)
    assert process.returncode == 0
    for path, size, _ in package_index(package)[3]:
        assert (dest / path.decode("utf-8")).stat().st_size == size
    lock_files = [p for p in temp.rglob("*") if p.is_file()]
    assert lock_files, "the run took the single-instance lock"
    for lock_file in lock_files:
        assert lock_file.read_bytes() == b"", lock_file
