// Small value types and operations over PDFOBJ shared by the image, colour and conformance code.
#pragma once

#include <cstdint>

#include "engine/pdfobj.h"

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

// 0 when the value, with references resolved on a copy, is the name of the atom; 1 otherwise.
int IsNotName(PDFOBJ value, PDFNAME* atom);

// The dictionary's entry under the key, or the first /Parent ancestor's (at most 4096 looked
// at, so a /Parent loop ends); null when none has it.
PDFOBJ GetInherited(const PDFOBJ& dictionary, PDFNAME* key);
