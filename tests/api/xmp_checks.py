#!/usr/bin/python3
"""Independent checks of the XMP packets and Info dictionaries of saved files (pikepdf, exiftool,
rdflib, xmllint). The packet is the catalogue's /Metadata as pikepdf (qpdf) decodes it: exiftool
-b -XMP gives the first packet of the file, which is a page's where a page has one.

roundtrip LIST SINCE
                 LIST holds "IN<TAB>OUT" lines. For each pair the rdflib graph of OUT's packet
                 must equal IN's (every top-level rdf:Description taken as one subject), but for
                 the save dates and the properties the Info merge sets; each of those must equal
                 its Info entry in OUT (exiftool -PDF:all), and xmllint must accept OUT's packet.
                 A file without Info keeps its save dates in XMP only: both equal, not before
                 SINCE (seconds since 1970) and not after now.
graph FILE       The top-level properties of FILE's packet, one "PREDICATE<TAB>VALUE" line each
                 (a container's items joined by " | "), sorted.
samegraph A B    The packets in the files A and B (bytes as a metadata stream holds them) have
                 equal graphs, and xmllint accepts B.
identification ZARVOL LEVEL LIST OUTDIR
                 `ZARVOL pdfa IN OUT --level LEVEL` of every file in LIST, then the same with
                 --force-id: exiftool -XMP-pdfaid:Part and :Conformance must state the level
                 exactly when the save returned 0, and always with --force-id.
Prints one line per fault; exit status 1 when there is any.
"""
import collections
import concurrent.futures
import datetime
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import pikepdf
import rdflib
from rdflib import BNode, Literal, URIRef
from rdflib.compare import isomorphic, to_isomorphic

RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
DC = "http://purl.org/dc/elements/1.1/"
XMP = "http://ns.adobe.com/xap/1.0/"
PDF = "http://ns.adobe.com/pdf/1.3/"
PDFX = "http://ns.adobe.com/pdfx/1.3/"
BASE = "urn:zarvol-test:doc"
TOP = URIRef("urn:zarvol-test:top")

SAVE_DATES = {URIRef(XMP + "ModifyDate"), URIRef(XMP + "MetadataDate")}
# XMP property -> the exiftool tag of its Info entry.
MERGED = {
    URIRef(DC + "title"): "Title",
    URIRef(DC + "creator"): "Author",
    URIRef(DC + "description"): "Subject",
    URIRef(PDF + "Keywords"): "Keywords",
    URIRef(XMP + "CreatorTool"): "Creator",
    URIRef(PDF + "Producer"): "Producer",
    URIRef(XMP + "CreateDate"): "CreateDate",
    URIRef(XMP + "ModifyDate"): "ModifyDate",
    URIRef(XMP + "MetadataDate"): "ModifyDate",
}
DATES = {URIRef(XMP + "CreateDate"), URIRef(XMP + "ModifyDate"), URIRef(XMP + "MetadataDate")}


def exiftool(paths, tags):
    """exiftool's JSON for the files, by path."""
    out = subprocess.run(["exiftool", "-j", "-n", "-sep", ", "] + tags + list(paths), capture_output=True, check=False)
    return {entry["SourceFile"]: entry for entry in json.loads(out.stdout or b"[]")}


def packet_bytes(path):
    """The decoded data of the catalogue's /Metadata stream, or None."""
    with pikepdf.open(path) as pdf:
        metadata = pdf.Root.get("/Metadata")
        return None if metadata is None else metadata.read_bytes()


def decode(packet):
    for bom, codec in ((b"\x00\x00\xfe\xff", "utf-32-be"), (b"\xff\xfe\x00\x00", "utf-32-le"),
                       (b"\xfe\xff", "utf-16-be"), (b"\xff\xfe", "utf-16-le")):
        if packet.startswith(bom):
            return packet.decode(codec)
    if packet[:4] == b"<\x00\x00\x00":
        return packet.decode("utf-32-le")
    if packet[:4] == b"\x00\x00\x00<":
        return packet.decode("utf-32-be")
    if packet[:2] == b"<\x00":
        return packet.decode("utf-16-le")
    if packet[:2] == b"\x00<":
        return packet.decode("utf-16-be")
    return packet.decode("utf-8")


def graph_of(packet):
    """The packet's rdf:RDF as a graph, every top-level description's subject made TOP."""
    text = decode(packet).lstrip("\ufeff")
    root = ET.fromstring(text.encode("utf-8"))
    rdf_root = root if root.tag == "{%s}RDF" % RDF else root.find(".//{%s}RDF" % RDF)
    if rdf_root is None:
        raise ValueError("no rdf:RDF")
    graph = rdflib.Graph()
    graph.parse(data=ET.tostring(rdf_root, encoding="utf-8"), format="xml", publicID=BASE)
    tops = set()
    for description in rdf_root:
        about = description.get("{%s}about" % RDF)
        if about is not None:
            tops.add(URIRef(BASE) if about == "" else URIRef(about))
    merged = rdflib.Graph()
    for s, p, o in graph:
        merged.add((TOP if s in tops else s, p, TOP if o in tops else o))
    return merged


def value_of(graph, subject, predicate):
    """A comparable value: the literal, or a container's type and items with their languages."""
    objects = list(graph.objects(subject, predicate))
    if len(objects) != 1:
        return ("many", tuple(sorted(repr(o) for o in objects)))
    o = objects[0]
    if isinstance(o, Literal):
        return ("literal", str(o), o.language, str(o.datatype) if o.datatype else None)
    items = []
    for p2, o2 in sorted(graph.predicate_objects(o)):
        items.append((str(p2), str(o2), getattr(o2, "language", None)))
    return ("node", tuple(items))


def first_item(graph, predicate):
    objects = list(graph.objects(TOP, predicate))
    if not objects:
        return None
    o = objects[0]
    if isinstance(o, Literal):
        return str(o)
    first = graph.value(o, URIRef(RDF + "_1"))
    return None if first is None else str(first)


def remove_property(graph, predicate):
    for o in list(graph.objects(TOP, predicate)):
        graph.remove((TOP, predicate, o))
        pending = [o]
        while pending:
            node = pending.pop()
            if not isinstance(node, BNode):
                continue
            for p2, o2 in list(graph.predicate_objects(node)):
                graph.remove((node, p2, o2))
                pending.append(o2)


DATE = re.compile(r"(\d{4})[-:](\d\d)[-:](\d\d)(?:[T ](\d\d):(\d\d)(?::(\d\d))?(?:\.\d+)?)?(Z|[+-]\d\d:?\d\d)?$")


def instant(text):
    m = DATE.match(str(text).strip())
    if not m:
        return ("text", str(text))
    year, month, day, hour, minute, second, zone = m.groups()
    moment = datetime.datetime(int(year), int(month), int(day), int(hour or 0), int(minute or 0), int(second or 0))
    if zone is None:
        return ("local", moment.isoformat())
    offset = 0 if zone == "Z" else (1 if zone[0] == "+" else -1) * (int(zone[1:3]) * 60 + int(zone[-2:]))
    return ("utc", (moment - datetime.timedelta(minutes=offset)).isoformat())


def same_value(predicate, xmp_value, info_value):
    if info_value is None or xmp_value is None:
        return False
    if predicate in DATES:
        return instant(xmp_value) == instant(info_value)
    if predicate == URIRef(PDF + "Keywords"):
        # exiftool reads Info /Keywords as a list, split at commas and white space.
        return re.split(r"[,\s]+", str(xmp_value).strip()) == re.split(r"[,\s]+", str(info_value).strip())
    return str(xmp_value) == str(info_value)


def roundtrip(list_path, since):
    window = (datetime.datetime.utcfromtimestamp(int(since)).isoformat(),
              (datetime.datetime.utcnow() + datetime.timedelta(seconds=1)).isoformat())
    pairs = [line.rstrip("\n").split("\t") for line in open(list_path, encoding="utf-8") if line.strip()]
    outs = exiftool([p[1] for p in pairs], ["-PDF:all"])
    faults = 0
    for source, target in pairs:
        def fault(text):
            nonlocal faults
            faults += 1
            print("%s: %s" % (source, text))
        packet_in = packet_bytes(source)
        packet_out = packet_bytes(target)
        if packet_out is None:
            fault("no packet in the output")
            continue
        lint = subprocess.run(["xmllint", "--noout", "-"], input=packet_out, capture_output=True)
        if lint.returncode != 0:
            fault("xmllint: " + lint.stderr.decode(errors="replace").strip())
        try:
            out_graph = graph_of(packet_out)
        except Exception as error:  # noqa: BLE001 - reported as a fault
            fault("output packet unreadable: %s" % error)
            continue
        in_graph = graph_of(packet_in) if packet_in else rdflib.Graph()
        info = outs.get(target, {})
        dates = [first_item(out_graph, p) for p in sorted(SAVE_DATES)]
        if dates[0] != dates[1]:
            fault("the save dates differ: %s" % dates)
        differing = []
        predicates = set(p for p in in_graph.predicates(TOP)) | set(p for p in out_graph.predicates(TOP))
        for predicate in predicates:
            custom = str(predicate).startswith(PDFX)
            if predicate not in MERGED and not custom:
                continue
            if value_of(in_graph, TOP, predicate) != value_of(out_graph, TOP, predicate) or predicate in SAVE_DATES:
                differing.append(predicate)
        for predicate in differing:
            tag = MERGED.get(predicate) or str(predicate)[len(PDFX):]
            xmp_value = first_item(out_graph, predicate)
            info_value = info.get(tag)
            if xmp_value is None and info_value is None:
                continue  # gone from both
            if predicate in SAVE_DATES and "ModifyDate" not in info:
                when = instant(xmp_value)
                if when[0] != "utc" or not window[0] <= when[1] <= window[1]:
                    fault("%s is %r, not the save time" % (predicate, xmp_value))
                remove_property(in_graph, predicate)
                remove_property(out_graph, predicate)
                continue
            if not same_value(predicate, xmp_value, info_value):
                fault("%s is %r in XMP but Info %s is %r" % (predicate, xmp_value, tag, info_value))
            remove_property(in_graph, predicate)
            remove_property(out_graph, predicate)
        if not isomorphic(in_graph, out_graph):
            a, b = to_isomorphic(in_graph), to_isomorphic(out_graph)
            only_in = sorted(str(t) for t in (a - b))[:5]
            only_out = sorted(str(t) for t in (b - a))[:5]
            fault("graphs differ; only in IN: %s; only in OUT: %s" % (only_in, only_out))
    return 1 if faults else 0


def graph(path):
    packet = packet_bytes(path)
    if packet is None:
        return 1
    g = graph_of(packet)
    lines = []
    for predicate in set(g.predicates(TOP)):
        for o in g.objects(TOP, predicate):
            if isinstance(o, Literal):
                lines.append("%s\t%s" % (predicate, o))
            else:
                items = [str(v) for k, v in sorted(g.predicate_objects(o)) if str(k).startswith(RDF + "_")]
                lines.append("%s\t%s" % (predicate, " | ".join(items)))
    for line in sorted(lines):
        print(line)
    return 0


def samegraph(first, second):
    packets = [open(path, "rb").read() for path in (first, second)]
    lint = subprocess.run(["xmllint", "--noout", second], capture_output=True)
    faults = 0
    if lint.returncode != 0:
        print("xmllint: " + lint.stderr.decode(errors="replace").strip())
        faults += 1
    a, b = (graph_of(packet) for packet in packets)
    if not isomorphic(a, b):
        x, y = to_isomorphic(a), to_isomorphic(b)
        print("only in %s: %s" % (first, sorted(str(t) for t in (x - y))[:5]))
        print("only in %s: %s" % (second, sorted(str(t) for t in (y - x))[:5]))
        faults += 1
    return 1 if faults else 0


def identification(zarvol, level, list_path, out_dir):
    """zarvol pdfa of every listed file at the level, without and with --force-id."""
    paths = [line.rstrip("\n") for line in open(list_path, encoding="utf-8") if line.strip()]
    jobs = [(path, "%s/%s%d.pdf" % (out_dir, kind, i), kind) for i, path in enumerate(paths) for kind in ("p", "f")]

    def save(job):
        path, out, kind = job
        command = [zarvol, "pdfa", path, out, "--level", level, "--quiet"] + (["--force-id"] if kind == "f" else [])
        return subprocess.run(command, capture_output=True).returncode

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        codes = list(pool.map(save, jobs))
    written = [job[1] for job in jobs if os.path.exists(job[1])]
    entries = exiftool(written, ["-XMP-pdfaid:Part", "-XMP-pdfaid:Conformance"])
    part, conformance = level[5], level[6]
    faults = 0
    tally = collections.Counter()
    for (path, out, kind), code in zip(jobs, codes):
        exists = os.path.exists(out)
        entry = entries.get(out, {})
        stated = (str(entry.get("Part", "")), str(entry.get("Conformance", "")))
        identified = stated == (part, conformance)
        tally["%s rc %d%s" % ("forced" if kind == "f" else "plain", code, " identified" if identified else "")] += 1
        if exists != (code in (0, 255)):
            print("%s: %s save returned %d %s an output" % (path, kind, code, "with" if exists else "without"))
            faults += 1
        elif exists and identified != (code == 0 or kind == "f"):
            print("%s: %s save returned %d, the output states %s" % (path, kind, code, stated))
            faults += 1
    for key in sorted(tally):
        print("%5d %s" % (tally[key], key))
    return 1 if faults else 0


if __name__ == "__main__":
    commands = {"roundtrip": roundtrip, "graph": graph, "samegraph": samegraph, "identification": identification}
    if len(sys.argv) < 3 or sys.argv[1] not in commands:
        print(__doc__)
        sys.exit(2)
    sys.exit(commands[sys.argv[1]](*sys.argv[2:]))
