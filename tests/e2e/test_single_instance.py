"""The single-instance guard with two real stubs: while the first waits for its setup UI, a second one
shows the notice, ends with 0 and touches nothing, in every mode and also with --auto."""

import os
import pathlib

import pytest

from conftest import (WINDOWS, read_report, run_stub, start_stub, system_path, wait_for, work_dirs)

NOTICE_CAPTION = "卢门福德"
NOTICE = "安装程序已经在运行了。"


def snapshot(directory):
    return sorted((str(p.relative_to(directory)), p.stat().st_size if p.is_file() else -1)
                  for p in pathlib.Path(directory).rglob("*"))


@pytest.mark.parametrize("second_args", [
    [],
    ["--auto"],
    ["--dump-stage", "{dump}", "--auto"],
    ["--test-extract", "{package}", "{dest}"],
])
def test_second_stub_ends_with_0_and_disturbs_nothing(temp, tmp_path, report, second_args):
    env, report_path = report
    signal = tmp_path / "finish"
    first = start_stub(args=["--auto", "--wait-for", system_path(signal), "--exit-code", "3"], temp=temp, env=env)
    try:
        wait_for(report_path.exists, what="the first stub's setup UI")
        work_dir = first.work_dir_host
        before = snapshot(work_dir)

        dump = tmp_path / "dump.lfpk"
        dest = tmp_path / "dest"
        package = tmp_path / "no package here.lfpk"
        args = [a.format(dump=system_path(dump), package=system_path(package), dest=system_path(dest))
                for a in second_args]
        second_env = {"LF_SETUPUI_REPORT": system_path(tmp_path / "second-report.json")}
        second = run_stub(args=args, temp=temp, env=second_env, cwd=tmp_path)

        assert second.code == 0
        if not WINDOWS:
            # The POSIX layer's message box: "[caption] text" on standard error; nothing else.
            assert second.stderr == ("[%s] %s\n" % (NOTICE_CAPTION, NOTICE)).encode("utf-8")
        else:
            assert second.stderr == b""
        # Nothing happened: no working directory, no dump, no extraction, no second setup UI.
        assert work_dirs(temp) == [work_dir.name]
        assert not dump.exists() and not dest.exists()
        assert not (tmp_path / "second-report.json").exists()
        assert first.running()
        assert snapshot(work_dir) == before
    finally:
        signal.write_bytes(b"")
        first.wait()
    assert first.code == 3
    assert work_dirs(temp) == []
    assert read_report(report_path)["arguments"][1] == "--auto"
