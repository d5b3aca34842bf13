#!/usr/bin/python3
"""JP2 files whose boxes use every length form: make_jp2_boxes.py VARIANT IN.jp2 OUT.

plain          the file as opj_compress wrote it
jp2c-lbox0     the codestream box with LBox 0 (it runs to the end of the file)
jp2c-xlbox     the codestream box with LBox 1 and an 8-byte XLBox
jp2h-xlbox     the header box and its colour box (colr) with LBox 1 and XLBox
raw            the bare codestream, no boxes
"""
import struct
import sys


def boxes(data, start=0, end=None):
    """(type, content) of each box from start to end, the file's boxes being simple ones."""
    end = len(data) if end is None else end
    at, found = start, []
    while at + 8 <= end:
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if length == 1:
            length = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif length == 0:
            length = end - at
        found.append((kind, data[at + header:at + length]))
        at += length
    return found


def box(kind, content, form="short"):
    if form == "zero":
        return struct.pack(">I4s", 0, kind) + content
    if form == "long":
        return struct.pack(">I4sQ", 1, kind, 16 + len(content)) + content
    return struct.pack(">I4s", 8 + len(content), kind) + content


def main():
    variant, source, out = sys.argv[1:4]
    data = open(source, "rb").read()
    top = boxes(data)
    if variant == "raw":
        result = dict(top)[b"jp2c"]
    else:
        parts = []
        for kind, content in top:
            if kind == b"jp2c" and variant in ("jp2c-lbox0", "jp2c-xlbox"):
                parts.append(box(kind, content, "zero" if variant == "jp2c-lbox0" else "long"))
            elif kind == b"jp2h" and variant == "jp2h-xlbox":
                inner = b"".join(box(k, c, "long" if k == b"colr" else "short") for k, c in boxes(content))
                parts.append(box(kind, inner, "long"))
            else:
                parts.append(box(kind, content))
        result = b"".join(parts)
    open(out, "wb").write(result)


if __name__ == "__main__":
    main()
