#!/usr/bin/env python3
"""Writes the folder tree's bitmaps: res/TreeFolders.bmp (26 images of 16 x 16: 13 pictures,
then their greyed forms) and res/TreeChecks.bmp (8 check-box state images of 13 x 13).
8 bits per pixel; pure red RGB(255, 0, 0) is the transparent mask colour.
Usage: make_tree_bitmaps.py RES_FOLDER"""
import struct
import sys

MASK = (255, 0, 0)
K = (0, 0, 0)
W = (255, 255, 255)
FOLDER = (240, 200, 80)
FOLDER_D = (176, 128, 32)
PAPER = (250, 250, 240)
BLUE = (40, 80, 200)
GREEN = (30, 150, 60)
GREY = (128, 128, 128)
LGREY = (200, 200, 200)
DGREY = (80, 80, 80)
YELLOW = (255, 240, 120)
BROWN = (140, 90, 40)
RED = (200, 30, 30)
SKY = (120, 180, 240)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[MASK] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def box(self, x0, y0, x1, y1, edge, inside=None):
        if inside is not None:
            self.fill(x0, y0, x1, y1, inside)
        for x in range(x0, x1 + 1):
            self.put(x, y0, edge)
            self.put(x, y1, edge)
        for y in range(y0, y1 + 1):
            self.put(x0, y, edge)
            self.put(x1, y, edge)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.put(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)


def folder(c, x=1, y=3, w=14, h=11):
    c.box(x, y + 1, x + 5, y + 2, FOLDER_D, FOLDER)  # tab
    c.box(x, y + 2, x + w - 1, y + h - 1, FOLDER_D, FOLDER)


def envelope(c, x, y):
    c.box(x, y, x + 8, y + 5, DGREY, W)
    c.line(x, y, x + 4, y + 3, DGREY)
    c.line(x + 8, y, x + 4, y + 3, DGREY)


def pic_folder(c):
    folder(c)


def pic_inbox(c):
    folder(c)
    envelope(c, 6, 8)


def pic_journal(c):
    c.box(2, 1, 12, 14, K, BROWN)
    c.fill(3, 2, 4, 13, DGREY)
    c.box(6, 4, 12, 10, K, W)  # clock face
    c.line(9, 5, 9, 7, K)
    c.line(9, 7, 11, 7, K)


def pic_task(c):
    c.box(2, 2, 13, 15, K, PAPER)
    c.box(5, 0, 10, 3, K, GREY)
    c.line(4, 9, 6, 12, GREEN)
    c.line(5, 9, 7, 12, GREEN)
    c.line(6, 12, 11, 5, GREEN)
    c.line(7, 12, 12, 5, GREEN)


def pic_sticky(c):
    c.box(2, 2, 13, 13, FOLDER_D, YELLOW)
    c.fill(10, 10, 13, 13, MASK)
    c.line(10, 10, 13, 10, FOLDER_D)
    c.line(10, 10, 10, 13, FOLDER_D)
    c.line(10, 13, 13, 10, FOLDER_D)
    for y in (5, 7, 9):
        c.line(4, y, 10, y, BROWN)


def pic_outbox(c):
    folder(c)
    c.line(5, 9, 12, 9, GREEN)
    c.line(5, 10, 12, 10, GREEN)
    c.line(10, 7, 13, 9, GREEN)
    c.line(10, 12, 13, 10, GREEN)


def pic_calendar(c):
    c.box(1, 2, 14, 14, K, W)
    c.fill(2, 3, 13, 5, RED)
    for x in (4, 11):
        c.line(x, 1, x, 3, K)
    for y in (7, 9, 11):
        for x in (3, 6, 9, 12):
            c.put(x, y, DGREY)
            c.put(x + 1, y, DGREY)


def pic_contact(c):
    c.box(0, 3, 15, 13, K, PAPER)
    c.box(2, 5, 6, 11, BLUE, SKY)
    c.fill(3, 6, 5, 7, BROWN)
    for y in (6, 8, 10):
        c.line(8, y, 13, y, DGREY)


def pic_store(c):
    folder(c, 5, 0, 11, 9)
    folder(c, 3, 2, 11, 9)
    folder(c, 1, 5, 12, 10)


def pic_sent(c):
    folder(c)
    c.box(5, 7, 13, 12, DGREY, W)
    c.box(11, 8, 12, 9, RED, RED)  # stamp
    c.line(6, 9, 9, 9, DGREY)
    c.line(6, 11, 9, 11, DGREY)


def pic_wastebasket(c):
    c.fill(3, 2, 12, 3, DGREY)
    c.fill(6, 1, 9, 1, DGREY)
    c.box(4, 4, 11, 14, DGREY, LGREY)
    for x in (6, 8, 10):
        c.line(x - 0, 6, x - 0, 12, GREY)


def pic_default_store(c):
    c.box(1, 1, 12, 12, BLUE, SKY)  # globe
    for (x0, y0, x1, y1) in ((1, 1, 1, 1), (12, 1, 12, 1), (1, 12, 1, 12), (12, 12, 12, 12)):
        c.put(x0, y0, MASK)
    c.line(1, 6, 12, 6, BLUE)
    c.line(6, 1, 6, 12, BLUE)
    c.fill(3, 3, 4, 5, GREEN)
    c.fill(8, 8, 10, 10, GREEN)
    c.box(9, 10, 15, 15, K, W)  # house
    c.line(8, 10, 12, 7, RED)
    c.line(12, 7, 16, 10, RED)
    c.fill(11, 12, 12, 15, BROWN)


def pic_drafts(c):
    folder(c)
    c.line(6, 12, 13, 5, BROWN)
    c.line(7, 12, 14, 5, YELLOW)
    c.line(6, 13, 13, 6, BROWN)
    c.put(5, 13, K)


PICTURES = [pic_folder, pic_inbox, pic_journal, pic_task, pic_sticky, pic_outbox, pic_calendar,
            pic_contact, pic_store, pic_sent, pic_wastebasket, pic_default_store, pic_drafts]


def greyed(c):
    g = Canvas(c.w, c.h)
    for y in range(c.h):
        for x in range(c.w):
            p = c.px[y][x]
            if p == MASK:
                continue
            lum = (p[0] * 30 + p[1] * 59 + p[2] * 11) // 100
            v = 128 + lum // 2  # lighter grey
            g.px[y][x] = (v, v, v)
    return g


def check(state):
    c = Canvas(13, 13)
    if state == 0 or state == 7:
        return c
    inside = {1: W, 2: LGREY, 3: W, 4: LGREY, 5: (225, 225, 225), 6: W}[state]
    c.box(0, 0, 12, 12, GREY, inside)
    c.box(1, 1, 11, 11, DGREY)
    c.fill(2, 2, 10, 10, inside)
    tick = {2: K, 3: K, 5: GREY, 6: GREY}.get(state)
    if tick:
        for i, (x, y) in enumerate(((3, 6), (4, 7), (5, 8), (6, 7), (7, 6), (8, 5), (9, 4))):
            c.put(x, y, tick)
            c.put(x, y - 1, tick)
            c.put(x, y - 2, tick)
    return c


def write_bmp(path, canvases):
    w = sum(c.w for c in canvases)
    h = canvases[0].h
    rows = [[p for c in canvases for p in c.px[y]] for y in range(h)]
    palette = []
    for row in rows:
        for p in row:
            if p not in palette:
                palette.append(p)
    assert len(palette) <= 256
    index = {p: i for i, p in enumerate(palette)}
    stride = (w + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytes(index[p] for p in row)
        pixels += line + bytes(stride - w)
    pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette) + bytes(4 * (256 - len(palette)))
    offset = 14 + 40 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(pixels), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + pal + pixels)


def main():
    res = sys.argv[1] if len(sys.argv) > 1 else "."
    normal = []
    for draw in PICTURES:
        c = Canvas(16, 16)
        draw(c)
        normal.append(c)
    write_bmp(f"{res}/TreeFolders.bmp", normal + [greyed(c) for c in normal])
    write_bmp(f"{res}/TreeChecks.bmp", [check(s) for s in range(8)])


if __name__ == "__main__":
    main()
