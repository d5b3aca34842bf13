#include "image/vek_image.h"

#include <cstring>

#include "err/vek_state.h"

namespace {

constexpr int kTypeMask = 0x7F;

bool MulFits(size_t a, size_t b, size_t* product) {
  if (a != 0 && b > SIZE_MAX / a) return false;
  *product = a * b;
  return true;
}

// The row table and the typed rows may be biased by the origins; bias through integers so no
// out-of-range pointer is ever formed in between.
void* Offset(void* base, ptrdiff_t bytes) {
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(base) + uintptr_t(bytes));
}

void* AreaOf(const VekImage* image) {
  const VekImage_Header& h = image->header;
  void* first = image->rows[0];
  if (h.type == VEK_IMAGE_PACKED) return first;
  return Offset(first, ptrdiff_t(h.xOrigin) * VekImage_elementSize(h.type));
}

size_t AreaBytes(const VekImage* image) {
  const VekImage_Header& h = image->header;
  if (h.type == VEK_IMAGE_PACKED) return size_t(h.height) * size_t((h.width + 31) / 32) * 4;
  return size_t(h.height) * size_t(h.width) * size_t(VekImage_elementSize(h.type));
}

char* CopyText(VekState* state, const char* text) {
  size_t length = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(vekMalloc(state, length));
  if (copy) std::memcpy(copy, text, length);
  return copy;
}

}  // namespace

int VekImage_elementSize(int type) {
  switch (type) {
    case VEK_IMAGE_GRAY8:
    case VEK_IMAGE_BILEVEL8: return 1;
    case VEK_IMAGE_INT16: return 2;
    case VEK_IMAGE_RGB: return 3;
    case VEK_IMAGE_FLOAT:
    case VEK_IMAGE_INT32:
    case VEK_IMAGE_WORD32: return 4;
    case VEK_IMAGE_DOUBLE: return 8;
    case VEK_IMAGE_FLOAT_RGB: return 12;
    default: return 0;
  }
}

int VekImage_newOffset(VekState* state, int type, int32_t width, int32_t height, int32_t xOrigin, int32_t yOrigin,
                       VekImage** out) {
  const char* name = "VekImage_newOffset";
  if (!out) return VEK_REPORT(state, name, VEK_ERR_NULL_POINTER);
  bool uncleared = (type & VEK_IMAGE_UNCLEARED) != 0;
  int kind = type & kTypeMask;
  bool packed = type == VEK_IMAGE_PACKED || type == (VEK_IMAGE_PACKED | VEK_IMAGE_UNCLEARED);
  if ((type & ~0xFF) != 0 || (!packed && (kind < 1 || kind > 9))) return VEK_REPORT(state, name, VEK_ERR_COMMAND);
  if (packed) kind = VEK_IMAGE_PACKED;
  if (width < 0 || height < 0) return VEK_REPORT(state, name, VEK_ERR_PARAM);

  // Sizes in size_t with overflow checks: decoders pass sizes read from files.
  size_t wordsPerRow = (size_t(width) + 31) / 32;
  size_t rowBytes = 0;
  size_t areaBytes = 0;
  size_t tableBytes = 0;
  bool fits = packed ? MulFits(wordsPerRow, 4, &rowBytes)
                     : MulFits(size_t(width), size_t(VekImage_elementSize(kind)), &rowBytes);
  fits = fits && MulFits(rowBytes, size_t(height), &areaBytes) && MulFits(size_t(height), sizeof(void*), &tableBytes);

  auto* image = static_cast<VekImage*>(vekMalloc(state, sizeof(VekImage)));
  if (!image) return VEK_REPORT(state, name, VEK_ERR_NOMEM);
  void* area = nullptr;
  void** table = nullptr;
  if (fits) {
    area = uncleared ? vekMalloc(state, areaBytes) : vekCalloc(state, 1, areaBytes);
    if (area) table = static_cast<void**>(vekMalloc(state, tableBytes ? tableBytes : sizeof(void*)));
  }
  if (!area || !table) {
    vekFree(state, area);
    vekFree(state, image);
    return VEK_REPORT(state, name, VEK_ERR_INSUFFICIENT_MEMORY);
  }
  ptrdiff_t bias = packed ? 0 : -ptrdiff_t(xOrigin) * VekImage_elementSize(kind);
  table[0] = Offset(area, bias);
  for (int32_t r = 1; r < height; ++r) table[r] = Offset(area, ptrdiff_t(r) * ptrdiff_t(rowBytes) + bias);
  image->rows = table;
  image->header.width = width;
  image->header.height = height;
  image->header.bytesPerRow = int32_t(wordsPerRow * 4);
  image->header.xOrigin = xOrigin;
  image->header.yOrigin = yOrigin;
  image->header.type = uint16_t(kind);
  image->header.comment = nullptr;
  image->header.state = state;
  *out = image;
  return VEK_OK;
}

int VekImage_new(VekState* state, int type, int32_t width, int32_t height, VekImage** out) {
  int code = VekImage_newOffset(state, type, width, height, 0, 0, out);
  if (code != VEK_OK) return VEK_REPORT(state, "VekImage_new", code);
  return VEK_OK;
}

int VekImage_free(VekImage* image) {
  if (!image) return VEK_OK;
  VekState* state = image->header.state;
  int type = image->header.type;
  if (type != VEK_IMAGE_PACKED && (type < 1 || type > 9))
    return VEK_REPORT_TEXT(state, "getAreaAndSize", VEK_ERR_CONSISTENCY, "bad image tag");
  vekFree(state, image->header.comment);
  image->header.comment = nullptr;
  // Pixels and row table first, the record last.
  vekFree(state, AreaOf(image));
  vekFree(state, image->rows);
  vekFree(state, image);
  return VEK_OK;
}

int VekImage_wrap(VekState* state, uint32_t* words, int32_t width, int32_t height, int32_t wordsPerRow,
                  VekImage** out) {
  const char* name = "VekImage_wrap";
  if (!out || !words) return VEK_REPORT(state, name, VEK_ERR_NULL_POINTER);
  if (width < 0 || height < 0 || wordsPerRow < (int64_t(width) + 31) / 32 || wordsPerRow > INT32_MAX / 4)
    return VEK_REPORT(state, name, VEK_ERR_PARAM);
  auto* image = static_cast<VekImage*>(vekMalloc(state, sizeof(VekImage)));
  if (!image) return VEK_REPORT(state, name, VEK_ERR_NOMEM);
  auto* table = static_cast<void**>(vekMalloc(state, size_t(height > 0 ? height : 1) * sizeof(void*)));
  if (!table) {
    vekFree(state, image);
    return VEK_REPORT(state, name, VEK_ERR_NULL_POINTER);
  }
  for (int32_t r = 0; r < height; ++r) table[r] = words + size_t(r) * size_t(wordsPerRow);
  image->rows = table;
  image->header = VekImage_Header{width, height, wordsPerRow * 4, 0, 0, VEK_IMAGE_PACKED, nullptr, state};
  // Row 0 is kept so an empty image still hands its buffer back.
  if (height == 0) table[0] = words;
  *out = image;
  return VEK_OK;
}

int VekImage_freeWrapped(VekImage* image, uint32_t** words) {
  if (!image) return VEK_OK;
  VekState* state = image->header.state;
  if (words) *words = static_cast<uint32_t*>(image->rows[0]);
  vekFree(state, image->header.comment);
  vekFree(state, image->rows);
  vekFree(state, image);
  return VEK_OK;
}

int VekImage_unp_Dup_(const VekImage* image, uint8_t copyComment, VekImage** out) {
  if (!image || !out) return VEK_ERR_NULL_POINTER;
  const VekImage_Header& h = image->header;
  VekState* state = h.state;
  VekImage* copy = nullptr;
  if (h.type == VEK_IMAGE_PACKED) {
    int code = VekImage_newOffset(state, VEK_IMAGE_PACKED | VEK_IMAGE_UNCLEARED, h.width, h.height, h.xOrigin,
                                  h.yOrigin, &copy);
    if (code != VEK_OK) return VEK_REPORT(state, "VekImage_dup_", code);
    size_t rowBytes = size_t((h.width + 31) / 32) * 4;
    if (h.height > 0) {
      if (size_t(h.bytesPerRow) == rowBytes) {
        std::memcpy(copy->rows[0], image->rows[0], rowBytes * size_t(h.height));
      } else {
        for (int32_t r = 0; r < h.height; ++r) std::memcpy(copy->rows[r], image->rows[r], rowBytes);
      }
    }
    *out = copy;
    return VEK_OK;
  }
  int code = VekImage_newOffset(state, h.type | VEK_IMAGE_UNCLEARED, h.width, h.height, h.xOrigin, h.yOrigin, &copy);
  if (code != VEK_OK) return VEK_REPORT(state, "VekImage_unp_Dup_", code);
  if (copyComment && h.comment) {
    copy->header.comment = CopyText(state, h.comment);
    if (!copy->header.comment) {
      VekImage_free(copy);
      return VEK_REPORT(state, "VekImage_unp_Dup_", VEK_ERR_INSUFFICIENT_MEMORY);
    }
  }
  if (h.height > 0) std::memcpy(AreaOf(copy), AreaOf(image), AreaBytes(image));
  *out = copy;
  return VEK_OK;
}

int VekImage_unp_SetComment_(VekImage* image, const char* text) {
  if (!image) return VEK_ERR_NULL_POINTER;
  VekState* state = image->header.state;
  char* copy = nullptr;
  if (text) {
    copy = CopyText(state, text);
    if (!copy) return VEK_REPORT(state, "VekImage_unp_SetComment_", VEK_ERR_INSUFFICIENT_MEMORY);
  }
  vekFree(state, image->header.comment);
  image->header.comment = copy;
  return VEK_OK;
}
