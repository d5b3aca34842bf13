// The records the symbol encoders take: the symbols of a dictionary and their placements in a text
// region. The text compressor fills them; the encoders know nothing of it.
#pragma once

#include <cstdint>

// A symbol of the dictionary; the symbol-dictionary encoder reads it (and may reorder the array).
struct Jb2Symbol {
  int32_t width;
  int32_t height;
  uint32_t* bitmap;  // packed rows of whole native words, pixel 0 in the most significant bit
  int32_t wordsPerRow;
  int32_t reserved;
  int32_t classId;
};

// A placement of a symbol; the text-region encoder reads it.
struct Jb2Instance {
  int32_t left;
  int32_t top;
  Jb2Symbol* symbol;
  void* user;  // never touched here
  int32_t reserved;
};
