/*
 * Decodes an embedded JBIG2 page whole during construction, then hands it out one row at a time.
 * NewJBIG2Decode opens the globals and gives them with the source to the constructor, which reads
 * both into memory and runs the library under a budget taken from the declared size. Fill then
 * converts a row of the held page per call, and Release frees page, state and row at the end of
 * the data, on Close, on failure and on destruction.
 */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter_decode.h"
#include "engine/pdfobj.h"
#include "err/vek_state.h"
#include "image/jbig2_filter.h"
#include "image/vek_image.h"
#include "jbig2/jb2_decoder.h"

namespace {

constexpr uint8_t kFileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int kEndOfInput = 2000;
constexpr int kImageCorePrinter = 10002;

// Every byte of the stream, in memory; IOERROR past kJb2MaxInput.
std::vector<uint8_t> ReadAll(FILTER* input) {
  // The limit is tested before a block is appended, so the result stays within 2^30 bytes and its
  // length fits the int32_t the decoder takes. A read shorter than the block counts as the end of
  // the input.
  std::vector<uint8_t> bytes;
  uint8_t block[4096];
  for (;;) {
    int64_t n = input->Read(block, sizeof block);
    if (n <= 0) break;
    if (int64_t(bytes.size()) + n > kJb2MaxInput) ThrowIoError();
    bytes.insert(bytes.end(), block, block + n);
    if (n < int64_t(sizeof block)) break;
  }
  return bytes;
}

// Null is accepted, and an exception from Close is swallowed so that the delete still runs.
void DeleteChain(FILTER* chain) {
  if (!chain) return;
  chain->fd = -1;
  try {
    chain->Close();
  } catch (...) {
  }
  delete chain;
}

}  // namespace

int64_t Jb2DecodeBudget(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return kJb2DecodeUnknownBudget;
  // Rows are padded to 32-bit words: 1000 x 1000 gives 32 words or 128 bytes a row, 128000 in all,
  // and a budget of 512000 plus the allowance before the cap. With both sides below 2^31 the
  // product stays under 2^61, so nothing overflows.
  const int64_t bitmap = (width + 31) / 32 * 4 * height;
  const int64_t budget = 4 * bitmap + kJb2DecodeAllowance;
  return budget < int64_t(VEK_DEFAULT_MEMORY_BUDGET) ? budget : int64_t(VEK_DEFAULT_MEMORY_BUDGET);
}

int64_t Jb2FileHeaderLength(const uint8_t* data, int64_t length) {
  if (length < 8 || std::memcmp(data, kFileId, 8) != 0) return 0;
  if (length < 9) return -1;
  const uint8_t flags = data[8];
  if (!(flags & 1)) return -1;  // random-access organisation
  // Flags 0x01 give 13 bytes (8 of ID, 1 of flags, 4 of page count); 0x03 gives 9.
  const int64_t size = flags & 2 ? 9 : 13;  // bit 1: number of pages unknown, no count field
  return length < size ? -1 : size;
}

void Jb2ErrorCallback(void*, const char* sourcePath, const char* functionName, int line, int code,
                      const char* message) {
  if (code == kEndOfInput || code == kImageCorePrinter) return;
  LogPrintf("JB2Error at %s.%d(%s) %d (%s)\n", sourcePath ? sourcePath : "", line, functionName ? functionName : "",
            code, message ? message : Vek_GetErrorMessage(code));
}

JBIG2Decode::JBIG2Decode(FILTER* source, FILTER* globals, int64_t width, int64_t height) : DECODINGFILTER(source) {
  try {
    std::vector<uint8_t> globalBytes;
    if (globals) globalBytes = ReadAll(globals);
    DeleteChain(globals);
    // Cleared so that the handler below does not delete the chain again when a later step throws.
    globals = nullptr;
    std::vector<uint8_t> data = ReadAll(source);
    // Some producers write the file header before the segments: read past it.
    const int64_t skip = Jb2FileHeaderLength(data.data(), int64_t(data.size()));
    const int64_t globalSkip = Jb2FileHeaderLength(globalBytes.data(), int64_t(globalBytes.size()));
    if (skip < 0 || globalSkip < 0) ThrowIoError();
    if (Vek_InitVekState(&state, nullptr, nullptr, nullptr, Jb2ErrorCallback, 0, 0)) ThrowIoError();
    Vek_SetMemoryBudget(state, size_t(Jb2DecodeBudget(width, height)));
    const uint8_t* globalData = globalBytes.empty() ? nullptr : globalBytes.data() + globalSkip;
    int code = jb2DecodeEmbeddedPage(state, globalData, int32_t(globalBytes.size() - size_t(globalSkip)),
                                     data.data() + skip, int32_t(data.size() - size_t(skip)), &page, nullptr);
    // The end of input is silent in the reports; here it came inside a segment, so it is a failure.
    if (code == kEndOfInput) LogPrintf("JB2Error %d (%s)\n", code, "data ended inside a segment");
    if (code || !page) ThrowIoError();
    pageWidth = page->header.width;
    pageHeight = page->header.height;
    rowBytes = int32_t((int64_t(pageWidth) + 7) / 8);
    row = static_cast<uint8_t*>(std::malloc(size_t(rowBytes ? rowBytes : 1)));
    if (!row) ThrowIoError();
  } catch (...) {
    // The destructor does not run when the constructor throws, so what was acquired so far is
    // released here.
    DeleteChain(globals);
    Release();
    throw;
  }
}

JBIG2Decode::~JBIG2Decode() { Release(); }

void JBIG2Decode::Release() {
  if (start == row) start = get = put = end = nullptr;
  std::free(row);
  row = nullptr;
  VekImage_free(page);
  page = nullptr;
  Vek_FreeVekState(&state);
}

void JBIG2Decode::Fill() {
  if (eof) return;
  if (!page || nextRow >= page->header.height) {
    // The page is freed as soon as its rows run out. The pointers then move to the filter's own
    // buffer, because row no longer exists.
    Release();
    start = get = put = end = buffer;
    eof = 1;
    return;
  }
  const auto* words = reinterpret_cast<const uint8_t*>(VekImage_packedRow(page, nextRow));
  // XOR 3 reverses the bytes within each word (0, 1, 2, 3 are read from 3, 2, 1, 0), and the
  // complement turns the library's black 1 bits into 0.
  for (int32_t i = 0; i < rowBytes; ++i) row[i] = uint8_t(~words[i ^ 3]);
  ++nextRow;
  start = get = row;
  put = end = row + rowBytes;
}

int JBIG2Decode::Close() {
  Release();
  start = get = put = buffer;
  end = buffer + sizeof buffer;
  return DECODINGFILTER::Close();
}

void JBIG2Decode::GetImageInfo(IMAGEINFO& info) {
  info.width = pageWidth;
  info.height = pageHeight;
  info.bitsPerComponent = 1;
  info.components = 1;
  info.xResolution = 96;
  info.yResolution = 96;
}

DECODINGFILTER* NewJBIG2Decode(FILTER* source, const PDFOBJ& decodeParms, int64_t width, int64_t height) {
  FILTER* globals = nullptr;
  PDFOBJ entry = decodeParms.DictGet(Atom(N_JBIG2Globals));
  if (entry.type == OBJ_REF) {
    try {
      PDFOBJ stream = entry;
      if (stream.Deref() != OBJ_DICT || !stream.IsStream()) ThrowIoError();
      globals = OpenStream(1, entry);
    } catch (...) {
      // The constructor that would take over the source is not reached on this path, so the source
      // is deleted here.
      source->fd = -1;
      delete source;
      throw;
    }
  }
  return new JBIG2Decode(source, globals, width, height);
}
