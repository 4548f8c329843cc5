#!/usr/bin/python3
"""Draws the Foyora mark (a white house holding a heart on a blue rounded square)
and writes its SVG and raster versions into web/public/.

Standard library only, so anyone can regenerate the images:  python3 tools/make_icons.py
The SVG files and the PNG files come from the same geometry below.
"""
import math
import os
import struct
import zlib

PUBLIC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web", "public")

BLUE = (0x1D, 0x3F, 0x91)
WHITE = (0xFF, 0xFF, 0xFF)
BLUE_HEX = "#1D3F91"

# All geometry lives on a 512 x 512 canvas.
CANVAS = 512
CORNER = 112
# House outline (roof, chimney, walls); its corners are rounded by growing it by HOUSE_ROUND.
HOUSE = [(256, 100), (316, 153.2), (316, 124), (360, 124), (360, 192.2),
         (432, 256), (376, 256), (376, 416), (136, 416), (136, 256), (80, 256)]
HOUSE_ROUND = 12
# Heart: a square turned 45 degrees with a half-disc on each of its two upper sides.
HEART_CX, HEART_CY, HEART_SIDE = 256, 328, 100

SUPERSAMPLE = 8


def num(v):
    """Shortest plain text for a coordinate (no trailing zeros)."""
    text = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def heart_points():
    half_diag = HEART_SIDE / math.sqrt(2)
    bottom = (HEART_CX, HEART_CY + half_diag)
    left = (HEART_CX - half_diag, HEART_CY)
    top = (HEART_CX, HEART_CY - half_diag)
    right = (HEART_CX + half_diag, HEART_CY)
    return bottom, left, top, right


def mark_svg_shapes():
    house = "M" + "L".join(f"{num(x)} {num(y)}" for x, y in HOUSE) + "Z"
    bottom, left, top, right = heart_points()
    r = num(HEART_SIDE / 2)
    heart = (f"M{num(bottom[0])} {num(bottom[1])}L{num(left[0])} {num(left[1])}"
             f"A{r} {r} 0 0 1 {num(top[0])} {num(top[1])}"
             f"A{r} {r} 0 0 1 {num(right[0])} {num(right[1])}Z")
    return (f'<rect width="{CANVAS}" height="{CANVAS}" rx="{CORNER}" fill="{BLUE_HEX}"/>'
            f'<path d="{house}" fill="#fff" stroke="#fff" stroke-width="{2 * HOUSE_ROUND}" '
            f'stroke-linejoin="round"/>'
            f'<path d="{heart}" fill="{BLUE_HEX}"/>')


def favicon_svg():
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{CANVAS}" height="{CANVAS}" '
            f'viewBox="0 0 {CANVAS} {CANVAS}">{mark_svg_shapes()}</svg>\n')


def vertical_logo_svg():
    # The word is wider than the mark, so the view box reaches past it on both sides.
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="600" height="720" viewBox="-44 0 600 720">'
            f'{mark_svg_shapes()}'
            f'<text x="256" y="666" text-anchor="middle" fill="{BLUE_HEX}" '
            'font-family="sans-serif" font-size="132" font-weight="700">Foyora</text></svg>\n')


# --- signed distances (negative inside), in canvas units ---

def sd_rounded_square(x, y):
    h = CANVAS / 2
    qx = abs(x - h) - (h - CORNER)
    qy = abs(y - h) - (h - CORNER)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - CORNER


def _segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def sd_house(x, y):
    inside = False
    nearest = float("inf")
    n = len(HOUSE)
    for i in range(n):
        ax, ay = HOUSE[i]
        bx, by = HOUSE[(i + 1) % n]
        nearest = min(nearest, _segment_distance(x, y, ax, ay, bx, by))
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return (-nearest if inside else nearest) - HOUSE_ROUND


def sd_heart(x, y):
    half = HEART_SIDE / 2
    # Square turned 45 degrees: measure in its own axes.
    c = math.sqrt(0.5)
    u = (x - HEART_CX) * c + (y - HEART_CY) * c
    v = -(x - HEART_CX) * c + (y - HEART_CY) * c
    qx, qy = abs(u) - half, abs(v) - half
    square = math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0)
    offset = HEART_SIDE / (2 * math.sqrt(2))
    left = math.hypot(x - (HEART_CX - offset), y - (HEART_CY - offset)) - half
    right = math.hypot(x - (HEART_CX + offset), y - (HEART_CY - offset)) - half
    return min(square, left, right)


def sample(x, y):
    """Colour of the mark at one point, or None outside it."""
    if sd_rounded_square(x, y) > 0:
        return None
    if sd_heart(x, y) <= 0:
        return BLUE
    if sd_house(x, y) <= 0:
        return WHITE
    return BLUE


def render(size):
    """RGBA rows of the mark at size x size pixels; pixels on an edge are supersampled."""
    scale = CANVAS / size
    near = scale * 0.75  # a little more than half a pixel's diagonal
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            cx, cy = (i + 0.5) * scale, (j + 0.5) * scale
            on_edge = (abs(sd_rounded_square(cx, cy)) < near or abs(sd_house(cx, cy)) < near
                       or abs(sd_heart(cx, cy)) < near)
            if not on_edge:
                colour = sample(cx, cy)
                row += bytes((0, 0, 0, 0)) if colour is None else bytes((*colour, 255))
                continue
            r = g = b = hits = 0
            for sj in range(SUPERSAMPLE):
                for si in range(SUPERSAMPLE):
                    colour = sample((i + (si + 0.5) / SUPERSAMPLE) * scale,
                                    (j + (sj + 0.5) / SUPERSAMPLE) * scale)
                    if colour is not None:
                        r, g, b = r + colour[0], g + colour[1], b + colour[2]
                        hits += 1
            if hits == 0:
                row += bytes((0, 0, 0, 0))
            else:
                alpha = round(255 * hits / SUPERSAMPLE ** 2)
                row += bytes((round(r / hits), round(g / hits), round(b / hits), alpha))
        rows.append(bytes(row))
    return rows


def png_bytes(size, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico_bytes(images):
    """ICO container whose entries are PNG images (size, png)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def write(relative, data):
    path = os.path.join(PUBLIC, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print(relative, len(data), "bytes")


def main():
    favicon = favicon_svg().encode()
    write("favicon.svg", favicon)
    write(os.path.join("medias", "logos", "favicon.svg"), favicon)
    write(os.path.join("medias", "logos", "logo-foyora-vur.svg"), vertical_logo_svg().encode())

    pngs = {size: png_bytes(size, render(size)) for size in (16, 32, 48, 180, 192, 256, 512)}
    write("favicon-16x16.png", pngs[16])
    write("favicon-32x32.png", pngs[32])
    write("favicon-48x48.png", pngs[48])
    write("apple-touch-icon.png", pngs[180])
    write("icon-192.png", pngs[192])
    write("icon-256.png", pngs[256])
    write("icon-512.png", pngs[512])
    write(os.path.join("medias", "logos", "logo-foyora-512.png"), pngs[512])
    write("favicon.ico", ico_bytes([(16, pngs[16]), (32, pngs[32]), (48, pngs[48])]))


if __name__ == "__main__":
    main()
