#!/usr/bin/env python3
"""Draws Parlox's icon, a blue speech bubble holding three text lines, and
writes it as a Windows .ico with 16, 32 and 48 pixel images (32-bit colour)."""
import struct
import sys


def pixel(size, x, y):
    """BGRA colour of pixel (x, y), y counted from the top."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    # The bubble: a rounded rectangle over the upper three quarters...
    left, top, right, bottom, r = 0.06, 0.08, 0.94, 0.74, 0.16
    cx = min(max(u, left + r), right - r)
    cy = min(max(v, top + r), bottom - r)
    inside = (u - cx) ** 2 + (v - cy) ** 2 <= r * r and left <= u <= right and top <= v <= bottom
    # ...with a tail down to the lower left.
    if not inside and 0.74 <= v <= 0.95:
        t = (v - 0.74) / 0.21
        inside = 0.22 <= u <= 0.22 + 0.24 * (1 - t)
    if not inside:
        return (0, 0, 0, 0)
    # Three white text lines of different lengths inside the bubble.
    for line_top, line_right in ((0.22, 0.80), (0.37, 0.70), (0.52, 0.58)):
        if line_top <= v <= line_top + 0.08 and 0.20 <= u <= line_right:
            return (255, 255, 255, 255)
    return (200, 110, 30, 255)  # blue, as BGR


def image(size):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):  # bottom-up
        rows.append(b''.join(bytes(pixel(size, x, y)) for x in range(size)))
    mask_row = ((size + 31) // 32) * 4
    return header + b''.join(rows) + b'\0' * (mask_row * size)


def main(path):
    sizes = (16, 32, 48)
    images = [image(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, 'wb') as f:
        f.write(out + b''.join(images))


if __name__ == '__main__':
    main(sys.argv[1])
