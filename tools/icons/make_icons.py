#!/usr/bin/env python3
"""Draws the program's icon at every size the packages and the window use.

The icon is drawn from shapes here (a rounded blue square with a white time-series line), so the
images can be made again without an image editor: python3 tools/icons/make_icons.py
"""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, 'share', 'tessaline', 'icons')
PAGE = os.path.join(ROOT, 'frontend', 'public')

TOP_LEFT = (37, 99, 235)  # the page's primary blue
BOTTOM_RIGHT = (14, 165, 233)
# The line through the points of a series, in units of the icon's side.
SERIES = [(0.20, 0.66), (0.34, 0.50), (0.47, 0.60), (0.62, 0.36), (0.80, 0.28)]


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def rounded_square_distance(px, py, size, radius):
    # Signed distance to a square of side `size` at the origin with corners of `radius`.
    half = size / 2
    qx = abs(px - half) - (half - radius)
    qy = abs(py - half) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def coverage(distance):
    return max(0.0, min(1.0, 0.5 - distance))


def draw(size):
    margin = size * 0.04
    side = size - 2 * margin
    radius = side * 0.22
    stroke = max(1.5, size * 0.075)
    dot = max(1.5, size * 0.075)
    grid = max(0.75, size * 0.012)
    points = [(margin + x * side, margin + y * side) for x, y in SERIES]
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            inside = coverage(rounded_square_distance(px - margin, py - margin, side, radius))
            if inside <= 0:
                row += b'\0\0\0\0'
                continue
            mix = ((px - margin) + (py - margin)) / (2 * side)
            color = [TOP_LEFT[i] + (BOTTOM_RIGHT[i] - TOP_LEFT[i]) * mix for i in range(3)]
            # Faint grid lines behind the series.
            white = 0.0
            for level in (0.42, 0.58, 0.74):
                white = max(white, 0.22 * coverage(abs(py - (margin + level * side)) - grid / 2)
                            if margin + 0.16 * side < px < margin + 0.84 * side else white)
            line = min(segment_distance(px, py, *points[i], *points[i + 1]) for i in range(len(points) - 1))
            white = max(white, coverage(line - stroke / 2))
            last = points[-1]
            white = max(white, coverage(math.hypot(px - last[0], py - last[1]) - dot))
            color = [c + (255 - c) * white for c in color]
            row += bytes([round(color[0]), round(color[1]), round(color[2]), round(255 * inside)])
        rows.append(bytes(row))
    return rows


def png(rows, size):
    raw = b''.join(b'\0' + row for row in rows)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


def ico(images):
    # Icon files may hold PNG images whole.
    head = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b'', b''
    for size, image in images:
        entries += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return head + entries + data


def icns(images):
    kinds = {128: b'ic07', 256: b'ic08', 512: b'ic09'}
    body = b''.join(kinds[size] + struct.pack('>I', len(image) + 8) + image for size, image in images if size in kinds)
    return b'icns' + struct.pack('>I', len(body) + 8) + body


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as file:
        file.write(data)


def main():
    images = {size: png(draw(size), size) for size in (16, 24, 32, 48, 64, 128, 256, 512)}
    for size in (32, 64, 128, 256, 512):
        write(os.path.join(OUT, f'{size}x{size}.png'), images[size])
    write(os.path.join(OUT, '128x128@2x.png'), images[256])
    write(os.path.join(OUT, 'icon.png'), images[512])
    for size in (64, 128, 256):
        write(os.path.join(OUT, 'windows', f'{size}x{size}.ico'), ico([(size, images[size])]))
    write(os.path.join(OUT, 'icon.ico'), ico([(size, images[size]) for size in (16, 24, 32, 48, 64, 256)]))
    write(os.path.join(OUT, 'icon.icns'), icns([(size, images[size]) for size in (128, 256, 512)]))
    # The page's own: the browser tab's icon and the About dialog's.
    write(os.path.join(PAGE, 'favicon.ico'), ico([(size, images[size]) for size in (16, 32, 48)]))
    write(os.path.join(PAGE, 'app-icon.png'), images[128])


if __name__ == '__main__':
    main()
