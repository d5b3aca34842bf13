// Test driver over the JBIG2 library: one verb per job, for tests that compare the library's
// results with independent tools. Add a verb by adding a row to kVerbs.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encode/jb2_page_encoder.h"
#include "err/vek_state.h"
#include "g4/g4.h"
#include "image/blitter.h"
#include "image/image_convert.h"
#include "image/image_readers.h"
#include "image/vek_image.h"
#include "adt/vek_list.h"
#include "jbig2/data_sink.h"
#include "jbig2/jb2_decoder.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/memory_sink.h"
#include "jbig2/mq_coder.h"
#include "jbig2/segment.h"

namespace {

using Args = std::vector<std::string>;

// Ends the process with status 1 and never returns, so callers go on without an else branch.
// std::exit does not unwind the stack: a caller's State and images are left to the operating
// system.
void Fail(const std::string& why) {
  std::fprintf(stderr, "jbig2-driver: %s\n", why.c_str());
  std::exit(1);
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  // Opened at the end so that tellg gives the file size; the seek to 0 below has to come before
  // the read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) Fail("cannot read " + path);
  std::vector<uint8_t> bytes(size_t(in.tellg()));
  in.seekg(0);
  // A short read sets the fail bit and ends here, while an empty file passes and gives an empty
  // vector.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) Fail("cannot read " + path);
  return bytes;
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // One test covers both steps: after a failed open the write does nothing and the stream is still
  // in the failed state.
  if (!out) Fail("cannot write " + path);
}

// A state whose failures are printed; with the image-processing context when asked.
struct State {
  VekState* state = nullptr;
  explicit State(bool withImageProcessing = false) {
    // Captures nothing, so that it converts to the plain function pointer the library takes.
    auto print = [](void*, const char*, const char* function, int, int code, const char* message) {
      std::fprintf(stderr, "jbig2-driver: %s: %d %s\n", function, code, message);
    };
    if (Vek_InitVekState(&state, nullptr, nullptr, nullptr, print, withImageProcessing ? 1 : 0, 0) != 0)
      Fail("no state");
  }
  // The verbs declare their State before their images and free the images by hand, so the state
  // outlives what was made with it.
  ~State() { Vek_FreeVekState(&state); }
};

// Raw PBM (P4) to a packed image and back.
VekImage* ReadPbm(VekState* state, const std::string& path) {
  std::vector<uint8_t> bytes = ReadAll(path);
  size_t pos = 2;
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '4') Fail(path + " is not a raw PBM");
  // Reads the next decimal header field, skipping white space and # comments before it. A comment
  // is skipped up to its newline, which the next round then drops as white space.
  auto number = [&]() {
    while (pos < bytes.size() && (std::isspace(bytes[pos]) || bytes[pos] == '#')) {
      if (bytes[pos] == '#')
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      else
        ++pos;
    }
    long value = 0;
    // A field has to start with a digit, so a minus sign is refused here as well as the end of the
    // data.
    if (pos >= bytes.size() || !std::isdigit(bytes[pos])) Fail(path + ": bad header");
    while (pos < bytes.size() && std::isdigit(bytes[pos])) value = value * 10 + (bytes[pos++] - '0');
    return value;
  };
  long width = number();
  long height = number();
  // Just one white space byte separates the height from the pixels. Skipping more could eat pixel
  // bytes that happen to equal a space or newline.
  ++pos;
  // PBM rows are padded to whole bytes: a width of 10 takes 2 bytes.
  size_t rowBytes = size_t(width + 7) / 8;
  if (bytes.size() < pos + rowBytes * size_t(height)) Fail(path + ": short data");
  VekImage* image = nullptr;
  if (VekImage_new(state, VEK_IMAGE_PACKED, int32_t(width), int32_t(height), &image) != 0) Fail("no image");
  for (long r = 0; r < height; ++r) {
    uint32_t* row = VekImage_packedRow(image, int32_t(r));
    const uint8_t* in = &bytes[pos + size_t(r) * rowBytes];
    // Puts the leftmost pixel in the top bit of a word, whatever the byte order of the host: byte
    // 0 is shifted by 24, byte 3 by 0, and byte 5 goes into word 1 shifted by 16. The OR counts on
    // the new image's words starting at zero.
    for (size_t i = 0; i < rowBytes; ++i) row[i / 4] |= uint32_t(in[i]) << (24 - 8 * (i % 4));
    // Clears the padding bits right of the last pixel, which a PBM may fill with anything, so they
    // cannot leak into later results. Width 10 gives a shift of 22 and the mask 0xFFC00000, which
    // keeps the top 10 bits; width 32 gives a shift of 0 and keeps the whole word.
    if (width > 0) row[(width - 1) / 32] &= 0xFFFFFFFFu << (31 - ((width - 1) & 31));
  }
  return image;
}

void WritePbm(const VekImage* image, const std::string& path) {
  const VekImage_Header& h = image->header;
  std::string head = "P4\n" + std::to_string(h.width) + " " + std::to_string(h.height) + "\n";
  size_t rowBytes = size_t(h.width + 7) / 8;
  std::vector<uint8_t> bytes(head.size() + rowBytes * size_t(h.height));
  std::copy(head.begin(), head.end(), bytes.begin());
  uint8_t* out = bytes.data() + head.size();
  for (int32_t r = 0; r < h.height; ++r) {
    const uint32_t* row = VekImage_packedRow(image, r);
    // The reverse of the packing in ReadPbm: the same shifts take the bytes out of each word from
    // the top down.
    for (size_t i = 0; i < rowBytes; ++i) *out++ = uint8_t(row[i / 4] >> (24 - 8 * (i % 4)));
  }
  WriteAll(path, bytes);
}

// The position of a name is its index into jb2CombOpToBlitOp, so the list has to stay in the order
// of the JBIG2 combination operator numbers, from OR as 0 to REPLACE as 4.
int OperatorByName(const std::string& name) {
  const char* names[] = {"OR", "AND", "XOR", "XNOR", "REPLACE"};
  for (int i = 0; i < 5; ++i)
    if (name == names[i]) return jb2CombOpToBlitOp[i];
  Fail("unknown operator " + name);
  // Not reached, as Fail exits; it is here because Fail is not declared as non-returning.
  return 0;
}

// blit OP X Y DEST SRC OUT: combines SRC into DEST at (X, Y), clipped.
int Blit(const Args& a) {
  State s;
  VekImage* dest = ReadPbm(s.state, a[3]);
  VekImage* src = ReadPbm(s.state, a[4]);
  int code = VekBlat_blitPackedOp(dest, src, std::atoi(a[1].c_str()), std::atoi(a[2].c_str()), OperatorByName(a[0]));
  // OUT is written only after a successful blit, but both images are freed either way.
  if (code == 0) WritePbm(dest, a[5]);
  VekImage_free(src);
  VekImage_free(dest);
  return code == 0 ? 0 : 1;
}

// Output callback for the MQ encoder: data is the vector handed to mqeInit, which has to live
// until the flush. It reports success on each call.
bool AppendByte(uint8_t byte, void* data) {
  static_cast<std::vector<uint8_t>*>(data)->push_back(byte);
  return true;
}

// mqenc IN OUT: the bits of IN, most significant first, as decisions in one context.
int MqEnc(const Args& a) {
  std::vector<uint8_t> input = ReadAll(a[0]);
  std::vector<uint8_t> output;
  MqEncoder encoder;
  mqeInit(&encoder, AppendByte, &output, nullptr);
  // The adaptive state of the one context. MqDec starts from the same 0; with different starting
  // values the two sides would estimate differently and the decisions would drift apart.
  uint8_t context = 0;
  // A byte 0xA0 is coded as the decisions 1, 0, 1, 0, 0, 0, 0, 0.
  for (uint8_t byte : input)
    for (int bit = 7; bit >= 0; --bit) mqeEncode(&encoder, &context, (byte >> bit) & 1);
  // The coder still holds bits in its registers after the last decision, so the output is complete
  // only after the flush.
  if (!mqeFlush(&encoder)) Fail("flush failed");
  WriteAll(a[1], output);
  return 0;
}

// mqdec COUNT IN OUT: decodes COUNT bytes of decisions from one context.
int MqDec(const Args& a) {
  std::vector<uint8_t> input = ReadAll(a[1]);
  // MQ data does not say how many decisions it holds, so the caller has to. Text that is not a
  // number counts as 0 and gives an empty output.
  long count = std::atol(a[0].c_str());
  MqDecoder decoder;
  mqdInit(&decoder, input.data(), int32_t(input.size()), nullptr, nullptr, nullptr);
  uint8_t context = 0;
  std::vector<uint8_t> output;
  for (long i = 0; i < count; ++i) {
    uint8_t byte = 0;
    // The first decision ends up in bit 7, which mirrors the order in MqEnc and lets a round trip
    // give back the same bytes.
    for (int bit = 0; bit < 8; ++bit) byte = uint8_t(byte << 1 | mqdDecode(&decoder, &context));
    output.push_back(byte);
  }
  WriteAll(a[2], output);
  return 0;
}

// Raw G4 data of a PBM, with EOFB.
int G4Enc(const Args& a) {
  State s;
  VekImage* image = ReadPbm(s.state, a[0]);
  const VekImage_Header& h = image->header;
  // The row stride in words is measured between two neighbouring rows, because an image may pad
  // its rows. A single row has no neighbour, so the smallest whole number of words is used: 2 for
  // a width of 33.
  uint32_t wordsPerRow = h.height > 1 ? uint32_t(VekImage_packedRow(image, 1) - VekImage_packedRow(image, 0))
                                      : uint32_t(h.width + 31) / 32;
  // Output room of one byte per pixel, plus two per column and 64 more: an 8 by 4 image gets 32 +
  // 16 + 64 = 112 bytes.
  std::vector<uint8_t> out(size_t(h.width) * size_t(h.height) + size_t(h.width) * 2 + 64);
  // Goes in as the capacity of the buffer and comes back as the number of bytes written, to which
  // the vector is cut below.
  uint32_t count = uint32_t(out.size());
  int code = g4Encode(VekImage_packedRow(image, 0), uint32_t(h.width), uint32_t(h.height), wordsPerRow, out.data(),
                      &count, 1, s.state);
  VekImage_free(image);
  if (code) Fail("g4Encode: " + std::to_string(code));
  out.resize(count);
  WriteAll(a[1], out);
  return 0;
}

// Raw G4 data to a PBM of the given size.
int G4Dec(const Args& a) {
  // The options are matched by position, so their order is fixed. Raw G4 data carries no size of
  // its own, which is why both are required.
  if (a[0] != "--width" || a[2] != "--height") Fail("usage: jbig2-driver g4dec --width W --height H IN.g4 OUT.pbm");
  long width = std::strtol(a[1].c_str(), nullptr, 10), height = std::strtol(a[3].c_str(), nullptr, 10);
  // The upper limit keeps the casts to int32_t exact, and the lower one keeps width - 1 and height
  // - 1 from wrapping round as unsigned values.
  if (width <= 0 || height <= 0 || width > 1000000 || height > 1000000) Fail("bad size");
  State s;
  std::vector<uint8_t> data = ReadAll(a[4]);
  VekImage* image = nullptr;
  if (VekImage_new(s.state, VEK_IMAGE_PACKED, int32_t(width), int32_t(height), &image) != 0) Fail("no image");
  uint32_t wordsPerRow = height > 1 ? uint32_t(VekImage_packedRow(image, 1) - VekImage_packedRow(image, 0))
                                    : uint32_t(width + 31) / 32;
  int code = g4Decode(VekImage_packedRow(image, 0), uint32_t(width), uint32_t(height), wordsPerRow, 0,
                      uint32_t(width - 1), uint32_t(height - 1), data.data(), uint32_t(data.size()), 1, nullptr,
                      s.state);
  if (code) Fail("g4Decode: " + std::to_string(code));
  WritePbm(image, a[5]);
  VekImage_free(image);
  return 0;
}

// A PNM or raw "Q" file through the library's readers.
VekImage* ReadWithReaders(VekState* state, const std::string& path) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) Fail("cannot read " + path);
  char magic[3] = {};
  // The first two bytes choose the reader; a shorter file gets none. The file is not rewound, so
  // the reader carries on right after the magic.
  VekImageReader reader = std::fread(magic, 1, 2, in) == 2 ? VekImage_readerForMagic(magic) : nullptr;
  VekImage_Header* header = nullptr;
  VekImage* image = reader ? reader(state, in, &header) : nullptr;
  // Closed before the result is tested, so that one call serves success and failure.
  std::fclose(in);
  if (!image) Fail(path + ": not read");
  return image;
}

// Gray and RGB images as raw PGM or PPM with maximum 255, bilevel bytes as raw PBM.
void WriteTyped(const VekImage* image, const std::string& path) {
  const VekImage_Header& h = image->header;
  // P6 is also the fallback for types with no PNM form; the next line turns those away before
  // anything is written.
  std::string magic = h.type == VEK_IMAGE_BILEVEL8 ? "P4" : h.type == VEK_IMAGE_GRAY8 ? "P5" : "P6";
  if (h.type != VEK_IMAGE_BILEVEL8 && h.type != VEK_IMAGE_GRAY8 && h.type != VEK_IMAGE_RGB) Fail("no PNM form");
  std::string head = magic + "\n" + std::to_string(h.width) + " " + std::to_string(h.height) + "\n";
  // A raw PBM header has no maximum value, so an extra line there would be read as pixels.
  if (h.type != VEK_IMAGE_BILEVEL8) head += "255\n";
  std::vector<uint8_t> bytes(head.begin(), head.end());
  for (int32_t y = 0; y < h.height; ++y) {
    auto* row = static_cast<const uint8_t*>(VekImage_row(image, y));
    if (h.type == VEK_IMAGE_BILEVEL8) {
      for (int32_t x = 0; x < h.width; x += 8) {
        uint8_t byte = 0;
        // Packs eight byte pixels into one, any nonzero pixel counting as 1. With a width of 10
        // the second byte takes pixels 8 and 9 in bits 7 and 6, and its other bits stay 0.
        for (int32_t b = 0; b < 8 && x + b < h.width; ++b) byte |= uint8_t((row[x + b] ? 1 : 0) << (7 - b));
        bytes.push_back(byte);
      }
    } else {
      // Copies just the pixels of the row, leaving out any padding the image keeps after them.
      bytes.insert(bytes.end(), row, row + size_t(h.width) * size_t(VekImage_elementSize(h.type)));
    }
  }
  WriteAll(path, bytes);
}

// IN OUT: an image read with Read and written with Write (pbmcopy: raw PBM through a packed image;
// pnmread: any PNM through the library's readers, written back raw).
template <VekImage* (*Read)(VekState*, const std::string&), void (*Write)(const VekImage*, const std::string&)>
int CopyThrough(const Args& a) {
  State s;
  VekImage* image = Read(s.state, a[0]);
  Write(image, a[1]);
  VekImage_free(image);
  return 0;
}

// pnmconvert IN TYPE OUT: read, convert to type 1 (gray), 3 (RGB) or 5 (bilevel), write raw.
int PnmConvert(const Args& a) {
  State s;
  VekImage* image = ReadWithReaders(s.state, a[0]);
  // TYPE goes to the library unchecked, and a null result is reported as no conversion. The result
  // is freed apart from its source, so it has to be an image of its own.
  VekImage* converted = VekImage_convert(image, std::atoi(a[1].c_str()));
  if (!converted) Fail("no conversion");
  WriteTyped(converted, a[2]);
  VekImage_free(converted);
  VekImage_free(image);
  return 0;
}
// Symbol coding: MQ, or Huffman with or without custom tables.
enum class SymbolCoding { kArith, kHuffman, kHuffmanStandardTables };

// The library's encode pipeline into a memory sink: the bytes of one embedded page.
std::vector<uint8_t> EncodePage(VekState* state, VekImage* image, int quality, const Jb2GenericRegionFields& generic,
                                SymbolCoding coding) {
  Jb2DataSink* sink = nullptr;
  if (jb2NewMemoryDataSink(state, &sink)) Fail("no sink");
  const uint8_t symbolCoding = coding == SymbolCoding::kArith     ? JB2_SYMBOLS_MQ
                               : coding == SymbolCoding::kHuffman ? JB2_SYMBOLS_HUFFMAN
                                                                  : JB2_SYMBOLS_HUFFMAN_STANDARD;
  // Holds a pointer to the caller's generic fields, which therefore have to stay alive during the
  // call below.
  const Jb2PageEncoding encoding{quality, symbolCoding, &generic, 0};
  // The code is kept and tested only at the end, so that the sink is closed and its buffers are
  // freed after a failed encoding too.
  int code = jb2EncodePage(state, image, &encoding, sink);
  VekAdt_List* buffers = nullptr;
  if (jb2CloseMemoryDataSink(sink, &buffers)) Fail("sink");
  std::vector<uint8_t> bytes;
  // The encoded bytes arrive as a list of chunks, joined here in list order. Each chunk's bytes
  // are freed before the record that points to them; the nodes are left to vekAdt_liFree after the
  // loop, so node->next stays valid.
  for (VekAdt_Node* node = buffers->head; node; node = node->next) {
    auto* buffer = static_cast<Jb2MemoryBuffer*>(node->data);
    bytes.insert(bytes.end(), buffer->buffer, buffer->buffer + buffer->length);
    vekFree(state, buffer->buffer);
    vekFree(state, buffer);
  }
  VekAdt_liFree(buffers);
  if (code) Fail("encoding failed: " + std::to_string(code));
  return bytes;
}

// One self-contained embedded stream as a PDF holds it: --generic with its coding options, or
// --quality Q as the JBIG2 encode filter writes it (100 generic, below 100 symbols), its symbols
// arithmetically coded unless --huffman (custom tables allowed) or --huffman-standard is given.
int Encode(const Args& a) {
  bool generic = false, mmr = false, tpgdon = false;
  SymbolCoding coding = SymbolCoding::kArith;
  // A quality of -1 means that none was given.
  int templateId = 0, quality = -1;
  size_t i = 0;
  // While more than two arguments remain, the next has to be an option; the last two count as
  // options only if they start with "--". For "--generic IN OUT" the loop stops at index 1,
  // leaving the two paths.
  for (; i + 2 < a.size() || (i < a.size() && a[i].rfind("--", 0) == 0); ++i) {
    if (a[i] == "--generic") generic = true;
    else if (a[i] == "--mmr") mmr = true;
    else if (a[i] == "--tpgdon") tpgdon = true;
    else if (a[i] == "--huffman") coding = SymbolCoding::kHuffman;
    else if (a[i] == "--huffman-standard") coding = SymbolCoding::kHuffmanStandardTables;
    else if (a[i] == "--template" && i + 1 < a.size()) templateId = std::atoi(a[++i].c_str());
    else if (a[i] == "--quality" && i + 1 < a.size()) quality = std::atoi(a[++i].c_str());
    else Fail("unknown option " + a[i]);
  }
  // Exactly one of --generic and --quality must be present: both or neither makes the two sides
  // equal. A negative quality counts as not given.
  if (generic == (quality >= 0) || a.size() - i != 2 || templateId < 0 || templateId > 3 || quality > 100)
    Fail("usage: jbig2-driver encode (--generic [--template T] [--tpgdon] [--mmr] | --quality Q "
         "[--huffman | --huffman-standard]) IN.pbm OUT.jb2");
  // The image-processing context is requested only for symbol coding, that is for qualities 0 to
  // 99; --generic leaves quality at -1.
  State s(quality >= 0 && quality < 100);
  VekImage* image = ReadPbm(s.state, a[i]);
  Jb2GenericRegionFields fields{};
  if (generic) {
    fields.mmr = mmr ? 1 : 0;
    // The two lists pair up by index into the adaptive pixels of template 0: (3, -1), (-3, -1),
    // (2, -2) and (-2, -2), relative to the pixel being coded.
    fields.coding = {uint8_t(templateId), {3, -3, 2, -2}, {-1, -1, -2, -2}, uint8_t(tpgdon ? 1 : 0)};
    if (templateId != 0) fields.coding.atX[0] = 2;
  } else {
    fields = jb2EncodeFilterGenericFields();
  }
  // Quality 100 selects generic coding, so --generic passes it along with its own fields. A
  // failure exits inside the call, before OUT is created.
  std::vector<uint8_t> bytes = EncodePage(s.state, image, generic ? 100 : quality, fields, coding);
  VekImage_free(image);
  WriteAll(a[i + 1], bytes);
  return 0;
}

// decode [--globals GLOBALS] STREAM OUT.pbm: an embedded stream (as in a PDF) to a PBM. Exit 2 when the
// stream cannot be decoded.
int Decode(const Args& a) {
  std::string globals;
  size_t i = 0;
  // Reading a[0] needs no test here, because main lets this verb run only with at least two
  // arguments.
  if (a[0] == "--globals") {
    if (a.size() != 4) Fail("usage: jbig2-driver decode [--globals GLOBALS] STREAM OUT.pbm");
    globals = a[1];
    i = 2;
  } else if (a.size() != 2) {
    Fail("usage: jbig2-driver decode [--globals GLOBALS] STREAM OUT.pbm");
  }
  std::vector<uint8_t> globalBytes;
  if (!globals.empty()) globalBytes = ReadAll(globals);
  std::vector<uint8_t> stream = ReadAll(a[i]);
  // The library takes lengths as int32_t, so anything above 0x7FFFFFFF has to stop before the
  // casts below.
  if (stream.size() > 0x7FFFFFFF || globalBytes.size() > 0x7FFFFFFF) Fail("input too large");
  State s;
  VekImage* page = nullptr;
  int code = jb2DecodeEmbeddedPage(s.state, globals.empty() ? nullptr : globalBytes.data(),
                                   int32_t(globalBytes.size()), stream.data(), int32_t(stream.size()), &page, nullptr);
  // Returns 2 instead of calling Fail, so that a test can tell an undecodable stream from an
  // unreadable file or bad usage, which give 1.
  if (code) {
    std::fprintf(stderr, "jbig2-driver: decode failed with code %d\n", code);
    return 2;
  }
  WritePbm(page, a[i + 1]);
  VekImage_free(page);
  return 0;
}

// The largest size_t, which no real argument count reaches.
constexpr size_t kAnyCount = ~size_t(0);

struct Verb {
  const char* name;
  size_t argumentCount;  // kAnyCount: at least two, the verb checks
  const char* usage;
  int (*run)(const Args&);
};

// Names are matched exactly, and the order of the rows is the order of the usage list. The
// argument count is what lets a verb index its arguments unchecked, so it has to cover the highest
// index used: blit reads a[5] and needs 6.
const Verb kVerbs[] = {
    {"pbmcopy", 2, "IN.pbm OUT.pbm", CopyThrough<ReadPbm, WritePbm>},
    {"blit", 6, "OR|AND|XOR|XNOR|REPLACE X Y DEST.pbm SRC.pbm OUT.pbm", Blit},
    {"mqenc", 2, "IN.bin OUT.bin", MqEnc},
    {"mqdec", 3, "COUNT IN.bin OUT.bin", MqDec},
    {"g4enc", 2, "IN.pbm OUT.g4", G4Enc},
    {"encode", kAnyCount, "--generic [--template T] [--tpgdon] [--mmr] | --quality Q [--huffman | --huffman-standard], then IN.pbm OUT.jb2", Encode},
    {"decode", kAnyCount, "[--globals GLOBALS] STREAM OUT.pbm", Decode},
    {"g4dec", 6, "--width W --height H IN.g4 OUT.pbm", G4Dec},
    {"pnmread", 2, "IN.pnm OUT.pnm", CopyThrough<ReadWithReaders, WriteTyped>},
    {"pnmconvert", 3, "IN.pnm 1|3|5 OUT.pnm", PnmConvert},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    for (const Verb& verb : kVerbs) {
      if (std::strcmp(argv[1], verb.name) != 0) continue;
      // Leaves out the program name and the verb, so a[0] is the first argument after the verb.
      Args args(argv + 2, argv + argc);
      if (verb.argumentCount == kAnyCount ? args.size() < 2 : args.size() != verb.argumentCount) Fail(std::string("usage: jbig2-driver ") + verb.name + " " + verb.usage);
      return verb.run(args);
    }
  }
  // Reached with no verb or an unknown one; a known verb with a wrong argument count has already
  // ended in Fail with its own usage line.
  std::fprintf(stderr, "usage: jbig2-driver VERB ARGS\n");
  for (const Verb& verb : kVerbs) std::fprintf(stderr, "  %s %s\n", verb.name, verb.usage);
  return 2;
}
