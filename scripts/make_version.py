#!/usr/bin/python3
"""Writes the version record of LumenfoldSetup.exe (the binary contents of RT_VERSION 1).

    make_version.py OUT

The record is built here instead of with a VERSIONINFO statement because the resource compiler stores an
empty string value as a one-character value (its terminating zero), while FileVersion and ProductVersion
must be present with a value of length 0.

Layout of every node: wLength, wValueLength, wType (16 bits each), the key in UTF-16 with a terminating
zero, padding to 32 bits, the value, padding to 32 bits, then the children, each starting on a 32-bit
boundary. wLength covers the node up to the end of its last child, without trailing padding. A text value
is counted in UTF-16 units including its terminating zero, as the resource compiler does.

An empty text has the value length 0 but still keeps one zero unit where its text would be: VerQueryValueW
gives a pointer to that place, and a reader that takes the pointer as a zero-terminated string (ignoring
the length 0) must find an empty string there, not the bytes of the next entry.
"""

import struct
import sys

FILE_VERSION = (1, 0, 0, 0)
PRODUCT_VERSION = (1, 0, 0, 0)
FILE_FLAGS_MASK = 0x3F
FILE_FLAGS = 0
FILE_OS = 0x00040004      # VOS_NT_WINDOWS32
FILE_TYPE = 1             # VFT_APP
FILE_SUBTYPE = 0

# Chinese (Simplified, PRC), UTF-16.
LANGUAGE = 0x0804
CODE_PAGE = 0x04B0

STRINGS = (
    ("CompanyName", "Lumenfold Software"),
    ("FileDescription", "Lumenfold Setup"),
    ("FileVersion", ""),
    ("InternalName", "LumenfoldSetup"),
    ("OriginalFilename", "LumenfoldSetup.exe"),
    ("ProductName", "Lumenfold"),
    ("ProductVersion", ""),
    ("LegalCopyright", "\u00a9 2026 Lumenfold Software"),
)


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def node(key, value=b"", value_length=0, text=False, children=()):
    body = pad4(struct.pack("<HHH", 0, value_length, 1 if text else 0) + (key + "\0").encode("utf-16-le"))
    body += value
    for child in children:
        body = pad4(body) + child
    return struct.pack("<H", len(body)) + body[2:]


def string(key, value):
    if not value:
        return node(key, b"\0\0", 0, text=True)
    units = (value + "\0").encode("utf-16-le")
    return node(key, units, len(units) // 2, text=True)


def version_words(version):
    return (version[0] << 16 | version[1], version[2] << 16 | version[3])


def fixed_file_info():
    file_ms, file_ls = version_words(FILE_VERSION)
    product_ms, product_ls = version_words(PRODUCT_VERSION)
    return struct.pack("<13I", 0xFEEF04BD, 0x00010000, file_ms, file_ls, product_ms, product_ls,
                       FILE_FLAGS_MASK, FILE_FLAGS, FILE_OS, FILE_TYPE, FILE_SUBTYPE, 0, 0)


def version_record():
    table = node("%04x%04x" % (LANGUAGE, CODE_PAGE), text=True, children=[string(k, v) for k, v in STRINGS])
    string_info = node("StringFileInfo", text=True, children=[table])
    translation = node("Translation", struct.pack("<HH", LANGUAGE, CODE_PAGE), 4)
    var_info = node("VarFileInfo", text=True, children=[translation])
    fixed = fixed_file_info()
    return node("VS_VERSION_INFO", pad4(fixed), len(fixed), children=[string_info, var_info])


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_version.py OUT\n")
        return 2
    with open(argv[1], "wb") as f:
        f.write(version_record())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
