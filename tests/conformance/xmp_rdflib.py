#!/usr/bin/python3
"""Compares the triples our XMP reader stored with the graph rdflib reads from the same packet.

Usage: xmp_rdflib.py LIST
LIST has one line per packet: the packet's path and the path of our dump, tab separated. A dump
holds "NS<TAB>prefix<TAB>uri" lines (the namespaces behind our stored prefixes) and
"T<TAB>subject<TAB>predicate<TAB>object<TAB>qualifier" lines, fields escaped (\\t, \\n, \\r, \\\\).

rdflib does not read the x:xmpmeta wrapper, so the rdf:RDF element is cut out first (serialised
again by ElementTree, which keeps the namespaces declared above it). Both sides are normalised the
same way before the sets of triples are compared:
- the document's own description is one subject, whatever its rdf:about says;
- blank nodes are named by their structure (the sorted triples below them);
- a literal is its text and its language (lower case; datatypes are not compared);
- URIs are resolved against one base, as rdflib resolves them.
Prints one line per packet that differs, with what each side has alone; exits 1 if any differs.
"""
import re
import sys
import urllib.parse
import xml.etree.ElementTree as ET

import rdflib

RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
BASE = "http://zarvol.invalid/packet"
NODE_ID = re.compile(r"^zzz_\d{3,}$")


def unescape(field):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r", "\\": "\\", "0": ""}[m.group(1)], field)


def decode(data):
    if data[:4] in (b"\xff\xfe\x00\x00", b"<\x00\x00\x00"):
        return data.decode("utf-32-le")
    if data[:4] in (b"\x00\x00\xfe\xff", b"\x00\x00\x00<"):
        return data.decode("utf-32-be")
    if data[:2] in (b"\xff\xfe", b"<\x00"):
        return data.decode("utf-16-le")
    if data[:2] in (b"\xfe\xff", b"\x00<"):
        return data.decode("utf-16-be")
    return data.decode("utf-8")


def rdflib_side(packet):
    text = decode(packet).lstrip("\ufeff")
    text = re.sub(r"^<\?xml[^>]*\?>", "", text)
    root = ET.fromstring(text.encode("utf-8"))
    rdf = root if root.tag == "{%s}RDF" % RDF else root.find("{%s}RDF" % RDF)
    tops = set()
    for child in rdf:
        if child.tag == "{%s}Description" % RDF:
            about = child.get("{%s}about" % RDF, child.get("about"))
            if about is not None:
                tops.add(urllib.parse.urljoin(BASE, about))
    graph = rdflib.Graph()
    graph.parse(data=ET.tostring(rdf, encoding="unicode"), format="xml", publicID=BASE)
    objects = set(o for _, _, o in graph)
    below = {}
    triples = []
    for s, p, o in graph:
        if isinstance(o, rdflib.Literal):
            value = ("literal", str(o), (o.language or "").lower())
        elif isinstance(o, rdflib.BNode):
            value = ("blank", str(o))
        else:
            value = ("uri", str(o))
        if isinstance(s, rdflib.BNode) and s in objects:
            below.setdefault(str(s), []).append((str(p), value))
        else:
            subject = "TOP" if isinstance(s, rdflib.BNode) or str(s) in tops else str(s)
            triples.append((subject, str(p), value))
    return normalise(triples, below)


def our_side(dump):
    prefixes = {}
    rows = []
    with open(dump, encoding="utf-8") as lines:
        for line in lines:
            fields = [unescape(f) for f in line.rstrip("\n").split("\t")]
            if fields[0] == "NS":
                prefixes.setdefault(fields[1], fields[2])
            elif fields[0] == "T":
                rows.append(fields[1:5])

    def expand(name):
        prefix, colon, local = name.partition(":")
        return prefixes.get(prefix, prefix + ":") + local if colon else name

    def is_node(text, qualifier):
        return qualifier in ("blank", "resource") and NODE_ID.match(text)

    below = {}
    triples = []
    for subject, predicate, value, qualifier in rows:
        if predicate == "rdf:type" and qualifier == "resource" and not is_node(value, qualifier):
            obj = ("uri", expand(value))
        elif is_node(value, qualifier):
            obj = ("blank", value)
        elif qualifier in ("resource", "type"):
            obj = ("uri", urllib.parse.urljoin(BASE, value))
        else:
            language = "" if qualifier == "text-lang" or ":" in qualifier or "/" in qualifier else qualifier
            obj = ("literal", value, language.lower())
        if NODE_ID.match(subject):
            below.setdefault(subject, []).append((expand(predicate), obj))
        else:
            top = subject == "XMP rdf:about"
            triples.append(("TOP" if top else urllib.parse.urljoin(BASE, subject), expand(predicate), obj))
    return normalise(triples, below)


def normalise(triples, below):
    def label(value, depth=0):
        if value[0] != "blank":
            return repr(value)
        if depth > 64:
            return "[...]"
        parts = sorted("%s=%s" % (p, label(o, depth + 1)) for p, o in below.get(value[1], []))
        return "[" + ";".join(parts) + "]"

    return set((s, p, label(o)) for s, p, o in triples)


def main():
    differing = 0
    compared = 0
    with open(sys.argv[1], encoding="utf-8") as listing:
        for line in listing:
            packet_path, dump_path = line.rstrip("\n").split("\t")
            with open(packet_path, "rb") as packet:
                theirs = rdflib_side(packet.read())
            ours = our_side(dump_path)
            compared += 1
            if ours != theirs:
                differing += 1
                print("DIFFERS %s" % packet_path)
                for item in sorted(ours - theirs)[:5]:
                    print("  ours only:   %s" % (item,))
                for item in sorted(theirs - ours)[:5]:
                    print("  rdflib only: %s" % (item,))
    print("compared %d packets, %d differ" % (compared, differing))
    sys.exit(1 if differing else 0)


if __name__ == "__main__":
    main()
