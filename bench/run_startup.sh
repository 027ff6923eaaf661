#!/bin/sh
# Install run, start to child: the time from starting a stub on its embedded default package until the
# demonstration setup UI it launches creates its report file (LF_SETUPUI_REPORT; the setup UI does that
# right after reading its arguments and listing its directory), and until the stub has ended (it removes
# its working directory after the child). Linux stub directly; Windows stub under Wine (scripts/wine-run:
# the project's prefix, a persistent wineserver); and, for scale, the Windows setup UI started directly
# under Wine, which is Wine's own cost of starting one program. Runs alternate between the kinds; the
# report file is polled every 0.5 ms.
#
# Usage: bench/run_startup.sh [RUNS]   (default 5 of each; uses $LF_BENCH_BUILD (default build/linux) and
# $LF_BENCH_WINDOWS_BUILD (default build/windows); the Windows kinds are left out when that build has no stub)
set -eu

runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${LF_BENCH_BUILD:-$root/build/linux}" && pwd)
wbuild=$(cd "${LF_BENCH_WINDOWS_BUILD:-$root/build/windows}" 2>/dev/null && pwd || echo "${LF_BENCH_WINDOWS_BUILD:-$root/build/windows}")
work=$build/startup-data
cmake --build "$build" --target lumenfold-setup -j2 >/dev/null
rm -rf "$work"
mkdir -p "$work/tmp"

/usr/bin/python3 - "$runs" "$work" "$build/stub/lumenfold-setup" "$wbuild/stub/LumenfoldSetup.exe" \
    "$wbuild/sample/setupui/setupui.exe" "$root/scripts/wine-run" <<'PY'
import os, statistics, subprocess, sys, time
runs, work, linux_stub, win_stub, win_setupui, wine_run = int(sys.argv[1]), *sys.argv[2:]
report = os.path.join(work, "report.json")

def one(cmd, env):
    for attempt in range(3):  # another stub of this user may hold the single-instance lock for a moment
        if os.path.exists(report):
            os.unlink(report)
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        child = None
        while proc.poll() is None:
            if os.path.exists(report):
                child = time.perf_counter() - start
                break
            time.sleep(0.0005)
        code = proc.wait()
        end = time.perf_counter() - start
        if child is None and os.path.exists(report):
            child = end
        if child is not None and code == 0:
            return child, end
        time.sleep(1)
    sys.exit("no report from %s (exit code %d)" % (" ".join(cmd), code))

kinds = [("linux stub", [linux_stub, "--auto"],
          dict(os.environ, TMPDIR=os.path.join(work, "tmp"), LF_SETUPUI_REPORT=report))]
wine_env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
wine_env["LF_SETUPUI_REPORT"] = "Z:" + report.replace("/", "\\")
if os.path.exists(win_stub) and os.path.exists(win_setupui):
    subprocess.run([wine_run, "cmd", "/c", "exit"], env=wine_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    kinds.append(("windows stub under wine", [wine_run, win_stub, "--auto"], wine_env))
    kinds.append(("setupui.exe alone under wine", [wine_run, win_setupui, "--auto"], wine_env))
else:
    print("no Windows build at %s: Windows kinds left out" % os.path.dirname(os.path.dirname(win_stub)))

load_before = open("/proc/loadavg").read().split()[0]
results = {name: [] for name, _, _ in kinds}
for i in range(runs):
    order = kinds if i % 2 == 0 else list(reversed(kinds))
    for name, cmd, env in order:
        results[name].append(one(cmd, env))
med = statistics.median
print("kind                           runs  child (median, min-max)        stub ended (median)")
for name, _, _ in kinds:
    r = results[name]
    print("%-30s %4d  %.3f s (%.3f-%.3f)          %.3f s" % (
        name, len(r), med(c for c, _ in r), min(c for c, _ in r), max(c for c, _ in r), med(e for _, e in r)))
    print("RESULT %s %.4f %.4f" % (name.replace(" ", "_"), med(c for c, _ in r), med(e for _, e in r)))
if len(kinds) > 1:
    print("ratio windows stub under wine / linux stub (start to child): %.1f" % (
        med(c for c, _ in results["windows stub under wine"]) / med(c for c, _ in results["linux stub"])))
print("load average (1 min) before / after: %s / %s" % (load_before, open("/proc/loadavg").read().split()[0]))
PY
rm -rf "$work"
