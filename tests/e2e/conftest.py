"""End-to-end runs of the real stub executables: the Linux stub directly, the Windows stub under Wine
through tests/e2e/launcher.exe (exact command line and environment, full 32-bit exit code).

CTest passes LF_E2E_CONFIG, a JSON file written by tests/stub.cmake: the platform, the stub executables
(the product and its variants with other embedded packages), lfpack, the launcher and the package that
the product stub embeds.
"""

import json
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import time

import pytest

CONFIG = json.load(open(os.environ["LF_E2E_CONFIG"], encoding="utf-8"))
WINDOWS = CONFIG["platform"] == "windows"
SOURCE_DIR = pathlib.Path(CONFIG["source_dir"])
WINE_RUN = str(SOURCE_DIR / "scripts" / "wine-run")
# Standard error of the Windows stub is in the C runtime's text mode: every "\n" goes out as "\r\n".
NEWLINE = "\r\n" if WINDOWS else "\n"

REPORT_VARIABLE = "LF_SETUPUI_REPORT"

# The Windows stubs run in a Wine prefix of their own (one per build tree): the single-instance mutex
# is shared by every process of a Wine session, so stubs that others start in the common prefix would
# otherwise make these stubs stop at the "already running" notice.
WINE_PREFIX = pathlib.Path(CONFIG["work_dir"]) / "wine-prefix"


def wine_environment(extra=None):
    """The Unix environment for Wine processes of these tests: their own prefix, no display (message
    boxes then return at once) unless `extra` names one."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["WINEPREFIX"] = str(WINE_PREFIX)
    env["WINEDEBUG"] = "-all"
    env.update(extra or {})
    return env


def restart_wine_session():
    """Ends the Wine session of the tests' prefix and starts a new persistent one whose processes hold
    none of this process's streams. Wine's services keep the standard streams of the program that
    started them for as long as the session lasts; a session started by a test's own program would keep
    the test runner waiting for that test's output to end."""
    env = wine_environment()
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-k"], env=env, **quiet)
    subprocess.run(["wineserver", "-w"], env=env, **quiet)
    subprocess.run(["wineserver", "-p"], env=env, **quiet)
    subprocess.run(["wine", "cmd", "/c", "exit"], env=env, timeout=300, **quiet)


def system_path(path):
    """The path as the stub sees it: unchanged on Linux, on Wine's Z: drive with backslashes."""
    path = str(path)
    return "Z:" + path.replace("/", "\\") if WINDOWS else path


def host_path(path):
    """A path that the stub or the setup UI reported, as a path of this machine."""
    if WINDOWS:
        assert path[:3].upper() == "Z:\\", path
        return pathlib.Path(path[2:].replace("\\", "/"))
    return pathlib.Path(path.replace("\\", "/"))


def quote(argument):
    """Standard Windows quoting, the form that CommandLineToArgvW gives back exactly."""
    out = '"'
    backslashes = 0
    for ch in argument:
        if ch == "\\":
            backslashes += 1
            continue
        out += "\\" * (backslashes * 2 + 1) + '"' if ch == '"' else "\\" * backslashes + ch
        backslashes = 0
    return out + "\\" * (backslashes * 2) + '"'


def expected_lines(text):
    """The bytes the stub writes to standard error for `text` (lines ending in "\n")."""
    return text.replace("\n", NEWLINE).encode("utf-8")


def work_dir_path(temp, pid):
    """WorkDir as the stub forms it: the temporary directory joined with lfsetup-<pid> by a backslash."""
    return system_path(temp).rstrip("\\/") + "\\lfsetup-" + str(pid)


def work_dirs(temp):
    return sorted(p.name for p in pathlib.Path(temp).iterdir() if p.name.startswith("lfsetup-"))


def _hex(text):
    return text.encode("utf-16-le", "surrogatepass").hex()


class Run:
    """A started stub. wait() gives the exit code; stderr then holds the bytes of its standard error.

    Standard output and error go to files, not pipes: under Wine a helper process that the first
    message box starts (explorer.exe) inherits them and outlives the stub, so a pipe would never end."""

    def __init__(self, process, temp, out_file, err_file):
        self.process = process
        self.temp = pathlib.Path(temp) if temp is not None else None
        self.out_file = out_file
        self.err_file = err_file
        self.code = None
        self.stderr = b""
        self.stdout = b""
        if WINDOWS:
            wait_for(lambda: b"\n" in out_file.read_bytes() or process.poll() is not None, 120,
                     "the launcher to start the stub")
            line = out_file.read_bytes().decode("ascii", "replace").splitlines()[0:1]
            assert line and line[0].startswith("pid="), "launcher did not start the stub: %r %r" % (
                out_file.read_bytes(), err_file.read_bytes())
            self.pid = int(line[0][4:])
        else:
            self.pid = process.pid

    @property
    def work_dir(self):
        """WorkDir of this run as the stub names it."""
        return work_dir_path(self.temp, self.pid)

    @property
    def work_dir_host(self):
        return self.temp / ("lfsetup-%d" % self.pid)

    def running(self):
        if WINDOWS:
            # The launcher prints the exit code when the stub has ended.
            return b"exit=" not in self.out_file.read_bytes() and self.process.poll() is None
        return self.process.poll() is None

    def wait(self, timeout=120):
        if WINDOWS:
            wait_for(lambda: b"exit=" in self.out_file.read_bytes() or self.process.poll() is not None,
                     timeout, "the stub to end")
        self.process.wait(timeout=timeout)
        out = self.out_file.read_bytes()
        self.stderr = self.err_file.read_bytes()
        shutil.rmtree(self.out_file.parent, ignore_errors=True)
        if WINDOWS:
            exits = [l.strip() for l in out.decode("ascii", "replace").splitlines() if l.startswith("exit=")]
            assert exits, "launcher gave no exit code: %r %r" % (out, self.stderr)
            self.code = int(exits[-1][5:])
        else:
            self.stdout = out
            self.code = self.process.returncode
        return self.code


def _output_files():
    directory = pathlib.Path(tempfile.mkdtemp(prefix="lf-e2e-out-"))
    return directory / "stdout", directory / "stderr"


def start_stub(name="product", args=(), temp=None, env=None, cwd=None, prepare_work_dir=None,
               command_line=None, wine_env=None):
    """Starts stub `name` with `args`, the temporary directory `temp` and extra environment `env`
    (values are paths or texts as the stub should see them). prepare_work_dir, when given, is called
    with the host path of the stub's WorkDir before the stub runs (the process id is known only once
    the process exists: on Linux it runs in the child before exec, under Wine while the stub is
    suspended).
    Under Wine no display is passed on (message boxes then return at once) unless wine_env, the Unix
    environment of the Wine process, names one."""
    exe = CONFIG["stubs"][name]
    env = dict(env or {})
    out_file, err_file = _output_files()
    if WINDOWS:
        exe_win = system_path(exe)
        if command_line is None:
            command_line = " ".join(quote(a) for a in [exe_win] + list(args))
        settings = dict(env)
        if temp is not None:
            settings["TEMP"] = system_path(temp)
            settings["TMP"] = system_path(temp)
        cmd = [WINE_RUN, CONFIG["launcher"]]
        for key, value in settings.items():
            cmd += ["--env", _hex("%s=%s" % (key, value))]
        go_file = out_file.parent / "go"
        if prepare_work_dir:
            cmd += ["--resume-after", _hex(system_path(go_file))]
        cmd += ["--app", _hex(exe_win), "--command-line", _hex(command_line)]
        unix_env = wine_environment(wine_env)
        with open(out_file, "wb") as out, open(err_file, "wb") as err:
            process = subprocess.Popen(cmd, stdout=out, stderr=err, cwd=cwd, env=unix_env)
        run = Run(process, temp, out_file, err_file)
        if prepare_work_dir:
            try:
                prepare_work_dir(run.work_dir_host)
            finally:
                go_file.write_bytes(b"")
        return run
    else:
        assert command_line is None, "the Linux stub takes its arguments as a list"
        full_env = dict(os.environ)
        full_env.update(env)
        if temp is not None:
            full_env["TMPDIR"] = str(temp)
        prepare = None
        if prepare_work_dir:
            def prepare():
                # Runs in the child before exec: the stub keeps this process id.
                prepare_work_dir(pathlib.Path(temp) / ("lfsetup-%d" % os.getpid()))
        with open(out_file, "wb") as out, open(err_file, "wb") as err:
            process = subprocess.Popen([exe] + list(args), stdout=out, stderr=err, env=full_env, cwd=cwd,
                                       preexec_fn=prepare)
    return Run(process, temp, out_file, err_file)


def run_stub(name="product", args=(), temp=None, env=None, cwd=None, prepare_work_dir=None,
             command_line=None, timeout=120, wine_env=None):
    run = start_stub(name, args, temp, env, cwd, prepare_work_dir, command_line, wine_env)
    run.wait(timeout)
    return run


def wait_for(predicate, timeout=60, what="condition"):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def read_report(path):
    with open(path, "r", encoding="ascii") as f:
        return json.load(f)


def lfpack(output, directory):
    assert CONFIG["lfpack"], "lfpack is not part of this build"
    subprocess.run([CONFIG["lfpack"], "create", str(output), str(directory)], check=True,
                   stdout=subprocess.DEVNULL)


def package_index(path):
    """(count, unpackedTotal, dictProp, [(path bytes, size, offset)]) of a well-formed package."""
    data = pathlib.Path(path).read_bytes()
    magic, version, _, count, prop, index_size, _ = struct.unpack_from("<4sHHIB3xIQ", data, 0)
    assert magic == b"LFPK"
    entries = []
    pos = 28
    for _ in range(count):
        length, _, size, offset = struct.unpack_from("<HHQQ", data, pos)
        entries.append((data[pos + 20:pos + 20 + length], size, offset))
        pos += 20 + length
    return count, sum(e[1] for e in entries), prop, entries


@pytest.fixture(scope="session", autouse=True)
def _wine_session():
    """Creates the tests' Wine prefix when it is missing, and ends its Wine session afterwards."""
    if WINDOWS and not (WINE_PREFIX / "system.reg").exists():
        shutil.rmtree(WINE_PREFIX, ignore_errors=True)
        WINE_PREFIX.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["wineboot", "-i"], env=wine_environment(), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=600)
    yield
    if WINDOWS:
        restart_wine_session()


@pytest.fixture
def temp(tmp_path):
    """A temporary directory for the stub (its TEMP/TMPDIR)."""
    directory = tmp_path / "temp"
    directory.mkdir()
    return directory


@pytest.fixture
def report(tmp_path):
    """(environment for the setup UI's report file, host path of the report)."""
    path = tmp_path / "report.json"
    return {REPORT_VARIABLE: system_path(path)}, path


@pytest.fixture(scope="session")
def stage_bytes():
    return pathlib.Path(CONFIG["stage_file"]).read_bytes()


@pytest.fixture(autouse=True)
def _run_in_tmp_path(tmp_path, monkeypatch):
    """Stubs start in the test's own directory, so that a relative path never lands in the source tree."""
    monkeypatch.chdir(tmp_path)
