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
#include "image/jp2_reader.h"

namespace {


// The stream's data as stored (the importers' streams carry no filter).
std::vector<uint8_t> StreamBytes(const PDFOBJ& stream) {
  // Stays empty for a value that is no stream or has no data, so callers need only check the size.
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

// Reads n bytes, at most 4, with the most significant first: 01 2C gives 300. The caller makes
// sure that they exist.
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
  // Starts after the two-byte start marker, which ImportJpegFile has already checked.
  size_t at = 2;
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    const uint8_t marker = b[at + 1];
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t length = BE(&b[at + 2], 2);
    if (marker == 0xEE && at + 9 <= b.size() && std::memcmp(&b[at + 4], "Adobe", 5) == 0) return true;
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16 puts
    // the next marker at 20. Even a length of 0 moves on by 2, so the loop ends.
    at += 2 + length;
  }
  return false;
}

// Resolution of a JP2 "res " box's "resd" or "resc" content (pixels per metre as N / D x 10^E).
void ReadResolution(const uint8_t* p, IMAGEINFO& info) {
  // Needs 10 bytes at p, the vertical values before the horizontal ones. 0.0254 metres to the inch
  // turns 11811 pixels per metre into about 300 dpi.
  const double vn = BE(p, 2), vd = BE(p + 2, 2), hn = BE(p + 4, 2), hd = BE(p + 6, 2);
  // The exponents are signed bytes: 0xFE is -2.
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

// Collects what the boxes say in a local record and fills info and the stream's dictionary only
// after every check has passed. A result of 0 therefore leaves both as they were, and the caller
// can try another format.
int CompleteJPXImage(PDFDOC*, IMAGEINFO& info, const PDFOBJ& stream) {
  PDFOBJ value = stream;
  if (value.Deref() != OBJ_DICT || !value.IsStream()) return 0;
  FILTER* data = OpenStream(0, value);
  if (!data) return 0;
  IMAGEINFO found;
  // Zero stands for a file that gives no resolution; AddImageFilePage then takes 300 dpi.
  found.xResolution = found.yResolution = 0;
  bool raw = false, signature = false, header = false;
  int enumerated = -1;
  JP2READER reader;
  reader.source = data;
  try {
    WalkJp2Boxes(reader, [&](const JP2BOX& box) {
      uint64_t a = 0, b = 0, c = 0, d = 0;
      // The first box decides the format: a bare codestream is read here and ends the walk, and
      // anything else must be a valid signature. The callback returns true to go on and false to
      // stop.
      if (box.start == 0) {
        if (box.type == kJp2RawCodestream) {
          // SIZ: Lsiz Rsiz Xsiz Ysiz XOsiz YOsiz XTsiz YTsiz XTOsiz YTOsiz Csiz Ssiz...
          uint64_t xo = 0, yo = 0, depth = 0;
          if (reader.ReadBE(4, &a) && reader.ReadBE(4, &a) && reader.ReadBE(4, &b) && reader.ReadBE(4, &xo) &&
              reader.ReadBE(4, &yo) && reader.SkipTo(40) && reader.ReadBE(2, &c) && reader.ReadBE(1, &depth) &&
              a > xo && b > yo && c >= 1) {
            raw = true;
            // The image is the grid less its offset: Xsiz 1100 with XOsiz 100 is 1000 pixels wide.
            found.width = int(a - xo);
            found.height = int(b - yo);
            found.components = int(c);
            // The low seven bits hold the depth less one and the top bit the sign, so 0x07 and
            // 0x87 both give 8.
            found.bitsPerComponent = int(depth & 0x7F) + 1;
          }
          return false;
        }
        signature = box.type == kJp2Signature && reader.ReadBE(4, &a) && a == kJp2SignatureContent;
        return signature;
      }
      // Bytes left in this box. A box too short for its fields is passed over, so that no read
      // runs into the next one.
      const int64_t room = box.end - reader.consumed;
      if (box.type == kJp2ImageHeader && room >= 14) {
        if (!reader.ReadBE(4, &a) || !reader.ReadBE(4, &b) || !reader.ReadBE(2, &c) || !reader.ReadBE(1, &d)) return false;
        header = true;
        found.height = int(a & 0x7FFFFFFF);
        found.width = int(b & 0x7FFFFFFF);
        found.components = int(c);
        // 0xFF says that the depth differs between components; 8 is then used.
        found.bitsPerComponent = d == 0xFF ? 8 : int(d & 0x7F) + 1;
      } else if (box.type == kJp2Colour && room >= 7 && enumerated < 0) {
        if (!reader.ReadBE(1, &a) || !reader.ReadBE(2, &b) || !reader.ReadBE(4, &c)) return false;
        // Only method 1 carries an enumerated code. Other methods leave -1, so a later colour box
        // can still supply one; the first code found is kept.
        if (a == 1) enumerated = int(c);
      } else if ((box.type == kJp2DisplayResolution || box.type == kJp2CaptureResolution) && room >= 10) {
        uint8_t bytes[10];
        for (uint8_t& byte : bytes) {
          if (!reader.ReadBE(1, &a)) return false;
          byte = uint8_t(a);
        }
        // The display resolution wins in whichever order the boxes come: it replaces a capture
        // value, while a capture value is taken only when nothing is known yet.
        if (box.type == kJp2DisplayResolution || found.xResolution == 0) ReadResolution(bytes, found);
      } else if (box.type == kJp2Codestream) {
        // Stops before the compressed data; boxes after it are not looked at.
        return false;
      }
      return true;
    });
  } catch (...) {
    CloseAndDeleteFilter(&data);
    throw;
  }
  CloseAndDeleteFilter(&data);
  PDFNAME* space = Atom(N_DeviceRGB);
  bool alpha = false;
  if (raw) {
    if (found.components == 1) space = Atom(N_DeviceGray);
    else if (found.components == 4) space = Atom(N_DeviceCMYK);
    else if (found.components != 3) return 0;
  } else {
    if (!signature || !header || found.width < 1 || found.height < 1 || found.components < 1) return 0;
    // The enumerated code goes first, then the component count; what neither settles stays RGB.
    if (enumerated == 0 || enumerated == 15 || enumerated == 17) space = Atom(N_DeviceGray);
    else if (enumerated == 12 && found.components == 4) space = Atom(N_DeviceCMYK);
    else if (found.components == 1 || found.components == 2) space = Atom(N_DeviceGray);
    // An extra channel beyond the colours is opacity, which the data carries.
    const int colours = space == Atom(N_DeviceGray) ? 1 : space == Atom(N_DeviceCMYK) ? 4 : 3;
    // Four components without the CMYK code count as RGB plus opacity (4 > 3), and two as gray
    // plus opacity (2 > 1).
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

// Checks the first bytes, then lets DCTDecode read the header for size and components. The stored
// data stays as it is; only dictionary entries are added.
int ImportJpegFile(PDFDOC*, IMAGEINFO& info, const PDFOBJ& stream) {
  std::vector<uint8_t> b = StreamBytes(stream);
  if (b.size() <= 16 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return 0;
  IMAGEINFO found;
  auto* source = new MEMSTREAM(b.data(), int64_t(b.size()));
  DCTDecode* decoder = NewDCTDecode(source);
  try {
    decoder->GetImageInfo(found);
  } catch (ZARVOL_RETURN_CODE) {
    // The decoder owns the source, so this frees both. A header libjpeg rejects counts as not a
    // JPEG, not as an error for the caller.
    delete decoder;
    return 0;
  }
  delete decoder;
  if (found.width < 1 || found.height < 1) return 0;
  PDFNAME* space = found.components == 1   ? Atom(N_DeviceGray)
                   : found.components == 3 ? Atom(N_DeviceRGB)
                   : found.components == 4 ? Atom(N_DeviceCMYK)
                                           : nullptr;
  // Two components, or more than four, have no matching colour space here.
  if (!space) return 0;
  found.bitsPerComponent = 8;
  info = found;
  SetImageEntries(stream, found, space, Atom(N_DCTDecode));
  if (found.components == 4 && HasAdobeMarker(b)) {
    PDFOBJ decode;
    decode.InitArray(8);
    // Gives 1 0 for each of the four components, which turns the inverted values back.
    for (int i = 0; i < 8; ++i) decode.SetAt(i, IntObject(i % 2 == 0 ? 1 : 0));
    PDFOBJ dict = stream;
    dict.DictPut(Atom(N_Decode), decode);
  }
  return 1;
}

// Unlike the other importers this one replaces the stream's data, with the embedded form of the
// file, so /Length and the stream record change too.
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
  // The old record can go because b is a copy of its bytes.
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
  // Kept as found for /Parent, while pages itself is resolved for editing.
  PDFOBJ pagesRef = doc->catalog.DictGet(Atom(N_Pages));
  if (pages.Deref() != OBJ_DICT) ThrowTypeCheck();
  PDFOBJ count = pages.DictGet(Atom(N_Count));
  // Both type checks come before the first new object, so a bad page tree is rejected with the
  // document unchanged.
  if (count.Deref() != OBJ_INT && count.type != OBJ_REAL) ThrowTypeCheck();

  PDFOBJ page;
  page.InitDict(6);
  PDFOBJ pageRef;
  // The page gets its reference while still empty because /Kids needs it; its entries follow
  // below.
  doc->NewIndirectObject(pageRef, page);

  PDFOBJ oldKids = pages.DictGet(Atom(N_Kids));
  const int oldCount = oldKids.Deref() == OBJ_ARRAY ? oldKids.u.array->count : 0;
  PDFOBJ kids;
  kids.InitArray(oldCount + 1);
  // Elements are copied as they stand, so references to existing pages stay references.
  for (int i = 0; i < oldCount; ++i) kids.u.array->elements[i] = oldKids.u.array->elements[i];
  kids.u.array->elements[oldCount] = pageRef;
  pages.DictPut(Atom(N_Kids), kids);
  // The new page hangs directly under the root node, so no other node's count changes.
  pages.DictPut(Atom(N_Count), IntObject(int64_t(count.GetReal()) + 1));

  auto* content = new PDFOSTREAM;
  // An image is painted into a unit square; the matrix stretches that to width by height, the size
  // of the MediaBox.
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
  // The parsed dictionary is left on the operand stack and must be popped next. The 0 under /Img
  // only holds the place for the image.
  doc->ParseText("<</XObject<</Img 0>>/ProcSet[/PDF/Text/ImageB/ImageC/ImageI]>>");
  PDFOBJ resources;
  OPSTACK::PopInto(resources);
  PDFOBJ xobjects = resources.DictGet(Atom(N_XObject));
  xobjects.DictPut(PDFNAME::Intern("Img"), image);
  page.DictPut(Atom(N_Resources), resources);
  page.DictPut(Atom(N_Contents), contentsRef);
  // The page tree has changed, so the page list must be built anew.
  doc->InvalidatePageList();
  doc->pageCount += 1;
}

void AddImageFilePage(PDFDOC* doc, const char* path) {
  PDFOSTREAM* data = ReadFileForDocument(doc, path);

  PDFOBJ image;
  image.InitDict(8);
  image.DictPut(Atom(N_Subtype), NameObject(Atom(N_Image)));
  // No /Filter is set yet, so the importers read the file's bytes as stored. The one that
  // recognises them adds it.
  image.DictPut(Atom(N_Length), IntObject(data->Tell()));
  auto* record = new STREAMINFO;
  record->source = data;
  record->position = -1;
  image.DictBody()->stream = record;

  IMAGEINFO info;
  info.xResolution = info.yResolution = 0;
  // Each importer returns 0 before it touches the dictionary, so the next one starts from the same
  // stream.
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
  // Done only for a recognised image, so a refused file leaves no image object behind.
  doc->NewIndirectObject(imageRef, image);
  const double xdpi = info.xResolution < 1 ? 300 : info.xResolution;
  const double ydpi = info.yResolution < 1 ? 300 : info.yResolution;
  // At 72 points to the inch, 600 pixels at 300 dpi make 144 points.
  AddImageAsPage(doc, imageRef, info.width * 72 / xdpi, info.height * 72 / ydpi);
}
