// The image recompressor: decides from the save options, the image's dictionary and the
// resolution it is painted at whether an image XObject changes, and if so decodes its samples,
// changes depth and colours, resamples, re-encodes and rewrites the dictionary.
//
// The page walk offers every painted image at each placement; the decision waits for the end of
// the walk (RecompressOfferedImages), so an image drawn more than once is decided from its largest
// placement and encoded once per save. New data that is not smaller than the old replaces it only
// where the output requires the change (a version cap or profile that forbids the old coding or
// depth, ImagesToGray, ImagesToBW, a colour conversion). A mask follows its parent where the
// format requires it. An image that cannot be recompressed safely (sizes that do not match its
// data, a codec failure, a colour change without a transform) is left as it is with an INFO line.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;
struct SAVEOPTIONS;

// Offers an image value. placed: the document's current graphics state holds the
// transformation the image is painted with; an offer without it counts for nothing.
void OptimizeImage(PDFDOC* doc, const PDFOBJ& image, bool placed);

// Decides and rewrites every image offered since the last call, each once per save.
void RecompressOfferedImages(PDFDOC* doc);

// 1 when these options rewrite no image: every class keeps its coding and resolution, no
// conversion is asked, and the output version takes 16-bit, JPEG 2000 and JBIG2 data.
bool ImagesStayUnderOptions(const SAVEOPTIONS& options);

