#!/usr/bin/python3
"""Writes icon files for lfpack setup (the setup-builder tests and make demo).

    make_icon.py OUT.ico             three images: 16 x 16 BMP (32 bits), 40 x 40 PNG, 256 x 256 PNG
    make_icon.py OUT.ico --no-image  a valid icon header that lists no image

The pictures are a diagonal colour ramp on a transparent background (corners clear, middle opaque).
"""

import struct
import sys

# The PNG encoder and the icon file layout are the build's own (draw_icon.py, beside this script).
from draw_icon import ico, png as encode_png


def pixels(size):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            inside = abs(x - size / 2 + 0.5) + abs(y - size / 2 + 0.5) < size / 2
            row.append((x * 255 // size, y * 255 // size, 128, 255 if inside else 0))
        rows.append(row)
    return rows


def png(size):
    return encode_png(size, bytes(c for row in pixels(size) for pixel in row for c in pixel))


def bmp(size):
    """An icon BMP: BITMAPINFOHEADER with double height, BGRA rows bottom up, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(pixels(size)) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    return header + colour + b"\0" * (mask_stride * size)


def main(argv):
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] != "--no-image"):
        sys.stderr.write(__doc__)
        return 2
    data = ico([]) if len(argv) == 3 else ico([(16, bmp(16)), (40, png(40)), (256, png(256))])
    with open(argv[1], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
