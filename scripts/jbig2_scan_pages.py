#!/usr/bin/python3
"""Bilevel test pages for the JBIG2 encoder: clean 300 dpi renders of corpus text pages, and
scan-like copies of them (slight skew, blur, Gaussian noise, threshold) made with a fixed seed.

usage: jbig2_scan_pages.py CORPUS OUTDIR
Writes OUTDIR/NAME-clean.pbm and OUTDIR/NAME-scan.pbm for every page below and prints their names.
"""
import os
import subprocess
import sys

import numpy as np
from PIL import Image
from scipy import ndimage

# (file under the corpus, page): text pages of different faces and sizes.
PAGES = [
    ("pdfjs/tracemonkey.pdf", 1),
    ("pdfjs/tracemonkey.pdf", 5),
    ("pdfjs/160F-2019.pdf", 1),
    ("pdfjs/prefilled_f1040.pdf", 1),
]
SEED = 20261229
SKEW_DEGREES = (0.25, 0.6)
BLUR_SIGMA = 0.7
NOISE_SIGMA = 18.0  # grey levels of 255


def render(pdf, page, stem):
    subprocess.run(["pdftoppm", "-r", "300", "-gray", "-f", str(page), "-l", str(page), "-singlefile", pdf, stem],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return np.asarray(Image.open(stem + ".pgm"), dtype=np.float64)


def scan_like(gray, rng):
    angle = rng.uniform(*SKEW_DEGREES) * (1 if rng.random() < 0.5 else -1)
    skewed = ndimage.rotate(gray, angle, reshape=False, order=1, mode="constant", cval=255.0)
    blurred = ndimage.gaussian_filter(skewed, BLUR_SIGMA)
    return blurred + rng.normal(0.0, NOISE_SIGMA, blurred.shape)


def write_pbm(gray, path):
    Image.fromarray(np.where(gray < 128, 0, 255).astype(np.uint8)).convert("1").save(path)


def main():
    corpus, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    rng = np.random.default_rng(SEED)
    for name, page in PAGES:
        stem = os.path.join(outdir, "%s-p%d" % (os.path.splitext(os.path.basename(name))[0], page))
        gray = render(os.path.join(corpus, name), page, stem)
        os.remove(stem + ".pgm")
        write_pbm(gray, stem + "-clean.pbm")
        write_pbm(scan_like(gray, rng), stem + "-scan.pbm")
        print(os.path.basename(stem))


if __name__ == "__main__":
    main()
