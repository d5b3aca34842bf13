// The option strings of `zarvol save` as the command line knows them: the keyword table behind
// its help, the refusal of what the library would drop (an unknown keyword or value), and what
// the options say about the job the library runs.
#pragma once

#include <string>
#include <vector>

// One row of the help and of the README's table of options: the keywords that share a grammar,
// the value after "KEYWORD" ("" for none), the default, and what the option does.
struct SaveOptionRow {
  const char* keywords;  // separated by single spaces
  const char* grammar;
  const char* defaultText;
  const char* meaning;
};
const std::vector<SaveOptionRow>& SaveOptionRows();

// The help text of the options, one row after the other.
std::string SaveOptionsHelp();

// "" when every option is one the library reads, else why not: an unknown keyword (with the
// nearest one), an image setting no compression or resampling names, a Permissions value that is
// no number, a SplitList that is no list of page ranges.
std::string RefusedOption(const std::vector<std::string>& options);

// "" for a list of page ranges such as 1-3,7 (FIRST, FIRST-, -LAST or FIRST-LAST, pages from 1,
// FIRST not after LAST, separated by commas), else why not.
std::string PageListProblem(const std::string& list);

// The driver the library picks for the options, as it picks it: the last profile keyword (a
// version keyword resets it), then Linearize, then a split limit or list.
enum class SaveJob { kPlain, kConforming, kLinearized, kSplit };
SaveJob JobOfOptions(const std::vector<std::string>& options);

// The profile keyword that holds among the options (the last one, unless a version keyword comes
// after it), or "" for none.
std::string ProfileOfOptions(const std::vector<std::string>& options);

// The text after "KEYWORD:" of the options with the keyword, in order ("" after a bare keyword).
std::vector<std::string> OptionValues(const std::vector<std::string>& options, const char* keyword);
