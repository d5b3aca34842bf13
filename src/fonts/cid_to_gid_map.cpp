// The /CIDSet written from a CIDFont's /CIDToGIDMap; see cid_to_gid_map.h.
#include "fonts/cid_to_gid_map.h"

#include <memory>
#include <vector>

#include "engine/pdfdoc.h"
#include "engine/pdfname.h"
#include "engine/writer_serializer.h"

void WriteCidSetFromMap(PDFDOC* doc, const PDFOBJ& font, int glyphCount) {
  std::vector<uint8_t> bits;
  auto setBit = [&bits](int cid) {
    size_t byte = static_cast<size_t>(cid) >> 3;
    if (bits.size() <= byte) bits.resize(byte + 1, 0);
    bits[byte] |= static_cast<uint8_t>(0x80 >> (cid & 7));
  };
  PDFOBJ map = font.DictGet(Atom(N_CIDToGIDMap));
  if (map.IsStream()) {
    // CID 0 is the .notdef glyph every program has: always listed, as with an identity map.
    setBit(0);
    ReadCidToGidMap(map, [&](int cid, int glyph) {
      if (glyph != 0 && glyph < glyphCount) setBit(cid);
    });
  } else {
    for (int glyph = 0; glyph < glyphCount; ++glyph) setBit(glyph);
  }
  auto data = std::make_unique<PDFOSTREAM>();
  if (!bits.empty()) data->Write(bits.data(), static_cast<int64_t>(bits.size()));
  PDFOBJ dict;
  dict.InitDict(0);
  PDFOBJ reference;
  doc->NewIndirectObject(reference, dict);
  FlateCompressStream(dict, data.release(), 0);
  PDFOBJ descriptor = font.DictGet(Atom(N_FontDescriptor));
  if (descriptor.ResolvedType() == OBJ_DICT) descriptor.DictPut(Atom(N_CIDSet), reference);
}
