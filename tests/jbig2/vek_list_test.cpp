#include "adt/vek_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "err/small_pool.h"
#include "vek_test_support.h"

namespace {

// Data pointers are the addresses of these letters.
const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
void* Item(char c) { return const_cast<char*>(&kLetters[c - 'a']); }

// The list read forwards and backwards, checked against count and back links.
std::string Forward(const VekAdt_List* list) {
  std::string out;
  for (VekAdt_Node* n = list->head; n; n = n->next) {
    EXPECT_EQ(n->list, list);
    if (n->next) {
      EXPECT_EQ(n->next->prev, n);
    }
    out += *static_cast<const char*>(n->data);
  }
  EXPECT_EQ(int(out.size()), list->count);
  if (list->head) {
    EXPECT_EQ(list->head->prev, nullptr);
  }
  if (list->tail) {
    EXPECT_EQ(list->tail->next, nullptr);
  }
  std::string back;
  for (VekAdt_Node* n = list->tail; n; n = n->prev) back.insert(back.begin(), *static_cast<const char*>(n->data));
  EXPECT_EQ(back, out);
  return out;
}

// A small script per row: "+x" adds x, "^x" adds x at the head, ">yx" adds x after the node holding
// y, "-x" removes the node holding x.
TEST(VekList, OperationsKeepOrderAndLinks) {
  struct Row {
    std::vector<std::string> script;
    const char* expected;
  };
  const Row rows[] = {
      {{}, ""},
      {{"+a", "+b", "+c"}, "abc"},
      {{"+a", "+b", "+c", "^x"}, "xabc"},
      {{"^x"}, "x"},
      {{"+a", "+b", "+c", ">cd"}, "abcd"},
      {{"+a", "+b", ">ax"}, "axb"},
      {{"+a", "-a"}, ""},
      {{"+a", "+b", "+c", "-a"}, "bc"},
      {{"+a", "+b", "+c", "-c", "+d"}, "abd"},
      {{"+a", "+b", "+c", "-b"}, "ac"},
      {{"+a", "-a", "+b", "^c"}, "cb"},
  };
  for (const Row& row : rows) {
    vektest::StateHolder holder;
    VekAdt_List* list = nullptr;
    ASSERT_EQ(VekAdt_liNew(&list, holder.state), 0);
    EXPECT_EQ(list->head, nullptr);
    EXPECT_EQ(list->tail, nullptr);
    EXPECT_EQ(list->count, 0);
    auto find = [&](char c) {
      for (VekAdt_Node* n = list->head; n; n = n->next)
        if (n->data == Item(c)) return n;
      return static_cast<VekAdt_Node*>(nullptr);
    };
    for (const std::string& step : row.script) {
      VekAdt_Node* made = nullptr;
      switch (step[0]) {
        case '+': ASSERT_EQ(VekAdt_liAdd(list, Item(step[1]), &made), 0); break;
        case '^': ASSERT_EQ(VekAdt_liAddAfter(list, nullptr, Item(step[1]), &made), 0); break;
        case '>': ASSERT_EQ(VekAdt_liAddAfter(list, find(step[1]), Item(step[2]), &made), 0); break;
        case '-': ASSERT_EQ(VekAdt_liRemove(find(step[1])), 0); break;
      }
      if (step[0] != '-') {
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->data, Item(step.back()));
      }
    }
    EXPECT_EQ(Forward(list), row.expected);
    EXPECT_EQ(VekAdt_liFree(list), 0);
  }
}

TEST(VekList, AppendList) {
  struct Row {
    const char* first;
    const char* second;
    const char* expected;
  };
  const Row rows[] = {{"", "", ""}, {"ab", "", "ab"}, {"", "cd", "cd"}, {"ab", "cde", "abcde"}, {"a", "b", "ab"}};
  for (const Row& row : rows) {
    vektest::StateHolder holder;
    VekAdt_List* lists[2] = {nullptr, nullptr};
    const char* contents[2] = {row.first, row.second};
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(VekAdt_liNew(&lists[i], holder.state), 0);
      for (const char* c = contents[i]; *c; ++c) ASSERT_EQ(VekAdt_liAdd(lists[i], Item(*c), nullptr), 0);
    }
    void* otherRecord = lists[1];
    EXPECT_EQ(VekAdt_liAppendList(lists[0], lists[1]), 0);
    EXPECT_EQ(Forward(lists[0]), row.expected);
    // The other list's record went back to pool 1: the next block taken is that record.
    void* next = nullptr;
    ASSERT_EQ(holder.state->allocate(holder.state->poolSet, VEK_LIST_POOL, &next), 0);
    EXPECT_EQ(next, otherRecord);
    holder.state->release(holder.state->poolSet, VEK_LIST_POOL, next);
    VekAdt_liFree(lists[0]);
  }
}

TEST(VekList, AllocationFailureLeavesListUnchanged) {
  vektest::CountingAllocator::Reset(0);
  vektest::Recorder recorder;
  VekState* state = nullptr;
  ASSERT_EQ(Vek_InitVekState(&state, vektest::CountingAllocator::Funcs(), nullptr, &recorder,
                             vektest::Recorder::Callback, 0, 0),
            0);
  VekAdt_List* list = nullptr;
  ASSERT_EQ(VekAdt_liNew(&list, state), 0);  // takes the first chunk of pool 1
  int perChunk = vekSmallPoolChunkElements(VEK_LIST_POOL);
  for (int i = 0; i < perChunk - 1; ++i) ASSERT_EQ(VekAdt_liAdd(list, Item('a'), nullptr), 0);
  vektest::CountingAllocator::failAt = vektest::CountingAllocator::calls + 1;
  struct Row {
    const char* name;
    int (*call)(VekAdt_List*);
  };
  const Row rows[] = {
      {"VekAdt_liAdd", [](VekAdt_List* l) { return VekAdt_liAdd(l, Item('z'), nullptr); }},
      {"VekAdt_liAddAfter", [](VekAdt_List* l) { return VekAdt_liAddAfter(l, l->head, Item('z'), nullptr); }},
  };
  for (const Row& row : rows) {
    recorder.reports.clear();
    vektest::CountingAllocator::failAt = vektest::CountingAllocator::calls + 1;
    EXPECT_EQ(row.call(list), 1) << row.name;
    EXPECT_EQ(list->count, perChunk - 1) << row.name;
    ASSERT_EQ(recorder.reports.size(), 2u) << row.name;
    EXPECT_EQ(recorder.reports[0].function, "vek_mallocSmall()");
    EXPECT_EQ(recorder.reports[1].function, row.name);
  }
  VekAdt_liFree(list);
  Vek_FreeVekState(&state);
  EXPECT_EQ(vektest::CountingAllocator::live, 0);
}

}  // namespace
