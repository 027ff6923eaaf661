#!/usr/bin/python3
"""Writes raw LZMA2 streams made by the xz command line tool from deterministic inputs, with the
expected decoded bytes, for the decoder tests of both builds (the Windows build has no encoder).

Usage: lzma2_make_streams.py OUTDIR
OUTDIR/streams.txt lists one stream per line: NAME DICTPROP; OUTDIR/NAME.lzma2 is the stream and
OUTDIR/NAME.out the bytes it must decode to.
"""
import os
import subprocess
import sys


class Rng:
    """SplitMix64, so the inputs are the same on every run."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def below(self, bound):
        return self.next() % bound


def random_bytes(size, seed):
    rng = Rng(seed)
    return bytes(rng.next() >> 56 for _ in range(size))


WORDS = [b"setup ", b"package ", b"entry ", b"the ", b"of ", b"dictionary ", b"chunk ", b"\n",
         b"Lumenfold ", b"0123 ", b"decoder ", b"range ", b"literal ", b"match ", b"stream ", b", "]


def text_bytes(size, seed):
    rng = Rng(seed)
    out = bytearray()
    while len(out) < size:
        pick = rng.below(100)
        if pick < 8 and len(out) > 64:
            length = 8 + rng.below(300)
            start = rng.below(len(out))
            out += out[start:start + length]
        elif pick < 10:
            out.append(rng.next() >> 56)
        else:
            out += WORDS[rng.below(len(WORDS))]
    return bytes(out[:size])


def mixed_bytes(size, seed, start_random):
    rng = Rng(seed)
    out = bytearray()
    kind = 1 if start_random else 0
    while len(out) < size:
        length = min(size - len(out), 20000 + rng.below(200000))
        if kind == 0:
            out += text_bytes(length, rng.next())
        elif kind == 1:
            out += random_bytes(length, rng.next())
        else:
            out += bytes([rng.next() & 0xFF]) * length
        kind = (kind + 1) % 3
    return bytes(out)


def xz_raw(data, options):
    return subprocess.run(["xz", "--format=raw", "--lzma2=" + options, "-c"], input=data,
                          stdout=subprocess.PIPE, check=True).stdout


def stored_chunks(data, reset):
    out = bytearray()
    for i in range(0, len(data), 65536):
        part = data[i:i + 65536]
        out.append(1 if reset and i == 0 else 2)
        out += (len(part) - 1).to_bytes(2, "big")
        out += part
    return bytes(out)


def spliced():
    """LZMA chunks of one run, uncompressed chunks, then LZMA chunks of a second run entered with a
    state reset and new properties but no dictionary reset."""
    a = text_bytes(70000, 31)
    r = bytearray(random_bytes(70016, 32))
    r[-1] = 0  # the second run's first literal was coded after an implied zero byte
    b = text_bytes(90000, 33)
    sa = xz_raw(a, "preset=6,dict=16KiB")
    sb = bytearray(xz_raw(b, "preset=6,dict=16KiB"))
    assert sa[-1] == 0 and sb[0] & 0xE0 == 0xE0
    sb[0] = 0xC0 | (sb[0] & 0x1F)
    return sa[:-1] + stored_chunks(bytes(r), False) + bytes(sb), a + bytes(r) + b


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    cases = [
        ("empty", 0, b"", "preset=6,dict=4KiB"),
        ("text_ring_4k", 0, text_bytes(300000, 11), "preset=6,dict=4KiB"),
        ("text_9e_6k", 1, text_bytes(200000, 12), "preset=9e,dict=6KiB"),
        ("incompressible_64k", 8, random_bytes(200000, 15), "preset=6,dict=64KiB"),
        ("text_lc0_lp4_pb4", 4, text_bytes(200000, 16), "preset=6,dict=16KiB,lc=0,lp=4,pb=4"),
        ("mixed_lc1_lp2_pb1", 9, mixed_bytes(400000, 18, True), "preset=5,dict=96KiB,lc=1,lp=2,pb=1"),
        ("mixed_2500k_1m", 16, mixed_bytes(2621440, 19, False), "preset=1,dict=1MiB"),
        ("text_64m", 28, text_bytes(1000000, 21), "preset=6,dict=64MiB"),
    ]
    manifest = []
    for name, prop, data, options in cases:
        stream = xz_raw(data, options)
        manifest.append((name, prop, stream, data))
    stream, data = spliced()
    manifest.append(("spliced_16k", 4, stream, data))
    # No end marker, and the last symbol is a match across the end of the first 256 KiB output block.
    data = text_bytes(262144 - 150, 71) + bytes(250)
    stream = xz_raw(data, "preset=6,dict=1MiB")
    assert stream[-1] == 0
    manifest.append(("tail_match_no_end", 16, stream[:-1], data))
    with open(os.path.join(outdir, "streams.txt"), "w") as listing:
        for name, prop, stream, data in manifest:
            # The reference decoder must agree before a test relies on the expected bytes.
            dict_size = (2 + prop % 2) << (prop // 2 + 11)
            check = subprocess.run(["xz", "--format=raw", "--lzma2=dict=%d" % dict_size, "-dc"],
                                   input=stream, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
            assert check == data, name
            with open(os.path.join(outdir, name + ".lzma2"), "wb") as f:
                f.write(stream)
            with open(os.path.join(outdir, name + ".out"), "wb") as f:
                f.write(data)
            listing.write("%s %d\n" % (name, prop))


if __name__ == "__main__":
    main()
