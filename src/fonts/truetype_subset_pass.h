// The SubsetFonts pass over the document: every embedded TrueType program (FontFile2) rebuilt
// in its own stream object with only the glyphs the page walk showed (see truetype_subset.h).
#pragma once

class PDFDOC;

// Glyphs are collected per distinct FontFile2 from the CIDFontType2 records: used CIDs through
// the /CIDToGIDMap stream, or as glyphs themselves under /Identity. A program is left as it is
// when a simple TrueType font that was not converted to CID keying uses it (its cmap must stay),
// when content outside the walk may use it, or when its licence forbids subsetting. Under
// PDF/A-1 and PDF/E the CIDSets of subset-tagged CID fonts are written again.
void SubsetTrueTypeFonts(PDFDOC* doc);
