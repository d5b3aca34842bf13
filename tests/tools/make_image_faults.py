#!/usr/bin/python3
"""PDF files whose images once came out worse than asked or larger: make_image_faults.py KIND OUT.

flat       a 600 x 600 Flate image of flat colours (JPEG can only grow it)
bigjpeg    a 633-byte JPEG whose frame says 16000 x 16000
shared     a 1200 x 1200 photograph drawn 1 inch wide on page 1 and 8 inches on page 2
shared2    the same image on its page 2 alone
sharedform the same image inside a form XObject, the form drawn 1 inch wide on page 1 and 8 on page 2
matte      a 400 x 400 photograph with an 8-bit /SMask with /Matte, drawn 4 inches wide
ckey       an 800 x 800 black and green checkerboard whose black is keyed out (/Mask), over red
jpxa       a JPEG 2000 RGBA checkerboard with /SMaskInData 1 and no /ColorSpace, over red
img16      a 64 x 64 16-bit RGB image with a 16-bit /SMask, PDF 1.5
hostile    four pages of images whose sizes overflow 64 bits (1000 bytes of Flate each)
smask      a photograph under an 8-bit /SMask holding only 0 and 255 (a disc), over blue
smaskedge  the same with a soft edge of 8 pixels
jpegphoto  a baseline JPEG photograph (DCTDecode)
photo      a 400 x 300 Flate photograph
inline     two pages, each with an inline image (BI ... ID ... EI), PDF 2.0
wide       a 70000 x 2 gray Flate image, wider than JPEG can code
badjpeg    a JPEG image whose data breaks off before its frame header
"""
import io
import random
import subprocess
import sys
import tempfile
import zlib

import pikepdf
from PIL import Image, ImageDraw, ImageFilter


def photograph(w, h, seed=1):
    im = Image.new("RGB", (w, h))
    px = im.load()
    grain = random.Random(seed)
    for y in range(h):
        for x in range(w):
            base = (x * 255 // max(w - 1, 1), y * 255 // max(h - 1, 1), (x + y) * 255 // max(w + h - 2, 1))
            offset = grain.randint(-12, 12)  # luminance grain, as film and sensors have
            px[x, y] = tuple(max(0, min(255, c + offset)) for c in base)
    d = ImageDraw.Draw(im)
    d.ellipse((w // 5, h // 5, w // 2, h // 2), fill=(200, 30, 60))
    return im




def image_stream(pdf, data, width, height, space, bits=8, filters="/FlateDecode", **extra):
    stream = pikepdf.Stream(pdf, data)
    stream.Type = pikepdf.Name.XObject
    stream.Subtype = pikepdf.Name.Image
    stream.Width = width
    stream.Height = height
    if space is not None:
        stream.ColorSpace = pikepdf.Name(space)
    if bits is not None:
        stream.BitsPerComponent = bits
    if filters:
        stream.Filter = pikepdf.Name(filters)
    for key, value in extra.items():
        stream[pikepdf.Name("/" + key)] = value
    return pdf.make_indirect(stream)


def add_page(pdf, content, images, size=(600, 600)):
    page = pikepdf.Dictionary(
        Type=pikepdf.Name.Page,
        MediaBox=[0, 0, size[0], size[1]],
        Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary({"/" + k: v for k, v in images.items()})),
        Contents=pdf.make_stream(content.encode("latin-1")),
    )
    pdf.pages.append(pikepdf.Page(page))


def flate(im):
    return zlib.compress(im.tobytes(), 9)


def make_flat(pdf):
    im = Image.new("RGB", (600, 600), (40, 90, 160))
    d = ImageDraw.Draw(im)
    d.rectangle((100, 100, 300, 500), fill=(230, 200, 40))
    d.rectangle((350, 50, 550, 250), fill=(250, 250, 250))
    image = image_stream(pdf, flate(im), 600, 600, "/DeviceRGB")
    add_page(pdf, "q 576 0 0 576 12 12 cm /Im Do Q", {"Im": image})


def make_bigjpeg(pdf):
    buffer = io.BytesIO()
    photograph(16, 16).save(buffer, "JPEG", quality=90)
    data = bytearray(buffer.getvalue())
    at = data.index(b"\xff\xc0")
    data[at + 5:at + 9] = (16000).to_bytes(2, "big") + (16000).to_bytes(2, "big")
    image = image_stream(pdf, bytes(data), 16000, 16000, "/DeviceRGB", filters="/DCTDecode")
    add_page(pdf, "q 576 0 0 576 12 12 cm /Im Do Q", {"Im": image})


def make_shared(pdf, both):
    image = image_stream(pdf, flate(photograph(1200, 1200)), 1200, 1200, "/DeviceRGB")
    if both:
        add_page(pdf, "q 72 0 0 72 10 10 cm /Im Do Q", {"Im": image})
    add_page(pdf, "q 576 0 0 576 10 10 cm /Im Do Q", {"Im": image})


def make_shared_form(pdf):
    image = image_stream(pdf, flate(photograph(1200, 1200)), 1200, 1200, "/DeviceRGB")
    form = pikepdf.Stream(pdf, b"q 1 0 0 1 0 0 cm /Im Do Q")
    form.Type = pikepdf.Name.XObject
    form.Subtype = pikepdf.Name.Form
    form.BBox = [0, 0, 1, 1]
    form.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im=image))
    form = pdf.make_indirect(form)
    add_page(pdf, "q 72 0 0 72 10 10 cm /Fm Do Q", {"Fm": form})
    add_page(pdf, "q 576 0 0 576 10 10 cm /Fm Do Q", {"Fm": form})


def make_matte(pdf):
    alpha = Image.new("L", (400, 400))
    alpha.putdata([min(255, (x + y) * 255 // 600) for y in range(400) for x in range(400)])
    mask = image_stream(pdf, flate(alpha), 400, 400, "/DeviceGray", Matte=pikepdf.Array([0, 0, 0]))
    colours = photograph(400, 400)
    # Matte images hold their colours premultiplied by the mask.
    premultiplied = Image.composite(colours, Image.new("RGB", (400, 400)), alpha)
    image = image_stream(pdf, flate(premultiplied), 400, 400, "/DeviceRGB", SMask=mask)
    add_page(pdf, "1 1 0 rg 0 0 600 600 re f q 288 0 0 288 12 12 cm /Im Do Q", {"Im": image})


def make_ckey(pdf):
    im = Image.new("RGB", (800, 800))
    px = im.load()
    for y in range(800):
        for x in range(800):
            px[x, y] = (0, 0, 0) if (x // 37 + y // 37) % 2 else (0, 200, 0)
    image = image_stream(pdf, flate(im), 800, 800, "/DeviceRGB", Mask=pikepdf.Array([0, 0, 0, 0, 0, 0]))
    add_page(pdf, "1 0 0 rg 0 0 300 300 re f q 288 0 0 288 6 6 cm /Im Do Q", {"Im": image}, (300, 300))


def make_jpxa(pdf):
    im = Image.new("RGBA", (256, 256))
    px = im.load()
    for y in range(256):
        for x in range(256):
            px[x, y] = (30, 60 + y // 2, 200, 255 if (x // 32 + y // 32) % 2 else 0)
    with tempfile.TemporaryDirectory() as folder:
        png, jp2 = folder + "/rgba.png", folder + "/rgba.jp2"
        im.save(png)
        subprocess.run(["opj_compress", "-i", png, "-o", jp2], check=True, stdout=subprocess.DEVNULL)
        data = open(jp2, "rb").read()
    image = image_stream(pdf, data, 256, 256, None, bits=None, filters="/JPXDecode", SMaskInData=1)
    add_page(pdf, "1 0 0 rg 0 0 300 300 re f q 256 0 0 256 22 22 cm /Im Do Q", {"Im": image}, (300, 300))


def make_img16(pdf):
    rgb, gray = bytearray(), bytearray()
    for y in range(64):
        for x in range(64):
            for c in (x * 1024, y * 1024, (x + y) * 512):
                rgb += (c & 0xFFFF).to_bytes(2, "big")
            gray += ((x * 1000 + 1000) & 0xFFFF).to_bytes(2, "big")
    mask = image_stream(pdf, zlib.compress(bytes(gray)), 64, 64, "/DeviceGray", bits=16)
    image = image_stream(pdf, zlib.compress(bytes(rgb)), 64, 64, "/DeviceRGB", bits=16, SMask=mask)
    add_page(pdf, "q 288 0 0 288 12 12 cm /Im Do Q", {"Im": image})


def make_hostile(pdf):
    data = zlib.compress(bytes(range(256)) * 64)[:1000]
    for width, height, space in ((2147483647, 2147483647, "/DeviceRGB"), (2147483647, 2147483647, "/DeviceCMYK"),
                                 (2147483647, 3, "/DeviceRGB"), (3037000500, 3037000500, "/DeviceRGB")):
        image = image_stream(pdf, data, width, height, space)
        add_page(pdf, "q 576 0 0 576 12 12 cm /Im Do Q", {"Im": image})


def make_smask(pdf, edge):
    alpha = Image.new("L", (300, 200), 0)
    ImageDraw.Draw(alpha).ellipse((40, 20, 260, 180), fill=255)
    if edge:
        alpha = alpha.filter(ImageFilter.GaussianBlur(4))
    mask = image_stream(pdf, flate(alpha), 300, 200, "/DeviceGray")
    image = image_stream(pdf, flate(photograph(300, 200)), 300, 200, "/DeviceRGB", SMask=mask)
    add_page(pdf, "0 0 1 rg 0 0 600 600 re f q 450 0 0 300 75 150 cm /Im Do Q", {"Im": image})


def make_jpegphoto(pdf):
    buffer = io.BytesIO()
    photograph(500, 400).save(buffer, "JPEG", quality=85)
    image = image_stream(pdf, buffer.getvalue(), 500, 400, "/DeviceRGB", filters="/DCTDecode")
    add_page(pdf, "q 500 0 0 400 50 100 cm /Im Do Q", {"Im": image})


def make_photo(pdf):
    image = image_stream(pdf, flate(photograph(400, 300)), 400, 300, "/DeviceRGB")
    add_page(pdf, "q 400 0 0 300 100 150 cm /Im Do Q", {"Im": image})


def make_inline(pdf):
    for page in range(2):
        samples = bytes((x * 16 + page * 40) & 0xFF for x in range(16 * 16))
        content = b"q 200 0 0 200 100 100 cm BI /W 16 /H 16 /CS /G /BPC 8 ID " + samples + b"\nEI Q"
        add_page(pdf, content.decode("latin-1"), {})


def make_wide(pdf):
    samples = bytes((x // 100) & 0xFF for x in range(70000)) * 2
    image = image_stream(pdf, zlib.compress(samples, 9), 70000, 2, "/DeviceGray")
    add_page(pdf, "q 576 0 0 20 12 300 cm /Im Do Q", {"Im": image})


def make_badjpeg(pdf):
    buffer = io.BytesIO()
    photograph(200, 200).save(buffer, "JPEG", quality=90)
    data = buffer.getvalue()
    image = image_stream(pdf, data[:data.index(b"\xff\xc0")], 200, 200, "/DeviceRGB", filters="/DCTDecode")
    add_page(pdf, "q 200 0 0 200 12 12 cm /Im Do Q", {"Im": image})


def main():
    kind, out = sys.argv[1], sys.argv[2]
    pdf = pikepdf.new()
    makers = {
        "flat": make_flat, "bigjpeg": make_bigjpeg, "shared": lambda p: make_shared(p, True),
        "shared2": lambda p: make_shared(p, False), "sharedform": make_shared_form, "matte": make_matte, "ckey": make_ckey, "jpxa": make_jpxa,
        "img16": make_img16, "hostile": make_hostile, "smask": lambda p: make_smask(p, False),
        "smaskedge": lambda p: make_smask(p, True), "jpegphoto": make_jpegphoto, "photo": make_photo,
        "inline": make_inline, "wide": make_wide, "badjpeg": make_badjpeg,
    }
    makers[kind](pdf)
    version = "2.0" if kind == "inline" else "1.5" if kind == "img16" else "1.7"
    pdf.save(out, compress_streams=False, min_version=version, force_version=version)


if __name__ == "__main__":
    main()
