// Small value types shared by the image, colour and conformance code (the value questions they
// share with the engine are in engine/pdfobj_helpers.h).
#pragma once

#include <cstdint>

#include "engine/pdfobj.h"
#include "engine/pdfobj_helpers.h"

// True for the boolean true, references resolved on a copy.
bool IsTrue(const PDFOBJ& value);
// The array's element i as a number; TYPECHECK for anything else.
double NumberAt(const PDFOBJ& array, int i);
// The serial of a colour space's family name: the name itself, an array's first element, a
// dictionary's first entry; -1 when that is no name.
int64_t ColorFamily(const PDFOBJ& space);

// A vector of doubles held inline up to 16 values. Values are not kept across a resize.
struct DBLVEC {
  double* values = nullptr;  // the inline block (1 to 16 values), a heap block (more), or null
  int count = 0;
  double inlineValues[16];

  DBLVEC() = default;
  ~DBLVEC() { Free(); }
  DBLVEC(const DBLVEC&) = delete;
  DBLVEC& operator=(const DBLVEC&) = delete;

  // LIMITCHECK for a negative count or one of 0x20000000 or more, or when the block cannot be had.
  void Resize(int n);
  void Free();
};

// A pointer and a count, zeroed by its element constructor.
struct PAIR32 {
  void* pointer = nullptr;
  int32_t count = 0;

  void Init() {
    pointer = nullptr;
    count = 0;
  }
};
