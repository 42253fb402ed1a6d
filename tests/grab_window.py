#!/usr/bin/python3
"""What an X window shows, as a person would look at it.

Usage:
  grab_window.py WINDOW_ID png FILE      saves the window's picture as a PNG
  grab_window.py WINDOW_ID size          prints WIDTHxHEIGHT
  grab_window.py WINDOW_ID ink X Y       prints the share of dark pixels in a box of 20 x 12
                                         points whose lower-left corner lies X, Y millimetres
                                         from the lower-left corner of the preview's page (where
                                         a line of text starting there puts its ink), or -1
                                         while no page shows
"""
import struct
import sys
import zlib

from Xlib import X, display

screen = display.Display()
window = screen.create_resource_object("window", int(sys.argv[1], 0))
geometry = window.get_geometry()
PREVIEW_GROUND = (0x8A, 0x8A, 0x8A)  # around the page in the preview
SETTINGS_WIDTH = 260  # the preview lies right of them
MARGIN = 16  # pixels of ground at least, either side of the page together
width, height = geometry.width, geometry.height


def rows():
    """The window's pixels as rows of (r, g, b)."""
    image = window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    stride = len(data) // height
    out = []
    for y in range(height):
        row = data[y * stride:y * stride + 4 * width]
        out.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, 4 * width, 4)])
    return out


def save_png(path, pixels):
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw)))
        f.write(chunk(b"IEND", b""))


def page_box(pixels):
    """The white page inside the grey ground the preview draws it on, right of the settings.
    The ground is told from the widgets' greys by its extent: it fills whole rows and columns
    of the margin around the page."""
    if width <= SETTINGS_WIDTH:
        return None
    columns = range(SETTINGS_WIDTH, width)
    ground_rows = [y for y in range(height)
                   if sum(pixels[y][x] == PREVIEW_GROUND for x in columns) >= MARGIN]
    ground_columns = [x for x in columns
                      if sum(pixels[y][x] == PREVIEW_GROUND for y in range(height)) >= MARGIN]
    if not ground_rows or not ground_columns:
        return None
    white = [(x, y) for y in range(ground_rows[0], ground_rows[-1] + 1)
             for x in range(ground_columns[0], ground_columns[-1] + 1)
             if pixels[y][x] == (255, 255, 255)]
    if not white:
        return None
    return (min(x for x, _ in white), min(y for _, y in white),
            max(x for x, _ in white), max(y for _, y in white))


command = sys.argv[2]
if command == "png":
    save_png(sys.argv[3], rows())
elif command == "size":
    print("%dx%d" % (width, height))
elif command == "ink":
    pixels = rows()
    box = page_box(pixels)
    if not box:
        print(-1)
        sys.exit()
    left, top, right, bottom = box
    per_point = (right - left + 1) / 595.28
    x0 = left + round(float(sys.argv[3]) * 72 / 25.4 * per_point)
    y1 = bottom - round(float(sys.argv[4]) * 72 / 25.4 * per_point)
    area = [pixels[y][x]
            for y in range(y1 - round(12 * per_point), y1 + 1)
            for x in range(x0, x0 + round(20 * per_point) + 1)]
    dark = sum(1 for r, g, b in area if (r * 11 + g * 16 + b * 5) // 32 < 160)
    print("%.4f" % (dark / len(area)))
else:
    sys.exit("unknown command " + command)
