# Reference widths from fontTools, the independent checker of the CFF and Type 1 readers.
#   reference_widths.py cff PATH...    (bare CFF or OpenType "OTTO")
#   reference_widths.py type1 PATH...  (.pfb, .pfa or binary .t1)
# For each path: "F path", then (or "E message" when fontTools cannot read it) "C code width" for each code of the program's own encoding (CID for a CID-keyed CFF),
# "G name width" for each glyph, and "K key" with "cid" or "simple". A width is the charstring
# width scaled through the FontMatrix: int(a * 1000 * w + 0.5).
import io
import sys

from fontTools.cffLib import CFFFontSet
from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.pens.basePen import NullPen
from fontTools.ttLib import TTFont
from fontTools import t1Lib


def scaled(a, w):
    return int(a * 1000 * w + 0.5)


def cff(path):
    data = open(path, 'rb').read()
    if data[:4] == b'OTTO':
        fontset = TTFont(path)['CFF '].cff
    else:
        fontset = CFFFontSet()
        fontset.decompile(io.BytesIO(data), None)
    top = fontset[fontset.fontNames[0]]
    width = {}
    for gid, name in enumerate(top.charset):
        cs = top.CharStrings[name]
        cs.draw(NullPen())
        if hasattr(top, 'ROS'):
            a = top.FDArray[top.FDSelect[gid]].FontMatrix[0]
        else:
            a = top.FontMatrix[0]
        width[name] = scaled(a, cs.width)
        print('G', name, width[name])
    if hasattr(top, 'ROS'):
        print('K cid')
        for name in top.charset:
            cid = 0 if name == '.notdef' else int(name[3:])
            print('C', cid, width[name])
        return
    print('K simple')
    encoding = top.Encoding
    if encoding == 'StandardEncoding':
        encoding = StandardEncoding
    for code in range(256):
        if encoding[code] in width:
            print('C', code, width[encoding[code]])


def type1(path):
    font = t1Lib.T1Font(path)
    font.parse()
    a = font['FontMatrix'][0]
    charstrings = font['CharStrings']
    width = {}
    for name in charstrings.keys():
        cs = charstrings[name]
        cs.decompile()
        program = cs.program
        for i, token in enumerate(program):
            if token == 'hsbw':
                width[name] = scaled(a, program[i - 1])
                break
            if token == 'sbw':
                width[name] = scaled(a, program[i - 2])
                break
        if name in width:
            print('G', name, width[name])
    print('K simple')
    encoding = font['Encoding']
    notdef_done = False
    for code in range(256):
        name = encoding[code]
        if name not in width or width[name] < 0:
            continue
        if name == '.notdef':
            if notdef_done:
                continue
            notdef_done = True
        print('C', code, width[name])


for path in sys.argv[2:]:
    print('F', path)
    try:
        {'cff': cff, 'type1': type1}[sys.argv[1]](path)
    except Exception as error:
        print('E', type(error).__name__)
    sys.stdout.flush()
