#!/bin/sh
# The install run's package check (SHA-256 of the embedded package, OpenSSL's implementation in the Linux
# build) against the extraction it precedes, for the representative package: the PE package of
# bench/run_extract.sh (Windows PE files up to 15,000,000 bytes, `lfpack create --dict-prop 28 --preset 9`),
# and for scale the demonstration package that the stub embeds. Goal: the check costs at most 3% of the
# extraction time.
#
# Usage: bench/run_stage_digest.sh [RUNS]   (default 7; builds build/extract-bench like run_extract.sh)
set -eu

runs=${1:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/extract-bench
work=$build/extract-data
dlldir=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

cmake --preset linux -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_stage_digest lfpack lf_default_package -j2 >/dev/null
bench=$build/bench/bench_stage_digest
lfpack=$build/tools/lfpack/lfpack
mkdir -p "$work"

# The PE package, made as bench/run_extract.sh makes it (and shared with it).
if [ ! -f "$work/pe.lfpk" ]; then
  rm -rf "$work/pe-files"
  mkdir -p "$work/pe-files"
  total=0
  for f in $(cd "$dlldir" && ls -1 | LC_ALL=C sort); do
    case $f in *.dll) ;; *) continue ;; esac
    size=$(stat -c %s "$dlldir/$f")
    [ $((total + size)) -le 15000000 ] || break
    cp "$dlldir/$f" "$work/pe-files/$f"
    total=$((total + size))
  done
  "$lfpack" create "$work/pe.lfpk" "$work/pe-files" --dict-prop 28 --preset 9 >/dev/null
fi

echo "== pe: package $(stat -c %s "$work/pe.lfpk") bytes"
"$bench" "$work/pe.lfpk" "$work/digest-dest" "$runs"
echo "== default: package $(stat -c %s "$build/sample/setupui/default.lfpk") bytes"
"$bench" "$build/sample/setupui/default.lfpk" "$work/digest-dest" "$runs"
