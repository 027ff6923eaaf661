#!/bin/sh
# Extraction benchmarks: ExtractPackage (bench_extract_package) against the usual Unix tools.
#
#   pe     A package of Windows PE files (the DLLs Wine ships, by sorted name up to 15,000,000 bytes),
#          packed with `lfpack create --dict-prop 28 --preset 9` like the stub's own package, extracted
#          to a fresh directory; against `xz --format=raw --lzma2=dict=64MiB -dc` of the same data stream
#          (cut from the package at its data offset) into one file in a fresh directory.
#          Goal: median time ratio <= 1.10, peak memory <= xz's + 3 MiB.
#   small  20,000 files of 1-4 KiB (deterministic text) in 200 directories, packed with lfpack
#          (--dict-prop 24 --preset 6) and with `tar -cJf` (xz preset 6); ours against `tar -xJf`,
#          both into a fresh directory. Goal: median time ratio <= 1.0.
#   growth The pe package against one of twice the payload (PE files up to 30,000,000 bytes), both ours.
#          Goal: time grows 1.8-2.2x, peak memory flat.
#
# Each pair runs the two commands once, the order alternating from pair to pair; destinations are
# removed before each run, outside the timing. Wall time per process (start-up included) and peak
# resident memory (/usr/bin/time -f %M). Results are the medians of the per-pair ratios.
#
# Usage: bench/run_extract.sh [PAIRS] [pe|small|growth|all]   (default 7 all; builds build/extract-bench with
# the Linux preset's RelWithDebInfo, -O2)
set -eu

pairs=${1:-7}
which=${2:-all}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/extract-bench
work=$build/extract-data
dlldir=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

cmake --preset linux -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_extract_package lfpack -j2 >/dev/null
bench=$build/bench/bench_extract_package
lfpack=$build/tools/lfpack/lfpack
mkdir -p "$work"

# Copies the DLLs, by sorted name, up to $2 bytes into directory $1.
pick_dlls() {
  mkdir -p "$1"
  total=0
  for f in $(cd "$dlldir" && ls -1 | LC_ALL=C sort); do
    case $f in *.dll) ;; *) continue ;; esac
    size=$(stat -c %s "$dlldir/$f")
    [ $((total + size)) -le "$2" ] || break
    cp "$dlldir/$f" "$1/$f"
    total=$((total + size))
  done
}

# The raw LZMA2 data stream of package $1: everything from 28 + indexSize (LE32 at offset 16).
data_stream() {
  index_size=$(od -An -tu4 -j16 -N4 "$1" | tr -d ' ')
  tail -c +$((28 + index_size + 1)) "$1"
}

# Runs a command; prints "<wall seconds> <peak KiB> <CPU seconds (user + system, children included)>".
measure() {
  t0=$(date +%s%N)
  /usr/bin/time -f "%M %U %S" -o "$work/mem" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  t1=$(date +%s%N)
  set -- $(cat "$work/mem")
  echo "$(( (t1 - t0) / 1000 ))e-6 $1 $(echo "$2 $3" | awk '{print $1 + $2}')"
}

# pair_runs NAME "A command" "B command" prepare-function: PAIRS interleaved pairs into $work/NAME.results.
pair_runs() {
  results=$work/$1.results
  : >"$results"
  i=1
  while [ "$i" -le "$pairs" ]; do
    $4
    if [ $((i % 2)) -eq 1 ]; then
      a=$(measure sh -c "$2"); $4; b=$(measure sh -c "$3")
    else
      b=$(measure sh -c "$3"); $4; a=$(measure sh -c "$2")
    fi
    echo "$a $b" >>"$results"
    i=$((i + 1))
  done
}

report() {  # report RESULTS LABEL_A LABEL_B TIME_GOAL MEMORY_GOAL_KIB(or -)
  /usr/bin/python3 - "$@" <<'PY'
import statistics, sys
path, la, lb, goal, memgoal = sys.argv[1:6]
rows = [list(map(float, line.split())) for line in open(path) if line.strip()]
print("pair  %-8s %-8s ratio   %s_cpu  %s_cpu  %s_KiB  %s_KiB" % (la + "_s", lb + "_s", la, lb, la, lb))
for n, (t, m, c, xt, xm, xc) in enumerate(rows, 1):
    print("%4d  %.4f   %.4f   %.3f   %.2f   %.2f   %7d  %7d" % (n, t, xt, t / xt, c, xc, m, xm))
ratios = [t / xt for t, _, _, xt, _, _ in rows]
print("median wall time: %s %.4f s, %s %.4f s; median ratio %.3f (goal %s)" % (
    la, statistics.median(r[0] for r in rows), lb, statistics.median(r[3] for r in rows),
    statistics.median(ratios), goal))
cpu = [r[2] / r[5] for r in rows if r[5] > 0]
print("median CPU time: %s %.2f s, %s %.2f s; median ratio %.3f" % (
    la, statistics.median(r[2] for r in rows), lb, statistics.median(r[5] for r in rows),
    statistics.median(cpu) if cpu else float("nan")))
ma, mb = max(r[1] for r in rows), max(r[4] for r in rows)
print("peak memory: %s %d KiB, %s %d KiB, difference %+d KiB%s" % (
    la, ma, lb, mb, ma - mb, "" if memgoal == "-" else " (goal <= +%s)" % memgoal))
PY
}

prepare_pe() {
  if [ ! -f "$work/pe.lfpk" ]; then
    rm -rf "$work/pe-files"
    pick_dlls "$work/pe-files" 15000000
    "$lfpack" create "$work/pe.lfpk" "$work/pe-files" --dict-prop 28 --preset 9 >/dev/null
    data_stream "$work/pe.lfpk" >"$work/pe.lzma2"
  fi
}

clear_dests() { rm -rf "$work/dest-a" "$work/dest-b"; mkdir -p "$work/dest-b"; }

if [ "$which" = pe ] || [ "$which" = all ]; then
  prepare_pe
  echo "== pe: $(ls "$work/pe-files" | wc -l) files, $(cat "$work/pe-files"/* | wc -c) bytes; package $(stat -c %s "$work/pe.lfpk") bytes (dict-prop 28, preset 9)"
  # Both must give back the files before their times mean anything.
  clear_dests
  "$bench" "$work/pe.lfpk" "$work/dest-a" 2>/dev/null
  diff -r "$work/pe-files" "$work/dest-a" >/dev/null || { echo "extraction differs" >&2; exit 1; }
  xz --format=raw --lzma2=dict=64MiB -dc "$work/pe.lzma2" | cmp -s - "$(ls -d "$work/pe-files"/* | LC_ALL=C sort | xargs cat | cat >"$work/pe-concat"; echo "$work/pe-concat")" \
    || { echo "xz output differs" >&2; exit 1; }
  rm -f "$work/pe-concat"
  pair_runs pe "'$bench' '$work/pe.lfpk' '$work/dest-a'" \
               "xz --format=raw --lzma2=dict=64MiB -dc '$work/pe.lzma2' >'$work/dest-b/all.bin'" clear_dests
  report "$work/pe.results" ours xz "<= 1.10" 3072
fi

if [ "$which" = small ] || [ "$which" = all ]; then
  if [ ! -f "$work/small.lfpk" ]; then
    rm -rf "$work/small-files"
    /usr/bin/python3 - "$work/small-files" <<'PY'
import os, random, sys
base = sys.argv[1]
rng = random.Random(20000)
words = ["setup", "file", "data", "value", "lumen", "fold", "index", "entry", "stream", "block",
         "window", "path", "size", "offset", "table", "record", "config", "module", "string", "number"]
for d in range(200):
    os.makedirs(os.path.join(base, "dir%03d" % d))
    for f in range(100):
        size = rng.randint(1024, 4096)
        text = []
        n = 0
        while n < size:
            w = rng.choice(words) + ("%d" % rng.randint(0, 999)) + (" " if rng.random() < 0.9 else "\n")
            text.append(w)
            n += len(w)
        with open(os.path.join(base, "dir%03d" % d, "f%03d.txt" % f), "w") as out:
            out.write("".join(text)[:size])
PY
    "$lfpack" create "$work/small.lfpk" "$work/small-files" --dict-prop 24 --preset 6 >/dev/null
    tar -C "$work/small-files" -cJf "$work/small.tar.xz" .
  fi
  echo "== small: $(find "$work/small-files" -type f | wc -l) files in $(find "$work/small-files" -mindepth 1 -type d | wc -l) directories, $(cat "$work/small-files"/*/* | wc -c) bytes; package $(stat -c %s "$work/small.lfpk") bytes, tar.xz $(stat -c %s "$work/small.tar.xz") bytes"
  clear_dests
  "$bench" "$work/small.lfpk" "$work/dest-a" 2>/dev/null
  diff -r "$work/small-files" "$work/dest-a" >/dev/null || { echo "extraction differs" >&2; exit 1; }
  pair_runs small "'$bench' '$work/small.lfpk' '$work/dest-a'" \
                  "tar -xJf '$work/small.tar.xz' -C '$work/dest-b'" clear_dests
  report "$work/small.results" ours tar "<= 1.0" -
fi

if [ "$which" = growth ] || [ "$which" = all ]; then
  prepare_pe
  if [ ! -f "$work/pe2.lfpk" ]; then
    rm -rf "$work/pe2-files"
    pick_dlls "$work/pe2-files" 30000000
    "$lfpack" create "$work/pe2.lfpk" "$work/pe2-files" --dict-prop 28 --preset 9 >/dev/null
  fi
  echo "== growth: $(cat "$work/pe-files"/* | wc -c) bytes against $(cat "$work/pe2-files"/* | wc -c) bytes"
  clear_dests
  "$bench" "$work/pe2.lfpk" "$work/dest-a" 2>/dev/null
  diff -r "$work/pe2-files" "$work/dest-a" >/dev/null || { echo "extraction differs" >&2; exit 1; }
  pair_runs growth "'$bench' '$work/pe2.lfpk' '$work/dest-a'" \
                   "'$bench' '$work/pe.lfpk' '$work/dest-b/x'" clear_dests
  report "$work/growth.results" double single "1.8-2.2" -
  # Peak memory follows the part of the dictionary the stream fills (64 MiB allocated, property 28),
  # as it does for xz: below the dictionary size it grows with the payload. xz on both streams shows it;
  # with an 8 MiB dictionary (property 22), smaller than both payloads, the memory is flat.
  data_stream "$work/pe2.lfpk" >"$work/pe2.lzma2"
  echo "xz peak KiB: single $(measure xz --format=raw --lzma2=dict=64MiB -dc "$work/pe.lzma2" | cut -d' ' -f2)," \
       "double $(measure xz --format=raw --lzma2=dict=64MiB -dc "$work/pe2.lzma2" | cut -d' ' -f2)"
  for n in pe pe2; do
    [ -f "$work/$n-d22.lfpk" ] || "$lfpack" create "$work/$n-d22.lfpk" "$work/$n-files" --dict-prop 22 --preset 9 >/dev/null
  done
  pair_runs growth-d22 "'$bench' '$work/pe2-d22.lfpk' '$work/dest-a'" \
                       "'$bench' '$work/pe-d22.lfpk' '$work/dest-b/x'" clear_dests
  echo "-- the same with dictionary property 22 (8 MiB)"
  report "$work/growth-d22.results" double single "1.8-2.2" -
fi
