#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api_log.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"

namespace {

struct Delivered {
  int kind, code, page, item, itemKind, object, generation, position;
  std::string texts;  // "t1|t2|..." with "-" for null
};

std::vector<Delivered>* g_delivered = nullptr;

std::string JoinTexts(const char* const texts[4]) {
  std::string joined;
  for (int i = 0; i < 4; ++i) {
    if (i) joined += "|";
    joined += texts[i] ? texts[i] : "-";
  }
  return joined;
}

int CaptureReport(const REPORTREC* r) {
  const char* texts[4] = {r->text1, r->text2, r->text3, r->text4};
  g_delivered->push_back({r->kind, r->code, r->pageIndex, r->itemIndex, r->itemKind, r->objectNumber,
                          r->generation, r->itemPosition, JoinTexts(texts)});
  return 1;
}

// One report: the position to set, then kind, code and texts.
struct Call {
  int page, item, itemKind, object, position;
  int kind, code;
  const char* texts[4];
};

struct Case {
  const char* what;
  bool pdfX;
  std::vector<Call> calls;
  std::vector<int> results;  // Report's result for each call
  std::vector<Delivered> delivered;
  int errors, repaired;
};

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_delivered = &delivered_;
    g_hooks.report = CaptureReport;
  }
  void TearDown() override {
    g_hooks.report = nullptr;
    g_delivered = nullptr;
  }
  std::vector<Delivered> delivered_;
};

TEST_F(ReportTest, DeliveryCases) {
  const std::vector<Case> cases = {
      {"PDF/X folds 207 to 417", true, {{-1, -1, -1, 0, 0, 4, 207, {}}}, {1},
       {{4, 417, -1, -1, -1, 0, 0, -1, "-|-|-|-"}}, 1, 0},
      {"PDF/A keeps 207", false, {{-1, -1, -1, 0, 0, 4, 207, {}}}, {1},
       {{4, 207, -1, -1, -1, 0, 0, -1, "-|-|-|-"}}, 1, 0},
      {"PDF/X fold edges", true,
       {{-1, -1, -1, 0, 0, 4, 194, {}}, {-1, -1, -1, 0, 0, 4, 195, {}}, {-1, -1, -1, 0, 0, 4, 204, {}},
        {-1, -1, -1, 0, 0, 4, 205, {}}, {-1, -1, -1, 0, 0, 4, 214, {}}, {-1, -1, -1, 0, 0, 4, 215, {}},
        {-1, -1, -1, 0, 0, 4, 285, {}}, {-1, -1, -1, 0, 0, 3, 286, {}}},
       {1, 1, 1, 0, 0, 1, 1, 1},  // 205 and 214 fold onto the findings of 195 and 204
       {{4, 194, -1, -1, -1, 0, 0, -1, "-|-|-|-"}, {4, 415, -1, -1, -1, 0, 0, -1, "-|-|-|-"},
        {4, 424, -1, -1, -1, 0, 0, -1, "-|-|-|-"}, {4, 215, -1, -1, -1, 0, 0, -1, "-|-|-|-"}, {4, 425, -1, -1, -1, 0, 0, -1, "-|-|-|-"},
        {3, 425, -1, -1, -1, 0, 0, -1, "-|-|-|-"}},
       7, 1},
      {"same finding twice: delivered once, counted twice", false,
       {{2, 5, 3, 9, 1, 4, 40, {"Font"}}, {2, 5, 3, 9, 1, 4, 40, {"Font"}}}, {1, 0},
       {{4, 40, 2, 5, 3, 9, 0, 1, "Font|-|-|-"}}, 2, 0},
      {"at a page item, then nowhere: the second is not delivered", false,
       {{3, 5, 2, 0, 7, 1, 60, {}}, {-1, -1, -1, 0, 7, 1, 60, {}}}, {1, 0},
       {{1, 60, 3, 5, 2, 0, 0, 7, "-|-|-|-"}}, 0, 2},
      {"nowhere, then at a page item: both delivered", false,
       {{-1, -1, -1, 0, 7, 1, 60, {}}, {3, 5, 2, 0, 7, 1, 60, {}}}, {1, 1},
       {{1, 60, -1, -1, -1, 0, 0, -1, "-|-|-|-"}, {1, 60, 3, 5, 2, 0, 0, 7, "-|-|-|-"}}, 0, 2},
      {"item kind 0 normalises the item fields", false, {{2, 4, 0, 17, 8, 4, 12, {}}}, {1},
       {{4, 12, 2, -1, -1, 17, 0, -1, "-|-|-|-"}}, 1, 0},
      {"negative item index normalises the item fields", false, {{2, -3, 5, 17, 8, 8, 12, {}}}, {1},
       {{8, 12, 2, -1, -1, 17, 0, -1, "-|-|-|-"}}, 1, 0},
      {"texts after a null are part of the finding", false,
       {{-1, -1, -1, 0, 0, 4, 90, {"Font", nullptr, "X"}}, {-1, -1, -1, 0, 0, 4, 90, {"Font", nullptr, "Y"}},
        {-1, -1, -1, 0, 0, 4, 90, {"Font", nullptr, "X"}}},
       {1, 1, 0},
       {{4, 90, -1, -1, -1, 0, 0, -1, "Font|-|X|-"}, {4, 90, -1, -1, -1, 0, 0, -1, "Font|-|Y|-"}}, 3, 0},
      {"a separator inside a text is not a text boundary", false,
       {{-1, -1, -1, 0, 0, 4, 91, {"a|b"}}, {-1, -1, -1, 0, 0, 4, 91, {"a", "b"}},
        {-1, -1, -1, 0, 0, 4, 91, {"a\\", "|b"}}, {-1, -1, -1, 0, 0, 4, 91, {"a\\|", "b"}},
        {-1, -1, -1, 0, 0, 4, 91, {""}}, {-1, -1, -1, 0, 0, 4, 91, {}}},
       {1, 1, 1, 1, 1, 1},
       {{4, 91, -1, -1, -1, 0, 0, -1, "a|b|-|-|-"}, {4, 91, -1, -1, -1, 0, 0, -1, "a|b|-|-"},
        {4, 91, -1, -1, -1, 0, 0, -1, "a\\||b|-|-"}, {4, 91, -1, -1, -1, 0, 0, -1, "a\\||b|-|-"},
        {4, 91, -1, -1, -1, 0, 0, -1, "|-|-|-"}, {4, 91, -1, -1, -1, 0, 0, -1, "-|-|-|-"}},
       6, 0},
      {"code 35 has no item position", false, {{1, 2, 3, 4, 9, 3, 35, {}}}, {1},
       {{3, 35, 1, 2, 3, 4, 0, -1, "-|-|-|-"}}, 0, 1},
      {"odd kinds repaired, even kinds errors", false,
       {{-1, -1, -1, 0, 0, 1, 2, {}}, {-1, -1, -1, 0, 0, 3, 3, {}}, {-1, -1, -1, 0, 0, 4, 4, {}},
        {-1, -1, -1, 0, 0, 8, 5, {}}, {-1, -1, -1, 0, 0, 9, 6, {}}},
       {1, 1, 1, 1, 1},
       {{1, 2, -1, -1, -1, 0, 0, -1, "-|-|-|-"}, {3, 3, -1, -1, -1, 0, 0, -1, "-|-|-|-"},
        {4, 4, -1, -1, -1, 0, 0, -1, "-|-|-|-"}, {8, 5, -1, -1, -1, 0, 0, -1, "-|-|-|-"},
        {9, 6, -1, -1, -1, 0, 0, -1, "-|-|-|-"}},
       2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    delivered_.clear();
    PDFDOC doc;
    doc.profile.pdfX = c.pdfX;
    ASSERT_EQ(c.calls.size(), c.results.size());
    for (size_t i = 0; i < c.calls.size(); ++i) {
      const Call& call = c.calls[i];
      doc.reportPos.pageIndex = call.page;
      doc.reportPos.itemIndex = call.item;
      doc.reportPos.itemKind = call.itemKind;
      doc.reportPos.objectNumber = call.object;
      doc.reportPos.itemPosition = call.position;
      EXPECT_EQ(doc.Report(call.kind, call.code, call.texts[0], call.texts[1], call.texts[2], call.texts[3]),
                c.results[i])
          << i;
    }
    ASSERT_EQ(delivered_.size(), c.delivered.size());
    for (size_t i = 0; i < delivered_.size(); ++i) {
      const Delivered& got = delivered_[i];
      const Delivered& want = c.delivered[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(got.kind, want.kind);
      EXPECT_EQ(got.code, want.code);
      EXPECT_EQ(got.page, want.page);
      EXPECT_EQ(got.item, want.item);
      EXPECT_EQ(got.itemKind, want.itemKind);
      EXPECT_EQ(got.object, want.object);
      EXPECT_EQ(got.generation, want.generation);
      EXPECT_EQ(got.position, want.position);
      EXPECT_EQ(got.texts, want.texts);
    }
    EXPECT_EQ(doc.errorCount, c.errors);
    EXPECT_EQ(doc.repairedCount, c.repaired);
  }
}

TEST_F(ReportTest, FindingKey) {
  struct Row {
    REPORTREC record;
    const char* key;
  };
  const std::vector<Row> rows = {
      {{4, 12, 2, -1, -1, 17, 0, -1, nullptr, nullptr, nullptr, nullptr},
       "ERROR4,012,2,-1,-1,17,0,-1|\\0|\\0|\\0|\\0"},
      {{1, 7, -1, 3, 2, 0, 0, 5, "Font", nullptr, "X", nullptr}, "ERROR1,007,-1,3,2,0,0,5|Font|\\0|X|\\0"},
      {{4, 300, 0, 0, 1, 1, 2, 3, "a|b", "c\\d", "", "\\0"},
       "ERROR4,300,0,0,1,1,2,3|a\\|b|c\\\\d||\\\\0"},
  };
  for (const auto& row : rows) EXPECT_EQ(FindingKey(row.record), row.key);
}

TEST_F(ReportTest, ReportAtKeepsThePosition) {
  PDFDOC doc;
  doc.reportPos = {4, 6, 2, 9, 1, 3, 5};
  EXPECT_EQ(doc.ReportAt(17, 2, 180), 1);
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].kind, 1);
  EXPECT_EQ(delivered_[0].code, 180);
  EXPECT_EQ(delivered_[0].object, 17);
  EXPECT_EQ(delivered_[0].generation, 2);
  EXPECT_EQ(delivered_[0].page, 4);
  EXPECT_EQ(doc.reportPos.objectNumber, 9);
  EXPECT_EQ(doc.reportPos.generation, 1);
  EXPECT_EQ(doc.reportPos.depth, 5);
  EXPECT_EQ(doc.repairedCount, 1);
}

TEST_F(ReportTest, WithoutAHookOnlyCounts) {
  g_hooks.report = nullptr;
  PDFDOC doc;
  EXPECT_EQ(doc.Report(4, 100, "Key"), 0);
  EXPECT_EQ(doc.Report(4, 100, "Key"), 0);
  EXPECT_EQ(doc.errorCount, 2);
  EXPECT_TRUE(delivered_.empty());
  // The pool remembers it: installing a hook later does not deliver the same finding.
  g_hooks.report = CaptureReport;
  EXPECT_EQ(doc.Report(4, 100, "Key"), 0);
  EXPECT_TRUE(delivered_.empty());
  // A new document starts with an empty pool.
  PDFDOC other;
  EXPECT_EQ(other.Report(4, 100, "Key"), 1);
}

std::vector<std::string>* g_logged = nullptr;
int CaptureLog(const char* text) {
  g_logged->push_back(text);
  return 77;
}

TEST(LogPrintf, FormatsCutsAndNeedsAHook) {
  g_hooks.log = nullptr;
  EXPECT_EQ(LogPrintf("nothing %d\n", 1), 0);
  std::vector<std::string> logged;
  g_logged = &logged;
  g_hooks.log = CaptureLog;
  struct Row {
    std::string text;
    std::string expected;
  };
  const std::vector<Row> rows = {{"short", "short"},
                                 {std::string(1023, 'a'), std::string(1023, 'a')},
                                 {std::string(1024, 'b'), std::string(1023, 'b')},
                                 {std::string(5000, 'c'), std::string(1023, 'c')}};
  for (const auto& row : rows) {
    logged.clear();
    EXPECT_EQ(LogPrintf("%s", row.text.c_str()), 77);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], row.expected);
  }
  g_hooks.log = nullptr;
  g_logged = nullptr;
}

}  // namespace
