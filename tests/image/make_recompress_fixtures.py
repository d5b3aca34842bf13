#!/usr/bin/python3
"""Pictures for the recompressor tests: python3 make_recompress_fixtures.py KIND OUT [ARGS].
rgb W H DPI: a smooth RGB picture with shapes (PNG); photo W H DPI: the same with a photograph's grain,
which lossless coders cannot drop and lossy ones may. text W H: a bilevel page of text (PNG, 1 bit,
300 dpi). rgb16 W H: a 16-bit RGB PNG. hostile OUT: a PDF whose image declares 100000 x 100000
samples over 10 bytes. jfif W H DPI: a baseline JPEG with a JFIF density."""
import random
import sys
import zlib

from PIL import Image, ImageDraw, ImageFont


def picture(w, h):
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = (x * 255 // max(w - 1, 1), y * 255 // max(h - 1, 1), (x + y) * 255 // max(w + h - 2, 1))
    d = ImageDraw.Draw(im)
    d.ellipse((w // 5, h // 5, w // 2, h // 2), fill=(200, 30, 60))
    d.rectangle((w // 2, h // 2, w * 4 // 5, h * 4 // 5), fill=(20, 180, 90))
    return im


def grainy(im):
    px = im.load()
    grain = random.Random(1)
    for y in range(im.size[1]):
        for x in range(im.size[0]):
            offset = grain.randint(-10, 10)  # luminance grain, as film and sensors have
            px[x, y] = tuple(max(0, min(255, c + offset)) for c in px[x, y])
    return im


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind in ("rgb", "photo"):
        w, h, dpi = map(int, sys.argv[3:6])
        im = picture(w, h)
        (grainy(im) if kind == "photo" else im).save(out, dpi=(dpi, dpi))
    elif kind == "jfif":
        w, h, dpi = map(int, sys.argv[3:6])
        picture(w, h).save(out, "JPEG", quality=85, dpi=(dpi, dpi))
    elif kind == "text":
        w, h = map(int, sys.argv[3:5])
        im = Image.new("L", (w, h), 255)
        d = ImageDraw.Draw(im)
        font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 34)
        words = "the quick brown fox jumps over the lazy dog while packing five dozen liquor jugs".split()
        y, line = 60, 0
        while y < h - 80:
            text = " ".join(words[(line * 3 + i) % len(words)] for i in range(9))
            d.text((60, y), text, fill=0, font=font)
            y += 48
            line += 1
        im.convert("1", dither=Image.NONE).save(out, dpi=(300, 300))
    elif kind == "rgb16":
        w, h = map(int, sys.argv[3:5])
        raw = bytearray()
        for y in range(h):
            raw.append(0)
            for x in range(w):
                for v in (x * 65535 // (w - 1), y * 65535 // (h - 1), 30000):
                    raw += bytes([v >> 8, v & 255])
        import struct

        def chunk(t, data):
            c = struct.pack(">I", len(data)) + t + data
            return c + struct.pack(">I", zlib.crc32(t + data) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")
        open(out, "wb").write(png)
    elif kind == "hostile":
        objs = [b"<</Type/Catalog/Pages 2 0 R>>", b"<</Type/Pages/Kids[3 0 R]/Count 1>>",
                b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Resources<</XObject<</Im0 5 0 R>>>>/Contents 4 0 R>>"]
        content = b"q 100 0 0 100 0 0 cm /Im0 Do Q"
        objs.append(b"<</Length %d>>stream\n" % len(content) + content + b"\nendstream")
        objs.append(b"<</Type/XObject/Subtype/Image/Width 100000/Height 100000/ColorSpace/DeviceGray"
                    b"/BitsPerComponent 8/Length 10>>stream\n0123456789\nendstream")
        data = b"%PDF-1.7\n"
        offsets = []
        for i, o in enumerate(objs):
            offsets.append(len(data))
            data += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
        xref = len(data)
        data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
        for off in offsets:
            data += b"%010d 00000 n \n" % off
        data += b"trailer\n<</Size %d/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
        open(out, "wb").write(data)


main()
