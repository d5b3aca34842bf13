// Images painted by content: image XObjects and inline images ("BI" keys "ID" data "EI").
#pragma once

#include <cstdint>

#include "engine/pdfobj.h"

class PDFDOC;
class FILTER;

// The image on top of the stack (an image XObject or an inline-image dictionary) checked; it
// stays on the stack.
void CheckImage(PDFDOC* doc);
// "ID": the dictionary built from the operands, checked, and the data consumed through "EI".
void ParseInlineImage(PDFDOC* doc, FILTER* input);
// The abbreviated keys above the topmost "<<" mark expanded and made one dictionary.
void ExpandInlineImageDict(PDFDOC* doc);
// The same for a pass that reads content the walk has read: its filters are not reported again.
void ExpandInlineImageDictUnreported(PDFDOC* doc);
// A filter abbreviation, or each of an array of them, expanded in place.
void ExpandInlineFilterName(PDFDOC* doc, PDFOBJ& value);
// Bytes of the unfiltered image data, in 64 bits (0 or more); TYPECHECK without /W or /H.
int64_t InlineImageSize(PDFDOC* doc, const PDFOBJ& dict);
// The image data after "ID" read through the "EI" that ends it: the stated /Length, the
// unfiltered size, or as far as the image's filters read.
void ConsumeInlineImageData(PDFDOC* doc, FILTER* input, const PDFOBJ& dict);
// The data part of ConsumeInlineImageData: the content stream is left just after the image data
// (the whitespace and "EI" unread).
void DiscardInlineImageData(PDFDOC* doc, FILTER* input, const PDFOBJ& dict);
// Cuts the decoder chain off the content stream at its bottom (the decoder whose source it is
// forgets it), so deleting the chain leaves the content stream.
void UnlinkContentStream(FILTER* chain, FILTER* input);
// Read through the "EI" that ends the data (its terminator pushed back), or to the end.
void SkipInlineImageData(FILTER* input);
