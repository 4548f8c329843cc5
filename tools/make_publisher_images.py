#!/usr/bin/python3
"""Draws the fictional publisher's logo, signature and stamp as small PNG data URLs (printed to stdout)."""
import base64, math, struct, zlib

def png(width, height, pixel):
    rows = b''.join(b'\x00' + b''.join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    body = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
    return 'data:image/png;base64,' + base64.b64encode(body).decode()

def logo(x, y):
    cx = cy = 31.5
    r = math.hypot(x - cx, y - cy)
    if r > 30: return (0, 0, 0, 0)
    if 18 <= x <= 45 and 16 <= y <= 22: return (255, 255, 255, 255)
    if 29 <= x <= 34 and 16 <= y <= 48: return (255, 255, 255, 255)
    return (31, 78, 121, 255)

def signature(x, y):
    curve = 20 + 10 * math.sin(x / 9.0) * math.exp(-x / 120.0)
    return (20, 30, 90, 255) if abs(y - curve) < 1.3 else (0, 0, 0, 0)

def cachet(x, y):
    r = math.hypot(x - 31.5, y - 31.5)
    return (180, 30, 40, 200) if 24 <= r <= 30 or 16 <= r <= 18 else (0, 0, 0, 0)

for name, drawing in (('logo', png(64, 64, logo)), ('signature', png(160, 40, signature)), ('cachet', png(64, 64, cachet))):
    print(name, drawing)
