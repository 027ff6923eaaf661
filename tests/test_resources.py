"""Checks the built Windows stub as a PE file: its resources (embedded package, icon group, manifest, version
record), its subsystem, its wide-character start-up and the DLLs it imports.

Run by CTest with
    LF_STUB_EXE    the built LumenfoldSetup.exe, or a setup that `lfpack setup` made from it
    LF_STAGE_FILE  the package file that the build (or lfpack) embedded as STAGE
and, for a setup that lfpack made, what it was given:
    LF_BUILT_BY       "lfpack"
    LF_SETUP_ICON     the .ico file given with --icon
    LF_SETUP_VERSION  the A.B.C.D given with --version
    LF_SETUP_STRINGS  a JSON object of the version strings set by the other options (key: value)
"""

import hashlib
import json
import os
import re
import struct
import xml.etree.ElementTree as ET
import zlib

import pefile
import pytest

RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24
LANG_EN_US = 0x0409
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT_V1 = "urn:schemas-microsoft-com:compatibility.v1"
WS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
WS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


BUILT_BY_LFPACK = os.environ.get("LF_BUILT_BY") == "lfpack"
SETUP_ICON = os.environ.get("LF_SETUP_ICON")
SETUP_VERSION = os.environ.get("LF_SETUP_VERSION")
SETUP_STRINGS = json.loads(os.environ.get("LF_SETUP_STRINGS", "{}"))


def read_icon_file(path):
    """[(the 8 bytes width to bits per pixel of the directory entry, image bytes)] of an .ico file."""
    with open(path, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    assert (reserved, kind) == (0, 1) and count > 0
    images = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", data, 6 + 16 * i + 8)
        images.append((data[6 + 16 * i:6 + 16 * i + 8], data[offset:offset + size]))
    return images


# The icon images the file must carry: those of the given .ico, or the seven drawn ones.
ICON_COUNT = len(read_icon_file(SETUP_ICON)) if SETUP_ICON else len(ICON_SIZES)


def required_path(variable):
    path = os.environ.get(variable)
    assert path, variable + " must name the file to check"
    assert os.path.isfile(path), path + " does not exist"
    return path


@pytest.fixture(scope="module")
def pe():
    image = pefile.PE(required_path("LF_STUB_EXE"))
    yield image
    image.close()


@pytest.fixture(scope="module")
def resources(pe):
    """{(type, name or id): {language: bytes}} for every resource in the file."""
    table = {}
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name_entry in type_entry.directory.entries:
            key = (type_entry.id if type_entry.name is None else str(type_entry.name),
                   name_entry.id if name_entry.name is None else str(name_entry.name))
            for lang_entry in name_entry.directory.entries:
                data = lang_entry.data.struct
                table.setdefault(key, {})[lang_entry.id] = pe.get_data(data.OffsetToData, data.Size)
    return table


def resource(resources, kind, name):
    return resources[(kind, name)][LANG_EN_US]


# ---------------------------------------------------------------- resource table

def test_resource_table_holds_exactly_the_expected_resources_in_one_language(resources):
    # Names are str and numbers int here: STAGE and IDI_APP must be string names, since FindResourceW looks
    # STAGE up by name.
    expected = {(RT_ICON, n) for n in range(1, ICON_COUNT + 1)}
    expected |= {(RT_RCDATA, "STAGE"), (RT_RCDATA, "STAGE_SHA256"), (RT_GROUP_ICON, "IDI_APP"), (RT_VERSION, 1),
                 (RT_MANIFEST, 1)}
    assert set(resources) == expected
    for key, languages in resources.items():
        assert list(languages) == [LANG_EN_US], key


def test_stage_is_the_embedded_package_byte_for_byte(resources):
    with open(required_path("LF_STAGE_FILE"), "rb") as f:
        package = f.read()
    stage = resource(resources, RT_RCDATA, "STAGE")
    assert stage[:4] == b"LFPK"
    assert len(stage) == len(package)
    assert stage == package


def test_stage_sha256_is_the_sha256_of_stage(resources):
    digest = resource(resources, RT_RCDATA, "STAGE_SHA256")
    assert len(digest) == 32
    assert digest == hashlib.sha256(resource(resources, RT_RCDATA, "STAGE")).digest()


# ---------------------------------------------------------------- icons

def decode_png(data):
    """(width, height, bit depth, colour type, rows of RGBA tuples) of a non-interlaced PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos = 8
    chunks = []
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack_from(">I", data, pos + 8 + length)
        assert crc == zlib.crc32(kind + body), kind
        chunks.append((kind, body))
        pos += 12 + length
    assert chunks[0][0] == b"IHDR" and chunks[-1][0] == b"IEND"
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (depth, colour, interlace) != (8, 6, 0):
        return width, height, depth, colour, None
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = width * 4
    assert len(raw) == height * (stride + 1)
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + predictor) & 0xFF
            else:
                assert kind == 0, "unknown PNG filter %d" % kind
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        previous = line
    return width, height, depth, colour, rows


if SETUP_ICON:
    def test_icon_group_lists_the_images_of_the_given_icon_file_in_order(resources):
        images = read_icon_file(SETUP_ICON)
        group = resource(resources, RT_GROUP_ICON, "IDI_APP")
        assert struct.unpack_from("<HHH", group, 0) == (0, 1, len(images))
        assert len(group) == 6 + 14 * len(images)
        for index, (entry, data) in enumerate(images):
            at = 6 + 14 * index
            assert group[at:at + 8] == entry
            byte_count, number = struct.unpack_from("<IH", group, at + 8)
            assert (byte_count, number) == (len(data), index + 1)
            assert resource(resources, RT_ICON, index + 1) == data
else:
    def test_icon_group_lists_the_seven_images_in_order(resources):
        group = resource(resources, RT_GROUP_ICON, "IDI_APP")
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        assert (reserved, kind, count) == (0, 1, 7)
        assert len(group) == 6 + 14 * 7
        for index, size in enumerate(ICON_SIZES):
            width, height, colours, reserved, planes, bits, byte_count, number = \
                struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
            side = 0 if size == 256 else size
            assert (width, height, colours, reserved, planes, bits, number) == (side, side, 0, 0, 1, 32, index + 1)
            assert byte_count == len(resource(resources, RT_ICON, index + 1))


    @pytest.mark.parametrize("number,size", list(enumerate(ICON_SIZES, start=1)))
    def test_each_icon_image_is_drawn_rgba_png_of_its_size(resources, number, size):
        width, height, depth, colour, rows = decode_png(resource(resources, RT_ICON, number))
        assert (width, height, depth, colour) == (size, size, 8, 6)
        # Drawn artwork on a transparent background, not a filled square: the corners are clear, the middle is
        # opaque, and the picture has many colours.
        for x, y in ((0, 0), (size - 1, 0), (0, size - 1), (size - 1, size - 1)):
            assert rows[y][x][3] == 0, (x, y)
        assert rows[size // 2][size // 2][3] == 255
        assert len({pixel for row in rows for pixel in row}) >= min(40, size * 2)


# ---------------------------------------------------------------- manifest

def parse_manifest(text):
    parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True))
    parser.feed(text)
    return parser.close()


def elements(node):
    return [child for child in node if isinstance(child.tag, str)]


def comments(node):
    return [child.text for child in node if child.tag is ET.Comment]


def only_child(node, tag):
    children = elements(node)
    assert [c.tag for c in children] == [tag]
    return children[0]


@pytest.fixture(scope="module")
def manifest(resources):
    data = resource(resources, RT_MANIFEST, 1)
    text = data.decode("utf-8")
    assert not text.startswith("\ufeff")
    assert re.match(r'<\?xml version="1\.0" encoding="UTF-8" standalone="yes"\?>\r?\n', text)
    return parse_manifest(text)


def test_manifest_root_and_section_order(manifest):
    assert manifest.tag == "{%s}assembly" % ASM_V1
    assert manifest.attrib == {"manifestVersion": "1.0"}
    assert [c.tag for c in elements(manifest)] == [
        "{%s}trustInfo" % ASM_V3, "{%s}compatibility" % COMPAT_V1, "{%s}application" % ASM_V3]
    tags = {node.tag.split("}")[-1] for node in manifest.iter() if isinstance(node.tag, str)}
    assert "assemblyIdentity" not in tags and "dependency" not in tags


def test_manifest_asks_for_the_invoker_rights_and_says_why(manifest):
    trust = elements(manifest)[0]
    security = only_child(trust, "{%s}security" % ASM_V3)
    privileges = only_child(security, "{%s}requestedPrivileges" % ASM_V3)
    level = only_child(privileges, "{%s}requestedExecutionLevel" % ASM_V3)
    assert level.attrib == {"level": "asInvoker", "uiAccess": "false"}
    reason = " ".join(" ".join(comments(privileges)).split())
    assert "local application data" in reason
    assert "administrator" in reason
    assert "whole machine" in reason and "elevation prompt" in reason


def test_manifest_supports_windows_10_and_later_only(manifest):
    compatibility = elements(manifest)[1]
    application = only_child(compatibility, "{%s}application" % COMPAT_V1)
    supported = only_child(application, "{%s}supportedOS" % COMPAT_V1)
    assert supported.attrib == {"Id": WINDOWS_10}


def test_manifest_declares_per_monitor_dpi_awareness_and_says_why(manifest):
    application = elements(manifest)[2]
    settings = only_child(application, "{%s}windowsSettings" % ASM_V3)
    children = elements(settings)
    assert [(c.tag, c.text) for c in children] == [
        ("{%s}dpiAware" % WS_2005, "true/pm"), ("{%s}dpiAwareness" % WS_2016, "permonitorv2,permonitor")]
    reason = " ".join(" ".join(comments(settings)).split())
    assert "device pixel ratio" in reason
    assert "stretch" in reason and "blurred" in reason


# ---------------------------------------------------------------- version record

def parse_version_node(data, offset, levels):
    """(key, wType, wValueLength, value bytes, children, end, tail) of the node at offset. A node `levels`
    above the leaves holds children after its value; a leaf (levels 0) holds only `tail`, the bytes between
    its value and its end."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    assert length >= 6 and offset + length <= len(data)
    end = offset + length
    pos = offset + 6
    key = ""
    while True:
        unit, = struct.unpack_from("<H", data, pos)
        pos += 2
        if unit == 0:
            break
        key += chr(unit)
    pos = (pos + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[pos:pos + value_size]
    assert len(value) == value_size and pos + value_size <= end
    if levels == 0:
        return key, kind, value_length, value, [], end, data[pos + value_size:end]
    pos = (pos + value_size + 3) & ~3
    children = []
    while pos < end:
        child = parse_version_node(data, pos, levels - 1)
        children.append(child)
        pos = (child[5] + 3) & ~3
    return key, kind, value_length, value, children, end, b""


@pytest.fixture(scope="module")
def version(resources):
    data = resource(resources, RT_VERSION, 1)
    root = parse_version_node(data, 0, 3)
    assert root[5] == len(data)
    return root


def test_version_fixed_part(version):
    key, kind, value_length, value, _, _, _ = version
    assert (key, kind, value_length) == ("VS_VERSION_INFO", 0, 52)
    fields = struct.unpack("<13I", value)
    a, b, c, d = (int(n) for n in SETUP_VERSION.split(".")) if SETUP_VERSION else (1, 0, 0, 0)
    assert fields == (0xFEEF04BD, 0x00010000,
                      a << 16 | b, c << 16 | d,    # file version (1.0.0.0 unless given)
                      a << 16 | b, c << 16 | d,    # product version
                      0x3F, 0,            # flags mask, flags
                      0x00040004, 1, 0,   # VOS_NT_WINDOWS32, VFT_APP, subtype
                      0, 0)               # date


def test_version_string_table_keys_values_and_order(version):
    children = version[4]
    assert [c[0] for c in children] == ["StringFileInfo", "VarFileInfo"]
    tables = children[0][4]
    assert [t[0] for t in tables] == ["080404b0"]
    strings = tables[0][4]
    keys = [s[0] for s in strings]
    assert keys == ["CompanyName", "FileDescription", "FileVersion", "InternalName", "OriginalFilename",
                    "ProductName", "ProductVersion", "LegalCopyright"]
    values = {}
    for key, kind, value_length, value, _, _, tail in strings:
        assert kind == 1, key
        if value_length == 0:
            # Empty: no value units, but a zero unit where the text would be, so that a reader taking
            # the value as a zero-terminated string finds an empty one rather than the next entry.
            assert tail == b"\0\0", key
            values[key] = None
            continue
        # A text value counts its terminating zero.
        assert value[-2:] == b"\0\0" and tail == b"", key
        values[key] = value[:-2].decode("utf-16-le")
    expected = expected_strings()
    for key in ("FileVersion", "ProductVersion", "FileDescription", "InternalName", "OriginalFilename",
                "ProductName"):
        assert values[key] == expected[key], key
    for key in ("CompanyName", "LegalCopyright"):
        if key in expected:
            assert values[key] == expected[key], key
    assert values["CompanyName"]
    assert values["CompanyName"] in values["LegalCopyright"]


def expected_strings():
    """The string values the record must hold (None for an empty value): the stub's own, then what
    lfpack was given. --version also fills FileVersion and, unless given as text, ProductVersion."""
    expected = {"FileVersion": None, "ProductVersion": None, "FileDescription": "Lumenfold Setup",
                "InternalName": "LumenfoldSetup", "OriginalFilename": "LumenfoldSetup.exe",
                "ProductName": "Lumenfold"}
    if SETUP_VERSION:
        expected["FileVersion"] = expected["ProductVersion"] = SETUP_VERSION
    expected.update({k: (v or None) for k, v in SETUP_STRINGS.items()})
    return expected


def test_version_translation_pair(version):
    var_info = version[4][1]
    translation = [(c[0], c[1], c[2], c[3]) for c in var_info[4]]
    assert translation == [("Translation", 0, 4, struct.pack("<HH", 0x0804, 0x04B0))]


def test_version_record_reads_the_same_through_a_standard_reader(pe):
    string_tables = [st for info in pe.FileInfo[0] if info.Key == b"StringFileInfo" for st in info.StringTable]
    assert [st.LangID for st in string_tables] == [b"080404b0"]
    entries = string_tables[0].entries
    expected = expected_strings()
    for key in ("FileVersion", "ProductVersion"):
        assert entries[key.encode("ascii")] == (expected[key] or "").encode("utf-8"), key
    assert entries[b"OriginalFilename"] == b"LumenfoldSetup.exe"


# ---------------------------------------------------------------- executable

def imports(pe):
    table = {}
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        table.setdefault(entry.dll.decode("ascii").lower(), set()).update(
            i.name.decode("ascii") for i in entry.imports if i.name)
    return table


def test_gui_subsystem_x64(pe):
    assert pe.FILE_HEADER.Machine == 0x8664
    assert pe.OPTIONAL_HEADER.Subsystem == 2  # IMAGE_SUBSYSTEM_WINDOWS_GUI


def test_start_up_code_is_the_wide_one(pe):
    # The entry point is the run time's start-up, which reads the command line and calls the program's main
    # function. The wide start-up (the one that calls wWinMain) takes its arguments from __wgetmainargs and
    # _wcmdln; the narrow one (calling WinMain) would import __getmainargs and _acmdln instead.
    entry = pe.OPTIONAL_HEADER.AddressOfEntryPoint
    section = pe.get_section_by_rva(entry)
    assert section is not None and section.Characteristics & 0x20000000  # IMAGE_SCN_MEM_EXECUTE
    names = set().union(*imports(pe).values())
    if "msvcrt.dll" in imports(pe):
        assert {"__wgetmainargs", "_wcmdln"} <= names
        assert not {"__getmainargs", "_acmdln"} & names
    else:
        assert "_configure_wide_argv" in names and "_configure_narrow_argv" not in names


def test_imports_only_system_dlls(pe):
    # What the stub and its statically linked C++ run time need from Windows itself, exactly: libraries
    # that Windows always takes from the system directory, loaded before the entry point can restrict
    # the search. No libstdc++, libgcc or winpthread DLL, and no shell32 (its own dependencies would be
    # looked for beside the program first; the stub loads it itself from the system directory). advapi32
    # (owner and access list of the working directory) is one of the system's known libraries, and so
    # are the libraries it depends on.
    assert set(imports(pe)) == {"kernel32.dll", "user32.dll", "advapi32.dll", "msvcrt.dll"}
    # A library the stub loads itself is named with the flag that keeps its search in the system
    # directory (LoadLibraryExW); the plain calls would search the program's folder first.
    assert not {"LoadLibraryA", "LoadLibraryW", "LoadLibraryExA"} & imports(pe)["kernel32.dll"]
    delayed = [e.dll.decode("ascii").lower() for e in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    assert not delayed
