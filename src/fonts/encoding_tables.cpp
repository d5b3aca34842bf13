// The four simple encodings of PDF, as ISO 32000-1 Annex D gives them; WinAnsiEncoding also fills
// the codes the standard leaves unused (bullet, space at 0xA0, hyphen at 0xAD).
#include "fonts/encoding_tables.h"

#include "engine/pdfname.h"

// One array serves every empty code of the four tables, so those entries all hold the same address
// and a pointer comparison finds them. A ".notdef" that comes from elsewhere, such as a name in a
// PDF, has another address and must be compared by its text.
const char kNotdefGlyph[] = ".notdef";

// Keeps the empty slots short enough to count by eye. The preprocessor does not replace text
// inside string literals, so the glyph name "N" at code 78 is not touched. The macro is undefined
// after the last table so that it can't change an N in later code.
#define N kNotdefGlyph
// Position is the code: the first row fills codes 0 to 31, "space" is 32 and "A" is 65. Here code
// 39 is quoteright and 96 is quoteleft, where MacRoman and WinAnsi have quotesingle and grave;
// those two glyphs sit at 169 and 193 instead. When editing, keep exactly 256 entries in each
// table. A dropped entry still compiles, but it moves every later name down by one code and leaves
// a null pointer at 255, where readers expect text. An extra one does not compile.
const char* const kStandardEncoding[256] = {
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero",
    "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon",
    "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J",
    "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft",
    "backslash", "bracketright", "asciicircum", "underscore", "quoteleft", "a", "b", "c", "d", "e",
    "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x",
    "y", "z", "braceleft", "bar", "braceright", "asciitilde", N, N, N, N, N, N, N, N, N, N, N, N, N,
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, "exclamdown", "cent", "sterling",
    "fraction", "yen", "florin", "section", "currency", "quotesingle", "quotedblleft",
    "guillemotleft", "guilsinglleft", "guilsinglright", "fi", "fl", N, "endash", "dagger",
    "daggerdbl", "periodcentered", N, "paragraph", "bullet", "quotesinglbase", "quotedblbase",
    "quotedblright", "guillemotright", "ellipsis", "perthousand", N, "questiondown", N, "grave",
    "acute", "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis", N, "ring",
    "cedilla", N, "hungarumlaut", "ogonek", "caron", "emdash", N, N, N, N, N, N, N, N, N, N, N, N,
    N, N, N, N, "AE", N, "ordfeminine", N, N, N, N, "Lslash", "Oslash", "OE", "ordmasculine", N, N,
    N, N, N, "ae", N, N, N, "dotlessi", N, N, "lslash", "oslash", "oe", "germandbls", N, N, N, N,
};
// Shares the codes 32 to 126 with WinAnsiEncoding, but the upper half is ordered differently:
// eacute is code 142 here and 233 there, while 233 here is Egrave. "space" appears twice, at 32
// and at 202, so a search from glyph name to code has two answers. The single N entries between
// names, such as 173 and 176, hold the place of codes without a glyph and keep the later names on
// their codes.
const char* const kMacRomanEncoding[256] = {
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero",
    "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon",
    "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J",
    "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft",
    "backslash", "bracketright", "asciicircum", "underscore", "grave", "a", "b", "c", "d", "e", "f",
    "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y",
    "z", "braceleft", "bar", "braceright", "asciitilde", N, "Adieresis", "Aring", "Ccedilla",
    "Eacute", "Ntilde", "Odieresis", "Udieresis", "aacute", "agrave", "acircumflex", "adieresis",
    "atilde", "aring", "ccedilla", "eacute", "egrave", "ecircumflex", "edieresis", "iacute",
    "igrave", "icircumflex", "idieresis", "ntilde", "oacute", "ograve", "ocircumflex", "odieresis",
    "otilde", "uacute", "ugrave", "ucircumflex", "udieresis", "dagger", "degree", "cent",
    "sterling", "section", "bullet", "paragraph", "germandbls", "registered", "copyright",
    "trademark", "acute", "dieresis", N, "AE", "Oslash", N, "plusminus", N, N, "yen", "mu", N, N, N,
    N, N, "ordfeminine", "ordmasculine", N, "ae", "oslash", "questiondown", "exclamdown",
    "logicalnot", N, "florin", N, N, "guillemotleft", "guillemotright", "ellipsis", "space",
    "Agrave", "Atilde", "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft", "quotedblright",
    "quoteleft", "quoteright", "divide", N, "ydieresis", "Ydieresis", "fraction", "currency",
    "guilsinglleft", "guilsinglright", "fi", "fl", "daggerdbl", "periodcentered", "quotesinglbase",
    "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave",
    "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex", N, "Ograve", "Uacute",
    "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde", "macron", "breve", "dotaccent",
    "ring", "cedilla", "hungarumlaut", "ogonek", "caron",
};
// From 32 up every code has a name, so only the control codes 0 to 31 lead to kNotdefGlyph. The
// price is repeated names: "bullet" is at its own code 149 and also at 127, 129, 141, 143, 144 and
// 157, "space" is at 32 and 160, and "hyphen" at 45 and 173. Code that turns this table round,
// from name to code, must choose which of the repeated codes it keeps.
const char* const kWinAnsiEncoding[256] = {
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero",
    "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon",
    "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J",
    "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft",
    "backslash", "bracketright", "asciicircum", "underscore", "grave", "a", "b", "c", "d", "e", "f",
    "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y",
    "z", "braceleft", "bar", "braceright", "asciitilde", "bullet", "Euro", "bullet",
    "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl", "circumflex",
    "perthousand", "Scaron", "guilsinglleft", "OE", "bullet", "Zcaron", "bullet", "bullet",
    "quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash", "emdash",
    "tilde", "trademark", "scaron", "guilsinglright", "oe", "bullet", "zcaron", "Ydieresis",
    "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section",
    "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "hyphen", "registered",
    "macron", "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph",
    "periodcentered", "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter",
    "onehalf", "threequarters", "questiondown", "Agrave", "Aacute", "Acircumflex", "Atilde",
    "Adieresis", "Aring", "AE", "Ccedilla", "Egrave", "Eacute", "Ecircumflex", "Edieresis",
    "Igrave", "Iacute", "Icircumflex", "Idieresis", "Eth", "Ntilde", "Ograve", "Oacute",
    "Ocircumflex", "Otilde", "Odieresis", "multiply", "Oslash", "Ugrave", "Uacute", "Ucircumflex",
    "Udieresis", "Yacute", "Thorn", "germandbls", "agrave", "aacute", "acircumflex", "atilde",
    "adieresis", "aring", "ae", "ccedilla", "egrave", "eacute", "ecircumflex", "edieresis",
    "igrave", "iacute", "icircumflex", "idieresis", "eth", "ntilde", "ograve", "oacute",
    "ocircumflex", "otilde", "odieresis", "divide", "oslash", "ugrave", "uacute", "ucircumflex",
    "udieresis", "yacute", "thorn", "ydieresis",
};
// Shares few glyphs with the other three, even in the ASCII range: code 48 is zerooldstyle, code
// 97 is Asmall, and the codes of most capital letters are either empty, as 65 is, or hold
// something else, such as onequarter at 71. Text read with this table in place of another one
// therefore changes its glyphs nearly everywhere, not just at the accented letters.
const char* const kMacExpertEncoding[256] = {
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    "space", "exclamsmall", "Hungarumlautsmall", "centoldstyle", "dollaroldstyle", "dollarsuperior",
    "ampersandsmall", "Acutesmall", "parenleftsuperior", "parenrightsuperior", "twodotenleader",
    "onedotenleader", "comma", "hyphen", "period", "fraction", "zerooldstyle", "oneoldstyle",
    "twooldstyle", "threeoldstyle", "fouroldstyle", "fiveoldstyle", "sixoldstyle", "sevenoldstyle",
    "eightoldstyle", "nineoldstyle", "colon", "semicolon", N, "threequartersemdash", N,
    "questionsmall", N, N, N, N, "Ethsmall", N, N, "onequarter", "onehalf", "threequarters",
    "oneeighth", "threeeighths", "fiveeighths", "seveneighths", "onethird", "twothirds", N, N, N, N,
    N, N, "ff", "fi", "fl", "ffi", "ffl", "parenleftinferior", N, "parenrightinferior",
    "Circumflexsmall", "hypheninferior", "Gravesmall", "Asmall", "Bsmall", "Csmall", "Dsmall",
    "Esmall", "Fsmall", "Gsmall", "Hsmall", "Ismall", "Jsmall", "Ksmall", "Lsmall", "Msmall",
    "Nsmall", "Osmall", "Psmall", "Qsmall", "Rsmall", "Ssmall", "Tsmall", "Usmall", "Vsmall",
    "Wsmall", "Xsmall", "Ysmall", "Zsmall", "colonmonetary", "onefitted", "rupiah", "Tildesmall", N,
    N, "asuperior", "centsuperior", N, N, N, N, "Aacutesmall", "Agravesmall", "Acircumflexsmall",
    "Adieresissmall", "Atildesmall", "Aringsmall", "Ccedillasmall", "Eacutesmall", "Egravesmall",
    "Ecircumflexsmall", "Edieresissmall", "Iacutesmall", "Igravesmall", "Icircumflexsmall",
    "Idieresissmall", "Ntildesmall", "Oacutesmall", "Ogravesmall", "Ocircumflexsmall",
    "Odieresissmall", "Otildesmall", "Uacutesmall", "Ugravesmall", "Ucircumflexsmall",
    "Udieresissmall", N, "eightsuperior", "fourinferior", "threeinferior", "sixinferior",
    "eightinferior", "seveninferior", "Scaronsmall", N, "centinferior", "twoinferior", N,
    "Dieresissmall", N, "Caronsmall", "osuperior", "fiveinferior", N, "commainferior",
    "periodinferior", "Yacutesmall", N, "dollarinferior", N, N, "Thornsmall", N, "nineinferior",
    "zeroinferior", "Zcaronsmall", "AEsmall", "Oslashsmall", "questiondownsmall", "oneinferior",
    "Lslashsmall", N, N, N, N, N, N, "Cedillasmall", N, N, N, N, N, "OEsmall", "figuredash",
    "hyphensuperior", N, N, N, N, "exclamdownsmall", N, "Ydieresissmall", N, "onesuperior",
    "twosuperior", "threesuperior", "foursuperior", "fivesuperior", "sixsuperior", "sevensuperior",
    "ninesuperior", "zerosuperior", N, "esuperior", "rsuperior", "tsuperior", N, N, "isuperior",
    "ssuperior", "dsuperior", N, N, N, N, N, "lsuperior", "Ogoneksmall", "Brevesmall",
    "Macronsmall", "bsuperior", "nsuperior", "msuperior", "commasuperior", "periodsuperior",
    "Dotaccentsmall", "Ringsmall", N, N, N, N,
};
#undef N

// Tests the value itself and does not look inside it: for an encoding dictionary the result is
// null even when its BaseEncoding is one of the three names, so the caller has to take the
// dictionary apart first. The returned table is static and is not to be freed.
const char* const* PredefinedEncodingTable(const PDFOBJ& value) {
  if (PDFOBJ::IsName(value, Atom(N_MacExpertEncoding))) return kMacExpertEncoding;
  if (PDFOBJ::IsName(value, Atom(N_MacRomanEncoding))) return kMacRomanEncoding;
  if (PDFOBJ::IsName(value, Atom(N_WinAnsiEncoding))) return kWinAnsiEncoding;
  // StandardEncoding ends here too, although kStandardEncoding exists. Null therefore means that
  // none of the three names was given, not that the encoding has no glyphs, and the caller picks
  // its own default.
  return nullptr;
}
