// Small-block pools of a VekState: eight pools of fixed-size blocks carved from chunks, with
// last-freed-first reuse. Chunks go back to the heap only when the pool set dies.
#pragma once

#include <cstddef>
#include <cstdint>

struct VekState;

constexpr int VEK_NUM_SMALLPOOLS = 8;
// Pool 1 holds the list records (adt/vek_list.h): four pointers each at most.
constexpr size_t VEK_LIST_RECORD_SIZE = 4 * sizeof(void*);

struct VekSmallPool {
  void* freeList;        // first free block; each free block's first word links the next
  uint32_t elementSize;  // bytes per block
};

struct VekSmallMem {
  VekSmallPool* slots[VEK_NUM_SMALLPOOLS];  // the pool serving each id
  VekSmallPool pools[VEK_NUM_SMALLPOOLS];
  void* chunks;                             // chunks so far, linked through their first word
  VekState* state;
};

// Block size of pool i, or -1 outside 0..7. Sizes are those of the records the pools hold on this
// host: at least a pointer, a multiple of 8, and pool 1 holds the list records and nodes.
int vekSmallPoolSize(int poolId);
// Blocks per chunk for a request under this id.
int vekSmallPoolChunkElements(int poolId);

int vek_initSmallMem(VekState* state, VekSmallMem** out);
void vek_termSmallMem(VekSmallMem** slot);
int vek_mallocSmall(void* poolSet, int poolId, void** block);
void vek_freeSmall(void* poolSet, int poolId, void* block);
