"""scripts/stub-size: the contributors it reads from a GNU ld map, and its verdict on an image against its goal."""
import os
import runpy
import struct
import subprocess
import sys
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


RT_ICON, RT_RCDATA = 3, 10


def resource_section(resources, rva):
    """A .rsrc section at `rva` holding `resources`: (type id, name text or id, bytes), one language each."""
    by_type = {}
    for i, (kind, _, _) in enumerate(resources):
        by_type.setdefault(kind, []).append(i)
    kinds = sorted(by_type)
    # Offsets: root, type directories, name directories, data entries, name strings, data.
    offset = 16 + 8 * len(kinds)
    type_dir = {}
    for kind in kinds:
        type_dir[kind] = offset
        offset += 16 + 8 * len(by_type[kind])
    name_dir = [offset + 24 * i for i in range(len(resources))]
    offset += 24 * len(resources)
    data_entry = [offset + 16 * i for i in range(len(resources))]
    offset += 16 * len(resources)
    string_at = {}
    strings = b""
    for i, (_, name, _) in enumerate(resources):
        if isinstance(name, str):
            string_at[i] = offset + len(strings)
            encoded = name.encode("utf-16-le")
            strings += struct.pack("<H", len(encoded) // 2) + encoded
            strings += b"\0" * (-len(strings) % 8)
    offset += len(strings)
    data_at = []
    blobs = b""
    for _, _, data in resources:
        data_at.append(offset + len(blobs))
        blobs += data + b"\0" * (-len(data) % 8)

    def directory(named, numbered):
        out = struct.pack("<IIHHHH", 0, 0, 0, 0, len(named), len(numbered))
        return out + b"".join(struct.pack("<II", key, target) for key, target in named + numbered)

    out = directory([], [(kind, 0x80000000 | type_dir[kind]) for kind in kinds])
    for kind in kinds:
        named = [(0x80000000 | string_at[i], 0x80000000 | name_dir[i]) for i in by_type[kind] if i in string_at]
        numbered = [(resources[i][1], 0x80000000 | name_dir[i]) for i in by_type[kind] if i not in string_at]
        out += directory(named, numbered)
    for i in range(len(resources)):
        out += directory([], [(0x409, data_entry[i])])
    for i, (_, _, data) in enumerate(resources):
        out += struct.pack("<IIII", rva + data_at[i], len(data), 0, 0)
    return out + strings + blobs


def pe_image(resources, size):
    """A 64-bit executable of exactly `size` bytes: headers, one .rsrc section, then zeros (an overlay)."""
    rva, raw = 0x1000, 0x200
    section = resource_section(resources, rva)
    raw_size = len(section) + (-len(section) % 0x200)
    image_size = rva + len(section) + (-len(section) % 0x1000)
    optional = struct.pack("<HBBIIIII", 0x20B, 14, 0, 0, raw_size, 0, 0, 0x1000)
    optional += struct.pack("<QII", 0x140000000, 0x1000, 0x200)
    optional += struct.pack("<HHHHHHI", 6, 0, 0, 0, 6, 0, 0)
    optional += struct.pack("<IIIHH", image_size, raw, 0, 2, 0x8160)
    optional += struct.pack("<QQQQII", 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    directories = [(0, 0)] * 16
    directories[2] = (rva, len(section))
    optional += b"".join(struct.pack("<II", a, s) for a, s in directories)
    assert len(optional) == 240
    headers = b"MZ" + b"\0" * 58 + struct.pack("<I", 0x40)
    headers += b"PE\0\0" + struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, len(optional), 0x22) + optional
    headers += struct.pack("<8sIIIIIIHHI", b".rsrc", len(section), rva, raw_size, raw, 0, 0, 0, 0, 0x40000040)
    image = headers + b"\0" * (raw - len(headers)) + section + b"\0" * (raw_size - len(section))
    assert len(image) <= size
    return image + b"\0" * (size - len(image))


def run_script(path):
    return subprocess.run([sys.executable, SCRIPT, str(path)], capture_output=True, text=True)


# The overhead is the file less STAGE and the icon images; other resources (another RCDATA, a version
# record) count as overhead. The goal is met up to and including GOAL bytes.
@pytest.mark.parametrize("beyond_goal, met", [(-1, True), (0, True), (1, False), (4096, False)])
def test_verdict_against_the_goal(tmp_path, beyond_goal, met):
    stage = bytes(range(256)) * 40
    icon = b"\x89PNG" + b"\1" * 3000
    resources = [(RT_RCDATA, "STAGE", stage), (RT_RCDATA, "STAGE_SHA256", b"\2" * 32), (RT_ICON, 1, icon)]
    size = stub_size.GOAL + beyond_goal + len(stage) + len(icon)
    image = tmp_path / "stub.exe"
    image.write_bytes(pe_image(resources, size))

    result = run_script(image)
    assert result.returncode == (0 if met else 1), result.stdout + result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "executable %d bytes, STAGE %d bytes, icon images %d bytes" % (size, len(stage), len(icon))
    overhead = stub_size.GOAL + beyond_goal
    assert lines[1].startswith("overhead %d bytes" % overhead)
    assert lines[1].endswith("(goal: at most %d KiB)%s" % (stub_size.GOAL // 1024, "" if met else ": not met"))
