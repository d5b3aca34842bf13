// DCTDecode: libjpeg's decompressor over a source chain, one scanline per fill.
//
// The source manager copies the chain's bytes in blocks but stops right after each FF D9, so the
// decoder never reads past the end-of-image marker (inline images go on after it). Garbage
// before the first FF D8 is skipped; data that ends early is completed with FF D9.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "image/dct_filter.h"
#include "image/dct_libjpeg.h"
#include "image/image_limits.h"

namespace {
// Decodes a JPEG image from a source filter into rows of samples, one row per Fill. ReadHeader
// runs on the first demand for image information or data, Fill then starts libjpeg and reads
// lines, and EndCodec tears everything down at the end, on failure or on Close. C++ exceptions
// must not cross libjpeg's C frames: the source callbacks catch them, store the code in the shared
// decoder state and longjmp to the guarded entry, and the filter method throws the stored code
// once libjpeg has been left.
constexpr size_t kSourceBufferSize = 16384;
}

// Kept in one heap block that must not move, because cinfo holds pointers to the error, source and
// progress managers beside it.
struct DctDecoderState {
  jpeg_decompress_struct cinfo;
  DctErrorManager error;
  jpeg_source_mgr sourceManager;
  jpeg_progress_mgr progress;
  FILTER* source = nullptr;
  // Set at the first fill, so garbage is skipped only in front of the image.
  int soiSearched = 0;
  // Carries an FF at the end of one block over to the next, so a marker split between two reads is
  // still recognised.
  int lastWasFF = 0;
  int headerRead = 0;
  int sourceFailed = 0;
  // Meaningful only while sourceFailed is set.
  ZARVOL_RETURN_CODE sourceCode = IOERROR;
  uint8_t buffer[kSourceBufferSize];
};

namespace {

DctDecoderState* StateOf(j_decompress_ptr cinfo) { return static_cast<DctDecoderState*>(cinfo->client_data); }

// Copies bytes of the source into out (at most room) up to and including the next FF D9.
// Exceptions of the source chain stop here: libjpeg's frames have no unwind tables.
size_t CopyUntilEndMarker(DctDecoderState* s, uint8_t* out, size_t room) {
  FILTER* src = s->source;
  size_t n = 0;
  try {
    while (n < room) {
      // Without directly readable bytes a single GetByte makes the source refill; later rounds can
      // then copy from its buffer in bulk.
      if (src->pending || src->get >= src->put) {
        int byte = src->GetByte();
        if (byte < 0) break;
        out[n++] = static_cast<uint8_t>(byte);
        bool end = s->lastWasFF && byte == 0xD9;
        s->lastWasFF = byte == 0xFF;
        if (end) break;
        continue;
      }
      const uint8_t* from = src->get;
      size_t take = std::min(static_cast<size_t>(src->put - src->get), room - n);
      size_t stop = take;
      bool end = false;
      // The first byte has no predecessor in this buffer, so the carried flag stands in for it.
      // The scan below starts at the second byte and can look back safely.
      if (s->lastWasFF && from[0] == 0xD9) {
        stop = 1;
        end = true;
      } else {
        for (const uint8_t* p = from + 1; p < from + take;) {
          p = static_cast<const uint8_t*>(memchr(p, 0xD9, static_cast<size_t>(from + take - p)));
          if (!p) break;
          if (p[-1] == 0xFF) {
            // In 12 FF D9 40 the D9 is at index 2, so stop becomes 3 and the 40 stays in the
            // source. A marker inside a segment, such as that of an embedded thumbnail, merely
            // ends this block; the next fill reads on.
            stop = static_cast<size_t>(p - from) + 1;
            end = true;
            break;
          }
          ++p;
        }
      }
      memcpy(out + n, from, stop);
      // Advances by what was copied, not by what was available; this is what leaves the bytes
      // after the marker to the source's next reader.
      src->get += stop;
      n += stop;
      s->lastWasFF = from[stop - 1] == 0xFF;
      if (end) break;
    }
  } catch (ZARVOL_RETURN_CODE code) {
    s->sourceFailed = 1;
    s->sourceCode = code;
  } catch (...) {
    s->sourceFailed = 1;
    s->sourceCode = IOERROR;
  }
  return n;
}

// Skips the source up to and including the first FF D8; true when it was found.
bool SkipToStartOfImage(DctDecoderState* s) {
  try {
    int previous = -1;
    for (;;) {
      int byte = s->source->GetByte();
      if (byte < 0) return false;
      // Comparing with the previous byte also handles a run such as FF FF D8.
      if (previous == 0xFF && byte == 0xD8) return true;
      previous = byte;
    }
  } catch (ZARVOL_RETURN_CODE code) {
    s->sourceFailed = 1;
    s->sourceCode = code;
  } catch (...) {
    s->sourceFailed = 1;
    s->sourceCode = IOERROR;
  }
  return false;
}

// A failure of the source chain ends libjpeg's work like a libjpeg error.
void EscapeOnSourceFailure(DctDecoderState* s) {
  // Must be called outside the try blocks and with no objects alive that need a destructor, since
  // longjmp runs none.
  if (s->sourceFailed) longjmp(s->error.escape, 1);
}

void NoOp(j_decompress_ptr) {}

boolean DctFillInputBuffer(j_decompress_ptr cinfo) {
  DctDecoderState* s = StateOf(cinfo);
  size_t n = 0;
  if (!s->soiSearched) {
    s->soiSearched = 1;
    if (SkipToStartOfImage(s)) {
      // The search consumed the marker, but libjpeg expects to see it, so it is put back at the
      // front of the buffer.
      s->buffer[0] = 0xFF;
      s->buffer[1] = 0xD8;
      n = 2;
    }
    EscapeOnSourceFailure(s);
  }
  n += CopyUntilEndMarker(s, s->buffer + n, kSourceBufferSize - n);
  EscapeOnSourceFailure(s);
  // Reached when the source has nothing more to give; the made-up end marker lets libjpeg finish a
  // truncated image with a warning.
  if (n == 0) {
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    n = 2;
  }
  s->sourceManager.next_input_byte = s->buffer;
  s->sourceManager.bytes_in_buffer = n;
  // Returning FALSE would ask libjpeg to suspend, which the callers here are not written for.
  return TRUE;
}

void DctSkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  DctDecoderState* s = StateOf(cinfo);
  jpeg_source_mgr* manager = &s->sourceManager;
  size_t n = static_cast<size_t>(count);
  if (n <= manager->bytes_in_buffer) {
    manager->next_input_byte += n;
    manager->bytes_in_buffer -= n;
    return;
  }
  // To skip 500 bytes with 200 buffered, the buffer is emptied and 300 are taken from the source.
  // libjpeg then finds no bytes and calls the fill function.
  n -= manager->bytes_in_buffer;
  manager->bytes_in_buffer = 0;
  try {
    FILTER* src = s->source;
    while (n > 0) {
      if (src->pending || src->get >= src->put) {
        // Running out while skipping is no failure here; the next fill supplies the end marker.
        if (src->GetByte() < 0) break;
        --n;
        continue;
      }
      size_t take = std::min(static_cast<size_t>(src->put - src->get), n);
      src->get += take;
      n -= take;
    }
  } catch (ZARVOL_RETURN_CODE code) {
    s->sourceFailed = 1;
    s->sourceCode = code;
  } catch (...) {
    s->sourceFailed = 1;
    s->sourceCode = IOERROR;
  }
  // The byte before the gap is no neighbour of the byte after it, so an old FF must not pair with
  // a following D9.
  s->lastWasFF = 0;
  EscapeOnSourceFailure(s);
}

void DctProgress(j_common_ptr cinfo) {
  j_decompress_ptr decompressor = reinterpret_cast<j_decompress_ptr>(cinfo);
  // A small progressive file can declare very many scans, each costing a pass over the image; the
  // limit bounds that work.
  if (decompressor->input_scan_number > kMaxJpegScans) {
    LogPrintf("%% DCTDecode error: %s\n", "too many scans");
    longjmp(StateOf(decompressor)->error.escape, 1);
  }
}

// The guarded entries into libjpeg: 0 when libjpeg failed (the message is logged).
int GuardedReadHeader(DctDecoderState* s) {
  // The jump target is valid only while this function is active, so each entry into libjpeg sets
  // its own.
  if (setjmp(s->error.escape)) return 0;
  jpeg_read_header(&s->cinfo, TRUE);
  return 1;
}

int GuardedStart(DctDecoderState* s) {
  if (setjmp(s->error.escape)) return 0;
  jpeg_start_decompress(&s->cinfo);
  return 1;
}

// 1 with a line, 0 on failure.
int GuardedReadLine(DctDecoderState* s, uint8_t* row) {
  if (setjmp(s->error.escape)) return 0;
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(&s->cinfo, rows, 1) == 1 ? 1 : 0;
}

// Finishing reads on through the end-of-image marker, which leaves the source just behind the
// image.
int GuardedFinish(DctDecoderState* s) {
  if (setjmp(s->error.escape)) return 0;
  jpeg_finish_decompress(&s->cinfo);
  return 1;
}

}  // namespace

DCTDecode::DCTDecode(FILTER* source) : DECODINGFILTER(source) {
  state = new (std::nothrow) DctDecoderState;
  if (!state) ThrowLimitCheck();
  DctDecoderState* s = state;
  s->source = source;
  // The error manager has to be in place before the create call, which can already fail and jump.
  s->cinfo.err = DctStdError(&s->error);
  if (setjmp(s->error.escape)) {
    delete s;
    state = nullptr;
    ThrowIoError();
  }
  jpeg_create_decompress(&s->cinfo);
  s->cinfo.client_data = s;
  // Set after creation, because the memory manager is made by it.
  s->cinfo.mem->max_memory_to_use = static_cast<long>(ImageMemoryBudget());
  s->sourceManager.init_source = NoOp;
  s->sourceManager.fill_input_buffer = DctFillInputBuffer;
  s->sourceManager.skip_input_data = DctSkipInputData;
  s->sourceManager.resync_to_restart = jpeg_resync_to_restart;
  s->sourceManager.term_source = NoOp;
  s->sourceManager.next_input_byte = nullptr;
  // An empty buffer makes libjpeg's first read call the fill function; nothing is read from the
  // source during construction.
  s->sourceManager.bytes_in_buffer = 0;
  s->cinfo.src = &s->sourceManager;
  s->progress.progress_monitor = DctProgress;
  s->cinfo.progress = &s->progress;
  start = get = put = end = nullptr;
}

DCTDecode::~DCTDecode() { EndCodec(); }

// Can be called repeatedly: a second call finds no state and no row.
void DCTDecode::EndCodec() {
  if (state) {
    // libjpeg accepts a finish only after the last line has been read; an image left early is
    // aborted instead. A failed finish is not reported, as the rows have been delivered by then.
    if (started && state->cinfo.output_scanline >= state->cinfo.output_height) {
      if (!GuardedFinish(state)) jpeg_abort_decompress(&state->cinfo);
    } else {
      jpeg_abort_decompress(&state->cinfo);
    }
    jpeg_destroy_decompress(&state->cinfo);
    delete state;
    state = nullptr;
  }
  // The filter's pointers are cleared before the row they point into is freed.
  if (start == row) start = get = put = end = nullptr;
  free(row);
  row = nullptr;
}

void DCTDecode::ReadHeader() {
  if (!state || state->headerRead) return;
  int ok = GuardedReadHeader(state);
  if (ok && state->sourceFailed) ok = 0;
  if (!ok) {
    // The code is read before EndCodec, which deletes the state that holds it. Fill keeps the same
    // order.
    ZARVOL_RETURN_CODE code = state->sourceFailed ? state->sourceCode : IOERROR;
    EndCodec();
    eof = 1;
    Throw(code);
  }
  state->headerRead = 1;
  // Colour settings can be changed between reading the header and starting; equal input and output
  // spaces mean that no conversion is made.
  jpeg_decompress_struct& cinfo = state->cinfo;
  // An Adobe marker that says "no transform" wins over libjpeg's guess of YCbCr (JFIF).
  if (cinfo.saw_Adobe_marker && cinfo.Adobe_transform == 0 && cinfo.jpeg_color_space == JCS_YCbCr)
    cinfo.jpeg_color_space = cinfo.out_color_space;
}

void DCTDecode::GetImageInfo(IMAGEINFO& info) {
  info = IMAGEINFO();
  ReadHeader();
  if (!state) return;
  const jpeg_decompress_struct& cinfo = state->cinfo;
  info.width = static_cast<int>(cinfo.image_width);
  info.height = static_cast<int>(cinfo.image_height);
  info.bitsPerComponent = 8;
  info.components = cinfo.num_components;
  // Unit 1 is dots per inch and unit 2 dots per centimetre: 118 per centimetre becomes 118 * 2.54
  // = 299.72. A zero density gives 96, and for other units the fields keep their defaults.
  if (cinfo.density_unit == 1 || cinfo.density_unit == 2) {
    const double scale = cinfo.density_unit == 2 ? 2.54 : 1.0;
    info.xResolution = cinfo.X_density ? cinfo.X_density * scale : 96;
    info.yResolution = cinfo.Y_density ? cinfo.Y_density * scale : 96;
  }
}

void DCTDecode::Fill() {
  get = put = start;
  pending = 0;
  savedPut = nullptr;
  if (eof || !state) {
    eof = 1;
    return;
  }
  ReadHeader();
  // Starting is delayed to the first Fill, so the image information can be read without decoding.
  if (!started) {
    int ok = GuardedStart(state);
    if (ok && state->sourceFailed) ok = 0;
    if (ok) {
      rowBytes = static_cast<int>(state->cinfo.output_width) * state->cinfo.output_components;
      // A row of 640 RGB pixels takes 1920 bytes. At least one byte is requested, so a null result
      // can only mean failure.
      row = static_cast<uint8_t*>(malloc(static_cast<size_t>(rowBytes > 0 ? rowBytes : 1)));
      if (!row) ok = 0;
    }
    if (!ok) {
      ZARVOL_RETURN_CODE code = state->sourceFailed ? state->sourceCode : IOERROR;
      EndCodec();
      eof = 1;
      Throw(code);
    }
    started = 1;
  }
  // The window stays empty until the line is decoded; moving put at the end of this function is
  // what hands the row out.
  start = get = put = row;
  end = row + rowBytes;
  // An image of three lines takes three fills; the fourth comes here, finishes the codec and
  // reports the end.
  if (state->cinfo.output_scanline >= state->cinfo.output_height) {
    EndCodec();
    eof = 1;
    return;
  }
  if (!GuardedReadLine(state, row) || state->sourceFailed) {
    ZARVOL_RETURN_CODE code = state->sourceFailed ? state->sourceCode : IOERROR;
    EndCodec();
    eof = 1;
    Throw(code);
  }
  put = row + rowBytes;
}

int DCTDecode::Close() {
  // The codec goes first, because finishing it may still read from the source.
  EndCodec();
  eof = 1;
  return DECODINGFILTER::Close();
}

// A constructor that fails deletes the source through the base destructor.
DCTDecode* NewDCTDecode(FILTER* source) { return new DCTDecode(source); }
