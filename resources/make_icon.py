#!/usr/bin/env python3
"""Draws the window icon: a small white telescope on its tripod, with a star, on a blue tile.

Writes one .ico with 32-bit images of 16, 32, 48 and 256 pixels (the large one stored as PNG,
the small ones as bitmaps, as Windows expects). Standard library only; the output is the same
byte for byte on every run, so the committed icon can be checked against this script:

    python3 resources/make_icon.py resources/app_icon.ico
    python3 resources/make_icon.py --check resources/app_icon.ico
"""

import math
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)
DESIGN = 256.0  # every coordinate below is on a 256 x 256 canvas

TILE_TOP = (0x3B, 0x7D, 0xDD)
TILE_BOTTOM = (0x17, 0x3A, 0x86)
WHITE = (0xF4, 0xF7, 0xFB)
PALE = (0xC9, 0xDB, 0xF4)
STAR = (0xFF, 0xD3, 0x4D)


# ---- Signed distances (negative inside), in design units -----------------------------------


def rounded_rect(px, py, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def bar(px, py, ax, ay, bx, by, half_width):
    """A straight bar with flat ends from a to b."""
    dx, dy = bx - ax, by - ay
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length
    rx, ry = px - (ax + bx) / 2, py - (ay + by) / 2
    along = abs(rx * ux + ry * uy) - length / 2
    across = abs(-rx * uy + ry * ux) - half_width
    return math.hypot(max(along, 0.0), max(across, 0.0)) + min(max(along, across), 0.0)


def capsule(px, py, ax, ay, bx, by, radius):
    """A bar with round ends from a to b."""
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy)) - radius


def circle(px, py, cx, cy, radius):
    return math.hypot(px - cx, py - cy) - radius


def polygon(px, py, points):
    distance = float("inf")
    inside = False
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[(i + 1) % n]
        dx, dy = bx - ax, by - ay
        t = min(max(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0), 1.0)
        distance = min(distance, math.hypot(px - (ax + t * dx), py - (ay + t * dy)))
        if (ay > py) != (by > py) and px < ax + (py - ay) * dx / dy:
            inside = not inside
    return -distance if inside else distance


def sparkle(cx, cy, outer, inner):
    points = []
    for k in range(8):
        angle = math.pi / 4 * k - math.pi / 2
        r = outer if k % 2 == 0 else inner
        points.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    return points


# ---- The drawing ---------------------------------------------------------------------------


def layers(size):
    """Shapes from back to front: (distance function, colour function)."""
    small = size < 32
    # Thin parts get at least about one pixel so they survive at 16 pixels.
    min_half = 0.65 * DESIGN / size
    star_points = sparkle(66, 66, 30, 9)

    def tile_colour(px, py):
        t = min(max((py - 8) / 240, 0.0), 1.0)
        return tuple(round(a + (b - a) * t) for a, b in zip(TILE_TOP, TILE_BOTTOM))

    def solid(colour):
        return lambda px, py: colour

    legs_half = max(7.0, min_half)
    shapes = [
        (lambda px, py: rounded_rect(px, py, 8, 8, 248, 248, 44), tile_colour),
        (lambda px, py: capsule(px, py, 128, 132, 78, 226, legs_half), solid(WHITE)),
        (lambda px, py: capsule(px, py, 128, 132, 178, 226, legs_half), solid(WHITE)),
    ]
    if not small:
        shapes.append(
            (lambda px, py: capsule(px, py, 128, 132, 128, 230, legs_half), solid(PALE)))
    shapes += [
        # Tube, from the eyepiece end (lower left) to the open end (upper right).
        (lambda px, py: bar(px, py, 62, 160, 186, 88, 21), solid(WHITE)),
        # Dew shield at the open end.
        (lambda px, py: bar(px, py, 174, 95, 206, 76, 27), solid(WHITE)),
        (lambda px, py: bar(px, py, 170, 97.5, 176, 94, 27), solid(PALE)),
        # Eyepiece.
        (lambda px, py: bar(px, py, 40, 173, 64, 159, 9), solid(WHITE)),
        # Mount head.
        (lambda px, py: circle(px, py, 128, 132, 15), solid(PALE)),
    ]
    if not small:
        shapes.append((lambda px, py: polygon(px, py, star_points), solid(STAR)))
    return shapes


def render(size):
    """RGBA rows, top to bottom."""
    scale = DESIGN / size
    shapes = layers(size)
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            px, py = (x + 0.5) * scale, (y + 0.5) * scale
            r = g = b = 0.0
            a = 0.0
            for distance, colour in shapes:
                # Coverage of the pixel from the distance to the edge, in pixels.
                cover = min(max(0.5 - distance(px, py) / scale, 0.0), 1.0)
                if cover <= 0.0:
                    continue
                cr, cg, cb = colour(px, py)
                r = cr * cover + r * (1 - cover)
                g = cg * cover + g * (1 - cover)
                b = cb * cover + b * (1 - cover)
                a = cover + a * (1 - cover)
            if a > 0:
                # r, g, b above are premultiplied by a.
                row += bytes((round(r / a), round(g / a), round(b / a), round(a * 255)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


# ---- File formats --------------------------------------------------------------------------


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, rows):
    """A 32-bit bitmap as stored in an icon: bottom-up BGRA, then the 1-bit AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def icon():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(size, rows) if size >= 256 else dib(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main(argv):
    check = "--check" in argv
    paths = [a for a in argv if a != "--check"]
    if len(paths) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    data = icon()
    if check:
        with open(paths[0], "rb") as f:
            same = f.read() == data
        if not same:
            print(f"{paths[0]} differs from what make_icon.py draws", file=sys.stderr)
        return 0 if same else 1
    with open(paths[0], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
