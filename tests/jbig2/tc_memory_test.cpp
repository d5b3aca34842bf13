#include "tc/tc_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "tc_test_pages.h"

namespace {

using tctest::CountedContext;

TEST(TcMemory, PoolsCarveBlocksAndReuseNodes) {
  struct Row {
    size_t nodeSize;
    int32_t perBlock;
    int takes;
    int expectedBlocks;
  };
  const Row rows[] = {{24, 256, 1, 1}, {24, 256, 256, 1}, {24, 256, 257, 2}, {100, 3, 10, 4}, {8, 1, 5, 5}};
  for (const Row& row : rows) {
    CountedContext context;
    TcBlock ring;
    tcRingInit(&ring);
    TcPool pool;
    tcPoolInit(&pool, &context.state, &ring, row.nodeSize, row.perBlock);
    std::set<void*> nodes;
    for (int i = 0; i < row.takes; ++i) {
      void* node = nullptr;
      ASSERT_EQ(tcPoolTake(&pool, &node), IPW_OK);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(node) % alignof(void*), 0u);
      EXPECT_TRUE(nodes.insert(node).second) << "node handed out twice";
      std::memset(node, 0xAB, row.nodeSize);  // the whole node is the caller's
    }
    EXPECT_EQ(context.counts.allocations, row.expectedBlocks);
    // A node given back is the next one taken; no new block is needed.
    void* back = *nodes.begin();
    tcPoolGive(&pool, back);
    void* again = nullptr;
    ASSERT_EQ(tcPoolTake(&pool, &again), IPW_OK);
    EXPECT_EQ(again, back);
    EXPECT_EQ(context.counts.allocations, row.expectedBlocks);
    // A chain linked through first words goes back whole and comes out in its order.
    std::vector<void*> chain(nodes.begin(), nodes.end());
    chain.resize(std::min<size_t>(chain.size(), 3));
    for (size_t i = 0; i < chain.size(); ++i) {
      void* next = i + 1 < chain.size() ? chain[i + 1] : nullptr;
      std::memcpy(chain[i], &next, sizeof next);
    }
    tcPoolGiveChain(&pool, chain.front(), chain.back());
    for (void* expected : chain) {
      void* taken = nullptr;
      ASSERT_EQ(tcPoolTake(&pool, &taken), IPW_OK);
      EXPECT_EQ(taken, expected);
    }
    EXPECT_EQ(context.counts.allocations, row.expectedBlocks);
    tcPoolRelease(&pool);
    EXPECT_EQ(context.counts.frees, row.expectedBlocks);
    EXPECT_EQ(ring.next, &ring);
  }
}

TEST(TcMemory, RingFreesWhatWasLeftAndPoolsReportLostMemory) {
  CountedContext context;
  TcBlock ring;
  tcRingInit(&ring);
  std::vector<void*> blocks;
  for (size_t size : {1u, 64u, 4096u}) blocks.push_back(tcBlockAlloc(&context.state, &ring, size, true));
  for (void* block : blocks) ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(blocks[2])[4095], 0);
  tcBlockFree(&context.state, blocks[1]);
  EXPECT_EQ(context.counts.frees, 1);
  tcRingFreeAll(&context.state, &ring);
  EXPECT_EQ(context.counts.frees, 3);
  EXPECT_EQ(ring.next, &ring);
  EXPECT_EQ(ring.prev, &ring);

  context.counts.refuseAt = context.counts.allocations + 1;
  TcPool pool;
  tcPoolInit(&pool, &context.state, &ring, 24, 16);
  void* node = &pool;
  EXPECT_EQ(tcPoolTake(&pool, &node), IPW_ERR_NOMEM);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(tcPoolTake(&pool, &node), IPW_OK);  // the next request is granted
  tcPoolRelease(&pool);
  EXPECT_EQ(context.counts.allocations - 1, context.counts.frees);
}

}  // namespace
