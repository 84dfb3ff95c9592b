"""Pictures of the virtual screen for docs/: Xvfb started with -fbdir keeps
its screen as an XWD file, which this writes out as a PNG (24-bit screens).

    path = screenshot.save_png(fbdir, "docs/korvane-keyboard.png", crop=(x, y, w, h))
"""
import struct
import zlib


def _xwd_pixels(data):
    (header_size, _version, _format, depth, width, height, _xoffset, byte_order, _unit, _bit_order, _pad,
     bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bits_per_rgb, _colormap_entries,
     ncolors) = struct.unpack(">20I", data[:80])[:20]
    if bits_per_pixel != 32 or depth != 24:
        raise ValueError("a 24-bit screen is needed, not %d/%d" % (depth, bits_per_pixel))
    start = header_size + ncolors * 12
    order = "<" if byte_order == 0 else ">"
    return width, height, bytes_per_line, start, order, (red_mask, green_mask, blue_mask)


def _shift(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift


def save_png(fbdir, path, crop=None):
    with open(fbdir + "/Xvfb_screen0", "rb") as screen:
        data = screen.read()
    width, height, stride, start, order, masks = _xwd_pixels(data)
    x0, y0, w, h = crop if crop else (0, 0, width, height)
    x0, y0 = max(0, x0), max(0, y0)
    w, h = min(w, width - x0), min(h, height - y0)
    shifts = [_shift(mask) for mask in masks]
    rows = []
    for y in range(y0, y0 + h):
        line = data[start + y * stride + x0 * 4:start + y * stride + (x0 + w) * 4]
        pixels = struct.unpack(order + "%dI" % w, line)
        row = bytearray(b"\0")
        for pixel in pixels:
            row += bytes(((pixel & masks[i]) >> shifts[i]) & 0xff for i in range(3))
        rows.append(bytes(row))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)
    return path
