// CMap loading: the document's one entry for every CMap (LoadCMap), the text CMap parser, the two
// binary forms (a code-to-CID file and a CID-to-Unicode file) and the Adobe CID-to-Unicode CMaps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/pdfobj.h"
#include "fonts/fonts_limits.h"

class PDFDOC;
class CMAP;
class CMAPCACHE;


// The magic texts of the binary forms, zero-padded to 32 bytes in the files.
extern const char kBinaryCMapMagic[];
extern const char kCidUnicodeMagic[];

// The CMap a value names or holds (a name, a stream, or a reference to either), from the cache or
// parsed and added to it under the value; null when it cannot be had (nothing is cached then).
// With hostFiles 0 only embedded streams and the built-in names (Identity-H, Identity-V and the
// three simple encodings) are answered; with 1 other names go to the host's FindCMapFile. The
// document's current input is the same on return as on entry.
CMAP* LoadCMap(PDFDOC* doc, CMAPCACHE* cache, const PDFOBJ& value, int hostFiles);
// Parses one CMap program (text or either binary form) held in memory into a new CMAP owned by the
// caller; null for a binary form whose header is short or wrong. A usecmap inside loads through
// LoadCMap into the cache.
CMAP* ParseCMapData(PDFDOC* doc, CMAPCACHE* cache, const uint8_t* data, size_t size, int hostFiles);
// The Adobe CID-to-Unicode CMap (Adobe-<Ordering>-UCS2 from the host) of a CIDFont's character
// collection: only for Registry "Adobe" and Ordering GB1, CNS1, Japan1 or Korea1; else null.
CMAP* LoadCIDUnicodeCMap(PDFDOC* doc, const PDFOBJ& cidFont);
// LoadCIDUnicodeCMap of element 0 of a Type0 font's /DescendantFonts.
CMAP* LoadDescendantUnicodeCMap(PDFDOC* doc, const PDFOBJ& type0Font);
// Whether the CIDs a Type0 font's /Encoding gives are those of its descendant's character
// collection: not for an embedded CMap whose /CIDSystemInfo names another Registry or Ordering,
// or a Supplement below the descendant's (a CMap of an older supplement); a CMap named by a
// name (Identity-H and Identity-V among them) or one without /CIDSystemInfo is taken to be.
bool EncodingUsesDescendantCollection(const PDFOBJ& type0Font);
// 1 when a CMap name may be handed to the host: 1 to 127 bytes of [A-Za-z0-9._+-], not "." or "..".
int IsSafeCMapName(const char* name);
