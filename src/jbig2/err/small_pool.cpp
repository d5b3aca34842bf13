#include "err/small_pool.h"

#include <algorithm>

#include "err/vek_state.h"

namespace {

constexpr size_t kAlign = 8;
// Chunk header: the link word, padded so blocks stay aligned.
constexpr size_t kChunkHeader = 16;

constexpr size_t RoundUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

constexpr size_t kListRecordSize = std::max(size_t(16), VEK_LIST_RECORD_SIZE);

// Block sizes of the pools; the nominal sizes 8, 16, 20, 24, 28, 32, 40 and 124 grown to hold a
// pointer-sized link and the list records of this host.
constexpr size_t kPoolSizes[VEK_NUM_SMALLPOOLS] = {
    RoundUp(std::max(size_t(8), sizeof(void*))), RoundUp(kListRecordSize), RoundUp(20), RoundUp(24),
    RoundUp(28), RoundUp(32), RoundUp(40), RoundUp(124)};
constexpr int kChunkElements[VEK_NUM_SMALLPOOLS] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 100};
// Pool serving each id: 2 is served by 3, 4 and 5 by 6.
constexpr int kRouting[VEK_NUM_SMALLPOOLS] = {0, 1, 3, 3, 6, 6, 6, 7};

static_assert(kPoolSizes[2] <= kPoolSizes[3] && kPoolSizes[4] <= kPoolSizes[6] && kPoolSizes[5] <= kPoolSizes[6],
              "a serving pool must hold the blocks it serves");

void* NextOf(void* block) { return *static_cast<void**>(block); }
void SetNext(void* block, void* next) { *static_cast<void**>(block) = next; }

}  // namespace

int vekSmallPoolSize(int poolId) {
  if (poolId < 0 || poolId >= VEK_NUM_SMALLPOOLS) return -1;
  return int(kPoolSizes[poolId]);
}

int vekSmallPoolChunkElements(int poolId) {
  if (poolId < 0 || poolId >= VEK_NUM_SMALLPOOLS) return -1;
  return kChunkElements[poolId];
}

int vek_initSmallMem(VekState* state, VekSmallMem** out) {
  if (!state) return VEK_ERR_PARAM;
  if (!out) return VEK_REPORT(state, "vek_initSmallMem()", VEK_ERR_NULL_POINTER);
  auto* set = static_cast<VekSmallMem*>(vekCalloc(state, 1, sizeof(VekSmallMem)));
  if (!set) return VEK_REPORT(state, "vek_initSmallMem()", VEK_ERR_NOMEM);
  for (int i = 0; i < VEK_NUM_SMALLPOOLS; ++i) set->pools[i].elementSize = uint32_t(vekSmallPoolSize(i));
  for (int i = 0; i < VEK_NUM_SMALLPOOLS; ++i) set->slots[i] = &set->pools[kRouting[i]];
  set->state = state;
  *out = set;
  return VEK_OK;
}

void vek_termSmallMem(VekSmallMem** slot) {
  if (!slot || !*slot) return;
  VekSmallMem* set = *slot;
  *slot = nullptr;
  VekState* state = set->state;
  for (void* chunk = set->chunks; chunk;) {
    void* next = NextOf(chunk);
    vekFree(state, chunk);
    chunk = next;
  }
  vekFree(state, set);
}

int vek_mallocSmall(void* poolSet, int poolId, void** block) {
  auto* set = static_cast<VekSmallMem*>(poolSet);
  if (!set) return VEK_ERR_NULL_POINTER;
  VekState* state = set->state;
  VEK_CHECK(state, "vek_mallocSmall()", (poolId >= 0) && (poolId < VEK_NUM_SMALLPOOLS));
  VEK_CHECK(state, "vek_mallocSmall()", block != NULL);
  VekSmallPool* pool = set->slots[poolId];
  if (!pool->freeList) {
    size_t elements = size_t(kChunkElements[poolId]);
    size_t size = pool->elementSize;
    auto* chunk = static_cast<unsigned char*>(vekMalloc(state, kChunkHeader + elements * size));
    if (!chunk) return VEK_REPORT(state, "vek_mallocSmall()", VEK_ERR_NOMEM);
    SetNext(chunk, set->chunks);
    set->chunks = chunk;
    unsigned char* first = chunk + kChunkHeader;
    // Thread the other blocks in address order; the first goes to the caller.
    void* next = nullptr;
    for (size_t i = elements; i-- > 1;) {
      SetNext(first + i * size, next);
      next = first + i * size;
    }
    pool->freeList = next;
    *block = first;
    return VEK_OK;
  }
  void* taken = pool->freeList;
  pool->freeList = NextOf(taken);
  *block = taken;
  return VEK_OK;
}

void vek_freeSmall(void* poolSet, int poolId, void* block) {
  auto* set = static_cast<VekSmallMem*>(poolSet);
  if (!set) return;
  VekState* state = set->state;
  if (!((poolId >= 0) && (poolId < VEK_NUM_SMALLPOOLS))) {
    vekAssertFailed(state, __FILE__, "vek_freeSmall()", __LINE__, "(pool_id >= 0) && (pool_id < VEK_NUM_SMALLPOOLS)");
    return;
  }
  if (!block) {
    vekAssertFailed(state, __FILE__, "vek_freeSmall()", __LINE__, "ptr != NULL");
    return;
  }
  VekSmallPool* pool = set->slots[poolId];
  SetNext(block, pool->freeList);
  pool->freeList = block;
}
