#!/usr/bin/env python3
"""Draws the pages' own pictures (PNG, and the one JPEG tile) at the names and sizes the pages use: cursors,
application icons, QR-code panels, virtual-background tiles, store buttons, single-page pictures and the
screen-sharing blur tiles. Simple geometric artwork of ours."""

import math
import os
import struct
import sys
import zlib

ACCENT = (39, 115, 167)
VIOLET = (108, 92, 209)
ORANGE = (248, 133, 23)
GREY = (157, 161, 164)
LIGHT = (231, 234, 235)
DARK = (43, 48, 51)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


class Canvas:
    def __init__(self, width, height, background=None):
        self.width, self.height = width, height
        fill = background + (255,) if background else (0, 0, 0, 0)
        self.pixels = [list(fill) for _ in range(width * height)]

    def put(self, x, y, colour, alpha=255):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = list(colour) + [alpha]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.put(x, y, colour)

    def disk(self, cx, cy, r, colour):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= r:
                    self.put(x, y, colour)

    def line(self, x0, y0, x1, y1, width, colour):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(steps + 1):
            t = i / steps
            self.disk(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, colour)

    def polygon(self, points, colour):
        ys = [p[1] for p in points]
        for y in range(max(0, int(min(ys))), min(self.height, int(max(ys)) + 1)):
            crossings = []
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay <= y + 0.5 < by) or (by <= y + 0.5 < ay):
                    crossings.append(ax + (y + 0.5 - ay) * (bx - ax) / (by - ay))
            crossings.sort()
            for a, b in zip(crossings[::2], crossings[1::2]):
                for x in range(int(round(a)), int(round(b))):
                    self.put(x, y, colour)

    def rgba(self):
        return bytes(v for p in self.pixels for v in p)


def write_png(path, canvas):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    data = canvas.rgba()
    row = canvas.width * 4
    raw = b"".join(b"\x00" + data[y * row : (y + 1) * row] for y in range(canvas.height))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))
    os.replace(path + ".tmp", path)


# ---- A baseline JPEG of 8 x 8 blocks of one grey each: only the DC coefficients are coded, which is all a soft
# tile needs.

DC_BITS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
DC_VALUES = list(range(12))
AC_BITS = [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D]
AC_VALUES = [0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
             0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33,
             0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34,
             0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55,
             0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76,
             0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96,
             0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5,
             0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4,
             0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1,
             0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA]


def huffman_codes(bits, values):
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def write(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc, self.n = 0, 0

    def flush(self):
        if self.n:
            self.write((1 << (8 - self.n)) - 1, 8 - self.n)
        return bytes(self.out)


def write_jpeg(path, width, height, shade):
    """shade(block_x, block_y) gives the grey (0-255) of each 8 x 8 block."""
    dc_codes, ac_codes = huffman_codes(DC_BITS, DC_VALUES), huffman_codes(AC_BITS, AC_VALUES)
    bits, previous = BitWriter(), 0
    for by in range((height + 7) // 8):
        for bx in range((width + 7) // 8):
            # With a quantiser of 1, the DC coefficient of a flat block is 8 x (value - 128).
            dc = 8 * (max(0, min(255, int(shade(bx, by)))) - 128)
            diff, previous = dc - previous, dc
            size = abs(diff).bit_length()
            code, length = dc_codes[size]
            bits.write(code, length)
            if size:
                bits.write(diff if diff > 0 else diff + (1 << size) - 1, size)
            code, length = ac_codes[0x00]  # end of block
            bits.write(code, length)
    scan = bits.flush()

    def segment(marker, body):
        return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body

    data = b"\xff\xd8"
    data += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    data += segment(0xDB, b"\x00" + bytes([1] * 64))
    data += segment(0xC0, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
    data += segment(0xC4, b"\x00" + bytes(DC_BITS) + bytes(DC_VALUES))
    data += segment(0xC4, b"\x10" + bytes(AC_BITS) + bytes(AC_VALUES))
    data += segment(0xDA, b"\x01\x01\x00\x00\x3f\x00")
    data += scan + b"\xff\xd9"
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "wb") as out:
        out.write(data)
    os.replace(path + ".tmp", path)


# ---- The pictures.


def pen():
    c = Canvas(32, 32)
    c.line(8, 25, 24, 9, 5, DARK)
    c.line(10, 23, 23, 10, 2, ORANGE)
    c.polygon([(5, 28), (8, 22), (11, 25)], DARK)
    return c


def eraser():
    c = Canvas(32, 32)
    c.polygon([(4, 24), (18, 10), (28, 20), (14, 30)], DARK)
    c.polygon([(6, 24), (18, 12), (26, 20), (14, 28)], (255, 182, 193))
    c.polygon([(6, 24), (11, 19), (19, 27), (14, 28)], WHITE)
    return c


def arrow():
    c = Canvas(54, 30)
    c.line(4, 15, 40, 15, 5, DARK)
    c.polygon([(50, 15), (36, 5), (36, 25)], DARK)
    c.line(6, 15, 38, 15, 2, WHITE)
    return c


def icon(colour):
    c = Canvas(256, 256)
    c.disk(128, 128, 120, colour)
    c.disk(128, 128, 70, WHITE)
    c.disk(128, 128, 40, colour)
    return c


def qr_panel(colour):
    # A panel in the QR code's place: three finder squares and a fixed scatter of modules.
    size, module = 258, 10
    c = Canvas(size, size, WHITE)
    origin = (size - 25 * module) // 2
    cell = lambda x, y, col: c.rect(origin + x * module, origin + y * module, origin + (x + 1) * module,
                                    origin + (y + 1) * module, col)
    for fx, fy in ((0, 0), (18, 0), (0, 18)):
        for y in range(7):
            for x in range(7):
                ring = max(abs(x - 3), abs(y - 3))
                cell(fx + x, fy + y, BLACK if ring != 2 else WHITE)
    seed = 12345
    for y in range(25):
        for x in range(25):
            if (x < 8 and y < 8) or (x > 16 and y < 8) or (x < 8 and y > 16):
                continue
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            if seed >> 16 & 1:
                cell(x, y, BLACK)
    c.disk(size / 2, size / 2, 18, WHITE)
    c.disk(size / 2, size / 2, 14, colour)
    return c


def vb_none():
    c = Canvas(160, 90, LIGHT)
    c.disk(80, 45, 24, GREY)
    c.disk(80, 45, 19, LIGHT)
    c.line(65, 60, 95, 30, 5, GREY)
    return c


def vb_blur():
    c = Canvas(160, 90, (200, 214, 224))
    for i, (x, y, r) in enumerate(((40, 40, 30), (110, 55, 38), (80, 20, 20))):
        c.disk(x, y, r, ((170, 190, 210), (185, 200, 220), (210, 222, 232))[i])
    c.disk(80, 40, 16, (120, 140, 160))
    c.polygon([(52, 90), (60, 62), (100, 62), (108, 90)], (120, 140, 160))
    return c


def store_button(kind):
    c = Canvas(135, 40, BLACK)
    if kind == "apple":
        c.disk(22, 22, 10, WHITE)
        c.disk(26, 10, 4, WHITE)
    else:
        c.polygon([(14, 8), (34, 20), (14, 32)], (52, 168, 83))
        c.polygon([(14, 8), (26, 20), (14, 32)], (66, 133, 244))
    c.rect(44, 13, 120, 17, WHITE)
    c.rect(44, 22, 104, 29, WHITE)
    return c


def scene(width, height, colour, draw):
    c = Canvas(width, height, (247, 248, 248))
    draw(c, colour)
    return c


def whiteboard(c, colour):
    c.rect(20, 20, 180, 130, WHITE)
    c.line(40, 100, 80, 50, 4, colour)
    c.line(80, 50, 120, 90, 4, colour)
    c.line(120, 90, 160, 40, 4, ORANGE)


def broadcaster(c, colour):
    c.rect(30, 30, 170, 120, DARK)
    c.polygon([(85, 55), (125, 75), (85, 95)], WHITE)
    c.disk(170, 30, 12, colour)


def choose_apps(c, colour):
    for i in range(3):
        for j in range(2):
            c.rect(28 + i * 52, 30 + j * 52, 72 + i * 52, 74 + j * 52, colour if (i + j) % 2 else GREY)


def box(c, colour):
    c.polygon([(40, 60), (100, 35), (160, 60), (100, 85)], (214, 176, 120))
    c.polygon([(40, 60), (100, 85), (100, 135), (40, 110)], (190, 150, 95))
    c.polygon([(100, 85), (160, 60), (160, 110), (100, 135)], (170, 130, 80))


def sms(c, colour):
    c.rect(70, 15, 130, 135, DARK)
    c.rect(75, 25, 125, 120, WHITE)
    c.rect(82, 40, 118, 58, colour)
    c.rect(82, 66, 110, 84, GREY)


def main(out_dir):
    images = os.path.join(out_dir, "images")
    pictures = {
        "cursors/pen.png": pen(),
        "cursors/eraser.png": eraser(),
        "cursors/arrow.png": arrow(),
        "logo/cvn-icon.png": icon(ACCENT),
        "logo/ov-icon.png": icon(VIOLET),
        "logo/plenaro-icon.png": icon((23, 162, 184)),
        "qr_code/phone_app_qr_code.png": qr_panel(ACCENT),
        "qr_code/phone_app_qr_code_ov.png": qr_panel(VIOLET),
        "qr_code/phone_app_qr_code_plenaro.png": qr_panel((23, 162, 184)),
        "vb/none.png": vb_none(),
        "vb/blur.png": vb_blur(),
        "app-store.png": store_button("apple"),
        "google-play.png": store_button("google"),
        "whiteboard.png": scene(200, 150, ACCENT, whiteboard),
        "broadcaster.png": scene(200, 150, ORANGE, broadcaster),
        "choose_apps.png": scene(200, 150, ACCENT, choose_apps),
        "box.png": scene(200, 150, ACCENT, box),
        "sms.png": scene(200, 150, ACCENT, sms),
    }
    for name, canvas in pictures.items():
        write_png(os.path.join(images, name), canvas)
    # The screen-sharing blur tiles: a soft grey field and a field of text-like strokes.
    patterns = os.path.join(out_dir, "ss-patterns")
    write_jpeg(os.path.join(patterns, "background.jpg"), 256, 256,
               lambda bx, by: 150 + 40 * math.sin(bx / 5.0) * math.cos(by / 7.0))
    text = Canvas(256, 256, (240, 240, 240))
    for row in range(12):
        y = 14 + row * 20
        x = 12
        seed = row * 7 + 3
        while x < 240:
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            word = 12 + (seed >> 16) % 40
            text.rect(x, y, min(244, x + word), y + 6, (150, 150, 150))
            x += word + 8
    write_png(os.path.join(patterns, "text.png"), text)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: pictures.py <archive folder>")
    main(sys.argv[1])
