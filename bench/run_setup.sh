#!/bin/sh
# lfpack setup with a package of about 15 MB: the prebuilt Windows stub, the package given with
# --package, no branding. Runs the command RUNS times and prints each run's wall time, CPU time (user +
# system) and peak memory, then
#   RESULT setup_package <median wall s> <its CPU s> <its peak KiB> <package bytes> <setup bytes>
# (the run with the median wall time; on a machine shared with other work the wall time carries the
# wait for a core, the CPU time does not).
# The package: the demonstration setup UI and 15 MiB of bytes that do not compress (so the package is
# about as large as its contents), packed once with lfpack create --preset 0.
#
# Usage: bench/run_setup.sh [RUNS]   (default 5; uses lfpack of $LF_BENCH_BUILD, default build/linux,
# and the stub of $LF_BENCH_WINDOWS_BUILD, default build/windows)
set -eu

runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${LF_BENCH_BUILD:-$root/build/linux}" && pwd)
windows=$(cd "${LF_BENCH_WINDOWS_BUILD:-$root/build/windows}" && pwd)
lfpack=$build/tools/lfpack/lfpack
stub=$windows/stub/LumenfoldSetup.exe
work=$build/setup-bench-data
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
[ -f "$stub" ] || { echo "no Windows stub at $stub: make windows" >&2; exit 1; }
cmake --build "$build" --target lfpack -j2 >/dev/null

rm -rf "$work"
mkdir -p "$work/payload"
cp "$windows/sample/setupui/setupui.exe" "$work/payload/setupui.exe"
head -c 15728640 /dev/urandom >"$work/payload/data.bin"
"$lfpack" create "$work/package.lfpk" "$work/payload" --preset 0 >/dev/null

i=0
: >"$work/times"
while [ "$i" -lt "$runs" ]; do
  t0=$(date +%s%N)
  /usr/bin/time -f "%U %S %M" -o "$work/mem" "$lfpack" setup "$work/Setup.exe" --stub "$stub" --package "$work/package.lfpk"
  t1=$(date +%s%N)
  echo "$t0 $t1 $(cat "$work/mem")" | awk '{printf "%.3f %.2f %d\n", ($2 - $1) / 1e9, $3 + $4, $5}' | tee -a "$work/times"
  i=$((i + 1))
done
median=$(sort -n "$work/times" | awk '{a[NR] = $0} END {print a[int((NR + 1) / 2)]}')
echo "RESULT setup_package $median $(stat -c %s "$work/package.lfpk") $(stat -c %s "$work/Setup.exe")"
rm -rf "$work"
