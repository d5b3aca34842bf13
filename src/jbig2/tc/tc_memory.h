// Memory of the text compressor: blocks linked into a ring anchored at their owner (so that an
// owner can free everything it allocated), and pools of fixed-size nodes carved from such blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tc/ipw_state.h"

struct TcBlock {
  TcBlock* next;
  TcBlock* prev;
  uint32_t length;  // payload bytes
};

// An anchor links to itself; blocks allocated against it join its ring.
void tcRingInit(TcBlock* anchor);
// Payload of a new block of set B (zeroed when asked), linked into the ring; null without memory.
void* tcBlockAlloc(IPWState* context, TcBlock* ring, size_t payloadSize, bool zeroed);
// Unlinks and frees a block given by its payload (null is ignored).
void tcBlockFree(IPWState* context, void* payload);
// Frees every block of the ring except the anchor.
void tcRingFreeAll(IPWState* context, TcBlock* anchor);

struct TcPool {
  IPWState* context;
  TcBlock* ring;
  size_t nodeSize;
  int32_t nodesPerBlock;
  void* freeList;  // the first word of a free node is the next free node
  void* blocks;    // the first word of a block's payload is the next block
};

void tcPoolInit(TcPool* pool, IPWState* context, TcBlock* ring, size_t nodeSize, int32_t nodesPerBlock);
// A node (not cleared when reused); 1 without memory.
int tcPoolTake(TcPool* pool, void** node);
void tcPoolGive(TcPool* pool, void* node);
// Gives back a chain of nodes linked through their first words, from first to last.
void tcPoolGiveChain(TcPool* pool, void* first, void* last);
// Frees every block; the pool may be used again afterwards.
void tcPoolRelease(TcPool* pool);

template <typename T>
int tcPoolTakeAs(TcPool* pool, T** node) {
  void* raw = nullptr;
  int code = tcPoolTake(pool, &raw);
  *node = static_cast<T*>(raw);
  return code;
}

struct TcLabelNode;

// A horizontal run of black pixels, [left, right] inclusive. While labelling, `component` is the
// owning component; in a component's run list `value` is the run's row (absolute); in a class it is
// the row parity kind (2 for the bottom row, then 4, 2, ... at each row change).
struct TcRun {
  TcRun* next;
  int16_t left;
  int16_t right;
  union {
    TcLabelNode* component;
    intptr_t value;
  };
};

constexpr int16_t kTcRunEnd = 0x7FF0;     // left and right of the node after a row's last run
constexpr int16_t kTcRunStart = -0x7FF0;  // left and right of a row list's head sentinel
