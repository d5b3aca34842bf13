// The image recompressor: decides from the save options, the image's dictionary and the
// resolution it is painted at whether an image XObject changes, and if so decodes its samples,
// changes depth and colours, resamples, re-encodes and rewrites the dictionary.
//
// Every image is decided once per save, at its first offer with a known placement: the decision
// (changed or not) is recorded per image object in the document's IMAGESTATE until
// ResetImageRecord. An image that cannot be recompressed safely (sizes that do not match its data,
// a codec failure, a colour change without a transform) is left as it is with an INFO line.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;
struct SAVEOPTIONS;

// Offers an image value. placed: the document's current graphics state holds the
// transformation the image is painted with; an offer without it decides nothing. The
// resolution comes from the state's inverse determinant.
void OptimizeImage(PDFDOC* doc, const PDFOBJ& image, bool placed);

// 1 when these options rewrite no image: every class keeps its coding and resolution, no
// conversion is asked, and the output version takes 16-bit, JPEG 2000 and JBIG2 data.
bool ImagesStayUnderOptions(const SAVEOPTIONS& options);

// Forgets which images were decided (the start of a save).
void ResetImageRecord(PDFDOC* doc);

