// Image file import: the JPEG and JPEG 2000 importers, the AddImage page and the dispatch.
#include "image/image_import.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfdoc_edits.h"
#include "engine/pdfobj_helpers.h"
#include "engine/writer_serializer.h"
#include "image/dct_filter.h"

namespace {


// The stream's data as stored (the importers' streams carry no filter).
std::vector<uint8_t> StreamBytes(const PDFOBJ& stream) {
  std::vector<uint8_t> bytes;
  PDFOBJ value = stream;
  if (value.Deref() != OBJ_DICT || !value.IsStream()) return bytes;
  FILTER* data = OpenStream(0, value);
  if (!data) return bytes;
  uint8_t chunk[65536];
  int64_t n;
  try {
    while ((n = data->Read(chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  } catch (...) {
    CloseAndDeleteFilter(&data);
    throw;
  }
  CloseAndDeleteFilter(&data);
  return bytes;
}

uint32_t BE(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

void SetImageEntries(const PDFOBJ& stream, const IMAGEINFO& info, PDFNAME* space, PDFNAME* filter) {
  PDFOBJ dict = stream;
  dict.DictPut(Atom(N_Width), IntObject(info.width));
  dict.DictPut(Atom(N_Height), IntObject(info.height));
  dict.DictPut(Atom(N_ColorSpace), NameObject(space));
  dict.DictPut(Atom(N_BitsPerComponent), IntObject(info.bitsPerComponent));
  dict.DictPut(Atom(N_Filter), NameObject(filter));
}

// An APP14 "Adobe" marker before the first scan: its CMYK is stored inverted.
bool HasAdobeMarker(const std::vector<uint8_t>& b) {
  size_t at = 2;
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    const uint8_t marker = b[at + 1];
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t length = BE(&b[at + 2], 2);
    if (marker == 0xEE && at + 9 <= b.size() && std::memcmp(&b[at + 4], "Adobe", 5) == 0) return true;
    at += 2 + length;
  }
  return false;
}

// Resolution of a JP2 "res " box's "resd" or "resc" content (pixels per metre as N / D x 10^E).
void ReadResolution(const uint8_t* p, IMAGEINFO& info) {
  const double vn = BE(p, 2), vd = BE(p + 2, 2), hn = BE(p + 4, 2), hd = BE(p + 6, 2);
  const int ve = int8_t(p[8]), he = int8_t(p[9]);
  if (vd == 0 || hd == 0) return;
  const double vertical = vn / vd * std::pow(10.0, ve) * 0.0254;
  const double horizontal = hn / hd * std::pow(10.0, he) * 0.0254;
  if (vertical > 0 && horizontal > 0) {
    info.xResolution = horizontal;
    info.yResolution = vertical;
  }
}

}  // namespace

int CompleteJPXImage(PDFDOC*, IMAGEINFO& info, const PDFOBJ& stream) {
  const std::vector<uint8_t> b = StreamBytes(stream);
  const size_t n = b.size();
  PDFNAME* space = Atom(N_DeviceRGB);
  IMAGEINFO found;
  found.xResolution = found.yResolution = 0;
  bool alpha = false;
  if (n >= 42 && BE(&b[0], 4) == 0xFF4FFF51) {
    // SOC, SIZ: Lsiz Rsiz Xsiz Ysiz XOsiz YOsiz XTsiz YTsiz XTOsiz YTOsiz Csiz Ssiz...
    const uint32_t xsiz = BE(&b[8], 4), ysiz = BE(&b[12], 4), xo = BE(&b[16], 4), yo = BE(&b[20], 4);
    const uint32_t c = BE(&b[40], 2);
    if (xsiz <= xo || ysiz <= yo || c < 1 || n < 43) return 0;
    found.width = int(xsiz - xo);
    found.height = int(ysiz - yo);
    found.components = int(c);
    found.bitsPerComponent = (b[42] & 0x7F) + 1;
    if (c == 1) space = Atom(N_DeviceGray);
    else if (c == 4) space = Atom(N_DeviceCMYK);
    else if (c != 3) return 0;
  } else {
    if (n < 12 || BE(&b[0], 4) != 12 || BE(&b[4], 4) != 0x6A502020 || BE(&b[8], 4) != 0x0D0A870A) return 0;
    size_t at = 12;
    size_t end = n;
    bool header = false, inHeader = false;
    size_t headerEnd = 0;
    int enumerated = -1;
    while (at + 8 <= end) {
      uint64_t length = BE(&b[at], 4);
      const uint32_t type = BE(&b[at + 4], 4);
      size_t body = at + 8;
      if (length == 1) {
        if (at + 16 > end) break;
        length = uint64_t(BE(&b[at + 8], 4)) << 32 | BE(&b[at + 12], 4);
        body = at + 16;
      } else if (length == 0) {
        length = (inHeader ? headerEnd : n) - at;
      }
      if (length < body - at || at + length > n) break;
      const size_t boxEnd = at + size_t(length);
      if (type == 0x6A703268) {  // jp2h
        header = true;
        inHeader = true;
        headerEnd = boxEnd;
        at = body;
        continue;
      }
      if (type == 0x69686472 && boxEnd - body >= 14) {  // ihdr
        found.height = int(BE(&b[body], 4));
        found.width = int(BE(&b[body + 4], 4));
        found.components = int(BE(&b[body + 8], 2));
        found.bitsPerComponent = b[body + 10] == 0xFF ? 8 : (b[body + 10] & 0x7F) + 1;
      } else if (type == 0x636F6C72 && boxEnd - body >= 7 && b[body] == 1 && enumerated < 0) {  // colr
        enumerated = int(BE(&b[body + 3], 4));
      } else if (type == 0x72657320) {  // "res "
        at = body;
        end = boxEnd;
        continue;
      } else if ((type == 0x72657364 || type == 0x72657363) && boxEnd - body >= 10) {  // resd, resc
        if (type == 0x72657364 || found.xResolution == 0) ReadResolution(&b[body], found);
      } else if (type == 0x6A703263) {  // jp2c
        break;
      }
      at = boxEnd;
      if (inHeader && at >= headerEnd) {
        inHeader = false;
        end = n;
      }
      if (!inHeader && end != n && at >= end) end = n;
    }
    if (!header || found.width < 1 || found.height < 1 || found.components < 1) return 0;
    if (enumerated == 0 || enumerated == 15 || enumerated == 17) space = Atom(N_DeviceGray);
    else if (enumerated == 12 && found.components == 4) space = Atom(N_DeviceCMYK);
    else if (found.components == 1 || found.components == 2) space = Atom(N_DeviceGray);
    // An extra channel beyond the colours is opacity, which the data carries.
    const int colours = space == Atom(N_DeviceGray) ? 1 : space == Atom(N_DeviceCMYK) ? 4 : 3;
    alpha = found.components > colours;
  }
  if (found.bitsPerComponent < 1 || found.bitsPerComponent > 16) found.bitsPerComponent = 8;
  info = found;
  SetImageEntries(stream, found, space, Atom(N_JPXDecode));
  if (alpha) {
    PDFOBJ dict = stream;
    dict.DictPut(Atom(N_SMaskInData), IntObject(1));
  }
  return 1;
}

int ImportJpegFile(PDFDOC*, IMAGEINFO& info, const PDFOBJ& stream) {
  std::vector<uint8_t> b = StreamBytes(stream);
  if (b.size() <= 16 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return 0;
  IMAGEINFO found;
  auto* source = new MEMSTREAM(b.data(), int64_t(b.size()));
  DCTDecode* decoder = NewDCTDecode(source);
  try {
    decoder->GetImageInfo(found);
  } catch (ZARVOL_RETURN_CODE) {
    delete decoder;
    return 0;
  }
  delete decoder;
  if (found.width < 1 || found.height < 1) return 0;
  PDFNAME* space = found.components == 1   ? Atom(N_DeviceGray)
                   : found.components == 3 ? Atom(N_DeviceRGB)
                   : found.components == 4 ? Atom(N_DeviceCMYK)
                                           : nullptr;
  if (!space) return 0;
  found.bitsPerComponent = 8;
  info = found;
  SetImageEntries(stream, found, space, Atom(N_DCTDecode));
  if (found.components == 4 && HasAdobeMarker(b)) {
    PDFOBJ decode;
    decode.InitArray(8);
    for (int i = 0; i < 8; ++i) decode.SetAt(i, IntObject(i % 2 == 0 ? 1 : 0));
    PDFOBJ dict = stream;
    dict.DictPut(Atom(N_Decode), decode);
  }
  return 1;
}

int ImportJbig2File(PDFDOC*, IMAGEINFO& info, const PDFOBJ& stream) {
  const std::vector<uint8_t> b = StreamBytes(stream);
  std::vector<uint8_t> embedded;
  IMAGEINFO found;
  found.xResolution = found.yResolution = 0;
  if (b.empty() || !ConvertJbig2ToEmbedded(b.data(), int64_t(b.size()), &embedded, &found)) return 0;
  auto* data = new PDFOSTREAM;
  data->Write(embedded.data(), int64_t(embedded.size()));
  PDFOBJ dict = stream;
  PDFDICT* body = dict.DictBody();
  dict.DictPut(Atom(N_Length), IntObject(data->Tell()));
  auto* record = new STREAMINFO;
  record->source = data;
  record->position = -1;
  if (body->stream) STREAMINFO::Release(body->stream);
  body->stream = record;
  found.bitsPerComponent = 1;
  found.components = 1;
  info = found;
  SetImageEntries(stream, found, Atom(N_DeviceGray), Atom(N_JBIG2Decode));
  return 1;
}

void AddImageAsPage(PDFDOC* doc, const PDFOBJ& image, double width, double height) {
  PDFOBJ pages = doc->catalog.DictGet(Atom(N_Pages));
  PDFOBJ pagesRef = doc->catalog.DictGet(Atom(N_Pages));
  if (pages.Deref() != OBJ_DICT) ThrowTypeCheck();
  PDFOBJ count = pages.DictGet(Atom(N_Count));
  if (count.Deref() != OBJ_INT && count.type != OBJ_REAL) ThrowTypeCheck();

  PDFOBJ page;
  page.InitDict(6);
  PDFOBJ pageRef;
  doc->NewIndirectObject(pageRef, page);

  PDFOBJ oldKids = pages.DictGet(Atom(N_Kids));
  const int oldCount = oldKids.Deref() == OBJ_ARRAY ? oldKids.u.array->count : 0;
  PDFOBJ kids;
  kids.InitArray(oldCount + 1);
  for (int i = 0; i < oldCount; ++i) kids.u.array->elements[i] = oldKids.u.array->elements[i];
  kids.u.array->elements[oldCount] = pageRef;
  pages.DictPut(Atom(N_Kids), kids);
  pages.DictPut(Atom(N_Count), IntObject(int64_t(count.GetReal()) + 1));

  auto* content = new PDFOSTREAM;
  content->WriteString("q ");
  content->WriteReal(width);
  content->WriteString(" 0 0 ");
  content->WriteReal(height);
  content->WriteString(" 0 0 cm/Img Do Q");
  PDFOBJ contents;
  contents.InitDict(2);
  PDFOBJ contentsRef;
  doc->NewIndirectObject(contentsRef, contents);
  FlateCompressStream(contents, content, 0);

  page.DictPut(Atom(N_Type), NameObject(Atom(N_Page)));
  page.DictPut(Atom(N_Parent), pagesRef);
  PDFOBJ box;
  box.InitArray(4);
  box.SetAt(0, IntObject(0));
  box.SetAt(1, IntObject(0));
  PDFOBJ w, h;
  w.SetReal(width);
  h.SetReal(height);
  box.SetAt(2, w);
  box.SetAt(3, h);
  page.DictPut(Atom(N_MediaBox), box);
  doc->ParseText("<</XObject<</Img 0>>/ProcSet[/PDF/Text/ImageB/ImageC/ImageI]>>");
  PDFOBJ resources;
  OPSTACK::PopInto(resources);
  PDFOBJ xobjects = resources.DictGet(Atom(N_XObject));
  xobjects.DictPut(PDFNAME::Intern("Img"), image);
  page.DictPut(Atom(N_Resources), resources);
  page.DictPut(Atom(N_Contents), contentsRef);
  doc->InvalidatePageList();
  doc->pageCount += 1;
}

void AddImageFilePage(PDFDOC* doc, const char* path) {
  PDFOSTREAM* data = ReadFileForDocument(doc, path);

  PDFOBJ image;
  image.InitDict(8);
  image.DictPut(Atom(N_Subtype), NameObject(Atom(N_Image)));
  image.DictPut(Atom(N_Length), IntObject(data->Tell()));
  auto* record = new STREAMINFO;
  record->source = data;
  record->position = -1;
  image.DictBody()->stream = record;

  IMAGEINFO info;
  info.xResolution = info.yResolution = 0;
  int found = CompleteJPXImage(doc, info, image);
  if (!found) found = ImportJpegFile(doc, info, image);
  if (!found) found = ImportJbig2File(doc, info, image);
  if (!found || info.width < 1 || info.height < 1) {
    // A page of no size showing data no reader can take would be an invalid document, and a save
    // without the page asked for is no success.
    LogPrintf("AddImage: %s is no JPEG, JPEG 2000 or JBIG2 image\n", path);
    ThrowUndefined();
  }
  PDFOBJ imageRef;
  doc->NewIndirectObject(imageRef, image);
  const double xdpi = info.xResolution < 1 ? 300 : info.xResolution;
  const double ydpi = info.yResolution < 1 ? 300 : info.yResolution;
  AddImageAsPage(doc, imageRef, info.width * 72 / xdpi, info.height * 72 / ydpi);
}
