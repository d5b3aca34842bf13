// The command line's tables against what they describe: every finding code the library's sources
// report has a text, and the README holds the same finding texts and the same option rows as the
// command line, whose keywords are the library's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/api_option_parser.h"
#include "common/test_support.h"
#include "zarvol/finding_texts.h"
#include "zarvol/save_options.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The rows of the first table after the heading, each split into its trimmed cells.
std::vector<std::vector<std::string>> ReadmeTable(const std::string& heading) {
  std::istringstream lines(ReadText(testsupport::SourceDir() + "/README.md"));
  std::vector<std::vector<std::string>> rows;
  bool inSection = false, inTable = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("## ", 0) == 0) inSection = line == heading;
    if (!inSection) continue;
    if (line.rfind("|", 0) != 0) {
      if (inTable) break;
      continue;
    }
    inTable = true;
    if (line.rfind("|---", 0) == 0) continue;
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
      if (line[i] != '|') {
        cell += line[i];
        continue;
      }
      const size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
      cell.clear();
    }
    rows.push_back(cells);
  }
  if (!rows.empty()) rows.erase(rows.begin());  // the header row
  return rows;
}

// Finding codes the sources pass to the reporter and its helpers. A helper that passes its own
// code parameter on is no call site; any other argument without a number fails the scan, so a
// new helper must be named here.
struct CodeScan {
  std::set<int> codes;
  std::vector<std::string> unread;  // file:line of calls whose code is not a number
};

CodeScan ScanReportedCodes() {
  const std::map<std::string, std::vector<size_t>> kCodeArguments = {
      {"Report", {1}},        {"ReportAt", {2}},          {"ReportForObject", {2}}, {"ReportForFont", {2}},
      {"RemovePageKey", {3}}, {"RemoveWithFinding", {3}}, {"RemoveReported", {3}}, {"Transparency", {3, 4}},
      {"LoadFailed", {2}},
  };
  std::string names;
  for (const auto& [name, indexes] : kCodeArguments) names += (names.empty() ? "" : "|") + name;
  const std::regex call("\\b(" + names + ")\\s*\\(");
  const std::regex comparison("(==|!=|<=|>=|<|>)\\s*[0-9]+");
  const std::regex number("\\b[0-9]+\\b");
  const std::regex parameter("^(int\\s+)?[A-Za-z_][A-Za-z0-9_]*$");
  CodeScan scan;
  const std::string root = testsupport::SourceDir() + "/src";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || path.find("/src/jbig2/") != std::string::npos) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h" && ext != ".inc") continue;
    const std::string text = ReadText(path);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
      std::vector<std::string> arguments(1);
      int depth = 1;
      for (size_t i = static_cast<size_t>(it->position() + it->length()); i < text.size() && depth > 0; ++i) {
        const char c = text[i];
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') --depth;
        if (depth == 1 && c == ',') {
          arguments.emplace_back();
        } else if (depth > 0) {
          arguments.back() += c;
        }
      }
      for (size_t index : kCodeArguments.at((*it)[1].str())) {
        const std::string line = path.substr(root.size() + 1) + ":" +
                                 std::to_string(std::count(text.begin(), text.begin() + it->position(), '\n') + 1);
        if (index >= arguments.size()) {
          scan.unread.push_back(line);
          continue;
        }
        std::string argument = std::regex_replace(arguments[index], comparison, "");
        argument.erase(0, argument.find_first_not_of(" \n"));
        argument.erase(argument.find_last_not_of(" \n") + 1);
        bool found = false;
        for (auto n = std::sregex_iterator(argument.begin(), argument.end(), number); n != std::sregex_iterator(); ++n) {
          scan.codes.insert(std::stoi(n->str()));
          found = true;
        }
        if (!found && !std::regex_match(argument, parameter)) scan.unread.push_back(line);
      }
    }
  }
  return scan;
}

// Under a PDF/X profile the reporter folds these codes into others.
int FoldedForPdfX(int code) {
  if (code >= 195 && code <= 204) return code + 220;
  if (code >= 205 && code <= 214) return code + 210;
  if (code == 285 || code == 286) return 425;
  return code;
}

TEST(FindingTexts, EveryCodeTheLibraryReportsHasItsText) {
  const CodeScan scan = ScanReportedCodes();
  EXPECT_TRUE(scan.unread.empty()) << "calls whose finding code the scan cannot read: " << scan.unread.front();
  ASSERT_GT(scan.codes.size(), 100u) << "the scan finds too few report calls";
  for (int code : scan.codes) {
    EXPECT_NE(FindingText(code), nullptr) << "code " << code;
    EXPECT_NE(FindingText(FoldedForPdfX(code)), nullptr) << "code " << code << " folded";
  }
  // Codes in order, each once, each with a text.
  int previous = 0;
  for (const FindingTextRow* row = FindingTextsBegin(); row != FindingTextsEnd(); ++row) {
    EXPECT_GT(row->code, previous);
    EXPECT_GT(std::string(row->text).size(), 10u) << row->code;
    previous = row->code;
  }
  EXPECT_EQ(FindingText(0), nullptr);
  EXPECT_EQ(FindingText(9999), nullptr);
}

TEST(FindingTexts, ReadmeTableIsTheCommandLinesTable) {
  std::vector<std::string> readme, table;
  for (const auto& cells : ReadmeTable("## Finding codes")) {
    ASSERT_EQ(cells.size(), 2u);
    readme.push_back(cells[0] + " " + cells[1]);
  }
  for (const FindingTextRow* row = FindingTextsBegin(); row != FindingTextsEnd(); ++row)
    table.push_back(std::to_string(row->code) + " " + row->text);
  EXPECT_EQ(readme, table);
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(SaveOptionTable, ReadmeHoldsTheRowsAndTheLibraryTheKeywords) {
  std::vector<std::string> readme, table;
  for (const auto& cells : ReadmeTable("## Options of a save")) {
    ASSERT_EQ(cells.size(), 4u);
    std::string keywords;
    for (std::string word : Words(cells[0])) keywords += (keywords.empty() ? "" : " ") + word.substr(1, word.size() - 2);
    const std::string grammar = cells[1].empty() ? "" : cells[1].substr(1, cells[1].size() - 2);
    readme.push_back(keywords + " | " + grammar + " | " + cells[2] + " | " + cells[3]);
  }
  std::set<std::string> helpKeywords;
  for (const SaveOptionRow& row : SaveOptionRows()) {
    table.push_back(std::string(row.keywords) + " | " + row.grammar + " | " + row.defaultText + " | " + row.meaning);
    for (const std::string& word : Words(row.keywords)) helpKeywords.insert(word);
  }
  EXPECT_EQ(readme, table);
  std::set<std::string> libraryKeywords;
  for (int i = 0; SaveOptionKeyword(i); ++i) libraryKeywords.insert(SaveOptionKeyword(i));
  EXPECT_EQ(helpKeywords, libraryKeywords);
}

}  // namespace
