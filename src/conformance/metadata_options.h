// The metadata options of a save: MetaAdd sets a property in the packet and the information
// dictionary, MetaRemove takes one out of both, MetaReplace makes a text the whole packet. Each
// runs when the document is open, in option order, and leaves the packet as the metadata stream,
// so every later read (a check, the next option, the save) starts from it.
#pragma once

class PDFDOC;

// "KEY:VALUE", where the key may hold one colon ("dc:title:My Title"); at most 127 bytes of the
// key are kept. "pdfx:NAME" is the custom Info key NAME. A key that would not make a well-formed
// packet (an unknown prefix, no XML name) is RANGECHECK.
void MetaAdd(PDFDOC* doc, const char* text);
// The key alone, read as MetaAdd reads it; a standard key also loses its Info entry.
void MetaRemove(PDFDOC* doc, const char* text);
// The text, unchecked, as the new packet; the next read takes it.
void MetaReplace(PDFDOC* doc, const char* text);
