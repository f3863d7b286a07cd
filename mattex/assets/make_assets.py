"""Draws the background pictures and strip tiles of the background choice into a folder.

The built-in backgrounds are 1280 x 720 (the camera picture's usual size; the
remover scales them to each frame); the tiles "none.png", "blur.png" and
"custom.png" are drawn at the strip's 120 x 68. Everything is drawn from fixed
seeds, so every build writes the same files.

    /usr/bin/python3 make_assets.py out_dir
"""
import os
import struct
import sys
import zlib

import numpy as np

W, H = 1280, 720
TILE_W, TILE_H = 120, 68


def write_png(path, rgb):
    """8-bit RGB PNG, written then renamed."""
    h, w, _ = rgb.shape
    raw = b"".join(b"\x00" + rgb[y].astype(np.uint8).tobytes() for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(png)
    os.replace(tmp, path)


def grid(w=W, h=H):
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    return x / w, y / h


def mix(a, b, t):
    return np.asarray(a, np.float32) * (1 - t[..., None]) + np.asarray(b, np.float32) * t[..., None]


def disc(img, cx, cy, r, colour):
    h, w, _ = img.shape
    y0, y1, x0, x1 = max(0, int(cy - r)), min(h, int(cy + r) + 1), max(0, int(cx - r)), min(w, int(cx + r) + 1)
    yy, xx = np.mgrid[y0:y1, x0:x1]
    inside = (xx - cx) ** 2 + (yy - cy) ** 2 <= r * r
    img[y0:y1, x0:x1][inside] = colour


def confetti():
    rng = np.random.default_rng(1)
    x, y = grid()
    img = mix((255, 250, 240), (250, 235, 245), y)
    colours = [(240, 80, 90), (250, 190, 40), (60, 170, 220), (120, 200, 110), (170, 100, 210)]
    for _ in range(420):
        disc(img, rng.uniform(0, W), rng.uniform(0, H), rng.uniform(4, 14), colours[rng.integers(len(colours))])
    return img


def office():
    x, y = grid()
    img = mix((205, 200, 190), (175, 168, 158), y)          # wall
    img[int(H * 0.78):] = (120, 95, 75)                     # desk
    for i in range(3):                                      # windows with a sky
        x0, x1 = int(W * (0.12 + 0.28 * i)), int(W * (0.32 + 0.28 * i))
        y0, y1 = int(H * 0.12), int(H * 0.6)
        img[y0 - 8:y1 + 8, x0 - 8:x1 + 8] = (235, 235, 230)
        img[y0:y1, x0:x1] = mix((150, 190, 230), (210, 230, 245), y[y0:y1, x0:x1] * 2)
        img[y0:y1, (x0 + x1) // 2 - 3:(x0 + x1) // 2 + 3] = (235, 235, 230)
    return img


def stars():
    rng = np.random.default_rng(2)
    x, y = grid()
    img = mix((10, 15, 45), (40, 20, 70), np.sqrt(x * y))
    for _ in range(900):
        b = rng.uniform(120, 255)
        disc(img, rng.uniform(0, W), rng.uniform(0, H), rng.uniform(0.6, 2.2), (b, b, min(255, b + 20)))
    return img


def abstract():
    x, y = grid()
    t = 0.5 + 0.5 * np.sin(6.0 * x + 3.0 * np.sin(4.0 * y))
    u = 0.5 + 0.5 * np.cos(5.0 * y - 2.0 * x)
    return mix(mix((40, 90, 200), (230, 80, 150), t), (250, 200, 90), u * 0.5)


def wall():
    img = np.empty((H, W, 3), np.float32)
    img[:] = (200, 195, 185)                                # mortar
    rng = np.random.default_rng(3)
    brick_h, brick_w = 48, 120
    for row in range(H // brick_h + 1):
        offset = (row % 2) * brick_w // 2
        for col in range(-1, W // brick_w + 1):
            x0, y0 = col * brick_w + offset + 3, row * brick_h + 3
            shade = rng.uniform(-18, 18)
            colour = (165 + shade, 75 + shade / 2, 55 + shade / 3)
            img[max(0, y0):max(0, y0 + brick_h - 6), max(0, x0):max(0, x0 + brick_w - 6)] = colour
    return img


def tile_background():
    x, y = grid(TILE_W, TILE_H)
    return mix((90, 95, 105), (60, 65, 75), y)


def none_tile():
    img = tile_background()
    yy, xx = np.mgrid[0:TILE_H, 0:TILE_W]
    r = np.hypot(xx - TILE_W / 2, yy - TILE_H / 2)
    ring = (r > 20) & (r < 25)
    slash = (np.abs((xx - TILE_W / 2) + (yy - TILE_H / 2)) < 3.5) & (r < 23)
    img[ring | slash] = (235, 235, 235)
    return img


def blur_tile():
    # A person-like shape sharp in front of a soft, blurred background.
    x, y = grid(TILE_W, TILE_H)
    img = mix((120, 150, 180), (190, 170, 140), 0.5 + 0.5 * np.sin(8 * x) * np.cos(5 * y))
    disc(img, TILE_W / 2, TILE_H * 0.38, 11, (235, 200, 170))
    yy, xx = np.mgrid[0:TILE_H, 0:TILE_W]
    body = ((xx - TILE_W / 2) / 26) ** 2 + ((yy - TILE_H) / 22) ** 2 <= 1
    img[body] = (60, 90, 150)
    return img


def custom_tile():
    img = tile_background()
    cx, cy = TILE_W // 2, TILE_H // 2
    img[cy - 2:cy + 2, cx - 14:cx + 14] = (235, 235, 235)
    img[cy - 14:cy + 14, cx - 2:cx + 2] = (235, 235, 235)
    return img


PICTURES = {
    "none.png": none_tile, "blur.png": blur_tile, "custom.png": custom_tile,
    "confetti-bg.png": confetti, "office-bg.png": office, "stars-bg.png": stars,
    "abstract-bg.png": abstract, "wall-bg.png": wall,
}


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for name, draw in PICTURES.items():
        write_png(os.path.join(out_dir, name), np.clip(draw(), 0, 255))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
