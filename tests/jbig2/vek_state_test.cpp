#include "err/vek_state.h"

#include <gtest/gtest.h>

#include <string>

#include "adt/vek_list.h"
#include "vek_test_support.h"

namespace {

using vektest::CountingAllocator;
using vektest::Recorder;

void* Zero1(size_t) { return nullptr; }
void Zero2(void*) {}
void* Zero3(size_t, size_t) { return nullptr; }
void* Zero4(void*, size_t) { return nullptr; }
int Alloc(void*, int, void**) { return 0; }
void Release(void*, int, void*) {}

TEST(VekState, NullArgumentsGive118WithOneReport) {
  const VekMemFuncs noMalloc = {nullptr, Zero2, Zero3, Zero4};
  const VekMemFuncs noCallocNoFree = {Zero1, nullptr, nullptr, Zero4};
  const VekMemFuncs noRealloc = {Zero1, Zero2, Zero3, nullptr};
  const VekSmallMemFuncs noAllocate = {nullptr, nullptr, Release};
  const VekSmallMemFuncs noRelease = {nullptr, Alloc, nullptr};
  struct Row {
    const char* label;
    bool nullSlot;
    const VekMemFuncs* mem;
    const VekSmallMemFuncs* small;
  };
  const Row rows[] = {
      {"null out slot", true, nullptr, nullptr},     {"null malloc", false, &noMalloc, nullptr},
      {"null calloc and free", false, &noCallocNoFree, nullptr}, {"null realloc", false, &noRealloc, nullptr},
      {"null allocate", false, nullptr, &noAllocate}, {"null release", false, nullptr, &noRelease},
  };
  for (const Row& row : rows) {
    Recorder recorder;
    VekState* state = nullptr;
    int code = Vek_InitVekState(row.nullSlot ? nullptr : &state, row.mem, row.small, &recorder, Recorder::Callback, 0, 0);
    EXPECT_EQ(code, 118) << row.label;
    EXPECT_EQ(state, nullptr) << row.label;
    ASSERT_EQ(recorder.reports.size(), 1u) << row.label;
    EXPECT_EQ(recorder.reports[0].function, "Vek_InitVekState()") << row.label;
    EXPECT_EQ(recorder.reports[0].message, "Unexpected NULL pointer") << row.label;
  }
}

TEST(VekState, CreateWithAndWithoutCallback) {
  struct Row {
    bool callback;
    bool expectRecord;
  };
  for (Row row : {Row{true, true}, Row{false, false}}) {
    Recorder recorder;
    VekState* state = nullptr;
    ASSERT_EQ(Vek_InitVekState(&state, nullptr, nullptr, &recorder, row.callback ? Recorder::Callback : nullptr, 0, 0), 0);
    EXPECT_EQ(state->errState != nullptr, row.expectRecord);
    EXPECT_TRUE(state->flags & VEK_STATE_OWNS_POOLS);
    EXPECT_NE(state->poolSet, nullptr);
    // A later failure reports only when the state has a record.
    EXPECT_EQ(VekAdt_liNew(nullptr, state), 118);
    EXPECT_EQ(recorder.reports.size(), row.expectRecord ? 1u : 0u);
    EXPECT_EQ(Vek_FreeVekState(&state), 0);
    EXPECT_EQ(state, nullptr);
  }
}

TEST(VekState, FreeAcceptsNullSlotAndNullState) {
  VekState* empty = nullptr;
  EXPECT_EQ(Vek_FreeVekState(nullptr), 0);
  EXPECT_EQ(Vek_FreeVekState(&empty), 0);
  EXPECT_EQ(empty, nullptr);
}

TEST(VekState, CallerPoolsAreUsedAndNotOwned) {
  int token = 0;
  const VekSmallMemFuncs small = {&token, Alloc, Release};
  VekState* state = nullptr;
  ASSERT_EQ(Vek_InitVekState(&state, nullptr, &small, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(state->poolSet, &token);
  EXPECT_FALSE(state->flags & VEK_STATE_OWNS_POOLS);
  Vek_FreeVekState(&state);
}

TEST(VekState, ImageProcessingContexts) {
  EXPECT_EQ(Vek_InitIPWState(nullptr), 2);
  EXPECT_EQ(Vek_InitIPState(nullptr), 2);
  struct Row {
    uint8_t ipw, ip;
  };
  for (Row row : {Row{0, 0}, Row{1, 0}, Row{0, 1}, Row{1, 1}}) {
    CountingAllocator::Reset(0);
    Recorder recorder;
    VekState* state = nullptr;
    ASSERT_EQ(Vek_InitVekState(&state, CountingAllocator::Funcs(), nullptr, &recorder, Recorder::Callback, row.ipw, row.ip), 0);
    EXPECT_EQ(state->ipwState != nullptr, row.ipw != 0);
    EXPECT_EQ(state->ipState != nullptr, row.ip != 0);
    // A second call with the context present changes nothing.
    IPWState* ipw = state->ipwState;
    IPWState* ip = state->ipState;
    if (ipw) {
      EXPECT_EQ(Vek_InitIPWState(state), 0);
      EXPECT_EQ(state->ipwState, ipw);
    }
    if (ip) {
      EXPECT_EQ(Vek_InitIPState(state), 0);
      EXPECT_EQ(state->ipState, ip);
    }
    // Their memory comes from the state's allocator.
    if (row.ipw || row.ip) {
      EXPECT_GT(CountingAllocator::live, 3);
    }
    Vek_FreeVekState(&state);
    EXPECT_EQ(CountingAllocator::live, 0);
    EXPECT_TRUE(recorder.reports.empty());
  }
}

TEST(VekState, ConsistencyFailureReports10003WithConditionText) {
  vektest::StateHolder holder;
  EXPECT_EQ(vekAssertFailed(holder.state, __FILE__, "f()", __LINE__, "ptr != NULL"), 10003);
  ASSERT_EQ(holder.recorder.reports.size(), 1u);
  EXPECT_EQ(holder.recorder.reports[0].code, 10003);
  EXPECT_EQ(holder.recorder.reports[0].message, "(ptr != NULL) assertion failed");
  // Without a record the failure is written out and still returned, never stopping the process.
  testing::internal::CaptureStderr();
  EXPECT_EQ(vekAssertFailed(nullptr, "file.cpp", "g()", 12, "x > 0"), 10003);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Assert Failure, \"file.cpp\", line 12, g() -- (x > 0)\n");
}

TEST(VekState, IpErrPrinterForwardsAsCode10002) {
  vektest::StateHolder holder;
  vekIpErrPrinter(holder.state->errState, "--ZADave Error-- File:x Line:1 Error: 2\n");
  vekIpErrPrinter(nullptr, "ignored");
  ASSERT_EQ(holder.recorder.reports.size(), 1u);
  EXPECT_EQ(holder.recorder.reports[0].code, 10002);
  EXPECT_EQ(holder.recorder.reports[0].function, "vekIpErrPrinter()");
}

TEST(VekState, BudgetRefusesAndReturnsBytes) {
  vektest::StateHolder holder;
  VekState* state = holder.state;
  size_t before = state->bytesInUse;
  Vek_SetMemoryBudget(state, before + 1000);
  struct Row {
    size_t size;
    bool fits;
  };
  for (Row row : {Row{1000, true}, Row{1001, false}, Row{SIZE_MAX, false}, Row{SIZE_MAX - 8, false}}) {
    void* block = vekMalloc(state, row.size);
    EXPECT_EQ(block != nullptr, row.fits) << row.size;
    vekFree(state, block);
    EXPECT_EQ(state->bytesInUse, before);
  }
  EXPECT_EQ(vekCalloc(state, SIZE_MAX / 2, 4), nullptr);
  void* grown = vekMalloc(state, 500);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(vekRealloc(state, grown, 1001), nullptr);
  void* regrown = vekRealloc(state, grown, 900);
  ASSERT_NE(regrown, nullptr);
  EXPECT_EQ(state->bytesInUse, before + 900);
  vekFree(state, regrown);
  EXPECT_EQ(state->bytesInUse, before);
}

// Creation with both image-processing contexts, then a list big enough to need two chunks of pool 1, under an allocator that fails
// its Nth call: the failure comes back as code 1 in one chain of reports and nothing leaks.
TEST(VekState, AllocatorFailingItsNthCall) {
  for (int failAt = 1; failAt <= 20; ++failAt) {
    CountingAllocator::Reset(failAt);
    Recorder recorder;
    VekState* state = nullptr;
    int code = Vek_InitVekState(&state, CountingAllocator::Funcs(), nullptr, &recorder, Recorder::Callback, 1, 1);
    if (code == 0) {
      VekAdt_List* list = nullptr;
      code = VekAdt_liNew(&list, state);
      for (int i = 0; code == 0 && i < 1500; ++i) code = VekAdt_liAdd(list, nullptr, nullptr);
      if (list) VekAdt_liFree(list);
      Vek_FreeVekState(&state);
    } else {
      EXPECT_EQ(state, nullptr);
      EXPECT_EQ(recorder.CountFunction("Vek_InitVekState()"), 1) << failAt;
    }
    EXPECT_EQ(CountingAllocator::live, 0) << failAt;
    if (failAt <= CountingAllocator::calls) {
      EXPECT_EQ(code, 1) << failAt;
      EXPECT_TRUE(recorder.OneChain()) << failAt;
    } else {
      EXPECT_EQ(code, 0) << failAt;
      EXPECT_TRUE(recorder.reports.empty()) << failAt;
    }
  }
}

}  // namespace
