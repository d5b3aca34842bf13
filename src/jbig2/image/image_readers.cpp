#include "image/image_readers.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "err/vek_state.h"
#include "image/vek_image.h"

namespace {

// One read: the stream and the comment text gathered on the way. Longer comments are cut at the
// limit (the image keeps the first VEK_PNM_COMMENT_LIMIT characters).
struct PnmInput {
  FILE* in;
  std::string comment;
};

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void AddComment(PnmInput& p, int c) {
  if (int(p.comment.size()) < VEK_PNM_COMMENT_LIMIT) p.comment.push_back(char(c));
}

// Skips whitespace and comments; the first other character (or EOF) is returned, not consumed.
int SkipFill(PnmInput& p) {
  for (;;) {
    int c = std::fgetc(p.in);
    if (c == EOF) return EOF;
    if (IsSpace(c)) continue;
    if (c == '#') {
      while ((c = std::fgetc(p.in)) != EOF) {
        AddComment(p, c);
        if (c == '\n') break;
      }
      continue;
    }
    std::ungetc(c, p.in);
    return c;
  }
}

// A run of digits followed by one whitespace character (consumed) or the end of the input.
bool readToken(PnmInput& p, uint32_t* value) {
  int c = SkipFill(p);
  if (c == EOF || c < '0' || c > '9') return false;
  uint64_t v = 0;
  while ((c = std::fgetc(p.in)) != EOF && c >= '0' && c <= '9') {
    v = v * 10 + uint64_t(c - '0');
    if (v > INT32_MAX) return false;
  }
  if (c != EOF && !IsSpace(c)) return false;
  *value = uint32_t(v);
  return true;
}

bool readBit(PnmInput& p, uint8_t* bit) {
  int c = SkipFill(p);
  if (c == EOF) return false;
  std::fgetc(p.in);
  if (c != '0' && c != '1') return false;
  *bit = uint8_t(c - '0');
  return true;
}

// Width, height and, when asked, the maximum sample value (1 to 255; others are refused).
bool ReadHeader(PnmInput& p, bool withMaximum, uint32_t* width, uint32_t* height, uint32_t* maximum) {
  if (!readToken(p, width) || !readToken(p, height)) return false;
  if (!withMaximum) return true;
  return readToken(p, maximum) && *maximum >= 1 && *maximum <= 255;
}

uint8_t Scale(uint32_t sample, uint32_t maximum) {
  return uint8_t(maximum == 255 ? sample : sample * 255 / maximum);
}

VekImage* Make(VekState* state, int type, uint32_t width, uint32_t height) {
  VekImage* image = nullptr;
  if (VekImage_new(state, type, int32_t(width), int32_t(height), &image) != VEK_OK) return nullptr;
  return image;
}

// The end of every read: the comment goes to the image, the header out.
VekImage* Finish(PnmInput& p, VekImage* image, VekImage_Header** header) {
  if (!p.comment.empty() && VekImage_unp_SetComment_(image, p.comment.c_str()) != VEK_OK) {
    VekImage_free(image);
    return nullptr;
  }
  if (header) *header = &image->header;
  return image;
}

VekImage* Fail(VekImage* image) {
  VekImage_free(image);
  return nullptr;
}

uint8_t* Element(VekImage* image, int32_t x, int32_t y) {
  return static_cast<uint8_t*>(VekImage_row(image, y)) + size_t(x) * size_t(VekImage_elementSize(image->header.type));
}

// ASCII gray (1 channel) and RGB (3 channels).
VekImage* ReadCookedSamples(VekState* state, FILE* in, VekImage_Header** header, int type, int channels) {
  PnmInput p{in, {}};
  uint32_t width, height, maximum;
  if (!ReadHeader(p, true, &width, &height, &maximum)) return nullptr;
  VekImage* image = Make(state, type | VEK_IMAGE_UNCLEARED, width, height);
  if (!image) return nullptr;
  for (int32_t y = 0; y < int32_t(height); ++y) {
    uint8_t* row = Element(image, 0, y);
    for (size_t i = 0; i < size_t(width) * size_t(channels); ++i) {
      uint32_t sample = 0;
      if (!readToken(p, &sample)) return Fail(image);
      row[i] = Scale(sample, maximum);
    }
  }
  return Finish(p, image, header);
}

// Raw samples read in one block; bytes per element swapped when the file is big-endian.
VekImage* ReadRawArea(VekState* state, FILE* in, VekImage_Header** header, int type, bool withMaximum,
                      int swapUnit) {
  PnmInput p{in, {}};
  uint32_t width, height, maximum = 255;
  if (!ReadHeader(p, withMaximum, &width, &height, &maximum)) return nullptr;
  VekImage* image = Make(state, type | VEK_IMAGE_UNCLEARED, width, height);
  if (!image) return nullptr;
  size_t bytes = size_t(width) * size_t(height) * size_t(VekImage_elementSize(type));
  uint8_t* area = height ? Element(image, 0, 0) : nullptr;
  if (bytes && std::fread(area, 1, bytes, in) != bytes) return Fail(image);
  if (withMaximum && maximum != 255)
    for (size_t i = 0; i < bytes; ++i) area[i] = Scale(area[i], maximum);
  if (swapUnit > 1)
    for (size_t i = 0; i + size_t(swapUnit) <= bytes; i += size_t(swapUnit))
      for (int a = 0, b = swapUnit - 1; a < b; ++a, --b) std::swap(area[i + size_t(a)], area[i + size_t(b)]);
  return Finish(p, image, header);
}

}  // namespace

VekImage* readBinaryCooked(VekState* state, FILE* in, VekImage_Header** header) {
  PnmInput p{in, {}};
  uint32_t width, height;
  if (!ReadHeader(p, false, &width, &height, nullptr)) return nullptr;
  VekImage* image = Make(state, VEK_IMAGE_BILEVEL8 | VEK_IMAGE_UNCLEARED, width, height);
  if (!image) return nullptr;
  for (int32_t y = 0; y < int32_t(height); ++y) {
    uint8_t* row = Element(image, 0, y);
    for (uint32_t x = 0; x < width; ++x)
      if (!readBit(p, &row[x])) return Fail(image);
  }
  return Finish(p, image, header);
}

VekImage* readGrayCooked(VekState* state, FILE* in, VekImage_Header** header) {
  return ReadCookedSamples(state, in, header, VEK_IMAGE_GRAY8, 1);
}

VekImage* readRGBCooked(VekState* state, FILE* in, VekImage_Header** header) {
  return ReadCookedSamples(state, in, header, VEK_IMAGE_RGB, 3);
}

VekImage* readBinary(VekState* state, FILE* in, VekImage_Header** header) {
  PnmInput p{in, {}};
  uint32_t width, height;
  if (!ReadHeader(p, false, &width, &height, nullptr)) return nullptr;
  // Cleared: only black pixels are written.
  VekImage* image = Make(state, VEK_IMAGE_BILEVEL8, width, height);
  if (!image) return nullptr;
  size_t rowBytes = (size_t(width) + 7) / 8;
  for (int32_t y = 0; y < int32_t(height); ++y) {
    uint8_t* row = Element(image, 0, y);
    for (size_t i = 0; i < rowBytes; ++i) {
      int c = std::fgetc(in);
      if (c == EOF) return Fail(image);
      for (int bit = 0; c & (0xFF >> bit) && bit < 8; ++bit) {
        size_t x = i * 8 + size_t(bit);
        if (x < width && (c & (0x80 >> bit))) row[x] = 1;
      }
    }
  }
  return Finish(p, image, header);
}

VekImage* readGray(VekState* state, FILE* in, VekImage_Header** header) {
  return ReadRawArea(state, in, header, VEK_IMAGE_GRAY8, true, 1);
}

VekImage* readRGB(VekState* state, FILE* in, VekImage_Header** header) {
  return ReadRawArea(state, in, header, VEK_IMAGE_RGB, true, 1);
}

VekImage* readRawFloat(VekState* state, FILE* in, VekImage_Header** header) {
  return ReadRawArea(state, in, header, VEK_IMAGE_FLOAT, false, 4);
}

VekImage* readRawDouble(VekState* state, FILE* in, VekImage_Header** header) {
  return ReadRawArea(state, in, header, VEK_IMAGE_DOUBLE, false, 8);
}

VekImage* readRawInt32(VekState* state, FILE* in, VekImage_Header** header) {
  return ReadRawArea(state, in, header, VEK_IMAGE_INT32, false, 4);
}

VekImage* readRaw16(VekState* state, FILE* in, VekImage_Header** header) {
  return ReadRawArea(state, in, header, VEK_IMAGE_INT16, false, 2);
}

VekImage* readRawFloatRGB(VekState* state, FILE* in, VekImage_Header** header) {
  return ReadRawArea(state, in, header, VEK_IMAGE_FLOAT_RGB, false, 4);
}

const VekImageReaderRow kVekImageReaders[11] = {
    {"P1", VEK_IMAGE_BILEVEL8, readBinaryCooked}, {"P2", VEK_IMAGE_GRAY8, readGrayCooked},
    {"P3", VEK_IMAGE_RGB, readRGBCooked},         {"P4", VEK_IMAGE_BILEVEL8, readBinary},
    {"P5", VEK_IMAGE_GRAY8, readGray},            {"P6", VEK_IMAGE_RGB, readRGB},
    {"Q1", VEK_IMAGE_FLOAT, readRawFloat},        {"Q2", VEK_IMAGE_DOUBLE, readRawDouble},
    {"Q3", VEK_IMAGE_INT32, readRawInt32},        {"Q4", VEK_IMAGE_INT16, readRaw16},
    {"Q5", VEK_IMAGE_FLOAT_RGB, readRawFloatRGB},
};

VekImageReader VekImage_readerForMagic(const char* magic) {
  for (const VekImageReaderRow& row : kVekImageReaders)
    if (std::strncmp(magic, row.magic, 2) == 0) return row.reader;
  return nullptr;
}
