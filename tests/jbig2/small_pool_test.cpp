#include "err/small_pool.h"

#include <gtest/gtest.h>

#include <set>

#include "adt/vek_list.h"
#include "vek_test_support.h"

namespace {

using vektest::CountingAllocator;
using vektest::Recorder;

TEST(SmallPool, SizesHoldALinkAndTheListRecords) {
  for (int id = 0; id < VEK_NUM_SMALLPOOLS; ++id) {
    EXPECT_GE(vekSmallPoolSize(id), int(sizeof(void*))) << id;
    EXPECT_EQ(vekSmallPoolSize(id) % 8, 0) << id;
  }
  EXPECT_GE(vekSmallPoolSize(VEK_LIST_POOL), int(sizeof(VekAdt_Node)));
  EXPECT_GE(vekSmallPoolSize(VEK_LIST_POOL), int(sizeof(VekAdt_List)));
  for (int id : {-1, 8, 100}) EXPECT_EQ(vekSmallPoolSize(id), -1) << id;
}

// Which header serves each id: a block taken under one id and released under the serving id
// comes straight back under the other.
TEST(SmallPool, RoutingSharesFreeLists) {
  struct Row {
    int takeId;
    int releaseId;
    int retakeId;
  };
  const Row rows[] = {{2, 2, 3}, {2, 3, 2}, {3, 2, 3}, {4, 6, 5}, {5, 4, 6}, {0, 0, 0}, {7, 7, 7}, {1, 1, 1}};
  for (const Row& row : rows) {
    vektest::StateHolder holder;
    VekState* state = holder.state;
    void* block = nullptr;
    ASSERT_EQ(state->allocate(state->poolSet, row.takeId, &block), 0);
    state->release(state->poolSet, row.releaseId, block);
    void* again = nullptr;
    ASSERT_EQ(state->allocate(state->poolSet, row.retakeId, &again), 0);
    EXPECT_EQ(again, block) << row.takeId << "/" << row.releaseId << "/" << row.retakeId;
  }
}

TEST(SmallPool, ReuseIsLastFreedFirst) {
  for (int id = 0; id < VEK_NUM_SMALLPOOLS; ++id) {
    vektest::StateHolder holder;
    VekState* state = holder.state;
    void* blocks[3];
    for (void*& b : blocks) ASSERT_EQ(state->allocate(state->poolSet, id, &b), 0);
    for (void* b : blocks) state->release(state->poolSet, id, b);
    for (int i = 2; i >= 0; --i) {
      void* again = nullptr;
      ASSERT_EQ(state->allocate(state->poolSet, id, &again), 0);
      EXPECT_EQ(again, blocks[i]) << id;
    }
  }
}

// One heap call per chunk: a chunk holds 1000 blocks (100 for pool 7), distinct and aligned.
TEST(SmallPool, ChunkServesItsBlocksWithoutHeapCalls) {
  for (int id : {0, 1, 2, 6, 7}) {
    CountingAllocator::Reset(0);
    VekState* state = nullptr;
    ASSERT_EQ(Vek_InitVekState(&state, CountingAllocator::Funcs(), nullptr, nullptr, nullptr, 0, 0), 0);
    int perChunk = vekSmallPoolChunkElements(id);
    int callsBefore = CountingAllocator::calls;
    std::set<void*> seen;
    for (int i = 0; i < perChunk; ++i) {
      void* block = nullptr;
      ASSERT_EQ(state->allocate(state->poolSet, id, &block), 0);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
      seen.insert(block);
    }
    EXPECT_EQ(int(seen.size()), perChunk) << id;
    EXPECT_EQ(CountingAllocator::calls - callsBefore, 1) << id;
    void* extra = nullptr;
    ASSERT_EQ(state->allocate(state->poolSet, id, &extra), 0);
    EXPECT_EQ(CountingAllocator::calls - callsBefore, 2) << id;
    Vek_FreeVekState(&state);
    EXPECT_EQ(CountingAllocator::live, 0) << id;
  }
}

TEST(SmallPool, BadReleaseIsAConsistencyFailure) {
  struct Row {
    int id;
    bool nullBlock;
  };
  for (Row row : {Row{-1, false}, Row{8, false}, Row{1, true}}) {
    vektest::StateHolder holder;
    VekState* state = holder.state;
    void* block = nullptr;
    ASSERT_EQ(state->allocate(state->poolSet, 1, &block), 0);
    state->release(state->poolSet, row.id, row.nullBlock ? nullptr : block);
    ASSERT_EQ(holder.recorder.reports.size(), 1u) << row.id;
    EXPECT_EQ(holder.recorder.reports[0].code, 10003);
    // Nothing changed: the next block is a fresh one, not the one offered.
    void* next = nullptr;
    ASSERT_EQ(state->allocate(state->poolSet, 1, &next), 0);
    EXPECT_NE(next, block);
  }
}

TEST(SmallPool, ChunkFailureReportsAndKeepsPool) {
  CountingAllocator::Reset(0);
  Recorder recorder;
  VekState* state = nullptr;
  ASSERT_EQ(Vek_InitVekState(&state, CountingAllocator::Funcs(), nullptr, &recorder, Recorder::Callback, 0, 0), 0);
  CountingAllocator::failAt = CountingAllocator::calls + 1;
  void* block = nullptr;
  EXPECT_EQ(state->allocate(state->poolSet, 3, &block), 1);
  ASSERT_EQ(recorder.reports.size(), 1u);
  EXPECT_EQ(recorder.reports[0].function, "vek_mallocSmall()");
  EXPECT_EQ(state->allocate(state->poolSet, 3, &block), 0);
  Vek_FreeVekState(&state);
  EXPECT_EQ(CountingAllocator::live, 0);
}

}  // namespace
