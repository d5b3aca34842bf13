#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/stringpool.h"

namespace {

TEST(StringPool, InternAnswersWhetherNew) {
  struct Row {
    const char* text;
    int added;
    int sameAs;  // index of an earlier row whose pooled copy this one returns, or -1
  };
  const std::vector<Row> rows = {
      {"ERROR4,012,2,-1,-1,17,0,-1", 1, -1},
      {"ERROR4,012,2,-1,-1,17,0,-1", 0, 0},
      {"ERROR4,012,2,-1,-1,17,0,-2", 1, -1},
      {"", 1, -1},
      {"", 0, 3},
      {"\xFF\xFE high bytes", 1, -1},
      {"\xFF\xFE high bytes", 0, 5},
      {nullptr, 0, -1},
  };
  STRINGPOOL pool;
  std::vector<const char*> pooled;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text ? row.text : "(null)");
    int added = 7;
    const char* copy = pool.Intern(row.text, &added);
    pooled.push_back(copy);
    EXPECT_EQ(added, row.added);
    if (!row.text) {
      EXPECT_EQ(copy, nullptr);
      continue;
    }
    EXPECT_STREQ(copy, row.text);
    EXPECT_NE(copy, row.text);  // the pool's own copy
    if (row.sameAs >= 0) {
      EXPECT_EQ(copy, pooled[row.sameAs]);
    }
  }
  EXPECT_EQ(pool.Count(), 4u);
  EXPECT_EQ(pool.Intern("no flag"), pool.Intern("no flag"));
}

TEST(StringPool, GrowsAndClears) {
  STRINGPOOL pool;
  const int kTexts = 100000;
  std::vector<const char*> copies;
  for (int i = 0; i < kTexts; ++i) copies.push_back(pool.Intern(("line " + std::to_string(i)).c_str()));
  EXPECT_EQ(pool.Count(), static_cast<size_t>(kTexts));
  for (int i = 0; i < kTexts; i += 101) {
    int added = 1;
    EXPECT_EQ(pool.Intern(("line " + std::to_string(i)).c_str(), &added), copies[i]);
    EXPECT_EQ(added, 0);
  }
  pool.Clear();
  EXPECT_EQ(pool.Count(), 0u);
  int added = 0;
  pool.Intern("line 5", &added);
  EXPECT_EQ(added, 1);
}

}  // namespace
