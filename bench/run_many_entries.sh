#!/bin/sh
# The largest index a package may have: 500,000 entries (2 to 8 bytes each, or empty with --empty) in 500
# directories, an index of about 18.5 MB (longer than the first 1 MiB read, so the reader takes its second
# pass). Measured once each, with wall time and peak resident memory (/usr/bin/time -f %M):
#   read     bench_many_entries read: ReadPackageIndex alone
#   list     lfpack list (reads the index in pieces and prints one line per entry)
#   stub     the Linux stub's --test-extract: reads the index, prints 500,002 lines, extracts
#   extract  bench_many_entries extract: ExtractPackage alone, into a fresh directory
#   check    every file there with its recorded size, every 997th one's contents
#   remove   rm -rf of the extracted tree, right after it was made (for scale: creating and deleting
#            files is what costs; a tree whose writes have reached the disk takes far longer to delete)
#
# Usage: bench/run_many_entries.sh [COUNT] [--empty]   (default 500000; uses the Linux build in
# $LF_BENCH_BUILD, default build/linux, which `make linux` makes)
set -eu

count=${1:-500000}
empty=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${LF_BENCH_BUILD:-$root/build/linux}" && pwd)
work=$build/many-entries-data
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

cmake --build "$build" --target bench_many_entries lumenfold-setup lfpack -j2 >/dev/null
bench=$build/bench/bench_many_entries
stub=$build/stub/lumenfold-setup
lfpack=$build/tools/lfpack/lfpack

rm -rf "$work"
mkdir -p "$work/tmp"
package=$work/many.lfpk

# measure NAME command...: prints "RESULT NAME <wall s> <peak KiB>"; the command's standard error to $work/NAME.err
measure() {
  name=$1; shift
  t0=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/mem" "$@" >"$work/$name.out" 2>"$work/$name.err" || {
    echo "$name failed:" >&2; tail -3 "$work/$name.err" >&2; exit 1; }
  t1=$(date +%s%N)
  echo "RESULT $name $(echo "$t0 $t1" | awk '{printf "%.2f", ($2 - $1) / 1e9}') $(cat "$work/mem")"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" make "$package" "$count" 500 $empty
echo "package: $(stat -c %s "$package") bytes; index $(od -An -tu4 -j16 -N4 "$package" | tr -d ' ') bytes"
measure read "$bench" read "$package"
cat "$work/read.err"
measure list "$lfpack" list "$package"
[ "$(grep -c '^entry ' "$work/list.out")" = "$count" ] || { echo "lfpack list: wrong number of lines" >&2; exit 1; }
measure stub env TMPDIR="$work/tmp" "$stub" --test-extract "$package" "$work/dest-stub"
[ "$(grep -c '^  \[' "$work/stub.err")" = "$count" ] || { echo "stub: wrong number of entry lines" >&2; exit 1; }
grep -q '^extract ok=1 err=$' "$work/stub.err" || { echo "stub: extraction failed" >&2; exit 1; }
head -1 "$work/stub.err"
measure remove-stub rm -rf "$work/dest-stub"
measure extract "$bench" extract "$package" "$work/dest"
measure check "$bench" check "$package" "$work/dest"
measure remove rm -rf "$work/dest"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$work"
