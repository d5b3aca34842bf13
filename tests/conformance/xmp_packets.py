#!/usr/bin/python3
"""Writes the decoded /Metadata stream of every PDF file under a folder, read with pikepdf.

Usage: xmp_packets.py CORPUS_FOLDER OUT_FOLDER
Each packet goes to OUT_FOLDER/NNNN.xmp; OUT_FOLDER/index.tsv has one line per packet: the file
name, the PDF's path relative to CORPUS_FOLDER, and its verdict ("pass" or "fail") from the name.
Files without a catalogue /Metadata stream are left out.
"""
import os
import sys

import pikepdf


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    paths = []
    for folder, _, names in os.walk(corpus):
        paths += [os.path.join(folder, name) for name in names if name.endswith(".pdf")]
    lines = []
    for path in sorted(paths):
        relative = os.path.relpath(path, corpus)
        try:
            with pikepdf.open(path) as pdf:
                metadata = pdf.Root.get("/Metadata")
                if not isinstance(metadata, pikepdf.Stream):
                    continue
                data = metadata.read_bytes()
        except Exception:  # a damaged file is the reader's business, not this list's
            continue
        name = "%04d.xmp" % len(lines)
        with open(os.path.join(out, name), "wb") as packet:
            packet.write(data)
        verdict = "pass" if "-pass-" in os.path.basename(path) else "fail"
        lines.append("%s\t%s\t%s\n" % (name, relative, verdict))
    with open(os.path.join(out, "index.tsv"), "w") as index:
        index.writelines(lines)
    print(len(lines))


if __name__ == "__main__":
    main()
