#!/usr/bin/python3
"""Draws the Lumenfold application icon: a gold ribbon folded into an "L" on a deep-blue tile, lit by a
spark of light in the upper right corner.

    draw_icon.py OUTDIR

writes OUTDIR/icon16.png ... OUTDIR/icon256.png (RGBA, 8 bits per channel) and OUTDIR/app.ico, the icon
file that holds those seven PNG images in the order 16, 24, 32, 48, 64, 128, 256.

Pure Python (zlib and struct only). The shapes are polygons in a 16-unit design grid, filled by a
scanline rasteriser with vertical supersampling and exact horizontal coverage, so edges are anti-aliased.
The output depends only on this script, so a rebuild gives the same images byte for byte.
"""

import math
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)


# ---------------------------------------------------------------- geometry

def rounded_rect(x0, y0, x1, y1, r, steps=12):
    """Clockwise polygon (y down) of a rectangle with quarter-circle corners."""
    pts = []
    corners = ((x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180))
    for cx, cy, start in corners:
        for i in range(steps + 1):
            a = math.radians(start + 90.0 * i / steps)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def star(cx, cy, outer, inner, points=4, rotation=-90.0):
    pts = []
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        a = math.radians(rotation + 180.0 * i / points)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def scaled(poly, scale, dx=0.0, dy=0.0):
    return [(x * scale + dx, y * scale + dy) for x, y in poly]


# ---------------------------------------------------------------- rasteriser

def coverage(polys, size, sub):
    """Coverage in [0, 1] per pixel of the union (non-zero winding) of polygons given in pixel units."""
    acc = [0.0] * (size * size)
    edges = []
    for poly in polys:
        n = len(poly)
        for i in range(n):
            x0, y0 = poly[i]
            x1, y1 = poly[(i + 1) % n]
            if y0 == y1:
                continue
            direction = 1 if y1 > y0 else -1
            if y0 > y1:
                x0, y0, x1, y1 = x1, y1, x0, y0
            edges.append((y0, y1, x0, (x1 - x0) / (y1 - y0), direction))
    weight = 1.0 / sub
    for row in range(size):
        base = row * size
        for s in range(sub):
            y = row + (s + 0.5) / sub
            crossings = sorted((x0 + (y - ey0) * slope, d) for ey0, ey1, x0, slope, d in edges
                               if ey0 <= y < ey1)
            winding = 0
            start = 0.0
            for x, d in crossings:
                before = winding
                winding += d
                if before == 0 and winding != 0:
                    start = x
                elif before != 0 and winding == 0:
                    add_span(acc, base, size, start, x, weight)
    return [min(1.0, c) for c in acc]


def add_span(acc, base, size, xa, xb, weight):
    xa = max(0.0, xa)
    xb = min(float(size), xb)
    if xb <= xa:
        return
    ia = int(xa)
    ib = int(xb)
    if ia == ib:
        acc[base + ia] += (xb - xa) * weight
        return
    acc[base + ia] += (ia + 1 - xa) * weight
    for i in range(ia + 1, ib):
        acc[base + i] += weight
    if ib < size:
        acc[base + ib] += (xb - ib) * weight


def box_blur(values, size, radius):
    """Separable box blur, applied twice (close to a Gaussian)."""
    if radius < 1:
        return values
    for _ in range(2):
        for horizontal in (True, False):
            out = [0.0] * (size * size)
            for line in range(size):
                if horizontal:
                    idx = [line * size + i for i in range(size)]
                else:
                    idx = [i * size + line for i in range(size)]
                src = [values[i] for i in idx]
                total = 0.0
                window = 2 * radius + 1
                for i in range(-radius, radius + 1):
                    if 0 <= i < size:
                        total += src[i]
                for i in range(size):
                    out[idx[i]] = total / window
                    leaving = i - radius
                    entering = i + radius + 1
                    if 0 <= leaving < size:
                        total -= src[leaving]
                    if 0 <= entering < size:
                        total += src[entering]
            values = out
    return values


class Canvas:
    """Premultiplied RGBA in floats."""

    def __init__(self, size):
        self.size = size
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]

    def paint(self, cover, colour):
        """Source-over of colour(u, v) -> (r, g, b, a), u and v in design units (0..16), through cover."""
        size = self.size
        unit = 16.0 / size
        for i, c in enumerate(cover):
            if c <= 0.0:
                continue
            u = (i % size + 0.5) * unit
            v = (i // size + 0.5) * unit
            r, g, b, a = colour(u, v)
            a *= c
            if a <= 0.0:
                continue
            p = self.px[i]
            keep = 1.0 - a
            p[0] = r * a + p[0] * keep
            p[1] = g * a + p[1] * keep
            p[2] = b * a + p[2] * keep
            p[3] = a + p[3] * keep

    def rgba_bytes(self):
        out = bytearray()
        for r, g, b, a in self.px:
            if a <= 0.0:
                out += b"\0\0\0\0"
                continue
            out += bytes((to_byte(r / a), to_byte(g / a), to_byte(b / a), to_byte(a)))
        return bytes(out)


def to_byte(value):
    return max(0, min(255, int(value * 255.0 + 0.5)))


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in (1, 3, 5))


def mix(c0, c1, t):
    t = max(0.0, min(1.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def vertical_gradient(top, bottom, v0, v1, alpha=1.0):
    c0 = hex_colour(top)
    c1 = hex_colour(bottom)

    def colour(_u, v):
        return mix(c0, c1, (v - v0) / (v1 - v0)) + (alpha,)
    return colour


# ---------------------------------------------------------------- the artwork

# Design grid 0..16, y down. Small sizes get a simpler drawing with edges on whole pixels.
PLATE = (1.0, 1.0, 15.0, 15.0)
SPARK = (11.0, 5.0)
SPARK_SMALL = (11.5, 4.5)  # on a pixel centre at 16 pixels


def snapper(size):
    """Rounds a design coordinate to a whole pixel at the small sizes, so straight edges stay crisp."""
    scale = size / 16.0
    if size > 48:
        return lambda value: value
    return lambda value: math.floor(value * scale + 0.5) / scale


def ribbon(size):
    """Front face (the upright stroke) and back face (the arm folded to the right) of the "L" ribbon.
    The crease runs diagonally through the corner square, from its inner top corner to its outer bottom corner."""
    if size <= 24:
        x0, x1, top, y0, y1, end = (snapper(size)(c) for c in (4.0, 7.0, 3.0, 9.0, 12.0, 12.0))
        front = [(x0, top), (x1, top), (x1, y0), (x0, y1)]
        back = [(x1, y0), (end, y0), (end, y1), (x0, y1)]
    else:
        x0, x1, top, y0, y1, end = (snapper(size)(c) for c in (4.0, 7.0, 2.75, 9.25, 12.25, 12.75))
        # The top of the upright stroke is cut on a slant; the end of the arm is cut as a notched tail.
        front = [(x0, top + 0.6), (x1, top), (x1, y0), (x0, y1)]
        back = [(x1, y0), (end, y0), (end - 0.9, (y0 + y1) / 2), (end, y1), (x0, y1)]
    return front, back, (x0, x1, top, y0, y1, end)


def draw(size):
    canvas = Canvas(size)
    sub = 16 if size <= 64 else (8 if size <= 128 else 4)
    scale = size / 16.0
    small = size <= 24

    # Tile: deep blue, lighter where the spark shines on it, with a dark rim for light backgrounds.
    radius = 3.0 if small else 3.2
    snap = snapper(size)
    plate_box = tuple(snap(c) for c in PLATE)
    plate = rounded_rect(*plate_box, radius)
    plate_cover = coverage([scaled(plate, scale)], size, sub)
    rim = hex_colour("#0B0F33")
    canvas.paint(plate_cover, lambda u, v: rim + (1.0,))
    inset = 16.0 / size if size < 64 else 0.3
    inner = rounded_rect(plate_box[0] + inset, plate_box[1] + inset, plate_box[2] - inset, plate_box[3] - inset,
                         radius - inset)
    inner_cover = coverage([scaled(inner, scale)], size, sub)
    top_c = hex_colour("#3B4DB3")
    bottom_c = hex_colour("#161C52")
    halo_c = hex_colour("#6E7FE0")

    def plate_colour(u, v):
        base = mix(top_c, bottom_c, (v - 1.0) / 14.0)
        d = math.hypot(u - SPARK[0], v - SPARK[1])
        return mix(base, halo_c, 0.75 * max(0.0, 1.0 - d / 7.0) ** 2) + (1.0,)
    canvas.paint(inner_cover, plate_colour)

    front, back, (x0, x1, top, y0, y1, end) = ribbon(size)

    # Soft shadow of the ribbon on the tile.
    if not small:
        shadow = coverage([scaled(front, scale, 0.35 * scale, 0.5 * scale),
                           scaled(back, scale, 0.35 * scale, 0.5 * scale)], size, sub)
        shadow = box_blur(shadow, size, max(1, size // 48))
        shadow = [s * c for s, c in zip(shadow, inner_cover)]
        canvas.paint(shadow, lambda u, v: (0.02, 0.03, 0.12, 0.55))

    # Front face: warm light gold, brightest at the top, nearest the spark.
    front_a = hex_colour("#FFF1A8")
    front_b = hex_colour("#FFB524")

    def front_colour(u, v):
        return mix(front_a, front_b, (v - top) / (y1 - top) * 1.1) + (1.0,)
    canvas.paint(coverage([scaled(front, scale)], size, sub), front_colour)

    # Back face: the underside of the fold, in shadow at the crease and lighter towards the tail.
    back_a = hex_colour("#B8470E")
    back_b = hex_colour("#F58A1F")

    def back_colour(u, v):
        return mix(back_a, back_b, (u - x0) / (end - x0) * 1.25) + (1.0,)
    canvas.paint(coverage([scaled(back, scale)], size, sub), back_colour)

    # A thin line of light along the crease.
    if not small:
        w = 0.22
        crease = [(x1, y0), (x1 + w, y0), (x0 + w, y1), (x0, y1)]
        canvas.paint(coverage([scaled(crease, scale)], size, sub), lambda u, v: (1.0, 0.93, 0.7, 0.8))

    # The spark: a glow, then a four-pointed star with a white core.
    spark_c = SPARK_SMALL if small else SPARK
    glow_r = 3.6 if small else 4.6
    glow = []
    unit = 16.0 / size
    for i in range(size * size):
        u = (i % size + 0.5) * unit
        v = (i // size + 0.5) * unit
        d = math.hypot(u - spark_c[0], v - spark_c[1])
        glow.append(max(0.0, 1.0 - d / glow_r) ** 2.2)
    glow = [g * c for g, c in zip(glow, inner_cover)]
    canvas.paint(glow, lambda u, v: (1.0, 0.9, 0.55, 0.85))
    if small:
        # A plus of whole pixels with a bright centre pixel reads as a twinkle even at 16 pixels.
        spark = star(spark_c[0], spark_c[1], 2.5, 0.62)
    else:
        spark = star(SPARK[0], SPARK[1], 3.0, 0.55)
        canvas.paint(coverage([scaled(star(SPARK[0], SPARK[1], 1.7, 0.35, rotation=-45.0), scale)], size, sub),
                     lambda u, v: (1.0, 0.97, 0.85, 0.9))
    canvas.paint(coverage([scaled(spark, scale)], size, sub), lambda u, v: (1.0, 0.98, 0.88, 1.0))
    core = rounded_rect(spark_c[0] - 0.55, spark_c[1] - 0.55, spark_c[0] + 0.55, spark_c[1] + 0.55, 0.55, 6)
    canvas.paint(coverage([scaled(core, scale)], size, sub), lambda u, v: (1.0, 1.0, 1.0, 1.0))
    return canvas.rgba_bytes()


# ---------------------------------------------------------------- files

def png(size, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    stride = size * 4
    raw = bytearray()
    for y in range(size):
        row = rgba[y * stride:(y + 1) * stride]
        # Filter "sub": each byte minus the same channel of the pixel on its left.
        filtered = bytearray(stride)
        for i in range(stride):
            filtered[i] = (row[i] - (row[i - 4] if i >= 4 else 0)) & 0xFF
        raw.append(1)
        raw += filtered
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def ico(images):
    """An icon file of (size, image bytes) pairs, each image 32 bits per pixel in one plane (PNG here; the
    test icons of make_icon.py also hold a BMP image)."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        side = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return head + entries + b"".join(data for _, data in images)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: draw_icon.py OUTDIR\n")
        return 2
    outdir = argv[1]
    os.makedirs(outdir, exist_ok=True)
    images = []
    for size in SIZES:
        data = png(size, draw(size))
        images.append((size, data))
        write_file(os.path.join(outdir, "icon%d.png" % size), data)
    write_file(os.path.join(outdir, "app.ico"), ico(images))
    return 0


def write_file(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
