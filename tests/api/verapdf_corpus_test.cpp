// CheckPDFA over the veraPDF corpus: each file is checked at the profile its folder names and the
// verdict is compared with the one the file carries. Mismatches must be in the known list.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "zarvol.h"

using namespace testsupport;

namespace {

constexpr size_t kStride = kSanitizerTree ? 8 : 1;  // sanitizer tree: every eighth file
constexpr int kWorkers = 4;
// The limit covers a worker's whole slice, not a single file, so it has to grow with the corpus or
// with fewer workers.
constexpr unsigned kWorkerSeconds = 300;

// The strings up to message are filled from the six columns of the outline listing, in that order.
// The rest is filled in by CheckAll from what the workers send back.
struct CorpusFile {
  std::string path;
  std::string keyword;
  std::string clause;
  std::string expected;
  // A non-empty value is the reason the file is left unchecked; it is copied into the results
  // table.
  std::string skip;
  std::string message;
  // Stays false when the worker ended before it reported the file, which keeps the default rc of 0
  // from being read as a pass.
  bool ran = false;
  int rc = 0;
  std::string codes;  // sorted, comma-separated
};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  // getline yields nothing after a final tab, so the empty last field is added by hand: "12", tab,
  // "0", tab gives three fields, the last one empty. Worker lines without findings and listing
  // lines with an empty last column depend on this. An empty line gives no fields.
  if (!line.empty() && line.back() == '\t') fields.push_back("");
  return fields;
}

// Rows of a committed table: lines not starting with '#', split at tabs.
std::vector<std::vector<std::string>> ReadTable(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    rows.push_back(SplitTabs(line));
  }
  return rows;
}

// Gives -1 for an unknown keyword. The test rejects such files before any worker starts, so
// CheckSlice can use the value as it is.
int ProfileCode(const std::string& keyword) {
  static const std::map<std::string, int> codes = {
      {"PDFA_1A", ZARVOL_PROFILE_PDFA_1A}, {"PDFA_1B", ZARVOL_PROFILE_PDFA_1B}, {"PDFA_2A", ZARVOL_PROFILE_PDFA_2A},
      {"PDFA_2B", ZARVOL_PROFILE_PDFA_2B}, {"PDFA_2U", ZARVOL_PROFILE_PDFA_2U}, {"PDFA_3A", ZARVOL_PROFILE_PDFA_3A},
      {"PDFA_3B", ZARVOL_PROFILE_PDFA_3B}, {"PDFA_3U", ZARVOL_PROFILE_PDFA_3U}, {"PDFUA_1", ZARVOL_PROFILE_PDFUA_1}};
  auto it = codes.find(keyword);
  return it == codes.end() ? -1 : it->second;
}

// The report callback receives nothing but the record, so the codes are gathered in a static.
// Being a set, it keeps a code once however often it is reported, and in numeric order. Each
// forked worker has its own copy.
std::set<int>& Codes() {
  static std::set<int> codes;
  return codes;
}

int RecordFinding(const REPORTREC* record) {
  Codes().insert(record->code);
  return 0;
}

// The Adobe character collections' CID-to-Unicode CMaps (Adobe-Japan1-UCS2, ...), which veraPDF
// carries, from poppler-data's folders as the command line finds them.
constexpr char kAdobeCMapFolder[] = "/usr/share/poppler/cMap";

// The result points into a static string and holds until the next call, which overwrites it. The
// collections are tried in the order given, and null means that none has the file.
const char* FindAdobeCMap(const char* name) {
  static std::string path;
  for (const char* collection : {"Adobe-GB1", "Adobe-CNS1", "Adobe-Japan1", "Adobe-Korea1"}) {
    path = std::string(kAdobeCMapFolder) + "/" + collection + "/" + name;
    // A name with a slash is turned down, so a name taken from a corpus file cannot lead out of
    // the CMap folders.
    if (std::strchr(name, '/') == nullptr && FileExists(path)) return path.c_str();
  }
  return nullptr;
}

// Checks the files of one worker and writes "index<TAB>rc<TAB>codes" per file to fd.
void CheckSlice(const std::string& root, const std::vector<CorpusFile>& files, const std::vector<size_t>& slice, int fd) {
  HOSTCALLBACKS callbacks = {};
  callbacks.report = RecordFinding;
  callbacks.findCMapFile = FindAdobeCMap;
  for (size_t index : slice) {
    Codes().clear();
    const CorpusFile& file = files[index];
    int rc = CheckPDFA(&callbacks, (root + "/" + file.path).c_str(), nullptr,
                       ZARVOL_PROFILE_FLAGS(ProfileCode(file.keyword)));
    std::string codes;
    for (int code : Codes()) codes += (codes.empty() ? "" : ",") + std::to_string(code);
    std::string line = std::to_string(index) + "\t" + std::to_string(rc) + "\t" + codes + "\n";
    // Each line goes out at once with write, unbuffered, so the results of files already checked
    // survive a later crash. A short or failed write ends the slice.
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
  }
}

// Runs the files in forked workers, so a crash or hang of one file cannot take the test down unseen.
void CheckAll(const std::string& root, std::vector<CorpusFile>& files, const std::vector<size_t>& chosen) {
  std::vector<std::pair<pid_t, FILE*>> workers;
  for (int w = 0; w < kWorkers; ++w) {
    std::vector<size_t> slice;
    // Deals the files out in turn, which spreads neighbours over the workers: with ten files,
    // worker 1 gets positions 1, 5 and 9.
    for (size_t i = w; i < chosen.size(); i += kWorkers) slice.push_back(chosen[i]);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The child works on its own copy of the memory, so anything it stored in files would be lost
    // to the parent; that is why results come back through a pipe.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      alarm(kWorkerSeconds);  // a hanging file ends its worker; its files then have no result
      CheckSlice(root, files, slice, fds[1]);
      close(fds[1]);
      // _exit skips the exit handlers and the flushing of stdio, so output the parent had buffered
      // at the fork is not printed twice and the child does not run on into the remaining tests.
      _exit(0);
    }
    // The parent has to give up its write end, or fgets would wait for an end of file that never
    // comes. Doing so before the next fork also keeps later workers from inheriting it.
    close(fds[1]);
    workers.push_back({pid, fdopen(fds[0], "r")});
  }
  // The pipes are emptied one worker after another. A worker whose pipe is full waits in write
  // until its turn comes.
  for (auto& worker : workers) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, worker.second)) {
      std::string line(buffer);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      std::vector<std::string> fields = SplitTabs(line);
      if (fields.size() < 2) continue;
      CorpusFile& file = files[std::stoul(fields[0])];
      file.ran = true;
      file.rc = std::stoi(fields[1]);
      file.codes = fields.size() > 2 ? fields[2] : "";
    }
    fclose(worker.second);
    int status = 0;
    waitpid(worker.first, &status, 0);
    // A crash or the alarm ends the worker by a signal, which makes WIFEXITED false. EXPECT
    // instead of ASSERT lets the loop go on to read and reap the other workers.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a worker ended abnormally (status " << status
                                                                << "); its remaining files have no result";
  }
}

// Tells apart outcomes the verdict treats alike: a pass file with findings counts as a mismatch
// even though rc is 0, and a code other than 0 or -1 is agreement for neither kind of file.
std::string Result(const CorpusFile& file) {
  if (!file.ran) return "no result";
  if (file.rc == 0) return file.codes.empty() ? "pass" : "pass with findings";
  if (file.rc == -1) return "fail";
  return "rc " + std::to_string(file.rc);
}

// Compares whole codes, not substrings, so "15" is not found in "157,185".
bool HasAny(const std::string& codes, const std::set<std::string>& wanted) {
  std::istringstream in(codes);
  std::string code;
  while (std::getline(in, code, ','))
    if (wanted.count(code)) return true;
  return false;
}

// Two sums hold in each tally: run is passTotal plus failTotal, and agree is passAgree plus
// failFound. failOther is counted apart from failFound, and fail files in neither were passed,
// gave another return code or have no result.
struct Tally {
  int run = 0, agree = 0;
  int passTotal = 0, passAgree = 0;  // pass files checked clean
  int failTotal = 0, failFound = 0;  // fail files detected by a clause code
  int failOther = 0;                 // fail files failed for another reason
  int coveredRun = 0, coveredAgree = 0;  // files of the clauses some check covers
};

// An empty whole counts as 100 %, which avoids a division by zero. 3 of 8 gives "3/8 (37.5%)".
std::string Share(int part, int whole) {
  char text[48];
  std::snprintf(text, sizeof text, "%d/%d (%.1f%%)", part, whole, whole ? 100.0 * part / whole : 100.0);
  return text;
}

// Per profile, the agreement over every clause and over the clauses a check covers (a clause with
// no code in clause_codes.tsv is not covered: its fail files cannot be detected; nor is a file
// listed as testing a requirement no check covers).
void PrintAgreement(const std::map<std::string, Tally>& tallies) {
  std::printf("%-10s %-22s %-22s\n", "agreement", "all clauses", "covered clauses");
  for (const auto& [name, t] : tallies)
    std::printf("%-10s %-22s %-22s\n", name.c_str(), Share(t.agree, t.run).c_str(),
                Share(t.coveredAgree, t.coveredRun).c_str());
}

void PrintTallies(const char* title, const std::map<std::string, Tally>& tallies) {
  std::printf("%-42s %5s %5s  %9s  %9s  %5s\n", title, "run", "agree", "pass ok", "fail hit", "other");
  for (const auto& [name, t] : tallies) {
    std::printf("%-42s %5d %5d  %4d/%-4d  %4d/%-4d  %5d\n", name.c_str(), t.run, t.agree, t.passAgree, t.passTotal,
                t.failFound, t.failTotal, t.failOther);
  }
}

// The list of divergences is held exact from both sides: an unlisted mismatch fails the test, and
// so does a listed file that now agrees. A change in the checks therefore has to be made in the
// table as well.
TEST(VeraPdfCorpus, VerdictsAgreeOrAreKnownDivergences) {
  const std::string root = CorpusDir() + "/verapdf";
  ASSERT_TRUE(FileExists(root + "/README-corpus.md")) << "the veraPDF corpus is missing at " << root;
  ASSERT_TRUE(FileExists(std::string(kAdobeCMapFolder) + "/Adobe-Japan1/Adobe-Japan1-UCS2"))
      << "poppler-data is missing (the Adobe collections' Unicode CMaps)";
  const std::string tables = SourceDir() + "/tests/api/verapdf";
  const std::string listPath = BinDir() + "/../verapdf_files.tsv";
  CommandResult listing = testsupport::Run("/usr/bin/python3 " + ShellQuote(tables + "/verapdf_outline.py") + " " +
                                           ShellQuote(root) + " > " + ShellQuote(listPath));
  ASSERT_EQ(listing.status, 0) << "reading the outlines failed (pikepdf is needed):\n" << listing.output;

  std::vector<CorpusFile> files;
  std::ifstream lines(listPath);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f = SplitTabs(line);
    ASSERT_EQ(f.size(), 6u) << line;
    CorpusFile file;
    file.path = f[0];
    file.keyword = f[1];
    file.clause = f[2];
    file.expected = f[3];
    file.skip = f[4];
    file.message = f[5];
    files.push_back(file);
  }
  // Guards against a listing cut short, with which the test would pass having compared next to
  // nothing.
  ASSERT_GT(files.size(), 1000u);

  std::map<std::string, std::set<std::string>> clauseCodes;
  for (const auto& row : ReadTable(tables + "/clause_codes.tsv")) {
    ASSERT_GE(row.size(), 2u);
    // The lookup creates the entry even if no code follows, so a clause marked "-" stays in the
    // map with an empty set. That tells a clause known to be uncovered from one without a row,
    // which fails the test further down.
    std::set<std::string>& codes = clauseCodes[row[0]];
    std::istringstream in(row[1]);
    std::string code;
    while (std::getline(in, code, ',')) {
      const size_t dash = code.find('-');
      // Has to come before the range is split: a lone "-" has nothing on either side, and stoi
      // throws on an empty string.
      if (code == "-") continue;
      if (dash == std::string::npos) {
        codes.insert(code);
        continue;
      }
      // A range of codes: "185-194".
      for (int c = std::stoi(code.substr(0, dash)); c <= std::stoi(code.substr(dash + 1)); ++c)
        codes.insert(std::to_string(c));
    }
  }
  // Listed files are named by their profile folder and file name; the clause folders between
  // them are left out.
  auto listKey = [](const std::string& path) {
    // "PDF_A-1b/6.7 Metadata/x.pdf" becomes "PDF_A-1b/x.pdf". Table rows and corpus paths both go
    // through this, so they can be compared whichever form the table uses.
    return path.substr(0, path.find('/')) + "/" + path.substr(path.rfind('/') + 1);
  };
  std::map<std::string, std::string> known;
  for (const auto& row : ReadTable(tables + "/known_divergences.tsv")) {
    ASSERT_EQ(row.size(), 2u) << "a known divergence needs a file and a reason";
    ASSERT_FALSE(row[1].empty()) << row[0];
    known[listKey(row[0])] = row[1];
  }

  std::vector<size_t> chosen;
  size_t skipped = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].skip.empty()) {
      ++skipped;
      continue;
    }
    ASSERT_TRUE(clauseCodes.count(files[i].clause)) << "clause " << files[i].clause << " has no row in clause_codes.tsv";
    ASSERT_GE(ProfileCode(files[i].keyword), 0) << files[i].path;
    // The index runs over the whole list, skipped files included, and a skipped file at a multiple
    // of the stride is not replaced by its neighbour. The two checks above cover every file that
    // is not skipped, even where the stride passes over it.
    if (i % kStride == 0) chosen.push_back(i);
  }
  CheckAll(root, files, chosen);
  const std::set<size_t> chosenSet(chosen.begin(), chosen.end());

  std::ofstream tsv(BinDir() + "/../verapdf_results.tsv");
  tsv << "file\texpected\tresult\tcodes\n";
  std::map<std::string, Tally> byProfile, byClause;
  std::set<std::string> runFiles;
  int mismatches = 0;
  for (const CorpusFile& file : files) {
    if (!file.skip.empty()) {
      tsv << file.path << "\t" << file.expected << "\tskipped: " << file.skip << "\t\n";
      continue;
    }
    // The loop takes files by reference, so the address gives the index. A file left out by the
    // stride appears in neither the table nor the tallies.
    if (!chosenSet.count(static_cast<size_t>(&file - files.data()))) continue;
    runFiles.insert(listKey(file.path));
    // A fail file must be refused with a code belonging to its own clause. If it fails with other
    // codes alone, that is no agreement and it counts under failOther.
    const bool hit = file.rc == -1 && HasAny(file.codes, clauseCodes[file.clause]);
    // For a pass file, rc 0 with even one finding is a mismatch.
    const bool agree = file.ran && (file.expected == "pass" ? file.rc == 0 && file.codes.empty() : hit);
    auto listed = known.find(listKey(file.path));
    // A requirement of a clause that no check covers counts with the uncovered clauses.
    const bool ruleless = listed != known.end() && listed->second.rfind("no rule checks it:", 0) == 0;
    // Both the clause and the file must be checkable: a file whose listed reason starts with "no
    // rule checks it:" is uncovered even where its clause has codes.
    const bool covered = !clauseCodes[file.clause].empty() && !ruleless;
    tsv << file.path << "\t" << file.expected << "\t" << Result(file) << "\t" << file.codes << "\n";
    for (Tally* t : {&byProfile[file.keyword], &byClause[file.clause]}) {
      ++t->run;
      t->agree += agree;
      t->coveredRun += covered;
      t->coveredAgree += covered && agree;
      if (file.expected == "pass") {
        ++t->passTotal;
        t->passAgree += agree;
      } else {
        ++t->failTotal;
        t->failFound += hit;
        t->failOther += !hit && file.rc == -1;
      }
    }
    if (!agree && listed == known.end()) {
      ++mismatches;
      ADD_FAILURE() << file.path << ": expected " << file.expected << ", got " << Result(file) << " [" << file.codes
                    << "] and the file is not in known_divergences.tsv";
    } else if (agree && listed != known.end()) {
      ADD_FAILURE() << file.path << " now agrees (" << Result(file) << "): remove it from known_divergences.tsv";
    }
  }
  // With a stride most listed files are not run, so stale entries can be told from unrun ones in
  // the full run alone.
  if (kStride == 1) {
    for (const auto& [path, reason] : known)
      EXPECT_TRUE(runFiles.count(path)) << path << " is listed as a divergence but is not a run corpus file";
  }

  std::printf("veraPDF corpus: %zu files, %zu skipped, %zu checked%s, %d unlisted mismatches\n", files.size(),
              skipped, chosen.size(), kStride == 1 ? "" : " (every eighth file, sanitizer build)", mismatches);
  PrintAgreement(byProfile);
  std::string uncovered;
  for (const auto& [clause, codes] : clauseCodes)
    if (codes.empty() && byClause.count(clause)) uncovered += (uncovered.empty() ? "" : ", ") + clause;
  std::printf("uncovered clauses: %s\n", uncovered.c_str());
  PrintTallies("profile", byProfile);
  PrintTallies("clause", byClause);
  std::printf("results: %s\n", (BinDir() + "/../verapdf_results.tsv").c_str());
}

}  // namespace
