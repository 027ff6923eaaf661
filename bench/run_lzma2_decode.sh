#!/bin/sh
# LZMA2 decoding benchmark: our decoder (Lzma2Stream over the chunk decoder and the SDK's LzmaDec)
# against xz on the same raw stream.
#
# The stream: Windows PE files (the DLLs Wine ships), taken by sorted name up to 15,000,000 bytes,
# concatenated and compressed with `xz --format=raw --lzma2=preset=9e,dict=64MiB` (dictionary property
# 28, as the stub's own package). Each pair of runs decodes it once with bench_lzma2_decode (1 MiB
# pieces, discarding sink) and once with `xz --format=raw --lzma2=dict=64MiB -dc >/dev/null`; the order
# inside a pair alternates. For each process: wall time (start-up included, for both), CPU time (user +
# system, from wait4) and peak resident memory (/usr/bin/time -f %M). The results are the medians of the
# per-pair ratios. On a loaded machine the wall times mostly measure waiting for a core; the CPU times
# do not.
#
# Usage: bench/run_lzma2_decode.sh [PAIRS]    (default 7; builds build/lzma2-bench in Release with -O2,
# the optimisation the SDK's LzmaDec is compiled with too)
set -eu

pairs=${1:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/lzma2-bench
work=$build/lzma2-decode-data
dlldir=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

cmake --preset linux -B "$build" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" >/dev/null
cmake --build "$build" --target bench_lzma2_decode -j2 >/dev/null
bench=$build/bench/bench_lzma2_decode

mkdir -p "$work"
input=$work/input.bin
stream=$work/stream.lzma2
if [ ! -f "$stream" ]; then
  : >"$input"
  total=0
  for f in $(cd "$dlldir" && ls -1 | LC_ALL=C sort); do
    case $f in *.dll) ;; *) continue ;; esac
    size=$(stat -c %s "$dlldir/$f")
    [ $((total + size)) -le 15000000 ] || break
    cat "$dlldir/$f" >>"$input"
    total=$((total + size))
  done
  xz --format=raw --lzma2=preset=9e,dict=64MiB -c "$input" >"$stream"
fi
echo "input: $(stat -c %s "$input") bytes; stream: $(stat -c %s "$stream") bytes (preset 9e, dict 64 MiB)"

# Both decoders must give back the input before their times mean anything.
"$bench" "$stream" 28 --write 2>/dev/null | cmp -s - "$input" || { echo "our decoder: output differs" >&2; exit 1; }
xz --format=raw --lzma2=dict=64MiB -dc "$stream" | cmp -s - "$input" || { echo "xz: output differs" >&2; exit 1; }

/usr/bin/python3 - "$pairs" "$work" "$bench" "$stream" <<'PY'
import os, statistics, subprocess, sys, time
pairs, work, bench, stream = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
ours_cmd = [bench, stream, "28"]
xz_cmd = ["xz", "--format=raw", "--lzma2=dict=64MiB", "-dc", stream]
memfile = os.path.join(work, "mem")

def measure(cmd):
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", memfile] + cmd, stdout=null, stderr=null)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    with open(memfile) as f:
        mem = int(f.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, mem

load_before = open("/proc/loadavg").read().split()[0]
rows = []
for i in range(pairs):
    if i % 2 == 0:
        ours = measure(ours_cmd); xz = measure(xz_cmd)
    else:
        xz = measure(xz_cmd); ours = measure(ours_cmd)
    rows.append((ours, xz))

print("pair  ours_wall  xz_wall  ratio   ours_cpu  xz_cpu   ratio   ours_KiB  xz_KiB")
for n, (o, x) in enumerate(rows, 1):
    print("%4d  %.4f     %.4f   %.3f   %.4f    %.4f   %.3f   %7d  %7d" % (
        n, o[0], x[0], o[0] / x[0], o[1], x[1], o[1] / x[1], o[2], x[2]))
med = statistics.median
print("median wall time: ours %.4f s, xz %.4f s; median ratio %.3f (goal <= 1.05)" % (
    med(o[0] for o, _ in rows), med(x[0] for _, x in rows), med(o[0] / x[0] for o, x in rows)))
print("median CPU time:  ours %.4f s, xz %.4f s; median ratio %.3f" % (
    med(o[1] for o, _ in rows), med(x[1] for _, x in rows), med(o[1] / x[1] for o, x in rows)))
ours_mem = max(o[2] for o, _ in rows)
xz_mem = max(x[2] for _, x in rows)
print("peak memory: ours %d KiB, xz %d KiB, difference %+d KiB (goal <= +2048)" % (
    ours_mem, xz_mem, ours_mem - xz_mem))
print("load average (1 min) before / after: %s / %s" % (load_before, open("/proc/loadavg").read().split()[0]))
PY
