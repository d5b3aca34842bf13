#!/usr/bin/python3
"""Writes one-page PDFs whose image streams use the filters, depths, palettes, /Decode arrays and
soft masks the image tests decode: python3 make_image_pdf.py CASE OUT.pdf [TIFF]. The data is
encoded here (zlib, an LZW and a RunLength coder of our own, binascii, base64) from samples the
script makes, so the reader under test never wrote its own fixtures."""
import base64
import binascii
import sys
import zlib


def samples(width, height, components, bits):
    top = (1 << bits) - 1
    spread = 1009 if bits == 16 else 1  # 16-bit samples over the whole range
    return [[(x * 7 + y * 13 + c * 50 + (x * y) % 17) * spread % (top + 1) for x in range(width) for c in range(components)]
            for y in range(height)]


def pack(rows, bits):
    out = bytearray()
    for row in rows:
        if bits == 16:
            for v in row:
                out += bytes([v >> 8, v & 255])
            continue
        acc, n = 0, 0
        for v in row:
            acc = acc << bits | v
            n += bits
            if n == 8:
                out.append(acc)
                acc, n = 0, 0
        if n:
            out.append(acc << (8 - n))
    return bytes(out)


def png_predict(data, row_bytes, bpp):
    out, prior = bytearray(), bytes(row_bytes)
    for r in range(len(data) // row_bytes):
        row = data[r * row_bytes:(r + 1) * row_bytes]
        kind = r % 5
        line = bytearray()
        for i in range(row_bytes):
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            if kind == 0:
                pred = 0
            elif kind == 1:
                pred = a
            elif kind == 2:
                pred = b
            elif kind == 3:
                pred = (a + b) // 2
            else:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
            line.append((row[i] - pred) & 255)
        out += bytes([kind]) + line
        prior = row
    return bytes(out)


def tiff_predict(data, row_bytes, bpp):
    out = bytearray()
    for r in range(len(data) // row_bytes):
        row = data[r * row_bytes:(r + 1) * row_bytes]
        out += bytes((row[i] - (row[i - bpp] if i >= bpp else 0)) & 255 for i in range(row_bytes))
    return bytes(out)


def lzw(data):
    """LZW as PDF has it (EarlyChange 1), with a clear code first and at a full table."""
    out, acc, n = bytearray(), 0, 0
    width = 9

    def put(code):
        nonlocal acc, n
        acc = acc << width | code
        n += width
        while n >= 8:
            out.append((acc >> (n - 8)) & 255)
            n -= 8

    table = {bytes([i]): i for i in range(256)}
    nxt = 258
    put(256)
    w = b""
    for byte in data:
        wc = w + bytes([byte])
        if wc in table:
            w = wc
            continue
        put(table[w])
        table[wc] = nxt
        nxt += 1
        if nxt + 1 > (1 << width) and width < 12:
            width += 1
        if nxt >= 4094:
            put(256)
            table = {bytes([i]): i for i in range(256)}
            nxt, width = 258, 9
        w = bytes([byte])
    if w:
        put(table[w])
        nxt += 1
        if nxt + 1 > (1 << width) and width < 12:
            width += 1
    put(257)
    if n:
        out.append((acc << (8 - n)) & 255)
    return bytes(out)


def runlength(data):
    out, i = bytearray(), 0
    while i < len(data):
        j = i
        while j < len(data) and j - i < 128 and data[j] == data[i]:
            j += 1
        if j - i >= 2:
            out += bytes([257 - (j - i), data[i]])
            i = j
            continue
        j = i
        while j < len(data) and j - i < 128 and not (j + 1 < len(data) and data[j] == data[j + 1]):
            j += 1
        j = max(j, i + 1)
        out += bytes([j - i - 1]) + data[i:j]
        i = j
    return bytes(out + b"\x80")


def write_pdf(path, images, width=1, height=1):
    """images: (dictionary text, data) in object order; the first is painted, the others are
    referred to as 5 0 R, 6 0 R ... by the first one's text."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>"]
    content = b"q 200 0 0 200 0 0 cm /Im0 Do Q"
    objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    for text, data in images:
        objects.append(b"<< /Type /XObject /Subtype /Image " + text.encode() + b" /Length %d >>\nstream\n" % len(data) +
                       data + b"\nendstream")
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def sampled(width, height, components, bits):
    return pack(samples(width, height, components, bits), bits)


def image_case(case):
    w, h = 37, 23
    palette = bytes((i * 37) % 256 for i in range(3 * 16))
    gray8 = sampled(w, h, 1, 8)
    common = "/Width %d /Height %d" % (w, h)
    row = lambda c, b: (c * b * w + 7) // 8
    if case == "flate_gray8":
        return [(common + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode", zlib.compress(gray8))]
    if case == "flate_png_rgb8":
        data = png_predict(sampled(w, h, 3, 8), row(3, 8), 3)
        return [(common + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode"
                 " /DecodeParms << /Predictor 15 /Colors 3 /Columns %d >>" % w, zlib.compress(data))]
    if case == "lzw_gray4":
        return [(common + " /ColorSpace /DeviceGray /BitsPerComponent 4 /Filter /LZWDecode", lzw(sampled(w, h, 1, 4)))]
    if case == "lzw_tiff_rgb8":
        data = tiff_predict(sampled(w, h, 3, 8), row(3, 8), 3)
        return [(common + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /LZWDecode"
                 " /DecodeParms << /Predictor 2 /Colors 3 /Columns %d >>" % w, lzw(data))]
    if case == "runlength_gray2":
        return [(common + " /ColorSpace /DeviceGray /BitsPerComponent 2 /Filter /RunLengthDecode",
                 runlength(sampled(w, h, 1, 2)))]
    if case == "ahx_flate_gray1":
        data = binascii.hexlify(zlib.compress(sampled(w, h, 1, 1))) + b">"
        return [(common + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter [/ASCIIHexDecode /FlateDecode]", data)]
    if case == "a85_rgb16":
        data = base64.a85encode(zlib.compress(sampled(w, h, 3, 16))) + b"~>"
        return [(common + " /ColorSpace /DeviceRGB /BitsPerComponent 16 /Filter [/A85 /Fl]", data)]
    if case == "indexed4":
        return [(common + " /ColorSpace [/Indexed /DeviceRGB 15 <%s>] /BitsPerComponent 4 /Filter /FlateDecode"
                 % palette.hex(), zlib.compress(sampled(w, h, 1, 4)))]
    if case == "indexed8_png":
        data = png_predict(pack([[v % 16 for v in r] for r in samples(w, h, 1, 8)], 8), row(1, 8), 1)
        return [(common + " /ColorSpace [/Indexed /DeviceRGB 15 <%s>] /BitsPerComponent 8 /Filter /FlateDecode"
                 " /DecodeParms << /Predictor 12 /Columns %d >>" % (palette.hex(), w), zlib.compress(data))]
    if case == "decode_inverted_gray8":
        return [(common + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0] /Filter /FlateDecode",
                 zlib.compress(gray8))]
    if case == "decode_range_gray4":
        return [(common + " /ColorSpace /DeviceGray /BitsPerComponent 4 /Decode [0.2 0.8] /Filter /FlateDecode",
                 zlib.compress(sampled(w, h, 1, 4)))]
    if case == "smask_rgb8":
        mask = pack([[(x * 11 + y * 3) % 256 for x in range(w)] for y in range(h)], 8)
        return [(common + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /SMask 6 0 R",
                 zlib.compress(sampled(w, h, 3, 8))),
                (common + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode", zlib.compress(mask))]
    # Chains that cannot be opened, or whose codec is not the last filter.
    if case == "foo_flate":
        return [(common + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/Foo /FlateDecode]",
                 zlib.compress(gray8))]
    if case == "lone_foo":
        return [(common + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /Foo", gray8)]
    if case == "flate_dct":
        return [(common + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/FlateDecode /DCTDecode]",
                 zlib.compress(b"\xff\xd8\xff\xd9"))]
    if case == "dct_flate":
        return [(common + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/DCTDecode /FlateDecode]",
                 zlib.compress(b"\xff\xd8\xff\xd9"))]
    if case == "jbig2":
        return [(common + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", b"\0" * 16)]
    if case == "jpx":
        return [(common + " /Filter /JPXDecode", b"\0" * 16)]
    if case == "empty_filter":
        return [(common + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter []", gray8)]
    if case == "name_in_array_not_name":
        return [(common + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [1]", gray8)]
    raise SystemExit("unknown case " + case)


def g3_case(case, tiff):
    from PIL import Image
    im = Image.open(tiff)
    offset, count = im.tag_v2[273][0], im.tag_v2[279][0]
    with open(tiff, "rb") as f:
        f.seek(offset)
        data = f.read(count)
    k = 4 if case == "g3_2d" else 0
    text = ("/Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode"
            " /DecodeParms << /K %d /Columns %d /Rows %d /EndOfLine true /EncodedByteAlign true >>"
            % (im.width, im.height, k, im.width, im.height))
    return [(text, data)]


if __name__ == "__main__":
    name, out = sys.argv[1], sys.argv[2]
    write_pdf(out, g3_case(name, sys.argv[3]) if name.startswith("g3_") else image_case(name))
