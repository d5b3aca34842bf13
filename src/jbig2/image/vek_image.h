// VekImage, the raster of the JBIG2 library. The packed kind (tag 100) holds bilevel rows of 32-bit
// words, leftmost pixel in the most significant bit, 1 for black; it carries every JBIG2 bitmap.
// Typed kinds (tags 1 to 9) hold one element per pixel for the image readers and converters.
#pragma once

#include <cstddef>
#include <cstdint>

struct VekState;

enum VekImageType : uint16_t {
  VEK_IMAGE_GRAY8 = 1,     // 0 black .. 255 white
  VEK_IMAGE_FLOAT = 2,
  VEK_IMAGE_RGB = 3,       // red, green, blue bytes
  VEK_IMAGE_DOUBLE = 4,
  VEK_IMAGE_BILEVEL8 = 5,  // 1 black, 0 white
  VEK_IMAGE_INT32 = 6,
  VEK_IMAGE_WORD32 = 7,    // no reader and no converter
  VEK_IMAGE_INT16 = 8,
  VEK_IMAGE_FLOAT_RGB = 9,
  VEK_IMAGE_PACKED = 100,
};
// Requested with a tag: leave the pixels uncleared. Never stored.
constexpr uint16_t VEK_IMAGE_UNCLEARED = 0x80;

struct VekImage_Header {
  int32_t width;
  int32_t height;
  int32_t bytesPerRow;
  int32_t xOrigin;
  int32_t yOrigin;
  uint16_t type;
  char* comment;
  VekState* state;
};

struct VekImage {
  // Row table indexed by y from yOrigin to yOrigin + height - 1; use VekImage_row.
  void** rows;
  VekImage_Header header;
};

// Address of row y (yOrigin <= y < yOrigin + height). For typed images the address is biased by the
// x origin, so column x lies at row + x * element size; packed rows start with their first word.
inline void* VekImage_row(const VekImage* image, int32_t y) { return image->rows[y - image->header.yOrigin]; }
inline uint32_t* VekImage_packedRow(const VekImage* image, int32_t y) {
  return static_cast<uint32_t*>(VekImage_row(image, y));
}
// Words per row of a packed image.
inline int32_t VekImage_wordsPerRow(const VekImage* image) { return image->header.bytesPerRow / 4; }

// Element size of a typed tag (1 to 9), 0 for others.
int VekImage_elementSize(int type);

int VekImage_newOffset(VekState* state, int type, int32_t width, int32_t height, int32_t xOrigin, int32_t yOrigin,
                       VekImage** out);
int VekImage_new(VekState* state, int type, int32_t width, int32_t height, VekImage** out);
int VekImage_free(VekImage* image);
int VekImage_wrap(VekState* state, uint32_t* words, int32_t width, int32_t height, int32_t wordsPerRow,
                  VekImage** out);
int VekImage_freeWrapped(VekImage* image, uint32_t** words);
int VekImage_unp_Dup_(const VekImage* image, uint8_t copyComment, VekImage** out);
int VekImage_unp_SetComment_(VekImage* image, const char* text);
