#!/usr/bin/env python3
"""Draws the program's logo: a rounded square with a violet-to-pink gradient
and a white television set with an antenna whose screen shows a play
triangle. The shapes are laid out on a 256-unit square and drawn at any
pixel size, so the built-in 256x256 logo (data/logo.png) and the smaller
icons of the desktop's theme come from one drawing. Plain Python: 4x4
supersampling, zlib PNG.

Usage: make_logo.py [OUT.png [SIZE]]   (default data/logo.png 256)"""
import math
import struct
import sys
import zlib

SIZE, SS = 256, 4
VIOLET, PINK = (123, 47, 247), (241, 7, 163)


def rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def segment(x, y, ax, ay, bx, by, w):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= (w / 2) ** 2


def triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def sample(x, y):
    """(r, g, b, a) of one point."""
    if not rounded_rect(x, y, 0, 0, SIZE, SIZE, 56):
        return (0, 0, 0, 0)
    t = (x + y) / (2 * SIZE)
    bg = tuple(VIOLET[i] + (PINK[i] - VIOLET[i]) * t for i in range(3))
    white = (255, 255, 255)
    screen = rounded_rect(x, y, 66, 102, 190, 182, 12)
    if triangle(x, y, (112, 120), (112, 164), (150, 142)):
        return white + (255,)
    if screen:
        return tuple(c * 0.82 for c in bg) + (255,)
    if rounded_rect(x, y, 46, 84, 210, 200, 22):
        return white + (255,)
    if segment(x, y, 128, 84, 92, 44, 9) or segment(x, y, 128, 84, 164, 44, 9):
        return white + (255,)
    if (x - 92) ** 2 + (y - 44) ** 2 <= 81 or (x - 164) ** 2 + (y - 44) ** 2 <= 81:
        return white + (255,)
    if rounded_rect(x, y, 78, 196, 98, 214, 4) or rounded_rect(x, y, 158, 196, 178, 214, 4):
        return white + (255,)
    return bg + (255,)


def render(size):
    unit = SIZE / size  # drawing units per pixel
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = sample((px + (sx + 0.5) / SS) * unit, (py + (sy + 0.5) / SS) * unit)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            a = acc[3] / n
            if a > 0:
                row += bytes(int(round(acc[i] / acc[3])) for i in range(3)) + bytes([int(round(a))])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw, size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "data/logo.png"
    size = int(sys.argv[2]) if len(sys.argv) > 2 else SIZE
    with open(out, "wb") as f:
        f.write(png(render(size), size))
