"""Damaged copies of a corpus file, made the way a person would: qpdf --qdf, one edit of the text,
then fix-qdf to mend offsets and lengths.

usage: make_damaged_fixtures.py IN.pdf DAMAGE OUT.pdf

stray-word-in-font    a font's /BaseFont holds a space: "/AASGAA+Arial,Unicode MS"
stray-bracket-trailer a "]" inside the trailer dictionary
stray-bracket-page    a "]" inside a page dictionary
xref-entry-no-objstm  a cross-reference stream entry places the page tree root in an object that
                      is no object stream (a file with a cross-reference stream; edited after
                      fix-qdf, which would mend it)
tree-loop             the page tree root lists itself as a kid
tree-count            the root's /Count is 213804087
tree-null-kid         the root lists an integer and a missing object among its kids
tree-page-twice       the root lists its first page again at the end
"""
import re
import subprocess
import sys


def qdf(path, object_streams="disable"):
    return subprocess.run(["qpdf", "--qdf", "--object-streams=" + object_streams, path, "-"],
                          check=True, capture_output=True).stdout


def fix(data):
    return subprocess.run(["fix-qdf"], input=data, check=True, capture_output=True).stdout


def edit_once(data, pattern, replacement):
    edited, count = re.subn(pattern, replacement, data, count=1)
    if count != 1:
        sys.exit("pattern not found: %r" % pattern)
    return edited


def root_kids(data, replacement):
    """Edits the /Kids array of the page tree root (the node with the file's /Count)."""
    return edit_once(data, rb"(/Count \d+\n  /Kids \[\n)((?:    \d+ 0 R\n)+)(  \])", replacement)


def xref_entry_in_plain_object(path):
    """The page tree root, a plain object the open needs, placed by the cross-reference stream in
    the first page's content stream (no object stream)."""
    data = fix(qdf(path, "preserve"))
    start = data.rindex(b"/Type /XRef")
    widths = [int(w) for w in re.search(rb"/W \[ (\d+) (\d+) (\d+) \]", data[start:]).groups()]
    stream = data.index(b"stream\n", start) + len(b"stream\n")
    size = sum(widths)
    pages = int(re.search(rb"/Pages (\d+) 0 R", data).group(1))
    container = int(re.search(rb"%% Contents for page 1\n%% Original object ID: \d+ 0\n(\d+) 0 obj", data).group(1))
    at = stream + pages * size
    if data[at + widths[0] - 1] != 1:
        sys.exit("the page tree root %d is not a plain object" % pages)
    new = (2).to_bytes(widths[0], "big") + container.to_bytes(widths[1], "big") + (0).to_bytes(widths[2], "big")
    return data[:at] + new + data[at + size:]


def main():
    path, damage, out = sys.argv[1:4]
    if damage == "xref-entry-no-objstm":
        data = xref_entry_in_plain_object(path)
    else:
        data = qdf(path)
        if damage == "stray-word-in-font":
            data = edit_once(data, rb"/BaseFont /[^\s/]+", b"/BaseFont /AASGAA+Arial,Unicode MS")
        elif damage == "stray-bracket-trailer":
            data = edit_once(data, rb"(trailer <<\n(?:  .*\n)*?  /Size \d+)\n", rb"\1 ]\n")
        elif damage == "stray-bracket-page":
            data = edit_once(data, rb"/Type /Page\n", b"/Type /Page ]\n")
        elif damage == "tree-loop":
            own = re.search(rb"(\d+) 0 obj\n<<\n  /Count \d+\n  /Kids", data).group(1)
            data = root_kids(data, rb"\1\2    " + own + rb" 0 R\n\3")
        elif damage == "tree-count":
            data = edit_once(data, rb"/Count \d+\n  /Kids", b"/Count 213804087\n  /Kids")
        elif damage == "tree-null-kid":
            data = root_kids(data, rb"\1    42\n\2    9999 0 R\n\3")
        elif damage == "tree-page-twice":
            first = re.search(rb"/Count \d+\n  /Kids \[\n    (\d+) 0 R", data).group(1)
            data = root_kids(data, rb"\1\2    " + first + rb" 0 R\n\3")
        else:
            sys.exit("unknown damage " + damage)
        data = fix(data)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
