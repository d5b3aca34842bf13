#include "tc/ipw_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tc/strel_manager.h"

namespace {

// A memory set that counts what passes through it and can refuse the n-th request.
struct CountingMemory {
  int allocations = 0;
  int frees = 0;
  int refuseAt = 0;  // 1-based request number to refuse; 0 never
};

void* CountedMalloc(size_t size, int, void* user) {
  auto* memory = static_cast<CountingMemory*>(user);
  if (++memory->allocations == memory->refuseAt) return nullptr;
  return std::malloc(size);
}
void* CountedCalloc(size_t count, size_t size, int, void* user) {
  auto* memory = static_cast<CountingMemory*>(user);
  if (++memory->allocations == memory->refuseAt) return nullptr;
  return std::calloc(count, size);
}
void* CountedRealloc(void* block, size_t size, int, void*) { return std::realloc(block, size); }
void CountedFree(void* block, int, void* user) {
  static_cast<CountingMemory*>(user)->frees++;
  std::free(block);
}

struct Printed {
  std::vector<std::string> texts;
};
void Print(void* data, const char* text) { static_cast<Printed*>(data)->texts.push_back(text); }

struct YieldScript {
  int calls = 0;
  int failOnCall = 0;
  int code = 14;
};
int ScriptedYield(void* data) {
  auto* script = static_cast<YieldScript*>(data);
  return ++script->calls == script->failOnCall ? script->code : 0;
}

int CreateCounted(CountingMemory* memory, Printed* printed, int32_t interval, YieldScript* script,
                  IPWState** out) {
  return ipwStateCreate(CountedMalloc, CountedCalloc, CountedRealloc, CountedFree, memory,
                        CountedMalloc, CountedCalloc, CountedRealloc, CountedFree, memory, Print,
                        printed, interval, script ? ScriptedYield : nullptr, script, out);
}

TEST(IpwState, InitChecksItsArguments) {
  struct Row {
    bool haveContext;
    size_t givenSize;
    int expected;
  };
  const Row rows[] = {
      {false, sizeof(IPWState), IPW_ERR_NULL_IPWSTATE},
      {true, sizeof(IPWState) - 1, IPW_ERR_PARAM},
      {true, sizeof(IPWState), IPW_OK},
      {true, sizeof(IPWState) + 64, IPW_OK},
  };
  for (const Row& row : rows) {
    IPWState state{};
    int code = ipwStateInit(row.haveContext ? &state : nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            5, nullptr, nullptr, row.givenSize);
    EXPECT_EQ(code, row.expected) << row.givenSize;
    if (code != IPW_OK) continue;
    EXPECT_EQ(state.wideRows, 1u);
    EXPECT_EQ(state.yieldCountdown, 5);
    EXPECT_EQ(state.strelMgr, nullptr);
    // Standard functions stand in for the missing ones.
    void* block = ipwMallocA(&state, 16);
    ASSERT_NE(block, nullptr);
    ipwFreeA(&state, block);
    block = ipwCallocB(&state, 4, 4);
    ASSERT_NE(block, nullptr);
    ipwFreeB(&state, block);
  }
  size_t size = 0;
  EXPECT_EQ(ipwStateSize(&size), IPW_OK);
  EXPECT_EQ(size, sizeof(IPWState));
}

TEST(IpwState, ContextsShareOneCountedProcessWideManager) {
  CountingMemory memory;
  Printed printed;
  IPWState* first = nullptr;
  IPWState* second = nullptr;
  ASSERT_EQ(strelGlobalMgr(), nullptr);
  ASSERT_EQ(CreateCounted(&memory, &printed, 0, nullptr, &first), IPW_OK);
  ASSERT_EQ(CreateCounted(&memory, &printed, 0, nullptr, &second), IPW_OK);
  StrelMgr* shared = strelGlobalMgr();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->userCount, 2);
  EXPECT_EQ(shared->link, shared);
  ASSERT_NE(first->strelMgr, nullptr);
  ASSERT_NE(second->strelMgr, nullptr);
  EXPECT_NE(first->strelMgr, second->strelMgr);
  EXPECT_EQ(first->strelMgr->link, shared);
  EXPECT_EQ(second->strelMgr->link, shared);

  EXPECT_EQ(ipwStateDestroy(&first), IPW_OK);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(strelGlobalMgr(), shared);
  EXPECT_EQ(shared->userCount, 1);
  EXPECT_EQ(ipwStateDestroy(&second), IPW_OK);
  EXPECT_EQ(strelGlobalMgr(), nullptr);
  EXPECT_EQ(memory.allocations, memory.frees);
  EXPECT_TRUE(printed.texts.empty());
}

TEST(IpwState, CreateRefusesAFullSlotAndLostMemory) {
  struct Row {
    bool slotFull;
    int refuseAt;
    int expected;
  };
  // Requests of set B in order: the context record, the context's manager, its slot table.
  const Row rows[] = {
      {true, 0, IPW_ERR_PARAM},
      {false, 1, IPW_ERR_NOMEM},
      {false, 2, IPW_ERR_NOMEM},
      {false, 3, IPW_ERR_NOMEM},
      {false, 0, IPW_OK},
  };
  for (const Row& row : rows) {
    CountingMemory memory;
    memory.refuseAt = row.refuseAt;
    Printed printed;
    IPWState placeholder{};
    IPWState* context = row.slotFull ? &placeholder : nullptr;
    EXPECT_EQ(CreateCounted(&memory, &printed, 0, nullptr, &context), row.expected) << row.refuseAt;
    if (row.slotFull) {
      EXPECT_EQ(memory.allocations, 0);
      EXPECT_EQ(context, &placeholder);
    }
    if (row.expected == IPW_OK) {
      EXPECT_EQ(ipwStateDestroy(&context), IPW_OK);
    } else if (!row.slotFull) {
      EXPECT_EQ(context, nullptr);
    }
    // No partial record stays behind, and the shared manager goes with its last user.
    EXPECT_EQ(memory.allocations - (row.refuseAt ? 1 : 0), memory.frees) << row.refuseAt;
    EXPECT_EQ(strelGlobalMgr(), nullptr) << row.refuseAt;
  }
}

TEST(IpwState, YieldProcedureEndsTheOperationWithItsCode) {
  struct Row {
    int32_t interval;
    int failOnCall;
    int expectedCreate;
    int expectedCalls;
  };
  // Creating a context runs five yield checks when no shared manager exists yet.
  const Row rows[] = {
      {1, 1, 14, 1},
      {1, 3, 14, 3},
      {1, 5, 14, 5},
      {1, 6, IPW_OK, 5},
      {2, 2, 14, 2},  // every second check calls the procedure: its second call is the fourth check
      {3, 1, 14, 1},  // the third check calls it
      {3, 2, IPW_OK, 1},
  };
  for (const Row& row : rows) {
    CountingMemory memory;
    Printed printed;
    YieldScript script;
    script.failOnCall = row.failOnCall;
    IPWState* context = nullptr;
    int code = CreateCounted(&memory, &printed, row.interval, &script, &context);
    EXPECT_EQ(code, row.expectedCreate) << row.interval << "/" << row.failOnCall;
    EXPECT_EQ(script.calls, row.expectedCalls) << row.interval << "/" << row.failOnCall;
    if (code == IPW_OK) {
      script.failOnCall = 0;
      ASSERT_EQ(ipwStateDestroy(&context), IPW_OK);
    } else {
      EXPECT_EQ(context, nullptr);
      ASSERT_FALSE(printed.texts.empty());
      EXPECT_NE(printed.texts.back().find("Error: 14"), std::string::npos);
    }
    EXPECT_EQ(memory.allocations, memory.frees);
    EXPECT_EQ(strelGlobalMgr(), nullptr);
  }
}

TEST(IpwState, DestroyKeepsTheContextWhenYieldFails) {
  CountingMemory memory;
  Printed printed;
  YieldScript script;
  IPWState* context = nullptr;
  ASSERT_EQ(CreateCounted(&memory, &printed, 1, &script, &context), IPW_OK);
  script.failOnCall = script.calls + 1;
  EXPECT_EQ(ipwStateDestroy(&context), 14);
  ASSERT_NE(context, nullptr);
  EXPECT_NE(context->strelMgr, nullptr);
  script.failOnCall = 0;
  EXPECT_EQ(ipwStateDestroy(&context), IPW_OK);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(memory.allocations, memory.frees);
  IPWState* none = nullptr;
  EXPECT_EQ(ipwStateDestroy(&none), IPW_ERR_NULL_IPWSTATE);
  EXPECT_EQ(ipwStateDestroy(nullptr), IPW_ERR_NULL_IPWSTATE);
}

TEST(IpwState, ReportErrorFormatsIntoTwoHundredBytes) {
  struct Row {
    bool withPrinter;
    std::string file;
    long line;
    long code;
    std::string expected;  // empty: nothing printed
  };
  const std::string longName(300, 'f');
  const std::string longText = ("--ZADave Error-- File:" + longName).substr(0, 199);
  const Row rows[] = {
      {true, "tc_object.cpp", 42, 7, "--ZADave Error-- File:tc_object.cpp Line:42 Error: 7\n"},
      {true, "", 0, 0, "--ZADave Error-- File: Line:0 Error: 0\n"},
      {true, longName, 1, 2, longText},
      {false, "tc_object.cpp", 42, 7, ""},
  };
  for (const Row& row : rows) {
    Printed printed;
    IPWState state{};
    ipwStateInit(&state, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, row.withPrinter ? Print : nullptr, &printed, 0, nullptr, nullptr,
                 sizeof state);
    EXPECT_EQ(ipwReportError(&state, row.file.c_str(), row.line, row.code), IPW_OK);
    if (row.expected.empty()) {
      EXPECT_TRUE(printed.texts.empty());
    } else {
      ASSERT_EQ(printed.texts.size(), 1u);
      EXPECT_EQ(printed.texts[0], row.expected);
    }
  }
  EXPECT_EQ(ipwReportError(nullptr, "x", 1, 1), IPW_OK);
}

TEST(IpwState, AttachingAManagerNeedsAContext) {
  IPWState state{};
  ipwStateInit(&state, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, sizeof state);
  StrelMgr manager{};
  EXPECT_EQ(ipwSetStrelMgr(nullptr, &manager), IPW_ERR_NULL_IPWSTATE);
  EXPECT_EQ(ipwAttachStrelMgr(nullptr, &manager), IPW_ERR_NULL_IPWSTATE);
  EXPECT_EQ(ipwAttachStrelMgr(&state, &manager), IPW_OK);
  EXPECT_EQ(state.strelMgr, &manager);
}

}  // namespace
