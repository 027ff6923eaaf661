"""The install run with the demonstration setup UI: what the child receives, where it runs, its exit code
passed on, and the working directory's life."""

import os
import pathlib
import time

import pytest

from conftest import (CONFIG, WINDOWS, host_path, quote, read_report, run_stub, system_path, work_dirs)

# Arguments whose quoting matters: backslashes before quotes and at the end, empty ones, spaces, tabs,
# Chinese text, and the stub's own switches in places where they do not count.
TRICKY_ARGUMENTS = [
    "--auto", "", "D:\\out\\", "a\\\\", "a\\\"b", 'say "hi"', "tab\there", "卢门福德 安装",
    "\\\\server\\share\\", "", "--test-extract", "x", "--dump-stage",
]


def files_of(report):
    return {f["path"]: f for f in report["files"]}


def check_child_saw_work_dir(run, report, temp):
    """The child ran from WorkDir: its current directory, its own directory, the extracted files."""
    work_dir = run.work_dir
    setupui = work_dir + "\\setupui.exe"
    assert report["arguments"][0] == setupui
    assert host_path(report["currentDirectory"]) == run.work_dir_host
    files = files_of(report)
    # The package copy was deleted before the child started; the package's entries are there.
    assert "stage.lfpk" not in files
    assert files["setupui.exe"]["directory"] is False
    readme = (CONFIG_DATA / "readme.txt").stat().st_size
    assert files["data\\readme.txt"]["size"] == readme
    assert files["data\\lang\\zh-CN.txt"]["size"] == (CONFIG_DATA / "lang" / "zh-CN.txt").stat().st_size
    assert files["data"]["directory"] and files["data\\lang"]["directory"]


CONFIG_DATA = pathlib.Path(CONFIG["source_dir"]) / "sample" / "setupui" / "data"


def test_child_gets_every_argument_runs_in_work_dir_and_its_code_comes_back(temp, report):
    env, report_path = report
    args = ["--exit-code", "7"] + TRICKY_ARGUMENTS
    run = run_stub(args=args, temp=temp, env=env)
    assert run.code == 7
    seen = read_report(report_path)
    assert seen["arguments"][1:] == args
    if WINDOWS:
        # The exact command line: every piece quoted, joined by single spaces.
        assert seen["commandLine"] == " ".join(quote(a) for a in [run.work_dir + "\\setupui.exe"] + args)
    check_child_saw_work_dir(run, seen, temp)
    assert work_dirs(temp) == []


@pytest.mark.parametrize("code", [0, 7, 0xC0000005] if WINDOWS else [0, 7, 255])
def test_exit_code_is_passed_on_unchanged(temp, report, code):
    env, report_path = report
    run = run_stub(args=["--auto", "--exit-code", str(code)], temp=temp, env=env)
    assert run.code == code
    assert read_report(report_path)["exitCode"] == code
    assert work_dirs(temp) == []


def test_no_arguments_gives_the_quoted_setup_ui_path_alone(temp, report):
    env, report_path = report
    run = run_stub(args=[], temp=temp, env=env)
    assert run.code == 0
    seen = read_report(report_path)
    assert seen["arguments"] == [run.work_dir + "\\setupui.exe"]
    if WINDOWS:
        assert seen["commandLine"] == quote(run.work_dir + "\\setupui.exe")
    assert work_dirs(temp) == []


def test_temporary_directory_with_chinese_characters_and_spaces(tmp_path, report):
    env, report_path = report
    temp = tmp_path / "临时 目录" / "安装 程序"
    temp.mkdir(parents=True)
    run = run_stub(args=["--auto", "路径 参数"], temp=temp, env=env)
    assert run.code == 0
    seen = read_report(report_path)
    assert seen["arguments"][1:] == ["--auto", "路径 参数"]
    check_child_saw_work_dir(run, seen, temp)
    assert work_dirs(temp) == []


def test_existing_work_dir_is_emptied_before_the_package_copy(temp, report):
    # Prepared for the stub's process id: a file the setup UI would load from beside itself, a
    # directory and a read-only file. None of it is there when the setup UI starts.
    def prepare(work_dir):
        (work_dir / "left from an earlier run").mkdir(parents=True)
        (work_dir / "PLANTED.dll").write_bytes(b"planted")
        (work_dir / "left from an earlier run" / "stage.lfpk").write_bytes(b"old")
        os.chmod(work_dir / "PLANTED.dll", 0o444)

    env, report_path = report
    run = run_stub(args=["--auto"], temp=temp, env=env, prepare_work_dir=prepare)
    assert run.code == 0
    seen = read_report(report_path)
    files = files_of(seen)
    assert "PLANTED.dll" not in files
    assert "left from an earlier run" not in files
    check_child_saw_work_dir(run, seen, temp)
    assert work_dirs(temp) == []


# No process can have this id on either system (Linux hands out ids below 2^22; Wine's are small).
ENDED_RUN = "lfsetup-4194304"


def _leftover(temp):
    left = temp / ENDED_RUN / "data"
    left.mkdir(parents=True)
    (left / "big.bin").write_bytes(b"x" * 1000)
    (temp / "lfsetup-12x").mkdir()
    return temp / ENDED_RUN


def test_install_run_removes_leftovers_of_ended_runs(temp, report):
    leftover = _leftover(temp)
    env, report_path = report
    run = run_stub(args=["--auto"], temp=temp, env=env)
    assert run.code == 0
    assert not leftover.exists()
    assert work_dirs(temp) == ["lfsetup-12x"]


@pytest.mark.parametrize("args", [["--dump-stage", "out.lfpk"], ["--test-extract", "missing.lfpk", "out"]])
def test_diagnostic_modes_leave_leftovers(temp, args):
    leftover = _leftover(temp)
    run = run_stub(args=args, temp=temp)
    assert (leftover / "data" / "big.bin").exists()
    assert ENDED_RUN in work_dirs(temp)
    assert run.work_dir_host.is_dir()


def _leave_holder(temp, tmp_path, milliseconds):
    """Setup UI arguments that leave a process behind holding data\\readme.txt of WorkDir open without
    delete sharing for `milliseconds`; the setup UI ends once the file is held."""
    ready = tmp_path / "held"
    holder = " ".join(quote(a) for a in [system_path(CONFIG["hold_file"]), "data\\readme.txt",
                                         str(milliseconds), system_path(ready)])
    return ["--auto", "--leave-process", holder, "--wait-for", system_path(ready)]


@pytest.mark.skipif(not WINDOWS, reason="sharing modes exist on Windows (Wine) only")
def test_work_dir_removed_once_a_file_held_after_the_setup_ui_is_released(temp, tmp_path, report):
    env, _ = report
    run = run_stub(args=_leave_holder(temp, tmp_path, 1000), temp=temp, env=env)
    assert run.code == 0
    assert work_dirs(temp) == []


@pytest.mark.skipif(not WINDOWS, reason="sharing modes exist on Windows (Wine) only")
def test_work_dir_keeps_only_a_file_held_past_the_retries(temp, tmp_path, report):
    env, _ = report
    started = time.monotonic()
    run = run_stub(args=_leave_holder(temp, tmp_path, 16000), temp=temp, env=env)
    spent = time.monotonic() - started
    assert run.code == 0
    # The retries take their 10 seconds; that they stop then, before the holder lets go at 16 seconds,
    # shows in what is left (a bound on the time would only measure how loaded the machine is).
    assert spent >= 10
    left = run.work_dir_host
    assert sorted(str(p.relative_to(left)) for p in left.rglob("*")) == ["data", "data/readme.txt"]
