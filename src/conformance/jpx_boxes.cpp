// The JPEG 2000 data check's box walk; see jpx_boxes.h. The boxes themselves are read by
// JP2READER, as the decoder and the import read them.
#include "conformance/jpx_boxes.h"

#include "conformance/check_log.h"
#include "engine/filter.h"
#include "image/jp2_reader.h"

namespace {

// Above any one-byte APPROX value, so the first colour box is always lower.
constexpr int kNoApprox = 256;

bool AcceptedEnumeratedSpace(uint64_t space) {
  switch (space) {
    case 12: case 14: case 16: case 17: case 18: case 20: case 21: case 24:
      return true;
    default:
      return false;
  }
}

struct COLOURJUDGE {
  int lowestApprox = kNoApprox;

  // An ICC method wins ties in either order. Enumerated 12 with APPROX 1 sets cmyk, and an ICC box
  // with APPROX 1 then clears it; the other way round, 1 < 1 fails and cmyk stays false.
  void Box(JPXBOXES& found, int method, int approx, bool enumerated, uint64_t space) {
    if (method == 1 && enumerated && AcceptedEnumeratedSpace(space)) {
      ++found.acceptedColourSpecs;
      if (approx < lowestApprox) found.cmyk = space == 12;
    } else if (method == 2 || method == 3) {
      ++found.acceptedColourSpecs;
      if (approx <= lowestApprox) found.cmyk = false;
    }
    // Lowered only after the tests above, which must compare with the earlier boxes.
    if (approx < lowestApprox) lowestApprox = approx;
    if (approx == 1) ++found.approxOneBoxes;
    ++found.colourBoxes;
  }
};

}  // namespace

JPXBOXES ReadJpxBoxes(FILTER* data, MESSAGESINK* trace) {
  JPXBOXES found;
  JP2READER reader;
  reader.source = data;
  COLOURJUDGE judge;
  bool first = true;
  // Returning false from the callback ends the walk; what was found up to then is the result.
  WalkJp2Boxes(reader, [&](const JP2BOX& box) {
    const int64_t room = box.end - reader.consumed;
    uint64_t a = 0, b = 0, c = 0, d = 0;
    if (first) {
      first = false;
      if (box.type == kJp2RawCodestream) {
        found.rawCodestream = true;
        if (trace) LogInfo(trace, "RAW JPEG2000 stream");
        return false;
      }
      // Unless the first box is a valid signature, nothing further is read and the sizes and
      // counts stay 0.
      found.signature = box.type == kJp2Signature && reader.ReadBE(4, &a) && a == kJp2SignatureContent;
      return found.signature;
    }
    if (box.type == kJp2Codestream) return false;
    if (box.type == kJp2ImageHeader && room >= 11) {
      if (!reader.ReadBE(4, &a) || !reader.ReadBE(4, &b) || !reader.ReadBE(2, &c) || !reader.ReadBE(1, &d)) return false;
      found.height = static_cast<int>(a & 0x7FFFFFFF);
      found.width = static_cast<int>(b & 0x7FFFFFFF);
      found.components = static_cast<int>(c);
      // The top bit marks signed samples and the rest is the depth less one: 0x07 and 0x87 both
      // give 8. 0xFF, meaning depths vary, gives 128, which equals kJpxPerComponentDepths.
      found.depth = static_cast<int>(d & 0x7F) + 1;
      if (trace) LogInfo(trace, "JPX Image: %d*%d*%d*%d", found.width, found.height, found.components, found.depth);
    } else if (box.type == kJp2BitsPerComponent) {
      found.depth = kJpxPerComponentDepths;
    } else if (box.type == kJp2Colour && room >= 3) {
      if (!reader.ReadBE(1, &a) || !reader.ReadBE(1, &b) || !reader.ReadBE(1, &c)) return false;
      const int method = static_cast<int>(a);
      const int approx = static_cast<int>(c);
      if (trace) LogInfo(trace, "JPX color def: %d,%d,%d", method, static_cast<int>(static_cast<int8_t>(b)), approx);
      bool enumerated = false;
      // The enumerated space takes four bytes after the first three. A shorter box is still
      // counted, but not as an accepted colour specification.
      if (method == 1 && room >= 7) {
        if (!reader.ReadBE(4, &d)) return false;
        enumerated = true;
        if (trace) LogInfo(trace, "  enumerated color: %d", static_cast<int>(d));
      }
      judge.Box(found, method, approx, enumerated, d);
    }
    return true;
  });
  return found;
}
