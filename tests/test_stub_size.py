"""scripts/stub-size: the contributors it reads from a GNU ld map, and the goal it holds the stub to."""
import os
import runpy
import types

import pytest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "scripts", "stub-size")


def load_script():
    """The script's functions and constants, without running its command line."""
    return types.SimpleNamespace(**runpy.run_path(SCRIPT, run_name="stub_size"))


stub_size = load_script()

# A cut-down map as the mingw-w64 linker writes it: sections it dropped come first and must not count;
# a long section name puts address, size and owner on the next line; symbol lines carry one number only;
# .bss and debug sections take no room in the stripped file.
MAP = """\
Archive member included to satisfy reference by file (symbol)

/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++.a(guard.o)
                              stub/CMakeFiles/lf_stub_size.dir/__/platform/windows/command_line.cpp.obj (__cxa_guard_acquire)

Discarded input sections

 .text          0x0000000000000000      0x900 stub/CMakeFiles/lf_stub_size.dir/__/package/index.cpp.obj

Memory Configuration

Linker script and memory map

.text           0x0000000140001000     0x4000
 *(.text)
 .text          0x0000000140001000      0x120 stub/CMakeFiles/lf_stub_size.dir/__/package/index.cpp.obj
                0x0000000140001000                ReadIndex
 .text$_ZN12_GLOBAL__N_115AVeryLongFunctionNameThatWrapsEv
                0x0000000140001120      0x200 stub/CMakeFiles/lf_stub_size.dir/__/package/index.cpp.obj
 .text          0x0000000140001320     0x2c00 /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++.a(guard.o)
 .text          0x0000000140003f20        0x0 stub/CMakeFiles/LumenfoldSetup.dir/main.cpp.obj
.rdata          0x0000000140005000      0x400
 .rdata         0x0000000140005000      0x300 /usr/x86_64-w64-mingw32/lib/libwinpthread.a(libwinpthread_la-thread.o)
 .rdata$zzz     0x0000000140005300       0x40 stub/CMakeFiles/LumenfoldSetup.dir/main.cpp.obj
.bss            0x0000000140006000     0x9000
 .bss           0x0000000140006000     0x8000 /usr/x86_64-w64-mingw32/lib/libwinpthread.a(libwinpthread_la-thread.o)
 COMMON         0x000000014000e000      0x100 stub/CMakeFiles/lf_stub_size.dir/__/package/index.cpp.obj
.debug_info     0x0000000140010000     0x5000
 .debug_info    0x0000000140010000     0x5000 stub/CMakeFiles/LumenfoldSetup.dir/main.cpp.obj
"""


def test_contributors_sum_kept_sections_per_object_and_member():
    sizes = stub_size.contributors(MAP)
    assert sizes == {
        "/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++.a(guard.o)": 0x2C00,
        "stub/CMakeFiles/lf_stub_size.dir/__/package/index.cpp.obj": 0x120 + 0x200,
        "/usr/x86_64-w64-mingw32/lib/libwinpthread.a(libwinpthread_la-thread.o)": 0x300,
        "stub/CMakeFiles/LumenfoldSetup.dir/main.cpp.obj": 0x40,
    }


@pytest.mark.parametrize("owner, shown", [
    ("/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++.a(guard.o)", "libstdc++.a(guard.o)"),
    ("stub/CMakeFiles/lf_stub_size.dir/__/package/index.cpp.obj", "lf_stub_size.dir/__/package/index.cpp.obj"),
    ("/usr/x86_64-w64-mingw32/lib/crt2.o", "/usr/x86_64-w64-mingw32/lib/crt2.o"),
])
def test_short_names(owner, shown):
    assert stub_size.short_name(owner) == shown


def test_listing_puts_the_largest_first(tmp_path, capsys):
    map_path = tmp_path / "stub.map"
    map_path.write_text(MAP, encoding="utf-8")
    stub_size.report_contributors(str(map_path), 2)
    lines = capsys.readouterr().out.splitlines()
    assert "%d bytes in all" % (0x2C00 + 0x320 + 0x300 + 0x40) in lines[0]
    assert lines[1].split() == [str(0x2C00), "libstdc++.a(guard.o)"]
    assert lines[2].split() == [str(0x320), "lf_stub_size.dir/__/package/index.cpp.obj"]
    assert len(lines) == 3


def test_goal_is_64_kib():
    assert stub_size.GOAL == 64 * 1024
