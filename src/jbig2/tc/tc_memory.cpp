#include "tc/tc_memory.h"

#include <cstring>

// Payload offset that keeps every node pointer-aligned.
static constexpr size_t kHeaderSize = (sizeof(TcBlock) + 15) / 16 * 16;

static TcBlock* HeaderOf(void* payload) {
  return reinterpret_cast<TcBlock*>(static_cast<uint8_t*>(payload) - kHeaderSize);
}

void tcRingInit(TcBlock* anchor) {
  anchor->next = anchor;
  anchor->prev = anchor;
  anchor->length = 0;
}

void* tcBlockAlloc(IPWState* context, TcBlock* ring, size_t payloadSize, bool zeroed) {
  if (payloadSize > UINT32_MAX) return nullptr;
  size_t total = kHeaderSize + payloadSize;
  void* raw = zeroed ? ipwCallocB(context, 1, total) : ipwMallocB(context, total);
  if (!raw) return nullptr;
  auto* block = static_cast<TcBlock*>(raw);
  block->length = static_cast<uint32_t>(payloadSize);
  if (ring) {
    block->next = ring->next;
    block->prev = ring;
    ring->next->prev = block;
    ring->next = block;
  } else {
    block->next = block;
    block->prev = block;
  }
  return static_cast<uint8_t*>(raw) + kHeaderSize;
}

void tcBlockFree(IPWState* context, void* payload) {
  if (!payload) return;
  TcBlock* block = HeaderOf(payload);
  block->prev->next = block->next;
  block->next->prev = block->prev;
  ipwFreeB(context, block);
}

void tcRingFreeAll(IPWState* context, TcBlock* anchor) {
  while (anchor->next != anchor) {
    TcBlock* block = anchor->next;
    anchor->next = block->next;
    block->next->prev = anchor;
    ipwFreeB(context, block);
  }
}

void tcPoolInit(TcPool* pool, IPWState* context, TcBlock* ring, size_t nodeSize, int32_t nodesPerBlock) {
  pool->context = context;
  pool->ring = ring;
  pool->nodeSize = (nodeSize + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*);
  pool->nodesPerBlock = nodesPerBlock;
  pool->freeList = nullptr;
  pool->blocks = nullptr;
}

int tcPoolTake(TcPool* pool, void** node) {
  if (!pool->freeList) {
    size_t first = sizeof(void*) > 16 ? sizeof(void*) : 16;
    auto* payload = static_cast<uint8_t*>(
        tcBlockAlloc(pool->context, pool->ring, first + pool->nodeSize * pool->nodesPerBlock, true));
    if (!payload) {
      *node = nullptr;
      return IPW_ERR_NOMEM;
    }
    std::memcpy(payload, &pool->blocks, sizeof(void*));
    pool->blocks = payload;
    for (int32_t i = pool->nodesPerBlock - 1; i >= 0; --i) {
      void* fresh = payload + first + pool->nodeSize * i;
      std::memcpy(fresh, &pool->freeList, sizeof(void*));
      pool->freeList = fresh;
    }
  }
  void* taken = pool->freeList;
  std::memcpy(&pool->freeList, taken, sizeof(void*));
  *node = taken;
  return IPW_OK;
}

void tcPoolGive(TcPool* pool, void* node) {
  if (!node) return;
  std::memcpy(node, &pool->freeList, sizeof(void*));
  pool->freeList = node;
}

void tcPoolGiveChain(TcPool* pool, void* first, void* last) {
  if (!first || !last) return;
  std::memcpy(last, &pool->freeList, sizeof(void*));
  pool->freeList = first;
}

void tcPoolRelease(TcPool* pool) {
  void* block = pool->blocks;
  while (block) {
    void* next = nullptr;
    std::memcpy(&next, block, sizeof(void*));
    tcBlockFree(pool->context, block);
    block = next;
  }
  pool->blocks = nullptr;
  pool->freeList = nullptr;
}
