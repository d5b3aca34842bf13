// Inline images ("BI" ... "ID" data "EI") converted to the target of the document's colour
// state: the data is decoded straight from the content stream, converted to one gray or four
// CMYK components of 8 bits and written as a new unfiltered inline image.
#pragma once

#include "engine/pdfobj.h"

class FILTER;
class PDFDOC;

// Reads the data of the inline image (its dictionary with abbreviations expanded, as
// ExpandInlineImageDict makes it) from content, which is left just after the data the decoders
// took (what follows, the "EI" among it, is the caller's). True when "BI/W w/H h/CS/G (or
// /CMYK)/BPC 8 ID " and the w x h x m converted bytes were written to out; false, with nothing
// written, for an image that stays as it is: an image mask, 1, 2 or more than 4 components, as
// many components as the target (CMYK in CMYK mode), no transform, more than
// kMaxInlineImageBytes converted bytes, data shorter than the dictionary says or that does not
// decode. TYPECHECK when /Width or /Height is no number.
bool ConvertInlineImage(PDFDOC* doc, const PDFOBJ& dict, FILTER* content, FILTER* out);
