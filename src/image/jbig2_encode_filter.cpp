/*
 * Collects the rows of a bilevel image into a library page and encodes that page into the target
 * when the filter is closed. The buffer holds one row; Flush moves it, inverted and reordered,
 * into the page. Nothing reaches the target before Close, which runs the encoder and lets
 * TargetSink pass its output on window by window.
 */
#include <cstdlib>
#include <cstring>

#include "encode/jb2_page_encoder.h"
#include "engine/api_return_codes.h"
#include "err/vek_state.h"
#include "image/jbig2_filter.h"
#include "image/vek_image.h"
#include "jbig2/data_sink.h"
#include "jbig2/jb2_limits.h"

namespace {

constexpr int kWriteError = 2001;

// A sink whose full window is written to the target stream.
struct TargetSink {
  Jb2DataSink sink{};
  FILTER* target = nullptr;
  uint8_t window[16384];

  static int MoreData(Jb2DataSink* sink) {
    auto* self = static_cast<TargetSink*>(sink->user);
    return self->Commit();
  }
  // Serves both the library's callback and the last, partly filled window. An exception becomes an
  // error code here so that it does not unwind through the library; Close turns the code into
  // IOERROR.
  int Commit() {
    try {
      if (sink.bufpos > 0) target->Write(window, sink.bufpos);
    } catch (...) {
      return kWriteError;
    }
    sink.bufpos = 0;
    return 0;
  }
};

}  // namespace

JBIG2Encode::JBIG2Encode(FILTER* target, int64_t width, int64_t height, int quality, int dpi)
    : ENCODINGFILTER(target) {
  if (width < 1 || height < 1 || width > kJb2MaxSide || height > kJb2MaxSide) ThrowRangeCheck();
  this->width = int32_t(width);
  this->height = int32_t(height);
  this->quality = quality < 0 ? 0 : quality > 100 ? 100 : quality;
  this->dpi = dpi > 0 ? dpi : 0;
  rowBytes = int32_t((width + 7) / 8);
  // Marks the pixels in use in the last byte: width 10 takes 2 bytes and leaves 2 pixels there, so
  // the mask is 0xC0.
  lastByteMask = width % 8 ? uint8_t(0xFF << (8 - width % 8)) : 0xFF;
  if (Vek_InitVekState(&state, nullptr, nullptr, nullptr, Jb2ErrorCallback, 1, 0)) ThrowLimitCheck();
  row = static_cast<uint8_t*>(std::malloc(size_t(rowBytes)));
  if (!row || VekImage_new(state, VEK_IMAGE_PACKED, this->width, this->height, &page) || !page) {
    Release();
    ThrowLimitCheck();
  }
  // The row buffer takes exactly one row.
  start = put = row;
  get = end = row + rowBytes;
  writeMode = 1;
}

// An encoder that was not closed writes its page here, so the target must outlive it.
JBIG2Encode::~JBIG2Encode() {
  try {
    Close();
  } catch (...) {
    // The failure was thrown by the Close of whoever finished the stream.
  }
  Release();
}

void JBIG2Encode::Release() {
  if (start == row) start = get = put = end = savedPut = nullptr;
  std::free(row);
  row = nullptr;
  VekImage_free(page);
  page = nullptr;
  Vek_FreeVekState(&state);
}

void JBIG2Encode::Flush() {
  // An incomplete row stays in the buffer untouched; at Close it is left out of the page.
  if (!row || put - start < rowBytes) return;
  if (rowsReceived < height) {
    auto* words = reinterpret_cast<uint8_t*>(VekImage_packedRow(page, rowsReceived));
    for (int32_t i = 0; i < rowBytes; ++i) words[i ^ 3] = uint8_t(~row[i]);
    // The complement has turned zero padding bits into black ones; the mask clears them.
    words[(rowBytes - 1) ^ 3] &= lastByteMask;
    ++rowsReceived;
  }
  put = start;
  get = end;
}

int JBIG2Encode::Close() {
  if (eof) return 0;
  int code = 0;
  if (state) {
    Flush();
    TargetSink out;
    out.target = target;
    out.sink.buf = out.window;
    out.sink.capacity = int32_t(sizeof out.window);
    out.sink.moreData = TargetSink::MoreData;
    out.sink.user = &out;
    out.sink.state = state;
    Jb2PageEncoding encoding{quality, JB2_SYMBOLS_MQ, nullptr, dpi};
    code = jb2EncodePage(state, page, &encoding, &out.sink);
    if (!code) code = out.Commit();
  }
  Release();
  writeMode = 0;
  // Set before the throw, so the destructor's Close returns at once after a failed one.
  eof = 1;
  if (code) ThrowIoError();
  return FILTER::Close();
}

FILTER* NewJBIG2Encode(FILTER* target, int64_t width, int64_t height, int quality, int dpi) {
  return new JBIG2Encode(target, width, height, quality, dpi);
}
