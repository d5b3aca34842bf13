// The two bases of every codec: DECODINGFILTER reads from an owned source, ENCODINGFILTER writes
// into a target it does not own.
#include "engine/api_return_codes.h"
#include "engine/filter.h"

DECODINGFILTER::DECODINGFILTER(FILTER* source) : source(source) {
  start = get = put = buffer;
  end = buffer + sizeof buffer;
}

DECODINGFILTER::~DECODINGFILTER() {
  if (source) {
    source->fd = -1;
    delete source;
  }
}

int DECODINGFILTER::Close() {
  if (source) {
    FILTER* chain = source;
    source = nullptr;
    // The bottom of a chain may be a slice of the document's file: never close its descriptor.
    chain->fd = -1;
    try {
      chain->Close();
    } catch (...) {
      delete chain;
      FILTER::Close();
      throw;
    }
    delete chain;
  }
  return FILTER::Close();
}

void DECODINGFILTER::GetImageInfo(IMAGEINFO& info) { ThrowIoError(); }

ENCODINGFILTER::ENCODINGFILTER(FILTER* target) : target(target) {
  start = put = buffer;
  get = end = buffer + sizeof buffer;
  writeMode = 1;
}

ENCODINGFILTER::~ENCODINGFILTER() = default;

void ENCODINGFILTER::Flush() {
  if (writeMode) WriteWaiting();
  writeMode = 1;
  put = start;
  get = end;
  pending = 0;
  savedPut = nullptr;
  if (target) target->Flush();
}

int ENCODINGFILTER::Close() {
  try {
    Flush();
  } catch (...) {
    writeMode = 0;
    FILTER::Close();
    throw;
  }
  writeMode = 0;
  return FILTER::Close();
}
