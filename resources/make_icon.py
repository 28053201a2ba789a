#!/usr/bin/env python3
# Draws the Quorvin mark and writes quorvin.ico: seven 32-bit images, byte-for-byte the same
# on every run. 256, 128 and 64 px are stored as PNG, the others as 32-bit DIBs with an AND
# mask.
#
# Decision: Windows Vista and later read PNG icon images. Windows XP reads only DIBs, and its
# views use icons of 16, 32 and 48 px, so those sizes and 24 px stay DIBs. 64 px would be
# picked on XP only with a custom icon size above 56 px; as a DIB it would cost 16 KB of the
# executable's 256 KB budget, as PNG under 2 KB (128 px: 66 KB against under 4 KB).
#
# The mark: a rounded square in deep indigo holding a white "Q" ring whose tail points down
# to the right, with a red record dot at its centre; the tail is a square-ended bar crossing
# the ring. Each size is drawn on its own from signed distances, so edges are anti-aliased
# over one pixel of that size and the strokes stay at least two pixels wide at 16 px.
#
# Usage: make_icon.py [OUTPUT]   (default: quorvin.ico beside this script)

import math
import os
import struct
import sys
import zlib

SIZES = (256, 128, 64, 48, 32, 24, 16)

BACKGROUND_TOP = (0x3B, 0x3F, 0xB0)
BACKGROUND_BOTTOM = (0x1B, 0x1F, 0x63)
RING = (0xFF, 0xFF, 0xFF)
DOT = (0xF0, 0x3C, 0x3C)


def rounded_box(px, py, cx, cy, half, radius):
    qx = abs(px - cx) - (half - radius)
    qy = abs(py - cy) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def bar(px, py, cx, cy, start, end, half_width):
    # A straight stroke with square ends along the diagonal from (cx, cy) down to the
    # right, covering distances start..end from that point.
    u = ((px - cx) + (py - cy)) * math.sqrt(0.5)
    v = ((px - cx) - (py - cy)) * math.sqrt(0.5)
    mid = (start + end) / 2.0
    qu = abs(u - mid) - (end - start) / 2.0
    qv = abs(v) - half_width
    return math.hypot(max(qu, 0.0), max(qv, 0.0)) + min(max(qu, qv), 0.0)


def coverage(distance):
    # A signed distance in pixels (negative inside) => the covered share of the pixel.
    return min(max(0.5 - distance, 0.0), 1.0)


def geometry(size):
    """Returns the shape measures for one size, in pixels of that size."""
    s = float(size)
    margin = 0.0 if size <= 16 else round(s / 32.0)
    stroke = max(2.0, round(s * 0.095))
    ring_outer = s * 0.35
    dot = s * 0.135
    if size <= 48:
        # Small sizes: whole-pixel radii around a centre on a pixel corner put the ring's
        # and the dot's straight-on edges on pixel edges, which keeps them sharp.
        ring_outer = float(round(ring_outer))
        dot = max(2.0, float(round(dot)))
    return {
        "centre": s / 2.0,
        "half": s / 2.0 - margin,
        "corner": s * 0.22,
        "ring_mid": ring_outer - stroke / 2.0,
        "stroke": stroke,
        "dot": dot,
        "tail_from": ring_outer - stroke - max(1.0, s * 0.03),
        "tail_to": ring_outer + max(s * 0.1, 2.5),
    }


def over(dst, src, alpha):
    """Straight-alpha "source over destination" of a colour with coverage alpha."""
    dr, dg, db, da = dst
    if alpha <= 0.0:
        return dst
    out_a = alpha + da * (1.0 - alpha)
    if out_a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * alpha + d * da * (1.0 - alpha)) / out_a
    return (mix(src[0], dr), mix(src[1], dg), mix(src[2], db), out_a)


def render(size):
    """Returns rows of (r, g, b, a) byte tuples, top row first."""
    g = geometry(size)
    c = g["centre"]
    rows = []
    for y in range(size):
        row = []
        py = y + 0.5
        shade = y / max(size - 1, 1)
        back = tuple(
            t + (b - t) * shade for t, b in zip(BACKGROUND_TOP, BACKGROUND_BOTTOM))
        for x in range(size):
            px = x + 0.5
            pixel = (0.0, 0.0, 0.0, 0.0)
            box = rounded_box(px, py, c, c, g["half"], g["corner"])
            pixel = over(pixel, back, coverage(box))
            ring = abs(math.hypot(px - c, py - c) - g["ring_mid"]) - g["stroke"] / 2.0
            tail = bar(px, py, c, c, g["tail_from"], g["tail_to"], g["stroke"] / 2.0)
            # The Q is kept inside the square so that no white shows past its edge.
            q = max(min(ring, tail), box + 0.5)
            pixel = over(pixel, RING, coverage(q))
            dot = math.hypot(px - c, py - c) - g["dot"]
            pixel = over(pixel, DOT, coverage(dot))
            r, gr, b, a = pixel
            alpha = int(round(a * 255.0))
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((int(round(r)), int(round(gr)), int(round(b)), alpha))
        rows.append(row)
    return rows


PNG_SIZES = (256, 128, 64)


def png_filter(line, previous, kind):
    """One row of RGBA bytes under PNG filter kind (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth)."""
    bpp = 4
    out = bytearray(len(line))
    for i, value in enumerate(line):
        a = line[i - bpp] if i >= bpp else 0
        b = previous[i]
        c = previous[i - bpp] if i >= bpp else 0
        if kind == 0:
            predicted = 0
        elif kind == 1:
            predicted = a
        elif kind == 2:
            predicted = b
        elif kind == 3:
            predicted = (a + b) // 2
        else:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            predicted = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        out[i] = (value - predicted) & 0xFF
    return bytes(out)


def png_bytes(rows):
    """A PNG with only IHDR, IDAT and IEND: no time or text chunks, so no run-to-run change.

    The pixel data is compressed under each single filter for all rows and under the usual
    per-row choice (smallest sum of absolute bytes); the smallest result is kept.
    """
    height = len(rows)
    width = len(rows[0])
    lines = [bytes(v for pixel in row for v in pixel) for row in rows]
    filtered = []  # filtered[kind][y]
    for kind in range(5):
        previous = bytes(4 * width)
        rows_of_kind = []
        for line in lines:
            rows_of_kind.append(png_filter(line, previous, kind))
            previous = line
        filtered.append(rows_of_kind)
    candidates = [b"".join(bytes((kind,)) + row for row in filtered[kind]) for kind in range(5)]
    cost = lambda data: sum(v if v < 128 else 256 - v for v in data)
    adaptive = bytearray()
    for y in range(height):
        kind = min(range(5), key=lambda k: (cost(filtered[k][y]), k))
        adaptive += bytes((kind,)) + filtered[kind][y]
    candidates.append(bytes(adaptive))
    idat = min((zlib.compress(data, 9) for data in candidates), key=len)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", idat) + chunk(b"IEND", b""))


def dib_bytes(rows):
    """BITMAPINFOHEADER + bottom-up BGRA pixels + 1-bit AND mask (set where fully clear).

    The header's height counts the colour rows and the mask rows together, as icons require.
    """
    size = len(rows)
    mask_stride = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         size * size * 4 + mask_stride * size, 0, 0, 0, 0)
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico_bytes(images):
    """images: (size, data) pairs => ICONDIR, one ICONDIRENTRY each, then the data."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = bytearray()
    blobs = bytearray()
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 in a one-byte field means 256
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + bytes(entries) + bytes(blobs)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out = argv[1] if len(argv) > 1 else os.path.join(here, "quorvin.ico")
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png_bytes(rows) if size in PNG_SIZES else dib_bytes(rows)))
    with open(out, "wb") as f:
        f.write(ico_bytes(images))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
