#!/usr/bin/python3
"""Writes a release kit as a reproducible archive: the same files give the same bytes, wherever and
whenever it runs.

    kit_archive.py OUT.zip|OUT.tar.gz TOP_FOLDER MTIME NAME=FILE...

Every NAME lands under TOP_FOLDER/ in the archive, entries sorted by name, every time set to MTIME (seconds
since 1970, UTC; zip keeps even seconds from 1980 on), no owner names (uid and gid 0), modes 0755 for
executables and 0644 for the rest, folders 0755.
"""

import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def entries(top, pairs):
    out = []
    for pair in pairs:
        name, _, path = pair.partition("=")
        if not name or not path:
            raise SystemExit("kit_archive.py: expected NAME=FILE, got %r" % pair)
        with open(path, "rb") as f:
            data = f.read()
        mode = 0o755 if os.access(path, os.X_OK) or name.endswith(".exe") else 0o644
        out.append((top + "/" + name, data, mode))
    return sorted(out, key=lambda e: e[0].encode("utf-8"))


def folders(names):
    """Every folder above the given names, parents first."""
    seen = set()
    for name in names:
        parts = name.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            seen.add("/".join(parts[:i]))
    return sorted(seen, key=lambda n: n.encode("utf-8"))


def write_zip(out, files, mtime):
    stamp = time.gmtime(max(mtime, 315532800))[:6]  # zip cannot hold a time before 1980
    with zipfile.ZipFile(out, "w") as z:
        for folder in folders([f[0] for f in files]):
            info = zipfile.ZipInfo(folder + "/", date_time=stamp)
            info.create_system = 3
            info.external_attr = (0o040755 << 16) | 0x10
            z.writestr(info, b"")
        for name, data, mode in files:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data, compresslevel=9)


def tar_info(name, mtime, mode, kind, size=0):
    info = tarfile.TarInfo(name)
    info.mtime = mtime
    info.mode = mode
    info.type = kind
    info.size = size
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    return info


def write_tar_gz(out, files, mtime):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as t:
        for folder in folders([f[0] for f in files]):
            t.addfile(tar_info(folder, mtime, 0o755, tarfile.DIRTYPE))
        for name, data, mode in files:
            t.addfile(tar_info(name, mtime, mode, tarfile.REGTYPE, len(data)), io.BytesIO(data))
    # The gzip header holds no file name and the fixed time, not the time of writing.
    with open(out, "wb") as f, gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=mtime,
                                             compresslevel=9) as g:
        g.write(raw.getvalue())


def main(argv):
    if len(argv) < 5:
        raise SystemExit(__doc__)
    out, top, mtime, pairs = argv[1], argv[2], int(argv[3]), argv[4:]
    files = entries(top, pairs)
    tmp = out + ".tmp"
    if out.endswith(".zip"):
        write_zip(tmp, files, mtime)
    elif out.endswith(".tar.gz"):
        write_tar_gz(tmp, files, mtime)
    else:
        raise SystemExit("kit_archive.py: %s: neither .zip nor .tar.gz" % out)
    os.replace(tmp, out)


if __name__ == "__main__":
    main(sys.argv)
