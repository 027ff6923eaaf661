"""The install run checks the embedded package against the SHA-256 stored beside it (STAGE_SHA256) before
it writes the package copy. Stubs are damaged on disk by flipping one byte of STAGE, found through the
executable's own tables: the PE resource directory (Windows) or the ELF symbol lf_stage_data (Linux)."""

import pathlib
import shutil
import struct
import subprocess

import pytest

from conftest import CONFIG, WINDOWS, expected_lines, read_report, run_stub, system_path, work_dirs

CHECK_FAILED = "安装程序文件损坏：内置的界面组件校验失败。\n\n请重新下载安装包。"


def elf_symbol(data, name):
    """(file offset, size) of the ELF64 symbol `name`, from the section headers and .symtab."""
    assert data[:5] == b"\x7fELF\x02"
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    symtab = next(s for s in sections if s[1] == 2)  # SHT_SYMTAB
    strtab = sections[symtab[6]]
    for pos in range(symtab[4], symtab[4] + symtab[5], 24):
        st_name, _, _, st_shndx, st_value, st_size = struct.unpack_from("<IBBHQQ", data, pos)
        start = strtab[4] + st_name
        if data[start:data.index(b"\0", start)] == name.encode():
            section = sections[st_shndx]
            return st_value - section[3] + section[4], st_size
    raise AssertionError("no symbol " + name)


def resource_place(path, name):
    """(file offset, size) of the RT_RCDATA resource `name` (Windows) or of its bytes (Linux)."""
    if WINDOWS:
        import pefile
        pe = pefile.PE(str(path))
        try:
            for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
                if type_entry.id != 10:
                    continue
                for name_entry in type_entry.directory.entries:
                    if name_entry.name is not None and str(name_entry.name) == name:
                        data = name_entry.directory.entries[0].data.struct
                        return pe.get_offset_from_rva(data.OffsetToData), data.Size
        finally:
            pe.close()
        raise AssertionError("no resource " + name)
    symbol = {"STAGE": "lf_stage_data", "STAGE_SHA256": "lf_stage_digest"}[name]
    return elf_symbol(pathlib.Path(path).read_bytes(), symbol)


def has_resource(path, name):
    try:
        return resource_place(path, name)[1] > 0
    except AssertionError:
        return False


def resource_bytes(path, name):
    offset, size = resource_place(path, name)
    return pathlib.Path(path).read_bytes()[offset:offset + size]


@pytest.fixture(scope="module")
def package():
    return pathlib.Path(CONFIG["stage_file"]).read_bytes()


def flipped_copy(variant, directory, position):
    """A copy of stub `variant` whose STAGE has the byte at `position` (from its start) changed; it is
    registered as the stub "flipped"."""
    source = pathlib.Path(CONFIG["stubs"][variant])
    target = directory / ("flipped" + source.suffix)
    shutil.copy2(source, target)
    offset, size = resource_place(target, "STAGE")
    assert 0 <= position < size
    data = bytearray(target.read_bytes())
    data[offset + position] ^= 0x01
    target.write_bytes(bytes(data))
    CONFIG["stubs"]["flipped"] = str(target)
    return "flipped"


def test_the_built_stubs_digest_is_sha256sum_of_the_package(package):
    digest = resource_bytes(CONFIG["stubs"]["product"], "STAGE_SHA256")
    assert len(digest) == 32
    line = subprocess.run(["sha256sum", CONFIG["stage_file"]], check=True, capture_output=True, text=True).stdout
    assert digest.hex() == line.split()[0]
    assert resource_bytes(CONFIG["stubs"]["product"], "STAGE") == package


# Two single-byte faults: one in an entry's name ("data/readme.txt" becomes "data/seadme.txt"), which
# the extraction alone would never notice, and one in the last byte of the data stream.
def name_byte(package):
    return package.index(b"data/readme.txt") + len(b"data/")


@pytest.mark.parametrize("where", ["entry name", "last byte"])
def test_one_flipped_byte_stops_the_run_before_anything_is_written(tmp_path, temp, report, package, where):
    env, report_path = report
    position = name_byte(package) if where == "entry name" else len(package) - 1
    stub = flipped_copy("product", tmp_path, position)
    run = run_stub(stub, ["--auto"], temp=temp, env=env)
    assert run.code == 2
    assert run.stderr == expected_lines("[stub] " + CHECK_FAILED + "\n")
    assert work_dirs(temp) == []
    assert not report_path.exists()  # the setup UI never started


def test_without_the_digest_the_damaged_name_goes_unnoticed(tmp_path, temp, report, package):
    # The same fault in a stub built without STAGE_SHA256: nothing checks, the run goes through and the
    # child sees the damaged name, so only the check stops the run above.
    env, report_path = report
    stub = flipped_copy("nodigest", tmp_path, name_byte(package))
    run = run_stub(stub, ["--auto"], temp=temp, env=env)
    assert run.code == 0
    files = {f["path"] for f in read_report(report_path)["files"]}
    assert "data\\seadme.txt" in files and "data\\readme.txt" not in files
    assert work_dirs(temp) == []


def test_a_stub_without_the_digest_installs(temp, report):
    env, report_path = report
    assert not has_resource(CONFIG["stubs"]["nodigest"], "STAGE_SHA256")
    run = run_stub("nodigest", ["--auto", "--exit-code", "6"], temp=temp, env=env)
    assert run.code == 6
    assert read_report(report_path)["exitCode"] == 6
    assert work_dirs(temp) == []


def test_diagnostic_modes_do_not_check(tmp_path, temp, package):
    stub = flipped_copy("product", tmp_path, name_byte(package))
    dumped = tmp_path / "dumped.lfpk"
    run = run_stub(stub, ["--dump-stage", system_path(dumped)], temp=temp)
    assert run.code == 0
    damaged = bytearray(package)
    damaged[name_byte(package)] ^= 0x01
    assert dumped.read_bytes() == bytes(damaged)
    out = tmp_path / "out"
    run = run_stub(stub, ["--test-extract", system_path(dumped), system_path(out)], temp=temp)
    assert run.code == 0
    assert (out / "data" / "seadme.txt").is_file()


if not WINDOWS:
    def test_the_linux_stub_loads_libcrypto_only_to_check():
        # libcrypto is opened when the check needs it, so it is no dependency of the executable: a run that
        # never hashes (a test extraction, a dump) neither loads it nor pays for its memory.
        dynamic = subprocess.run(["readelf", "-d", CONFIG["stubs"]["product"]], check=True, capture_output=True,
                                 text=True).stdout
        needed = [line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]
        assert needed, dynamic
        assert not [name for name in needed if "crypto" in name or "ssl" in name], needed
