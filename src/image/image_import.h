// Image file import: the AddImage option turns a JPEG, JPEG 2000 or stand-alone JBIG2 file into
// an image XObject and appends a page that shows it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/filter.h"
#include "engine/pdfobj.h"

class PDFDOC;

// Each importer recognises its format from the stream's data: it then completes the dictionary,
// fills info (width, height, bits, components, resolution; 0 where the file gives none) and
// returns 1; otherwise it changes nothing and returns 0.
//
// JPEG 2000 file or raw codestream: the data unchanged under /JPXDecode.
int CompleteJPXImage(PDFDOC* doc, IMAGEINFO& info, const PDFOBJ& stream);
// Any JPEG whose header libjpeg reads (JFIF, Exif or none): the data unchanged under /DCTDecode.
int ImportJpegFile(PDFDOC* doc, IMAGEINFO& info, const PDFOBJ& stream);
// A stand-alone JBIG2 file (sequential or random-access) with a page information segment of
// page 0 or 1, rewritten into the embedded form under /JBIG2Decode.
int ImportJbig2File(PDFDOC* doc, IMAGEINFO& info, const PDFOBJ& stream);

// A stand-alone JBIG2 file in the embedded form of PDF's JBIG2Decode; false when the bytes are
// no JBIG2 file of one page, or a random-access file is cut short. info gets the page's width,
// height and resolution; a page height that is unknown or smaller than the regions becomes
// the lowest region's bottom.
bool ConvertJbig2ToEmbedded(const uint8_t* data, int64_t length, std::vector<uint8_t>* out, IMAGEINFO* info);

// Appends a page of width x height points that shows the image (a reference).
void AddImageAsPage(PDFDOC* doc, const PDFOBJ& image, double width, double height);

// The AddImage option: a file none of the importers recognises is UNDEFINED; a path that cannot
// be opened is finding 34 and IOERROR.
void AddImageFilePage(PDFDOC* doc, const char* path);
