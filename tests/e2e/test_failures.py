"""Every failure of the working-directory step and of the install run: the exact report, the exit code and
what is left on disk. Stub variants embed packages without setupui.exe, with a directory of that name,
with a setupui.exe that is no program, with a data stream cut short, and no package at all."""

import os
import pathlib
import re
import resource
import signal
import subprocess

import pytest

from conftest import (CONFIG, WINDOWS, expected_lines, host_path, run_stub, system_path, work_dir_path,
                      work_dirs)

MISSING = "安装程序不完整：缺少 setupui.exe。\n\n请重新下载安装包。"
STAGE_FAILED = "安装程序文件损坏：找不到内置的界面组件。\n\n请重新下载安装包。"
COPY_FAILED = "复制界面组件失败：写入失败（错误码 %d，磁盘满了？）"
ERROR_DISK_FULL = 112
ERROR_FILE_TOO_LARGE = 223
WORK_DIR_TAIL = "\n\n请检查磁盘空间与权限，或换个临时目录（TEMP 环境变量）。"
ERROR_BAD_EXE_FORMAT = 193


@pytest.mark.parametrize("variant", ["nosetupui", "dirsetupui"])
def test_setup_ui_missing_or_a_directory(temp, variant):
    run = run_stub(variant, ["--auto"], temp=temp)
    assert run.code == 4
    assert run.stderr == expected_lines("[stub] " + MISSING + "\n")
    assert work_dirs(temp) == []


def test_setup_ui_that_no_system_starts_keeps_work_dir_and_names_it(temp):
    run = run_stub("garbage", ["--auto"], temp=temp)
    assert run.code == 5
    text = "启动安装界面失败（错误码 %d）。\n\n临时目录已保留：%s" % (ERROR_BAD_EXE_FORMAT, run.work_dir)
    assert run.stderr == expected_lines("[stub] " + text + "\n")
    # The extracted files stay for inspection; the package copy is gone.
    kept = run.work_dir_host
    assert sorted(p.name for p in kept.iterdir()) == ["data", "setupui.exe"]
    assert (kept / "data" / "readme.txt").is_file()


def test_damaged_package_reports_the_extractors_text(temp, tmp_path):
    run = run_stub("damaged", ["--auto"], temp=temp)
    assert run.code == 3
    # The same package through --test-extract gives the extractor's text on its extract line.
    damaged = pathlib.Path(CONFIG["fixture_dir"]) / "damaged.lfpk"
    check = run_stub("nostage", ["--test-extract", system_path(damaged), system_path(tmp_path / "out")],
                     temp=temp)
    assert check.code == 8
    extract_line = check.stderr.decode("utf-8").replace("\r\n", "\n").splitlines()[-1]
    match = re.fullmatch(r"extract ok=0 err=(安装包不完整（.+ / .+）)", extract_line)
    assert match, extract_line
    assert run.stderr == expected_lines("[stub] 解压界面组件失败：" + match.group(1) + "\n")
    assert work_dirs(temp) == [check.work_dir_host.name]  # only the diagnostic run's empty one


def test_no_stage_resource(temp):
    run = run_stub("nostage", ["--auto"], temp=temp)
    assert run.code == 2
    assert run.stderr == expected_lines("[stub] " + STAGE_FAILED + "\n")
    assert work_dirs(temp) == []


@pytest.mark.skipif(WINDOWS, reason="a file size limit reaches the stub only on Linux (it would reach the "
                    "Wine server as well); anything prepared in WorkDir is emptied away first")
def test_stage_copy_not_writable(temp):
    # The package copy cannot be written: a file size limit far below its size (set in the child before
    # it becomes the stub; the signal the limit raises is ignored, so the write fails instead).
    def limit_file_size(_work_dir):
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))

    run = run_stub(args=["--auto"], temp=temp, prepare_work_dir=limit_file_size)
    assert run.code == 2
    assert run.stderr == expected_lines("[stub] " + COPY_FAILED % ERROR_FILE_TOO_LARGE + "\n")
    assert work_dirs(temp) == []


@pytest.fixture
def small_temp(tmp_path):
    """A temporary directory on a file system of 64 KiB (a tmpfs mounted for the test), far too small for
    the product's package copy."""
    directory = tmp_path / "small"
    directory.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs", str(directory)],
                             capture_output=True, text=True)
    # The tests run as root (the e2e suite mounts and changes owners elsewhere too): a refusal is a failure.
    assert mounted.returncode == 0, "cannot mount a small file system here: " + mounted.stderr.strip()
    try:
        yield directory
    finally:
        subprocess.run(["umount", str(directory)], check=True)


def test_stage_copy_on_a_full_disk_reports_the_write_failure(small_temp):
    # The package is whole and found; only its copy does not fit: a write failure with the system's code
    # (not the damaged-installer text), exit code 2, and the working directory gone again.
    assert os.path.getsize(CONFIG["stage_file"]) > 64 * 1024
    run = run_stub(args=["--auto"], temp=small_temp)
    assert run.code == 2
    assert run.stderr == expected_lines("[stub] " + COPY_FAILED % ERROR_DISK_FULL + "\n")
    assert work_dirs(small_temp) == []


@pytest.mark.parametrize("args", [
    ["--auto"],
    ["--dump-stage", "out.lfpk", "--auto"],
    ["--dump-stage", "--auto"],  # --auto as the dump's operand still counts for the report
    ["--test-extract", "a.lfpk", "out", "--auto"],
])
def test_work_dir_not_creatable(tmp_path, args):
    blocker = tmp_path / "a file"
    blocker.write_bytes(b"not a directory")
    temp = blocker / "temp"
    run = run_stub(args=args, temp=temp, cwd=tmp_path)
    assert run.code == 1
    text = "无法创建临时目录：\n" + work_dir_path(temp, run.pid) + WORK_DIR_TAIL
    assert run.stderr == expected_lines("[stub] " + text + "\n")
    # No dump took place.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a file"]


@pytest.mark.parametrize("spelling", ["--Auto", "-auto", "--auto=1", "--auto ", "auto", "--autox"])
def test_only_the_exact_switch_sends_reports_to_standard_error(temp, spelling):
    run = run_stub("nosetupui", [spelling], temp=temp)
    assert run.code == 4
    assert b"[stub]" not in run.stderr
    if not WINDOWS:
        # The POSIX layer's message box writes "[caption] text" to standard error.
        assert run.stderr == ("[卢门福德 安装程序] " + MISSING + "\n").encode("utf-8")
    assert work_dirs(temp) == []


def _outside_directory(tmp_path):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "precious.txt").write_bytes(b"precious")
    return outside


def _check_outside_untouched(outside):
    assert sorted(p.name for p in outside.iterdir()) == ["precious.txt"]
    assert (outside / "precious.txt").read_bytes() == b"precious"


@pytest.mark.parametrize("args", [["--auto"], ["--test-extract", "a.lfpk", "out", "--auto"]])
def test_work_dir_name_taken_by_a_link(temp, tmp_path, args):
    # Prepared for the stub's process id: a link to a directory elsewhere. Refused as a directory that
    # cannot be created; nothing reaches the link's target.
    outside = _outside_directory(tmp_path)
    run = run_stub(args=args, temp=temp, prepare_work_dir=lambda work_dir: os.symlink(outside, work_dir))
    assert run.code == 1
    text = "无法创建临时目录：\n" + run.work_dir + WORK_DIR_TAIL
    assert run.stderr == expected_lines("[stub] " + text + "\n")
    assert os.path.islink(run.work_dir_host)
    _check_outside_untouched(outside)


def test_work_dir_name_taken_by_another_user(temp):
    # Prepared for the stub's process id by another user (nobody), with a file inside.
    def prepare(work_dir):
        work_dir.mkdir()
        (work_dir / "PLANTED.dll").write_bytes(b"planted")
        os.chown(work_dir / "PLANTED.dll", 65534, 65534)
        os.chown(work_dir, 65534, 65534)

    run = run_stub(args=["--auto"], temp=temp, prepare_work_dir=prepare)
    assert run.code == 1
    text = "无法创建临时目录：\n" + run.work_dir + WORK_DIR_TAIL
    assert run.stderr == expected_lines("[stub] " + text + "\n")
    assert (run.work_dir_host / "PLANTED.dll").read_bytes() == b"planted"
    assert run.work_dir_host.stat().st_uid == 65534
