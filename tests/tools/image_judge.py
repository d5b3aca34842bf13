#!/usr/bin/python3
"""Judges a save's images against its input, with pikepdf, pdftoppm or mutool and numpy.

image_judge.py bytes IN OUT
    Matches the images the pages paint (by page and resource path; forms, soft-mask groups, tiling
    patterns and the normal appearances of annotations followed) and prints
    "images N", "bytes_in B", "bytes_out B" (image XObjects with their /SMask and /Mask streams,
    each stream counted once) and one "grown KEY IN OUT" line per image or mask whose stored data
    grew.
image_judge.py psnr IN OUT DPI [pdftoppm|mutool]
    Renders both at DPI and prints "page N PSNR" for each page and "worst PSNR" (99 for equal).
image_judge.py pixels PDF DPI dark|red [pdftoppm|mutool]
    Counts the pixels of page 1 that are dark (R < 60, G < 140, B < 60) or pure red.
image_judge.py withimages FILE...
    Prints each file whose pages paint an image XObject (files pikepdf cannot open are left out).
image_judge.py corpus IN OUT DPI [REFERENCE]
    bytes and psnr in one run; the pages are compared with REFERENCE's where it is given.
"""
import os
import subprocess
import sys
import tempfile

import numpy
import pikepdf


def painted_images(pdf):
    """{(page, path): image} for the image XObjects each page's resources name."""
    found = {}

    def enter(holder, page, prefix, depth, forms):
        if isinstance(holder, pikepdf.Stream) and holder.objgen not in forms:
            # Each form once per page: forms that name each other would multiply the walk.
            forms.add(holder.objgen)
            walk(holder.get("/Resources"), page, prefix, depth + 1, forms)

    def walk(resources, page, prefix, depth, forms):
        if depth > 8 or not isinstance(resources, pikepdf.Dictionary):
            return
        # Soft-mask groups of graphics states and tiling patterns paint images as forms do.
        states = resources.get("/ExtGState")
        for name, state in (states.items() if isinstance(states, pikepdf.Dictionary) else []):
            mask = state.get("/SMask") if isinstance(state, pikepdf.Dictionary) else None
            if isinstance(mask, pikepdf.Dictionary):
                enter(mask.get("/G"), page, prefix + name + ">", depth, forms)
        patterns = resources.get("/Pattern")
        for name, pattern in (patterns.items() if isinstance(patterns, pikepdf.Dictionary) else []):
            enter(pattern, page, prefix + name + ">", depth, forms)
        xobjects = resources.get("/XObject")
        if not isinstance(xobjects, pikepdf.Dictionary):
            return
        for name, xobject in xobjects.items():
            if not isinstance(xobject, pikepdf.Stream):
                continue
            subtype = xobject.get("/Subtype")
            key = (page, prefix + name)
            if subtype == "/Image":
                found[key] = xobject
            elif subtype == "/Form":
                enter(xobject, page, prefix + name + ">", depth, forms)

    def inherited_resources(node):
        for _ in range(64):
            if not isinstance(node, pikepdf.Dictionary):
                return None
            if "/Resources" in node:
                return node.get("/Resources")
            node = node.get("/Parent")
        return None

    for index, page in enumerate(pdf.pages):
        forms = set()
        walk(inherited_resources(page.obj), index, "", 0, forms)
        # Annotation appearances paint images too.
        annotations = page.obj.get("/Annots")
        for number, annotation in enumerate(annotations if isinstance(annotations, pikepdf.Array) else []):
            appearances = annotation.get("/AP") if isinstance(annotation, pikepdf.Dictionary) else None
            normal = appearances.get("/N") if isinstance(appearances, pikepdf.Dictionary) else None
            enter(normal, index, "annot%d>" % number, 0, forms)
    return found


def stored_length(stream):
    return len(stream.read_raw_bytes())


def image_parts(image):
    """The image and its mask streams: (label, stream)."""
    parts = [("image", image)]
    for key in ("/SMask", "/Mask"):
        mask = image.get(key)
        if isinstance(mask, pikepdf.Stream):
            parts.append((key[1:], mask))
    return parts


def judge_bytes(source, output):
    with pikepdf.open(source) as before, pikepdf.open(output) as after:
        old, new = painted_images(before), painted_images(after)
        counted_in, counted_out = set(), set()
        bytes_in = bytes_out = 0
        grown = []
        for key, image in old.items():
            for label, stream in image_parts(image):
                if stream.objgen not in counted_in:
                    counted_in.add(stream.objgen)
                    bytes_in += stored_length(stream)
            if key not in new:
                continue
            after_parts = dict(image_parts(new[key]))
            for label, stream in image_parts(image):
                if label not in after_parts:
                    continue
                a, b = stored_length(stream), stored_length(after_parts[label])
                if b > a:
                    grown.append("%d/%s/%s %d %d" % (key[0] + 1, key[1], label, a, b))
        for key, image in new.items():
            for label, stream in image_parts(image):
                if stream.objgen not in counted_out:
                    counted_out.add(stream.objgen)
                    bytes_out += stored_length(stream)
        print("images", len(old))
        print("bytes_in", bytes_in)
        print("bytes_out", bytes_out)
        for line in sorted(set(grown)):
            print("grown", line)


def render(pdf, dpi, tool, folder, stem):
    """The pages as arrays, in order; None for a page the renderer could not make."""
    prefix = os.path.join(folder, stem)
    if tool == "mutool":
        command = ["mutool", "draw", "-q", "-r", str(dpi), "-c", "rgb", "-o", prefix + "-%d.pnm", pdf]
    else:
        command = ["pdftoppm", "-r", str(dpi), pdf, prefix]
    try:
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    except subprocess.TimeoutExpired:
        return None
    pages = []
    names = sorted((n for n in os.listdir(folder) if n.startswith(stem + "-")),
                   key=lambda n: int(n[len(stem) + 1:].split(".")[0]))
    for name in names:
        pages.append(read_pnm(os.path.join(folder, name)))
        os.remove(os.path.join(folder, name))
    return pages


def read_pnm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    channels = 3 if fields[0] == b"P6" else 1
    width, height = int(fields[1]), int(fields[2])
    return numpy.frombuffer(data[at:at + width * height * channels], numpy.uint8).reshape(height, width, channels)


def psnr(a, b):
    if a is None or b is None or a.shape != b.shape:
        return 0.0
    error = numpy.mean((a.astype(numpy.float64) - b.astype(numpy.float64)) ** 2)
    return 99.0 if error == 0 else min(99.0, 10 * numpy.log10(255.0 * 255.0 / error))


def judge_psnr(source, output, dpi, tool):
    with tempfile.TemporaryDirectory() as folder:
        before = render(source, dpi, tool, folder, "in")
        after = render(output, dpi, tool, folder, "out")
    if before is None or after is None:
        print("unrendered")
        return
    worst = 99.0
    for index, page in enumerate(before):
        value = psnr(page, after[index] if index < len(after) else None)
        print("page", index + 1, "%.2f" % value)
        worst = min(worst, value)
    if len(after) != len(before):
        worst = 0.0
    print("worst", "%.2f" % worst)


def judge_pixels(pdf, dpi, rule, tool):
    with tempfile.TemporaryDirectory() as folder:
        pages = render(pdf, dpi, tool, folder, "page")
    if pages is None or not pages:
        print("pixels -1")
        return
    page = pages[0].astype(int)
    r, g, b = page[:, :, 0], page[:, :, 1], page[:, :, 2]
    if rule == "dark":
        count = numpy.sum((r < 60) & (g < 140) & (b < 60))
    else:
        count = numpy.sum((r == 255) & (g == 0) & (b == 0))
    print("pixels", int(count))


def with_images(paths):
    for path in paths:
        try:
            with pikepdf.open(path) as pdf:
                if painted_images(pdf):
                    print(path)
        except Exception:  # a file pikepdf cannot read has no images to judge
            pass


def main():
    verb = sys.argv[1]
    if verb == "bytes":
        judge_bytes(sys.argv[2], sys.argv[3])
    elif verb == "psnr":
        judge_psnr(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5] if len(sys.argv) > 5 else "pdftoppm")
    elif verb == "pixels":
        judge_pixels(sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5] if len(sys.argv) > 5 else "pdftoppm")
    elif verb == "withimages":
        with_images(sys.argv[2:])
    elif verb == "corpus":
        judge_bytes(sys.argv[2], sys.argv[3])
        judge_psnr(sys.argv[5] if len(sys.argv) > 5 else sys.argv[2], sys.argv[3], int(sys.argv[4]), "pdftoppm")
    else:
        sys.exit("unknown verb " + verb)


if __name__ == "__main__":
    main()
