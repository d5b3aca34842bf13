// CountedDecode: the first count bytes of its source.
#include <cstring>
#include <new>

#include "engine/filter_decode.h"

// A plain operator new must not return null, so a missing block becomes bad_alloc.
void* CountedDecode::operator new(size_t size) {
  void* block = TakeStreamBlock(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void CountedDecode::operator delete(void* block, size_t size) { GiveBackStreamBlock(block, size); }

CountedDecode::CountedDecode(FILTER* source, int64_t count) : DECODINGFILTER(source), left(count) {
  // The base set these to its own buffer; this class reads into output instead.
  start = get = put = output;
  end = output + sizeof output;
}

CountedDecode::~CountedDecode() = default;

void CountedDecode::Fill() {
  start = get = put = output;
  end = output + sizeof output;
  if (eof) return;
  // Never asks for more than is left, so the source is not read past the count.
  int64_t want = left < static_cast<int64_t>(sizeof output) ? left : static_cast<int64_t>(sizeof output);
  int64_t got = want > 0 ? source->Read(output, want) : 0;
  left -= got;
  put = output + got;
  // eof is set along with the last bytes, which still wait between get and put.
  if (got < want || left <= 0) eof = 1;
}
