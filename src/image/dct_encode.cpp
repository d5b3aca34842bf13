// DCTEncode: a baseline JPEG of whole rows, written through a 16 KB destination buffer into a
// target the filter does not own.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/api_return_codes.h"
#include "image/dct_filter.h"
#include "image/dct_libjpeg.h"
#include "image/image_limits.h"

namespace {
// Turns rows of samples into a JPEG, one row at a time, with libjpeg's output gathered in the
// state's buffer and sent to the target when that is full and once more at the finish. Init must
// succeed before rows are accepted; Flush then compresses each full row, and Close pads, finishes
// and frees the codec. The Guarded functions set the jump point before they call libjpeg, so a
// libjpeg error and a failing target both come back as 0. The methods then free the codec and
// throw the matching code.
constexpr size_t kDestinationBufferSize = 16384;
}

struct DctEncoderState {
  jpeg_compress_struct cinfo;
  DctErrorManager error;
  jpeg_destination_mgr destination;
  FILTER* target = nullptr;
  // Set once jpeg_create_compress has returned. Until then cinfo is uninitialised and EndCodec
  // must not destroy it.
  int created = 0;
  int targetFailed = 0;
  ZARVOL_RETURN_CODE targetCode = IOERROR;
  uint8_t buffer[kDestinationBufferSize];
};

namespace {

DctEncoderState* StateOf(j_compress_ptr cinfo) { return static_cast<DctEncoderState*>(cinfo->client_data); }

// Writes n bytes to the target; a failure of the target leaves libjpeg like a libjpeg error.
void WriteToTarget(DctEncoderState* s, size_t n) {
  // An exception must not unwind through libjpeg's C frames, so its code is stored and the jump is
  // made after the handlers have ended.
  try {
    if (n) s->target->Write(s->buffer, static_cast<int64_t>(n));
  } catch (ZARVOL_RETURN_CODE code) {
    s->targetFailed = 1;
    s->targetCode = code;
  } catch (...) {
    s->targetFailed = 1;
    s->targetCode = IOERROR;
  }
  if (s->targetFailed) longjmp(s->error.escape, 1);
}

void DctInitDestination(j_compress_ptr cinfo) {
  DctEncoderState* s = StateOf(cinfo);
  s->destination.next_output_byte = s->buffer;
  s->destination.free_in_buffer = kDestinationBufferSize;
}

boolean DctEmptyOutputBuffer(j_compress_ptr cinfo) {
  DctEncoderState* s = StateOf(cinfo);
  // libjpeg calls this with the buffer full but may not have updated the two destination fields,
  // so the full size is written whatever they say.
  WriteToTarget(s, kDestinationBufferSize);
  s->destination.next_output_byte = s->buffer;
  s->destination.free_in_buffer = kDestinationBufferSize;
  return TRUE;
}

void DctTermDestination(j_compress_ptr cinfo) {
  DctEncoderState* s = StateOf(cinfo);
  // Only the used part is left to write: with 16000 bytes free, 384 go out.
  WriteToTarget(s, kDestinationBufferSize - s->destination.free_in_buffer);
  s->destination.next_output_byte = s->buffer;
  s->destination.free_in_buffer = kDestinationBufferSize;
}

int GuardedStart(DctEncoderState* s, int width, int height, int components, int quality, int density) {
  if (setjmp(s->error.escape)) return 0;
  jpeg_compress_struct& cinfo = s->cinfo;
  jpeg_create_compress(&cinfo);
  s->created = 1;
  cinfo.client_data = s;
  cinfo.mem->max_memory_to_use = static_cast<long>(ImageMemoryBudget());
  s->destination.init_destination = DctInitDestination;
  s->destination.empty_output_buffer = DctEmptyOutputBuffer;
  s->destination.term_destination = DctTermDestination;
  cinfo.dest = &s->destination;
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components == 4 ? 4 : components == 3 ? 3 : 1;
  cinfo.in_color_space = components == 4 ? JCS_CMYK : components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // Needs in_color_space, and resets colour space, density and quality, so those are set after it.
  jpeg_set_defaults(&cinfo);
  if (components == 4) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  if (density) {
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(density);
    cinfo.Y_density = static_cast<UINT16>(density);
  }
  // TRUE limits the quantisation values to 8 bits, which a baseline JPEG requires.
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  return 1;
}

int GuardedWriteLine(DctEncoderState* s, uint8_t* row) {
  if (setjmp(s->error.escape)) return 0;
  JSAMPROW rows[1] = {row};
  jpeg_write_scanlines(&s->cinfo, rows, 1);
  return 1;
}

int GuardedFinish(DctEncoderState* s) {
  if (setjmp(s->error.escape)) return 0;
  jpeg_finish_compress(&s->cinfo);
  return 1;
}

}  // namespace

DCTEncode::DCTEncode(FILTER* target) : ENCODINGFILTER(target) {}

DCTEncode::~DCTEncode() {
  try {
    Close();
  } catch (...) {
    // A failing target was already reported by whoever closed the encoder.
  }
  EndCodec();
}

void DCTEncode::EndCodec() {
  if (state) {
    if (state->created) jpeg_destroy_compress(&state->cinfo);
    delete state;
    state = nullptr;
  }
  // The base class's pointers refer to the row, so they are cleared before it is freed.
  if (start == row) start = get = put = end = nullptr;
  free(row);
  row = nullptr;
}

void DCTEncode::Init(int width, int height, int components, int quality, double dpi) {
  if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) ThrowRangeCheck();
  if (components != 1 && components != 3 && components != 4) ThrowRangeCheck();
  if (quality > 100) quality = 100;
  if (quality < 0) quality = 50;
  // 299.6 becomes 300; 0.4 becomes 0 and leaves the density unset, as does a NaN or a value above
  // 65535.
  const double rounded = std::floor(dpi + 0.5);
  const int density = rounded >= 1 && rounded <= 65535 ? static_cast<int>(rounded) : 0;
  const int channels = components;
  rowBytes = width * channels;
  this->height = height;
  rowsWritten = 0;
  state = new (std::nothrow) DctEncoderState;
  // Zeroed because Close without any row written compresses this buffer for the full height.
  row = static_cast<uint8_t*>(calloc(static_cast<size_t>(rowBytes), 1));
  if (!state || !row) {
    EndCodec();
    ThrowLimitCheck();
  }
  state->target = target;
  state->cinfo.err = DctStdError(&state->error);
  if (!GuardedStart(state, width, height, channels, quality, density)) {
    ZARVOL_RETURN_CODE code = state->targetFailed ? state->targetCode : IOERROR;
    EndCodec();
    Throw(code);
  }
  // The row is the write buffer, with room for exactly one row.
  start = put = row;
  get = end = row + rowBytes;
  writeMode = 1;
  pending = 0;
  savedPut = nullptr;
}

void DCTEncode::Flush() {
  if (!state || !row) return;
  // Rows past the height are dropped here too, without an error.
  if (put - start == rowBytes && rowsWritten < height) {
    if (!GuardedWriteLine(state, row)) {
      // Copied first, because EndCodec deletes the state that holds it.
      ZARVOL_RETURN_CODE code = state->targetFailed ? state->targetCode : IOERROR;
      EndCodec();
      writeMode = 0;
      eof = 1;
      Throw(code);
    }
    ++rowsWritten;
  }
  put = start;
  get = end;
}

int DCTEncode::Close() {
  if (eof) return 0;
  if (state && row) {
    Flush();
    // Missing rows repeat the last row in the buffer.
    while (state && rowsWritten < height) {
      // Marks the buffer as full so that Flush takes it again. Flush counts a row or throws, so
      // the loop ends: 7 of 10 rows written gives three passes.
      put = start + rowBytes;
      Flush();
    }
    // libjpeg fails the finish when rows are missing, hence the padding before it.
    if (state && !GuardedFinish(state)) {
      ZARVOL_RETURN_CODE code = state->targetFailed ? state->targetCode : IOERROR;
      EndCodec();
      writeMode = 0;
      eof = 1;
      Throw(code);
    }
  }
  EndCodec();
  writeMode = 0;
  eof = 1;
  return FILTER::Close();
}

DCTEncode* NewDCTEncode(FILTER* target, int width, int height, int components, int quality, double dpi) {
  DCTEncode* encoder = new DCTEncode(target);
  try {
    encoder->Init(width, height, components, quality, dpi);
  } catch (...) {
    delete encoder;
    throw;
  }
  return encoder;
}
