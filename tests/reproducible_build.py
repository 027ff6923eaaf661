#!/usr/bin/python3
"""Builds the Windows stub from copies of the current sources at other absolute paths and at other times,
and checks that the builds give the same bytes: one copy against the stub of the build tree this test
belongs to when that tree is up to date (as in `make test`), else two copies against each other.

    reproducible_build.py SOURCE_DIR BUILD_DIR TARGET_FILE CACHE_ARGS...

SOURCE_DIR is the checkout, BUILD_DIR the build tree the test belongs to (its stub is TARGET_FILE), and
CACHE_ARGS the -D settings each copy is configured with (toolchain, build type, host build, package).
The copies hold the files git knows of (tracked, plus new files that are not ignored) as they are in the
working tree, so uncommitted changes are part of what is built. The compiler cache is not used, so every
object is really compiled in its own tree. SOURCE_DATE_EPOCH is set to two different dates, so that a
tool that stamps that date into its output shows up as a difference too.
"""

import difflib
import os
import shutil
import subprocess
import sys
import tempfile
import time

TARGET = "LumenfoldSetup"
STUB = os.path.join("stub", "LumenfoldSetup.exe")


def source_files(source_dir):
    out = subprocess.run(["git", "-C", source_dir, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                         check=True, stdout=subprocess.PIPE).stdout
    return sorted({name for name in out.decode("utf-8").split("\0") if name})


def copy_sources(source_dir, names, dest):
    for name in names:
        src = os.path.join(source_dir, name)
        if not os.path.lexists(src):
            continue  # tracked, but deleted in the working tree
        target = os.path.join(dest, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(src, target, follow_symlinks=False)


def build(source, build_dir, cache_args, epoch):
    env = dict(os.environ)
    for name in ("CMAKE_C_COMPILER_LAUNCHER", "CMAKE_CXX_COMPILER_LAUNCHER"):
        env.pop(name, None)
    env["SOURCE_DATE_EPOCH"] = str(epoch)
    args = [a.replace("@SOURCE@", source) for a in cache_args]
    subprocess.run(["cmake", "-S", source, "-B", build_dir, "-G", "Ninja"] + args,
                   check=True, env=env, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", TARGET], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, STUB)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def explain(first, second):
    """The headers and resource directories of two executables that differ, as a diff."""
    dumps = []
    for path in (first, second):
        text = subprocess.run(["x86_64-w64-mingw32-objdump", "-x", path], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT).stdout.decode("utf-8", "replace")
        dumps.append(text.replace(path, "STUB").splitlines(keepends=True))
    sys.stdout.writelines(difflib.unified_diff(dumps[0], dumps[1], first, second, n=0))
    a, b = read(first), read(second)
    offsets = [i for i in range(min(len(a), len(b))) if a[i] != b[i]]
    print("sizes %d and %d; %d differing bytes at equal offsets, first at %s"
          % (len(a), len(b), len(offsets), hex(offsets[0]) if offsets else "-"))


def main_tree_is_current(build_dir, tmp):
    """True when building the stub in the test's own tree would do nothing.

    A plain dry run (ninja -n) cannot tell: with globbed sources the glob check is always due, so ninja
    plans to re-run CMake and stops there. So the two questions are asked apart: would CMake run again
    (the glob check itself, and the inputs of build.ninja against its time), and would anything of the
    stub be rebuilt (a dry run through a manifest that includes build.ninja without being build.ninja,
    so that ninja does not try to regenerate it first)."""
    globs = os.path.join(build_dir, "CMakeFiles", "VerifyGlobs.cmake")
    if os.path.exists(globs):
        result = subprocess.run(["cmake", "-P", globs], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if result.returncode != 0 or b"GLOB mismatch" in result.stdout:
            return False
    manifest = os.path.join(tmp, "current.ninja")
    with open(manifest, "w") as f:
        f.write("include build.ninja\n")
    ninja = ["ninja", "-C", build_dir, "-f", manifest]
    query = subprocess.run(ninja + ["-t", "query", "build.ninja"], stdout=subprocess.PIPE, check=True)
    generated = os.path.getmtime(os.path.join(build_dir, "build.ninja"))
    for line in query.stdout.decode("utf-8").splitlines():
        if not line.startswith("    "):
            continue  # only the inputs are indented this far
        path = line.strip().lstrip("|").strip()
        if path.endswith("cmake.verify_globs"):
            continue  # the glob check's stamp, answered above
        path = os.path.join(build_dir, path)
        if not os.path.exists(path) or os.path.getmtime(path) > generated:
            return False
    dry = subprocess.run(ninja + ["-n", TARGET], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return dry.returncode == 0 and b"no work to do" in dry.stdout


def main(argv):
    if len(argv) < 4:
        sys.stderr.write("usage: reproducible_build.py SOURCE_DIR BUILD_DIR TARGET_FILE CACHE_ARGS...\n")
        return 2
    source_dir, build_dir, main_stub, cache_args = argv[1], argv[2], argv[3], argv[4:]
    names = source_files(source_dir)
    failures = []
    with tempfile.TemporaryDirectory(prefix="lf-repro-") as tmp:
        # Two checkouts whose absolute paths differ in every component and in length.
        trees = [(os.path.join(tmp, "a", "src"), os.path.join(tmp, "a", "out"), 1000000000),
                 (os.path.join(tmp, "second-checkout", "lumenfold-sources"),
                  os.path.join(tmp, "second-checkout", "build-tree", "windows"), 1700000000)]
        # Whether this tree's stub is built from the sources as they are, asked before the copies are
        # made, so that a change made while they are copied shows as a difference, never as a pass.
        main_bytes = read(main_stub) if main_tree_is_current(build_dir, tmp) else None
        if main_bytes is not None:
            # That stub is one of the two builds (another path, another time, no SOURCE_DATE_EPOCH): one
            # copy is built against it.
            trees = trees[1:]
        for source, _, _ in trees:
            copy_sources(source_dir, names, source)
        stubs = []
        for source, out, epoch in trees:
            start = time.monotonic()
            stubs.append(build(source, out, cache_args, epoch))
            print("built %s in %.0f s" % (stubs[-1], time.monotonic() - start))
            # The second build links at least a second later than the first, whatever the clock's grain.
            time.sleep(1.1)

        if len(stubs) == 2:
            if read(stubs[0]) != read(stubs[1]):
                failures.append("the two builds differ")
                explain(stubs[0], stubs[1])
            else:
                print("the two builds are identical (%d bytes)" % len(read(stubs[0])))

        if main_bytes is not None:
            if main_bytes != read(stubs[0]):
                failures.append("the build tree's own stub differs from the copies'")
                explain(main_stub, stubs[0])
            else:
                print("the build tree's own stub is identical too")
        else:
            print("not compared with %s: that tree is not up to date with the sources" % main_stub)

    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
