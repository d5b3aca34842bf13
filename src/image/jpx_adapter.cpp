// The OpenJPEG adapter of the JPX filters. Codestreams live in memory on both sides, so
// OpenJPEG's skip and seek callbacks always work; each codec has its own message sink.
#include "image/jpx_adapter.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"

namespace {

// Logs each line of OpenJPEG's error messages and remembers that an error came.
struct JpxMessageSink {
  // Carried over between calls, so a message that arrives in pieces, "abc" then "def\n", gets one
  // prefix.
  int atLineStart = 1;
  // Never cleared: after one error, each later check of this codec's sink throws too.
  int failed = 0;

  void Put(const char* text) {
    if (!text || !*text) return;
    if (atLineStart) LogPrintf("%%KDU ! ");
    LogPrintf("%s", text);
    atLineStart = text[strlen(text) - 1] == '\n';
  }
};

// Runs inside OpenJPEG's C code, where an exception must not pass, so it just sets the flag for
// the caller to test after the call.
void OnError(const char* message, void* data) {
  JpxMessageSink* sink = static_cast<JpxMessageSink*>(data);
  sink->Put(message);
  sink->failed = 1;
}

// Warnings and informational messages are dropped here and do not set failed.
void Ignore(const char*, void*) {}

void InstallSink(opj_codec_t* codec, JpxMessageSink* sink) {
  opj_set_error_handler(codec, OnError, sink);
  opj_set_warning_handler(codec, Ignore, sink);
  opj_set_info_handler(codec, Ignore, sink);
}

// A byte vector read or written by OpenJPEG at a position.
struct MemoryStream {
  std::vector<uint8_t> bytes;
  size_t position = 0;
};

// A request past the end is cut short; with 10 bytes and position 8, asking for 4 returns 2. The
// next call returns -1, OpenJPEG's end-of-stream value.
OPJ_SIZE_T ReadMemory(void* buffer, OPJ_SIZE_T n, void* data) {
  MemoryStream* m = static_cast<MemoryStream*>(data);
  if (m->position >= m->bytes.size()) return static_cast<OPJ_SIZE_T>(-1);
  size_t take = std::min(static_cast<size_t>(n), m->bytes.size() - m->position);
  memcpy(buffer, m->bytes.data() + m->position, take);
  m->position += take;
  return take;
}

// Overwrites bytes after a seek back and grows the vector past its end; resize fills with zeros
// any gap that a skip or seek left. A failed allocation becomes -1, because no exception may cross
// OpenJPEG.
OPJ_SIZE_T WriteMemory(void* buffer, OPJ_SIZE_T n, void* data) {
  MemoryStream* m = static_cast<MemoryStream*>(data);
  try {
    if (m->position + n > m->bytes.size()) m->bytes.resize(m->position + n);
  } catch (...) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
  memcpy(m->bytes.data() + m->position, buffer, n);
  m->position += n;
  return n;
}

// Returns the distance actually moved, cut at the end of the data, and -1 when nothing is left.
OPJ_OFF_T SkipReading(OPJ_OFF_T n, void* data) {
  MemoryStream* m = static_cast<MemoryStream*>(data);
  if (n < 0) return -1;
  if (m->position >= m->bytes.size()) return -1;
  size_t take = std::min(static_cast<size_t>(n), m->bytes.size() - m->position);
  m->position += take;
  return static_cast<OPJ_OFF_T>(take);
}

// Moves the position without growing the vector; the next WriteMemory does that.
OPJ_OFF_T SkipWriting(OPJ_OFF_T n, void* data) {
  MemoryStream* m = static_cast<MemoryStream*>(data);
  if (n < 0) return -1;
  m->position += static_cast<size_t>(n);
  return n;
}

// A target equal to the size is accepted; the next read then reports the end.
OPJ_BOOL SeekReading(OPJ_OFF_T target, void* data) {
  MemoryStream* m = static_cast<MemoryStream*>(data);
  if (target < 0 || static_cast<uint64_t>(target) > m->bytes.size()) return OPJ_FALSE;
  m->position = static_cast<size_t>(target);
  return OPJ_TRUE;
}

OPJ_BOOL SeekWriting(OPJ_OFF_T target, void* data) {
  MemoryStream* m = static_cast<MemoryStream*>(data);
  if (target < 0) return OPJ_FALSE;
  m->position = static_cast<size_t>(target);
  return OPJ_TRUE;
}

opj_stream_t* NewStream(MemoryStream* memory, bool reading) {
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, reading ? OPJ_TRUE : OPJ_FALSE);
  if (!stream) return nullptr;
  // The null free function leaves ownership with the caller: memory must outlive the stream.
  opj_stream_set_user_data(stream, memory, nullptr);
  if (reading) {
    // OpenJPEG works out how many bytes are left from this length.
    opj_stream_set_user_data_length(stream, memory->bytes.size());
    opj_stream_set_read_function(stream, ReadMemory);
    opj_stream_set_skip_function(stream, SkipReading);
    opj_stream_set_seek_function(stream, SeekReading);
  } else {
    opj_stream_set_write_function(stream, WriteMemory);
    opj_stream_set_skip_function(stream, SkipWriting);
    opj_stream_set_seek_function(stream, SeekWriting);
  }
  return stream;
}

uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t ReadU16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
// Adds in 64 bits so that a near the 32-bit limit does not wrap: CeilDiv(0xFFFFFFFF, 2) is
// 0x80000000.
uint32_t CeilDiv(uint32_t a, uint32_t b) { return static_cast<uint32_t>((uint64_t(a) + b - 1) / b); }

}  // namespace

// Works on a local copy, so out is untouched when the result is false.
bool JpxReadSize(const uint8_t* c, size_t size, JPXSIZE& out) {
  if (size < 4 + 40 || ReadU16(c) != 0xFF4F || ReadU16(c + 2) != 0xFF51) return false;
  const uint8_t* siz = c + 2;  // the marker; Lsiz follows
  const uint32_t length = ReadU16(siz + 2);
  const uint32_t count = ReadU16(siz + 38);
  // Lsiz counts itself and 3 bytes per component, so 3 components give 47. With the two markers' 4
  // bytes added, the size test keeps the component loop inside the buffer.
  if (count < 1 || count > 16384 || length != 38 + 3 * count || 4 + size_t(length) > size) return false;
  JPXSIZE s;
  s.x1 = ReadU32(siz + 6);
  s.y1 = ReadU32(siz + 10);
  s.x0 = ReadU32(siz + 14);
  s.y0 = ReadU32(siz + 18);
  s.tileWidth = ReadU32(siz + 22);
  s.tileHeight = ReadU32(siz + 26);
  s.tileX0 = ReadU32(siz + 30);
  s.tileY0 = ReadU32(siz + 34);
  if (s.x0 >= s.x1 || s.y0 >= s.y1 || !s.tileWidth || !s.tileHeight) return false;
  if (s.tileX0 > s.x0 || s.tileY0 > s.y0) return false;
  // The first tile must reach into the image, otherwise the grid would begin with empty tiles. The
  // sums are 64-bit because origin plus tile size may pass 32 bits.
  if (uint64_t(s.tileX0) + s.tileWidth <= s.x0 || uint64_t(s.tileY0) + s.tileHeight <= s.y0) return false;
  // The subtraction cannot wrap, as tileX0 <= x0 < x1 was checked above. With x1 1000, origin 0
  // and tiles 256 wide this gives 4.
  s.tilesAcross = CeilDiv(s.x1 - s.tileX0, s.tileWidth);
  s.tilesDown = CeilDiv(s.y1 - s.tileY0, s.tileHeight);
  const uint8_t* comp = siz + 40;
  for (uint32_t i = 0; i < count; ++i, comp += 3) {
    JPXCOMPONENT k;
    // The low 7 bits hold the precision minus one and the top bit the sign: 0x07 is 8 bits
    // unsigned, 0x87 is 8 bits signed.
    k.precision = (comp[0] & 0x7F) + 1;
    k.isSigned = comp[0] >> 7;
    k.dx = comp[1];
    k.dy = comp[2];
    if (k.precision > 38 || !k.dx || !k.dy) return false;
    // Counts the component's sample positions inside the image area: x0 1, x1 10 and dx 2 give 5 -
    // 1 = 4.
    k.width = static_cast<int>(CeilDiv(s.x1, k.dx) - CeilDiv(s.x0, k.dx));
    k.height = static_cast<int>(CeilDiv(s.y1, k.dy) - CeilDiv(s.y0, k.dy));
    // Strong subsampling can leave no sample at all: x0 1, x1 2 and dx 4 give 1 - 1 = 0.
    if (k.width <= 0 || k.height <= 0) return false;
    s.components.push_back(k);
  }
  out = s;
  return true;
}

// Owns the OpenJPEG handles. Each stays null until created, so the destructor also cleans up after
// a Start that threw halfway.
struct JpxDecoderImpl {
  MemoryStream memory;
  JpxMessageSink sink;
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  // Set once OpenJPEG has no more tiles; NextTile then returns false without calling it again.
  int ended = 0;

  ~JpxDecoderImpl() {
    if (image) opj_image_destroy(image);
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
  }
};

JpxCodestreamDecoder::JpxCodestreamDecoder(const uint8_t* codestream, size_t size) {
  impl = new JpxDecoderImpl;
  impl->memory.bytes.assign(codestream, codestream + size);
}

JpxCodestreamDecoder::~JpxCodestreamDecoder() { delete impl; }

// Call once, before NextTile. Whatever was created before a throw stays in impl for the
// destructor.
void JpxCodestreamDecoder::Start() {
  JpxDecoderImpl* d = impl;
  d->codec = opj_create_decompress(OPJ_CODEC_J2K);
  if (!d->codec) ThrowIoError();
  InstallSink(d->codec, &d->sink);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(d->codec, &parameters)) ThrowIoError();
  opj_decoder_set_strict_mode(d->codec, OPJ_TRUE);
  d->stream = NewStream(&d->memory, true);
  if (!d->stream) ThrowIoError();
  // The sink is tested as well as the result, so an error message counts as failure even when the
  // call reports success.
  if (!opj_read_header(d->stream, d->codec, &d->image) || d->sink.failed) ThrowIoError();
}

// Takes two OpenJPEG calls per tile: the header gives index, bounds and byte count, from which the
// plane layout is built, and then the samples are decoded into tile.data. Before Start it returns
// false.
bool JpxCodestreamDecoder::NextTile(JPXTILE& tile) {
  JpxDecoderImpl* d = impl;
  if (!d->codec || !d->image || d->ended) return false;
  OPJ_UINT32 index = 0, dataSize = 0, componentCount = 0;
  OPJ_INT32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  OPJ_BOOL goOn = OPJ_FALSE;
  if (!opj_read_tile_header(d->codec, d->stream, &index, &dataSize, &x0, &y0, &x1, &y1, &componentCount, &goOn) ||
      d->sink.failed)
    ThrowIoError();
  if (!goOn) {
    d->ended = 1;
    if (!opj_end_decompress(d->codec, d->stream) || d->sink.failed) ThrowIoError();
    return false;
  }
  // The loop below indexes the image's components by this count, and the bounds are cast to
  // unsigned, so both are checked first.
  if (componentCount != d->image->numcomps || x0 < 0 || y0 < 0 || x1 <= x0 || y1 <= y0) ThrowIoError();
  tile.index = index;
  tile.x0 = static_cast<uint32_t>(x0);
  tile.y0 = static_cast<uint32_t>(y0);
  tile.x1 = static_cast<uint32_t>(x1);
  tile.y1 = static_cast<uint32_t>(y1);
  tile.planeOffset.assign(componentCount, 0);
  tile.planeWidth.assign(componentCount, 0);
  tile.planeHeight.assign(componentCount, 0);
  tile.sampleSize.assign(componentCount, 0);
  tile.isSigned.assign(componentCount, 0);
  size_t offset = 0;
  for (OPJ_UINT32 c = 0; c < componentCount; ++c) {
    const opj_image_comp_t& comp = d->image->comps[c];
    // Same rounding as for the whole image, applied to the tile: x from 256 to 512 with dx 2 gives
    // 128 samples.
    tile.planeWidth[c] = static_cast<int>(CeilDiv(tile.x1, comp.dx) - CeilDiv(tile.x0, comp.dx));
    tile.planeHeight[c] = static_cast<int>(CeilDiv(tile.y1, comp.dy) - CeilDiv(tile.y0, comp.dy));
    // JPXTILE::Sample reads by this size; a 12-bit component takes 2 bytes.
    tile.sampleSize[c] = comp.prec <= 8 ? 1 : comp.prec <= 16 ? 2 : 4;
    tile.isSigned[c] = comp.sgnd ? 1 : 0;
    if (tile.planeWidth[c] <= 0 || tile.planeHeight[c] <= 0) ThrowIoError();
    tile.planeOffset[c] = offset;
    offset += size_t(tile.planeWidth[c]) * size_t(tile.planeHeight[c]) * size_t(tile.sampleSize[c]);
  }
  // The planes laid end to end must fill exactly what OpenJPEG will write, or the offsets would be
  // wrong. Three 8-bit planes of 256 by 256 make 196608.
  if (offset != dataSize) ThrowIoError();
  try {
    tile.data.assign(offset, 0);
  } catch (...) {
    ThrowLimitCheck();
  }
  if (!opj_decode_tile_data(d->codec, index, tile.data.data(), dataSize, d->stream) || d->sink.failed) ThrowIoError();
  return true;
}

// Linear from 25 dB at 0 through 35 dB at 50 to 44.8 dB at 99. Values above 99 are clamped, since
// Start codes 100 and up losslessly without asking here.
double JpxQualityPsnr(int quality) {
  if (quality < 0) quality = 0;
  if (quality > 99) quality = 99;
  return 25.0 + 0.2 * quality;
}

struct JpxEncoderImpl {
  MemoryStream memory;
  JpxMessageSink sink;
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;

  // Resets the handles to null, so the destructor can run it again after Finish. It leaves memory
  // alone, which keeps Bytes usable.
  void Release() {
    if (image) opj_image_destroy(image);
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
    image = nullptr;
    stream = nullptr;
    codec = nullptr;
  }
  ~JpxEncoderImpl() { Release(); }
};

JpxCodestreamEncoder::JpxCodestreamEncoder() { impl = new JpxEncoderImpl; }

JpxCodestreamEncoder::~JpxCodestreamEncoder() { delete impl; }

void JpxCodestreamEncoder::Start(const JPXENCODEPARAMS& params) {
  JpxEncoderImpl* e = impl;
  if (params.width <= 0 || params.height <= 0 || params.components < 1 || params.components > 4) ThrowRangeCheck();
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  // The reversible transform with rate 0, OpenJPEG's value for no truncation, keeps the samples
  // exact.
  if (params.quality >= 100) {
    p.irreversible = 0;
    p.cp_disto_alloc = 1;
    p.tcp_rates[0] = 0;
  } else {
    // Fixed quality makes OpenJPEG cut the single layer at the PSNR in tcp_distoratio instead of
    // at a byte rate.
    p.irreversible = 1;
    p.cp_fixed_quality = 1;
    p.tcp_distoratio[0] = static_cast<float>(JpxQualityPsnr(params.quality));
  }
  // The multiple component transform works on three colour components, so other counts are coded
  // without it.
  p.tcp_mct = params.components == 3 ? 1 : 0;
  int smallest = std::min(params.width, params.height);
  if (params.tileSize > 0) {
    p.tile_size_on = OPJ_TRUE;
    p.cp_tx0 = 0;
    p.cp_ty0 = 0;
    p.cp_tdx = params.tileSize;
    p.cp_tdy = params.tileSize;
    smallest = std::min(smallest, params.tileSize);
  }
  // OpenJPEG refuses more levels than the smallest dimension can halve.
  int levels = 1;
  while (levels < 6 && (smallest >> levels) > 0) ++levels;
  // Counts resolutions, one more than the halvings: a smallest side of 5 gives 3, a side of 1
  // gives 1, and 256 reaches the cap of 6.
  p.numresolution = levels;
  opj_image_cmptparm_t parts[4];
  memset(parts, 0, sizeof parts);
  for (int c = 0; c < params.components; ++c) {
    parts[c].w = static_cast<OPJ_UINT32>(params.width);
    parts[c].h = static_cast<OPJ_UINT32>(params.height);
    parts[c].dx = 1;
    parts[c].dy = 1;
    parts[c].prec = 8;
    parts[c].sgnd = 0;
  }
  const OPJ_COLOR_SPACE space = params.components == 3   ? OPJ_CLRSPC_SRGB
                                : params.components == 1 ? OPJ_CLRSPC_GRAY
                                : params.components == 4 ? OPJ_CLRSPC_CMYK
                                                         : OPJ_CLRSPC_UNKNOWN;
  // This variant allocates no sample buffers, because the samples come through WriteTile. The
  // image area is not set by it and must be filled in before opj_setup_encoder, which derives the
  // tile grid from it.
  e->image = opj_image_tile_create(static_cast<OPJ_UINT32>(params.components), parts, space);
  if (!e->image) ThrowLimitCheck();
  e->image->x0 = 0;
  e->image->y0 = 0;
  e->image->x1 = static_cast<OPJ_UINT32>(params.width);
  e->image->y1 = static_cast<OPJ_UINT32>(params.height);
  e->codec = opj_create_compress(OPJ_CODEC_J2K);
  if (!e->codec) ThrowIoError();
  InstallSink(e->codec, &e->sink);
  if (!opj_setup_encoder(e->codec, &p, e->image) || e->sink.failed) ThrowIoError();
  e->stream = NewStream(&e->memory, false);
  if (!e->stream) ThrowIoError();
  if (!opj_start_compress(e->codec, e->image, e->stream) || e->sink.failed) ThrowIoError();
}

// Needs a successful Start and no Finish yet. The const_cast is there for OpenJPEG's non-const
// parameter.
void JpxCodestreamEncoder::WriteTile(uint32_t index, const uint8_t* planes, size_t size) {
  JpxEncoderImpl* e = impl;
  if (!e->codec) ThrowIoError();
  if (!opj_write_tile(e->codec, index, const_cast<OPJ_BYTE*>(planes), static_cast<OPJ_UINT32>(size), e->stream) ||
      e->sink.failed)
    ThrowIoError();
}

void JpxCodestreamEncoder::Finish() {
  JpxEncoderImpl* e = impl;
  if (!e->codec) ThrowIoError();
  // Taken before Release, which destroys the codec. The codec is released on failure too, so a
  // second Finish or a later WriteTile throws.
  const bool ok = opj_end_compress(e->codec, e->stream) && !e->sink.failed;
  e->Release();
  if (!ok) ThrowIoError();
}

// A reference into impl, not a copy; the codestream is complete once Finish has returned.
const std::vector<uint8_t>& JpxCodestreamEncoder::Bytes() const { return impl->memory.bytes; }
