"""Compares the streams of a ZIPstreams save with qpdf's save of the same input (pikepdf).

Usage: zip_streams_check.py OURS QPDF. Prints the stream data bytes of both (object and
cross-reference streams and XMP packets left out: our save writes the packet afresh, with its
2 KB of padding, and stores it plain) and every stream of OURS left unfiltered although Flate
would save more than 20 bytes (the XMP packet excepted). Exit status 1 when there is such a stream or
our stream data is larger."""
import sys
import zlib

import pikepdf


def streams(path):
    total = 0
    left = []
    with pikepdf.open(path) as pdf:
        for obj in pdf.objects:
            if not isinstance(obj, pikepdf.Stream):
                continue
            kind = obj.get("/Type")
            if kind in (pikepdf.Name.ObjStm, pikepdf.Name.XRef):
                continue
            raw = obj.read_raw_bytes()
            packet = kind == pikepdf.Name.Metadata or obj.get("/Subtype") == pikepdf.Name.XML
            if not packet:
                total += len(raw)
            if "/Filter" not in obj and not packet and len(zlib.compress(raw, 9)) + 20 < len(raw):
                left.append(obj.objgen)
    return total, left


def main():
    ours, left = streams(sys.argv[1])
    theirs, _ = streams(sys.argv[2])
    print(f"stream data: ours {ours}, qpdf {theirs}; unfiltered but compressible: {left}")
    return 1 if left or ours > theirs else 0


if __name__ == "__main__":
    sys.exit(main())
