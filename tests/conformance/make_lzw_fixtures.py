"""Writes PDF files with LZW data into a folder: the LZW codes are PIL's TIFF LZW (the same code
as PDF's LZWDecode with early change), put into PDF objects with pikepdf.

lzw_image.pdf   an LZW content stream drawing a gray LZW image XObject, an RGB one filtered
                [/ASCIIHexDecode /LZWDecode], and a JPEG one filtered [/LZWDecode /DCTDecode]
lzw_inline.pdf  content with an LZW inline image, an [/AHx /LZW] one and an unfiltered one
lzw_behind.pdf  an image filtered [/DCTDecode /LZWDecode] (the LZW layer cannot be removed)

With --lzw HEX instead of a folder: prints the LZW code of the bytes in hexadecimal.
"""
import io
import sys
import zlib

import pikepdf
from PIL import Image


def lzw(data):
    """PIL's TIFF LZW code of the bytes (one strip of a one-row gray image)."""
    image = Image.frombytes("L", (len(data), 1), data)
    buffer = io.BytesIO()
    image.save(buffer, "TIFF", compression="tiff_lzw", tiffinfo={278: 1})
    buffer.seek(0)
    tiff = Image.open(buffer)
    (offset,), (count,) = tiff.tag_v2[273], tiff.tag_v2[279]
    return buffer.getvalue()[offset:offset + count]


def gradient(width, height, mode):
    base = Image.linear_gradient("L").resize((width, height))
    if mode == "L":
        return base
    return Image.merge("RGB", (base, base.rotate(90), base.rotate(180)))


def image_xobject(pdf, image, data, filters, space):
    stream = pikepdf.Stream(pdf, data)
    stream.Type = pikepdf.Name.XObject
    stream.Subtype = pikepdf.Name.Image
    stream.Width, stream.Height = image.size
    stream.ColorSpace = pikepdf.Name(space)
    stream.BitsPerComponent = 8
    stream.Filter = filters
    return stream


def page_with(pdf, content, xobjects=None):
    resources = pikepdf.Dictionary()
    if xobjects:
        resources.XObject = pikepdf.Dictionary(xobjects)
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 200, 200], Resources=resources,
                              Contents=content)
    pdf.pages.append(pikepdf.Page(page))


def lzw_image(path):
    pdf = pikepdf.new()
    gray = gradient(64, 64, "L")
    rgb = gradient(32, 32, "RGB")
    photo = gradient(48, 48, "RGB")
    jpeg = io.BytesIO()
    photo.save(jpeg, "JPEG", quality=90)
    im1 = image_xobject(pdf, gray, lzw(gray.tobytes()), pikepdf.Name.LZWDecode, "/DeviceGray")
    im2 = image_xobject(pdf, rgb, lzw(rgb.tobytes()).hex().encode() + b">",
                        pikepdf.Array([pikepdf.Name.ASCIIHexDecode, pikepdf.Name.LZWDecode]), "/DeviceRGB")
    im3 = image_xobject(pdf, photo, lzw(jpeg.getvalue()),
                        pikepdf.Array([pikepdf.Name.LZWDecode, pikepdf.Name.DCTDecode]), "/DeviceRGB")
    im3.DecodeParms = pikepdf.Array([pikepdf.Dictionary(EarlyChange=1), None])
    text = b"q 64 0 0 64 10 10 cm /Im1 Do Q q 64 0 0 64 100 10 cm /Im2 Do Q q 64 0 0 64 60 110 cm /Im3 Do Q"
    content = pikepdf.Stream(pdf, lzw(text))
    content.Filter = pikepdf.Name.LZWDecode
    page_with(pdf, pdf.make_indirect(content), {"/Im1": im1, "/Im2": im2, "/Im3": im3})
    pdf.save(path, compress_streams=False, object_stream_mode=pikepdf.ObjectStreamMode.disable)


def lzw_inline(path):
    pdf = pikepdf.new()
    gray = gradient(16, 16, "L").tobytes()
    rgb = gradient(8, 8, "RGB").tobytes()
    text = (b"q 80 0 0 80 10 10 cm BI /W 16 /H 16 /BPC 8 /CS /G /F /LZW ID " + lzw(gray) + b" EI Q\n"
            b"q 80 0 0 80 110 10 cm BI /W 8 /H 8 /BPC 8 /CS /RGB /F [/AHx /LZW] ID\n" + lzw(rgb).hex().encode() +
            b">\nEI Q\n"
            b"q 80 0 0 80 60 110 cm BI /W 16 /H 16 /BPC 8 /CS /G ID " + gray + b"\nEI Q\n")
    content = pikepdf.Stream(pdf, zlib.compress(text))
    content.Filter = pikepdf.Name.FlateDecode
    page_with(pdf, pdf.make_indirect(content))
    pdf.save(path, compress_streams=False, object_stream_mode=pikepdf.ObjectStreamMode.disable)


def lzw_behind(path):
    pdf = pikepdf.new()
    photo = gradient(16, 16, "RGB")
    jpeg = io.BytesIO()
    photo.save(jpeg, "JPEG")
    im1 = image_xobject(pdf, photo, jpeg.getvalue(),
                        pikepdf.Array([pikepdf.Name.DCTDecode, pikepdf.Name.LZWDecode]), "/DeviceRGB")
    page_with(pdf, pdf.make_indirect(pikepdf.Stream(pdf, b"q 64 0 0 64 10 10 cm /Im1 Do Q")), {"/Im1": im1})
    pdf.save(path, compress_streams=False, object_stream_mode=pikepdf.ObjectStreamMode.disable)


def main():
    if sys.argv[1] == "--lzw":
        print(lzw(bytes.fromhex(sys.argv[2])).hex())
        return
    folder = sys.argv[1]
    lzw_image(folder + "/lzw_image.pdf")
    lzw_inline(folder + "/lzw_inline.pdf")
    lzw_behind(folder + "/lzw_behind.pdf")


if __name__ == "__main__":
    main()
