#include "engine/stringpool.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/text_hash.h"

namespace {
constexpr uint32_t kInitialChains = 1024;
}

STRINGPOOL::~STRINGPOOL() { Clear(); }

void STRINGPOOL::Clear() {
  if (!heads_) return;
  for (uint32_t i = 0; i <= mask_; ++i) {
    NODE* node = heads_[i];
    while (node) {
      NODE* next = node->next;
      std::free(node);
      node = next;
    }
  }
  std::free(heads_);
  heads_ = nullptr;
  mask_ = 0;
  count_ = 0;
}

// Doubles the chain count beyond two texts per chain; when that allocation fails the old
// table stays (longer chains, still correct).
void STRINGPOOL::Grow() {
  uint32_t chains = heads_ ? mask_ + 1 : 0;
  if (heads_ && count_ <= 2 * static_cast<size_t>(chains)) return;
  uint32_t newChains = heads_ ? chains * 2 : kInitialChains;
  if (newChains == 0) return;
  auto** heads = static_cast<NODE**>(std::calloc(newChains, sizeof(NODE*)));
  if (!heads) {
    if (heads_) return;
    throw std::bad_alloc();
  }
  for (uint32_t i = 0; i < chains; ++i) {
    NODE* node = heads_[i];
    while (node) {
      NODE* next = node->next;
      NODE** head = &heads[node->hash & (newChains - 1)];
      node->next = *head;
      *head = node;
      node = next;
    }
  }
  std::free(heads_);
  heads_ = heads;
  mask_ = newChains - 1;
}

const char* STRINGPOOL::Intern(const char* text, int* added) {
  if (added) *added = 0;
  if (!text) return nullptr;
  Grow();
  const uint32_t hash = TextHash(text);
  NODE** head = &heads_[hash & mask_];
  for (NODE* node = *head; node; node = node->next) {
    if (node->hash == hash && std::strcmp(node->text, text) == 0) return node->text;
  }
  size_t length = std::strlen(text);
  auto* node = static_cast<NODE*>(std::malloc(offsetof(NODE, text) + length + 1));
  if (!node) throw std::bad_alloc();
  node->hash = hash;
  std::memcpy(node->text, text, length + 1);
  node->next = *head;
  *head = node;
  ++count_;
  if (added) *added = 1;
  return node->text;
}
