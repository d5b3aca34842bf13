#include "tc/strel_manager.h"

#include <gtest/gtest.h>

#include "tc_test_pages.h"

namespace {

using tctest::CountedContext;

// An element as the release walk sees it: rows and four data arrays, all of set B.
Strel* MakeElement(IPWState* context, int32_t rows, int dataArrays) {
  auto* element = static_cast<Strel*>(ipwCallocB(context, 1, sizeof(Strel)));
  element->rowCount = rows;
  element->rows = static_cast<void**>(ipwCallocB(context, size_t(rows), sizeof(void*)));
  for (int32_t i = 0; i < rows; ++i) element->rows[i] = ipwMallocB(context, 8);
  for (int i = 0; i < dataArrays; ++i) element->data[i] = ipwMallocB(context, 8);
  return element;
}

TEST(StrelManager, CreateChecksItsSlot) {
  CountedContext context;
  StrelMgr* manager = nullptr;
  ASSERT_EQ(strelMgrCreate(&context.state, &manager), IPW_OK);
  EXPECT_EQ(manager->link, manager);  // no process-wide manager exists
  StrelMgr* kept = manager;
  EXPECT_EQ(strelMgrCreate(&context.state, &manager), IPW_ERR_PARAM);
  EXPECT_EQ(manager, kept);
  StrelMgr* other = nullptr;
  EXPECT_EQ(strelMgrCreate(nullptr, &other), IPW_ERR_NOMEM);
  EXPECT_EQ(strelMgrCreate(&context.state, nullptr), IPW_ERR_PARAM);
  // An empty manager releases nothing.
  int frees = context.counts.frees;
  EXPECT_EQ(strelMgrReleaseAll(&context.state, manager), IPW_OK);
  EXPECT_EQ(context.counts.frees, frees);
  EXPECT_EQ(strelMgrReleaseAll(&context.state, nullptr), IPW_ERR_STREL_MGR);
  EXPECT_EQ(strelMgrReleaseAll(nullptr, manager), IPW_ERR_NULL_IPWSTATE);
  EXPECT_EQ(strelMgrDestroy(&context.state, &manager), IPW_OK);
  EXPECT_EQ(manager, nullptr);
  EXPECT_EQ(strelMgrDestroy(&context.state, &manager), IPW_OK);
  EXPECT_EQ(context.counts.allocations, context.counts.frees);
}

TEST(StrelManager, ReleaseWalkFreesAnElementWithItsLastUse) {
  struct Row {
    int32_t ownUses;
    int32_t sharedUses;
    int expected;
    int32_t sharedUsesAfter;
    bool elementFreed;
  };
  const Row rows[] = {
      {0, 2, IPW_OK, 2, false},  // nothing held by this manager
      {1, 2, IPW_OK, 1, false},  // others still use the element
      {2, 2, IPW_OK, 0, true},   // this manager held every use
      {1, 1, IPW_OK, 0, true},
  };
  for (const Row& row : rows) {
    CountedContext context;
    IPWState* state = &context.state;
    ASSERT_EQ(strelMgrInit(state), IPW_OK);
    StrelMgr* shared = strelGlobalMgr();
    ASSERT_NE(shared, nullptr);
    StrelMgr* own = state->strelMgr;
    const int id = 5;
    shared->slots[id] = StrelSlot{MakeElement(state, 3, 2), row.sharedUses};
    own->slots[id] = StrelSlot{shared->slots[id].element, row.ownUses};
    int freesBefore = context.counts.frees;
    EXPECT_EQ(strelMgrReleaseAll(state, own), row.expected);
    EXPECT_EQ(shared->slots[id].useCount, row.sharedUsesAfter);
    EXPECT_EQ(shared->slots[id].element == nullptr, row.elementFreed);
    // Element record, row table, three rows and two data arrays.
    EXPECT_EQ(context.counts.frees - freesBefore, row.elementFreed ? 7 : 0);
    if (!row.elementFreed) {
      shared->slots[id].useCount = 0;
      own->slots[id] = StrelSlot{nullptr, 0};
      StrelSlot slot = shared->slots[id];
      shared->slots[id] = StrelSlot{nullptr, 0};
      EXPECT_EQ(strelRelease(state, &slot), IPW_OK);
    }
    EXPECT_EQ(strelMgrTerm(state), IPW_OK);
    EXPECT_EQ(strelGlobalMgr(), nullptr);
    EXPECT_EQ(context.counts.allocations, context.counts.frees);
  }
}

TEST(StrelManager, NullArgumentsAndTermWithoutInit) {
  CountedContext context;
  IPWState* state = &context.state;
  EXPECT_EQ(strelMgrInit(nullptr), IPW_ERR_NULL_IPWSTATE);
  EXPECT_EQ(strelMgrTerm(nullptr), IPW_ERR_NULL_IPWSTATE);
  EXPECT_EQ(strelMgrTerm(state), IPW_ERR_STREL_MGR);  // no shared manager to leave
  EXPECT_EQ(strelFreeData(state, nullptr), IPW_ERR_NULL_POINTER);
  StrelSlot empty{nullptr, 0};
  EXPECT_EQ(strelRelease(state, &empty), IPW_OK);
  EXPECT_EQ(context.counts.allocations, 0);
}

}  // namespace
