#!/usr/bin/python3
"""Writes the PDFs of the XObject save tests with pikepdf (Debian's ImageMagick writes no PDF):
  make_xobject_fixtures.py stencilmask OUT.pdf [inverted]  RGB image with a 1-bit gray /SMask
  make_xobject_fixtures.py shared OUT.pdf PAGES            one RGB image drawn on every page
  make_xobject_fixtures.py transparency OUT.pdf            /CA, /BM, a soft-masked image and a form group"""
import sys
import zlib

import pikepdf
from pikepdf import Array, Dictionary, Name


def image_stream(pdf, data, width, height, space, bits):
    stream = pikepdf.Stream(pdf, zlib.compress(data))
    stream.Type = Name.XObject
    stream.Subtype = Name.Image
    stream.Width = width
    stream.Height = height
    stream.ColorSpace = space
    stream.BitsPerComponent = bits
    stream.Filter = Name.FlateDecode
    return stream


def image(pdf, width, height, pixel):
    data = bytes(v for y in range(height) for x in range(width) for v in pixel(x, y))
    return image_stream(pdf, data, width, height, Name.DeviceRGB, 8)


def gray_mask(pdf, width, height, bits, value):
    if bits == 1:
        rows = []
        for y in range(height):
            acc = 0
            for x in range(width):
                acc = acc << 1 | value(x, y)
            pad = (8 - width % 8) % 8
            rows.append((acc << pad).to_bytes((width + 7) // 8, "big"))
        data = b"".join(rows)
    else:
        data = bytes(value(x, y) for y in range(height) for x in range(width))
    return image_stream(pdf, data, width, height, Name.DeviceGray, bits)


def page(pdf, content, resources, size=(200, 150)):
    contents = pikepdf.Stream(pdf, content)
    pdf.pages.append(pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=[0, 0, size[0], size[1]], Contents=contents,
                                             Resources=resources)))


def stencilmask(out, inverted):
    pdf = pikepdf.new()
    w, h = 40, 30
    picture = image(pdf, w, h, lambda x, y: (x * 6 % 256, y * 8 % 256, (x + y) * 3 % 256))
    mask = gray_mask(pdf, w, h, 1, lambda x, y: 1 if (x // 5 + y // 5) % 2 == 0 else 0)
    if inverted:
        mask.Decode = Array([1, 0])
    picture.SMask = mask
    page(pdf, b"1 0 0 rg 0 0 200 150 re f q 160 0 0 120 20 15 cm /Im0 Do Q",
         Dictionary(XObject=Dictionary(Im0=picture)))
    pdf.save(out)


def shared(out, pages):
    pdf = pikepdf.new()
    picture = image(pdf, 120, 90, lambda x, y: (x + y, y * 2, (x + y) // 2))
    resources = pdf.make_indirect(Dictionary(XObject=Dictionary(Im0=picture)))
    for _ in range(pages):
        page(pdf, b"q 120 0 0 90 40 30 cm /Im0 Do Q", resources)
    pdf.save(out)


def transparency(out):
    pdf = pikepdf.new()
    w, h = 20, 20
    picture = image(pdf, w, h, lambda x, y: (200, x * 12, y * 12))
    picture.SMask = gray_mask(pdf, w, h, 8, lambda x, y: (x * 13) % 256)
    form = pikepdf.Stream(pdf, b"0 0 1 rg 0 0 50 50 re f")
    form.Type = Name.XObject
    form.Subtype = Name.Form
    form.BBox = [0, 0, 50, 50]
    form.Group = Dictionary(S=Name.Transparency, CS=Name.DeviceRGB)
    alpha = Dictionary(Type=Name.ExtGState, CA=0.5, ca=0.5, BM=Name.Multiply)
    page(pdf, b"/G0 gs 1 0 0 rg 10 10 100 100 re f q 80 0 0 80 60 40 cm /Im0 Do Q /F0 Do",
         Dictionary(ExtGState=Dictionary(G0=alpha), XObject=Dictionary(Im0=picture, F0=form)))
    pdf.save(out)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind == "stencilmask":
        stencilmask(out, len(sys.argv) > 3 and sys.argv[3] == "inverted")
    elif kind == "shared":
        shared(out, int(sys.argv[3]))
    elif kind == "transparency":
        transparency(out)
    else:
        sys.exit("unknown fixture " + kind)


if __name__ == "__main__":
    main()
