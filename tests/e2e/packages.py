"""Package files for the stub's tests, written byte by byte (no compression: the data stream is made of
LZMA2 uncompressed chunks), and small changes to packages that lfpack wrote.

As a program (used by the build):
    packages.py version2 OUT     a package whose header announces format version 2
    packages.py cut IN OUT       IN cut in the middle of its data stream
"""

import struct
import sys

HEADER_SIZE = 28


def stored_stream(data, end_marker=True):
    """A bare LZMA2 stream holding `data` in uncompressed chunks of at most 64 KiB."""
    out = bytearray()
    first = True
    for start in range(0, len(data), 0x10000):
        piece = data[start:start + 0x10000]
        out += bytes([0x01 if first else 0x02]) + struct.pack(">H", len(piece) - 1) + piece
        first = False
    if end_marker:
        out.append(0x00)
    return bytes(out)


def record(path, size, offset, flags=0):
    raw = path.encode("utf-8") if isinstance(path, str) else path
    return struct.pack("<HHQQ", len(raw), flags, size, offset) + raw


def package(entries, dict_prop=16, magic=b"LFPK", version=1, records=None, stream=None):
    """A package of `entries` [(path, bytes)]. `records` replaces the index records (bytes), `stream`
    the data stream."""
    data = b"".join(content for _, content in entries)
    if records is None:
        index = bytearray()
        offset = 0
        for path, content in entries:
            index += record(path, len(content), offset)
            offset += len(content)
        records = bytes(index)
    count = len(entries)
    if stream is None:
        stream = stored_stream(data)
    header = magic + struct.pack("<HHIB3xIQ", version, 0, count, dict_prop, len(records), len(stream))
    assert len(header) == HEADER_SIZE
    return header + records + stream


def data_offset(package_bytes):
    (index_size,) = struct.unpack_from("<I", package_bytes, 16)
    return HEADER_SIZE + index_size


def cut_in_stream(package_bytes):
    start = data_offset(package_bytes)
    return package_bytes[:start + (len(package_bytes) - start) // 2]


def main(argv):
    if len(argv) == 3 and argv[1] == "version2":
        with open(argv[2], "wb") as out:
            out.write(package([("setupui.exe", b"MZ")], version=2))
        return 0
    if len(argv) == 4 and argv[1] == "cut":
        with open(argv[2], "rb") as source:
            whole = source.read()
        with open(argv[3], "wb") as out:
            out.write(cut_in_stream(whole))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
