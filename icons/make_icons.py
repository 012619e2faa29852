#!/usr/bin/env python3
"""Draws the application icon and writes every size the shell and the
packaging use. Pure standard library and fully deterministic, so running it
again gives byte-identical files.

    python3 icons/make_icons.py          # writes icons/*.png, icons/32x32.rgba
                                         # and the data URL in launch/index.html

The sizes are those of a desktop's icon theme, 16 to 512 pixels; the window
takes them all, and the bundle carries them as a hicolor icon theme. 256 is
named 128x128@2x.png.
"""
import base64
import math
import pathlib
import re
import struct
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
ICONS = ROOT / "icons"
PAGE = ROOT / "launch" / "index.html"

# A dark rounded square; corners fully transparent.
BODY = (0x26, 0x26, 0x2B)      # a little lighter than the launch page background
EDGE = (0x3A, 0x3A, 0x41)      # hairline rim, so the square reads on dark windows
MARK = (0xD9, 0xA9, 0x3A)      # the amber focus colour of the interface
SAMPLES = 4                    # per axis, for smooth edges


def rounded_square_distance(x, y, half, radius):
    """Signed distance from the outline of a centred rounded square."""
    qx = abs(x) - (half - radius)
    qy = abs(y) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def shade(u, v):
    """Colour and coverage at a point of the unit square (0..1, 0..1)."""
    x, y = u - 0.5, v - 0.5
    d = rounded_square_distance(x, y, 0.46, 0.11)
    if d > 0:
        return None
    colour = EDGE if d > -0.012 else BODY
    # The mark: a ring with a gap, like a lens aperture seen from the front.
    r = math.hypot(x, y)
    angle = math.atan2(y, x)
    if 0.17 <= r <= 0.25 and not (-0.95 < angle < -0.35):
        colour = MARK
    if r <= 0.075:
        colour = MARK
    return colour


def render(size):
    pixels = bytearray()
    n = SAMPLES * SAMPLES
    for row in range(size):
        for col in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    u = (col + (sx + 0.5) / SAMPLES) / size
                    v = (row + (sy + 0.5) / SAMPLES) / size
                    c = shade(u, v)
                    if c is None:
                        continue
                    hits += 1
                    for i in range(3):
                        acc[i] += c[i]
            if hits == 0:
                pixels += bytes(4)
            else:
                pixels += bytes(round(a / hits) for a in acc)
                pixels.append(round(255 * hits / n))
    return bytes(pixels)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    stride = size * 4
    raw = b"".join(b"\x00" + rgba[r * stride:(r + 1) * stride] for r in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def file_name(size):
    return "128x128@2x.png" if size == 256 else "%dx%d.png" % (size, size)


def main():
    small = render(32)
    (ICONS / "32x32.rgba").write_bytes(small)
    for size in SIZES:
        (ICONS / file_name(size)).write_bytes(png(size, small if size == 32 else render(size)))
    medium = (ICONS / file_name(128)).read_bytes()

    url = "data:image/png;base64," + base64.b64encode(medium).decode("ascii")
    page = PAGE.read_text(encoding="utf-8")
    page, count = re.subn(r'data:image/png;base64,[A-Za-z0-9+/=]*', url, page)
    if count != 1:
        raise SystemExit("launch/index.html: expected exactly one icon data URL")
    PAGE.write_text(page, encoding="utf-8")


if __name__ == "__main__":
    main()
