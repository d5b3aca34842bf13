// Stream data for the cross-reference reader: the stored bytes copied into memory and decoded
// through the filter chain of the stream's dictionary.
#include "engine/stream_open.h"

#include <algorithm>
#include <cstring>

#include "engine/decode_pipeline.h"
#include "engine/pdfobj.h"
#include "engine/return_codes.h"
#include "engine/xref.h"

namespace {

// Bytes from position up to the "endstream" keyword, without the end of line before it; the
// rest of the file when there is none.
int64_t LengthToEndstream(FILTER* in, int64_t position, int64_t fileLength) {
  in->Seek(position);
  KEYMATCHER endstream("endstream");
  int64_t read = 0;
  for (;;) {
    int c = in->GetByte();
    if (c < 0) return fileLength - position;
    ++read;
    if (endstream.Feed(c)) break;
  }
  int64_t length = read - 9;
  in->Seek(position + std::max<int64_t>(0, length - 2));
  uint8_t tail[2] = {0, 0};
  const int64_t got = length >= 2 ? in->Read(tail, 2) : 0;
  if (got == 2 && tail[0] == 13 && tail[1] == 10) {
    length -= 2;
  } else if (got == 2 && (tail[1] == 10 || tail[1] == 13)) {
    length -= 1;
  }
  return std::max<int64_t>(0, length);
}

}  // namespace

FILTER* OpenReaderStream(const PDFOBJ& stream) {
  PDFOBJ dictionary = stream;
  if (dictionary.Deref() != OBJ_DICT || !dictionary.u.dict->stream || !dictionary.u.dict->stream->source)
    ThrowTypeCheck();
  const STREAMINFO* info = dictionary.u.dict->stream;
  FILTER* in = info->source;
  const int64_t fileLength = in->Length();
  const int64_t position = info->position;
  if (position < 0 || position > fileLength) ThrowIoError();
  PDFOBJ lengthValue = dictionary.DictGet(Atom(N_Length));
  int64_t length = -1;
  if (lengthValue.Deref() == OBJ_INT) length = lengthValue.u.integer;
  if (length < 0 || length > fileLength - position) {
    length = LengthToEndstream(in, position, fileLength);
  } else {
    // A /Length that does not end at "endstream" is not trusted.
    in->Seek(position + length);
    KEYMATCHER endstream("endstream");
    bool found = false;
    for (int i = 0; i < 32 && !found; ++i) {
      int c = in->GetByte();
      if (c < 0) break;
      found = endstream.Feed(c) != 0;
    }
    if (!found) length = LengthToEndstream(in, position, fileLength);
  }
  FILTER* chain = new MEMSTREAM(nullptr, length);
  try {
    in->Seek(position);
    if (length > 0) in->Read(chain->start, length);
    ApplyFilterChain(&chain, dictionary);
  } catch (...) {
    CloseAndDeleteFilter(&chain);
    throw;
  }
  return chain;
}
