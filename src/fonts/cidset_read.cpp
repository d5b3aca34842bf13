// FONTREC::ReadCIDSet: the existing /CIDSet of a CID font into a fresh CIDSETREC.
#include "engine/filter_decode.h"
#include "engine/filter.h"
#include "engine/pdfname.h"
#include "fonts/codemap.h"

void FONTREC::ReadCIDSet(int cidCount, const PDFOBJ& font) {
  CIDSETREC::Delete(cidSet);
  cidSet = nullptr;
  auto* fresh = new CIDSETREC;
  cidSet = fresh;
  fresh->cidToGid.Reset(0);
  fresh->cidCount = cidCount;
  PDFOBJ set = font.DictGet(Atom(N_FontDescriptor)).DictGet(Atom(N_CIDSet));
  // A font without the stream still gets a record, with its count set and existingSet empty.
  if (!set.IsStream()) return;
  int bytes = cidCount > 0 ? (cidCount < 65536 ? cidCount : 65535) >> 3 : 0;
  fresh->existingSet.At(bytes);
  FILTEROWNER input;
  input.filter = OpenStream(1, set);
  for (int position = 0; position < kCidSetBytes; ++position) {
    int byte = input.filter->GetByte();
    if (byte < 0) break;
    // The stream keeps the lowest CID in a byte's top bit, existingSet in its lowest bit: 0x80 in
    // byte 1 is CID 8 and is stored as bit 0 of byte 1.
    for (int bit = 0; bit < 8; ++bit)
      if (byte & (0x80 >> bit)) fresh->existingSet.At(position) |= static_cast<uint8_t>(1 << bit);
  }
  CloseAndDeleteFilter(&input.filter);
}
