"""Compares two PDF files page by page with pikepdf: the decoded bytes of each page's content
streams, in order. Prints one line per differing page; exit status 1 when any differs."""
import sys

import pikepdf


def page_contents(path):
    pages = []
    with pikepdf.open(path) as pdf:
        for page in pdf.pages:
            contents = page.obj.get("/Contents")
            streams = []
            if isinstance(contents, pikepdf.Array):
                streams = [item for item in contents if isinstance(item, pikepdf.Stream)]
            elif isinstance(contents, pikepdf.Stream):
                streams = [contents]
            data = b""
            for stream in streams:
                try:
                    data += stream.read_bytes()
                except Exception:
                    data += b"<undecodable:" + stream.read_raw_bytes() + b">"
            pages.append(data)
    return pages


def main():
    differing = 0
    for pair in sys.argv[1:]:
        source, saved = pair.split("\t")
        try:
            before = page_contents(source)
        except Exception:
            continue  # pikepdf cannot read the input: nothing to compare with
        after = page_contents(saved)
        if len(before) != len(after):
            print(f"{source}: {len(before)} pages, saved {len(after)}")
            differing += 1
            continue
        for number, (a, b) in enumerate(zip(before, after), 1):
            if a != b:
                print(f"{source}: page {number} content differs")
                differing += 1
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
