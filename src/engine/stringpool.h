// STRINGPOOL: a set of texts handing out one shared copy of each distinct text. It answers "is
// this text new?" for the once-only lines (findings, INFO and WARNING lines) and holds texts of
// the XMP processor and the font code. The chain table doubles as the pool fills.
#pragma once

#include <cstddef>
#include <cstdint>

class STRINGPOOL {
 public:
  STRINGPOOL() = default;
  ~STRINGPOOL();
  STRINGPOOL(const STRINGPOOL&) = delete;
  STRINGPOOL& operator=(const STRINGPOOL&) = delete;

  // The pooled copy of text, added when new. When added is given it is set to 0 first and to 1
  // when the text was added. A null text gives null and adds nothing.
  const char* Intern(const char* text, int* added = nullptr);

  // Frees every node and copy; the pool is empty afterwards (and stays usable).
  void Clear();

  size_t Count() const { return count_; }

 private:
  struct NODE {
    NODE* next;
    uint32_t hash;
    char text[1];
  };
  void Grow();

  NODE** heads_ = nullptr;
  uint32_t mask_ = 0;
  size_t count_ = 0;
};
