// `zarvol save` end to end: both corpus collections against qpdf and poppler (and, with qpdf
// --check and page counts, saved with XRef CompressObjects, linearized and split), return codes,
// option edits, saving over the input and a save killed mid-write.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"

namespace {

using testsupport::FileExists;
using testsupport::ShellQuote;
using testsupport::TempDir;

std::string Zarvol() { return ShellQuote(testsupport::BinDir() + "/zarvol"); }
// Gives a plain path, which callers quote themselves; some corpus names contain commas and equals
// signs.
std::string Corpus(const std::string& name) { return testsupport::CorpusDir() + "/qpdf/" + name; }

int Status(const std::string& command) { return testsupport::Run(command).status; }
std::string Output(const std::string& command) { return testsupport::Run(command).output; }

// Returns the exit code alone and drops the output, so tests that look at messages run the command
// themselves. `extra` is spliced in unquoted and may hold several options. After 120 seconds
// `timeout` ends the save and 124 comes back.
int Save(const std::string& in, const std::string& out, const std::string& extra = "") {
  return Status("timeout 120 " + Zarvol() + " save " + ShellQuote(in) + " " + ShellQuote(out) + " " + extra +
                " >/dev/null 2>&1");
}

// The count as text with its newline. It is empty when qpdf prints nothing, which atoi turns into
// 0.
std::string PageCount(const std::string& path) { return Output("qpdf --show-npages " + ShellQuote(path) + " 2>/dev/null"); }

struct ManifestRow {
  std::string path;  // under the corpus folder
  // Exit code of qpdf on the input: 0 for no complaint, 3 for warnings, 2 for errors. The checks
  // below treat 0 and 3 as readable.
  int qpdfStatus;
};

// The files of both collections with qpdf's verdicts, in manifest order.
std::vector<ManifestRow> Manifest() {
  std::vector<ManifestRow> rows;
  for (const char* collection : {"qpdf", "pdfjs"}) {
    // A manifest that cannot be opened adds no rows and raises no error here; the minimum row
    // count in SaveCorpusShard notices it.
    std::ifstream in(testsupport::CorpusDir() + "/" + collection + "-manifest.tsv");
    // Read with >>, which splits at white space, so a file name in a manifest cannot contain a
    // space.
    std::string name;
    int status = 0;
    while (in >> name >> status) rows.push_back({testsupport::CorpusDir() + "/" + collection + "/" + name, status});
  }
  return rows;
}

// Works without a slash too: npos + 1 wraps to 0 and the whole string is returned.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Files qpdf reads that are not saved faithfully, each with the code of its save (0 when it
// saves) and why.
struct Divergence {
  int status;
  const char* reason;
};
// Keyed by file name without folder. An entry works in both directions: it excuses the expected
// divergence, and CheckSavedFile reports a fault once the file saves faithfully, so that the list
// does not go stale. The static map is built once even when worker threads ask for it at the same
// moment.
const std::map<std::string, Divergence>& KnownDivergences() {
  static const std::map<std::string, Divergence> known = {
      {"qpdf_qtest_qpdf_bad-direct-root.pdf", {8, "no %PDF- header: refused as no PDF file"}},
      {"qpdf_qtest_qpdf_fuzz-16214.pdf", {8, "no %PDF- header: refused as no PDF file"}},
      {"qpdf_qtest_qpdf_issue-143.pdf", {8, "no %PDF- header: refused as no PDF file"}},
      {"bug1606566.pdf", {8, "no %PDF- header: refused as no PDF file"}},
      {"issue9105_other.pdf", {8, "header \"%PDF-1.\" without its minor digit: refused as no PDF file"}},
      {"issue15893_reduced.pdf",
       {0, "two files concatenated, startxref fits neither: we read the first, qpdf's repair the second"}},
  };
  return known;
}

// Inputs qpdf cannot read whose damage a writer keeps as the input has it: qpdf --check rejects the
// copy for the reason it rejects the input ("errors while decoding content stream").
const std::map<std::string, const char*>& DamageKept() {
  // Consulted by CheckAccepts only for inputs with qpdf status 2. Naming a file here that qpdf can
  // read has no effect.
  static const std::map<std::string, const char*> kept = {
      {"qpdf_qtest_qpdf_bad-data.pdf", "an LZW content stream that stops decoding, kept by the split"},
      {"qpdf_qtest_qpdf_bad-data-out.pdf", "an LZW content stream that stops decoding, kept by the split"},
      {"qpdf_qtest_qpdf_broken-lzw.pdf", "an LZW content stream that stops decoding, kept by the split"},
      {"qpdf_qtest_qpdf_split-content-stream-errors.pdf", "a content stream that stops decoding, kept by the split"},
      {"qpdf_qtest_qpdf_split-exp-1.pdf", "an LZW content stream that stops decoding, kept by the split"},
      {"qpdf_qtest_qpdf_issue-1688a.pdf", "a content stream whose data ends early, kept by every writer"},
      {"qpdf_qtest_qpdf_shared-images-errors-2-out.pdf", "a Flate content stream without its zlib header, kept"},
  };
  return kept;
}

// Files without a page, which a linearized file cannot hold (5, as qpdf --linearize refuses them).
bool HasNoPage(const std::string& name) {
  return name == "qpdf_qtest_qpdf_c-empty.pdf" || name == "qpdf_qtest_qpdf_empty.pdf" ||
         name == "qpdf_qtest_qpdf_filter-on-write-out.pdf" || name == "qpdf_qtest_qpdf_issue-120.pdf";
}

// Whether qpdf --check accepts a written file: 0, or 3 (warnings) unless the input is clean.
// Where qpdf rejects the input too, a listed file may keep its damage.
bool CheckAccepts(const std::string& out, const ManifestRow& row) {
  // With an input of status 0 a result of 3 is refused, since the writer itself then caused the
  // warnings; with an input of status 3 it is accepted. A result of 2 passes only for a listed
  // file whose input gave 2 as well.
  const int check = Status("qpdf --check " + ShellQuote(out) + " >/dev/null 2>&1");
  if (check == 0 || (check == 3 && row.qpdfStatus != 0)) return true;
  return row.qpdfStatus == 2 && DamageKept().count(BaseName(row.path));
}

// Whether qpdf opens the file with the user password only (a restricted encrypted file).
bool OpensWithoutOwnerRights(const std::string& path) {
  return Output("qpdf --show-encryption " + ShellQuote(path) + " 2>/dev/null").find("Supplied password is user password") !=
         std::string::npos;
}

// MD5 of every page of the -r 20 gray rendering, in page order; "failed" when poppler renders
// nothing.
std::string PageRendering(const TempDir& dir, const std::string& path, const std::string& stem) {
  // `stem` separates the renderings made in one folder, so "in", "out" and "qpdf" cannot pick up
  // each other's pages.
  const std::string prefix = dir.File(stem);
  // A few inputs take poppler minutes (one never ends); their rendering is not compared.
  const int status = testsupport::Run("timeout 30 pdftoppm -r 20 -gray " + ShellQuote(path) + " " + ShellQuote(prefix) +
                                      " >/dev/null 2>&1").status;
  // md5sum reads from standard input and so prints no file name, otherwise the pages of "in" and
  // "out" could not compare equal. The -e test covers a pattern that matched nothing, which the
  // shell passes on literally. The images are removed at once, those of a rendering cut short
  // included.
  std::string pages = Output("cd " + ShellQuote(dir.path()) + " && for f in " + stem + "-*.pgm; do [ -e \"$f\" ] && md5sum < \"$f\"; done; rm -f " +
                             stem + "-*.pgm");
  // Checked after the cleanup above. The hashes of the pages finished in time are dropped, as
  // their number depends on the speed of the machine.
  if (status == 124) return "timeout";
  return pages.empty() ? "failed" : pages;
}

// Saves one corpus file and checks it with qpdf and poppler; the text of every fault found, empty
// when the file saved faithfully or diverges as listed.
std::string CheckSavedFile(const ManifestRow& row) {
  // A folder for each call keeps the files of worker threads apart, although they all use the same
  // names.
  TempDir dir;
  const std::string name = BaseName(row.path);
  const std::string out = dir.File("out.pdf");
  const int status = Save(row.path, out);
  // 124 is the code of `timeout`, and higher codes include those a shell gives for a process ended
  // by a signal. This comes first, so that neither an unreadable input nor a listed divergence can
  // excuse a crash.
  if (status >= 124) return "crashed or hung (" + std::to_string(status) + ")";
  const bool readable = row.qpdfStatus == 0 || row.qpdfStatus == 3;
  const auto known = KnownDivergences().find(name);
  const bool listed = known != KnownDivergences().end();
  if (status != 0) {
    // Comes before the accepted reasons: even a save that is meant to fail must leave nothing at
    // the output path.
    if (FileExists(out)) return "a failed save left a file";
    if (!readable) return "";
    if (status == 14 && OpensWithoutOwnerRights(row.path)) return "";
    // The code has to match as well: a file listed with 8 that fails with 3 is still a fault.
    if (listed && known->second.status == status) return "";
    return "save failed with " + std::to_string(status);
  }
  // A file qpdf cannot read is never written more damaged than it is.
  if (!readable) return CheckAccepts(out, row) ? "" : "qpdf --check rejects the copy; ";
  // The list expects a refusal here but the save went through, so the entry is out of date and
  // reported as a fault.
  if (listed && known->second.status != 0) return "now saves: drop it from the known divergences";
  std::string faults;
  const int check = Status("qpdf --check " + ShellQuote(out) + " >/dev/null 2>&1");
  // Warnings in the copy are accepted only where the input already had them.
  if (check != 0 && !(check == 3 && row.qpdfStatus == 3)) faults += "qpdf --check gives " + std::to_string(check) + "; ";
  const int pagesIn = std::atoi(PageCount(row.path).c_str());
  const int pagesOut = std::atoi(PageCount(out).c_str());
  if (pagesOut < pagesIn) faults += "pages " + std::to_string(pagesOut) + " instead of " + std::to_string(pagesIn) + "; ";
  // A page tree repaired from a /Count too low shows pages the input's count hides from poppler.
  if (pagesOut > pagesIn) return faults;
  const std::string original = PageRendering(dir, row.path, "in");
  // When the input's rendering timed out, the copy takes over that result without being rendered,
  // so the comparison below finds no difference.
  const std::string ours = original == "timeout" ? original : PageRendering(dir, out, "out");
  if (ours != original) {
    // Where poppler reads the input otherwise than qpdf (it reconstructs a table qpdf reads, or
    // gives up), our copy must render as qpdf's own copy does.
    const std::string reference = dir.File("qpdf.pdf");
    testsupport::Run("qpdf --password= " + ShellQuote(row.path) + " " + ShellQuote(reference) + " >/dev/null 2>&1");
    const std::string qpdfCopy = PageRendering(dir, reference, "qpdf");
    // If qpdf's copy renders like the input, the difference is ours. If it renders otherwise too,
    // our copy passes only when it equals qpdf's. For example, with an input that gives "failed"
    // and two copies with the same page hashes, no fault is added.
    if (qpdfCopy == original || ours != qpdfCopy) faults += "pages render otherwise; ";
  }
  // Entries with a nonzero code have returned above, so a listed file here is one that saves but
  // shows something else. Without a fault its entry is out of date; with one, the next line
  // accepts it as known.
  if (faults.empty() && listed) return "saves faithfully now: drop it from the known divergences";
  if (listed) return "";
  return faults;
}

// The other writers over the same file: XRef CompressObjects, linearized, and split in parts of
// three pages. Each save that returns 0 gives files qpdf --check accepts, holding at least the pages
// qpdf counts in the input; the text of every fault found.
std::string CheckOtherWriters(const ManifestRow& row) {
  struct WRITER {
    const char* name;
    const char* verb;
    const char* arguments;
  };
  static const WRITER kWriters[] = {{"XRef CompressObjects", "save", "XRef CompressObjects"},
                                    {"linearized", "linearize", ""},
                                    {"split", "split", "--max-pages 3"}};
  // Shared by the three writers in turn and emptied after each, so a listing shows the files of
  // the current writer alone.
  TempDir dir;
  const std::string name = BaseName(row.path);
  const bool readable = row.qpdfStatus == 0 || row.qpdfStatus == 3;
  // For an unreadable input the expected count is 0, which no output can fall below, so the page
  // check has no effect there.
  const int pagesIn = readable ? std::atoi(PageCount(row.path).c_str()) : 0;
  const auto known = KnownDivergences().find(name);
  std::string faults;
  for (const WRITER& writer : kWriters) {
    const bool split = std::string(writer.verb) == "split";
    // The split gets a name without extension and may write several files. That is why the outputs
    // are found by listing the folder and not by their expected names.
    const std::string out = dir.File("out") + (split ? "" : ".pdf");
    const int status = Status("timeout 120 " + Zarvol() + " " + writer.verb + " " + ShellQuote(row.path) + " " +
                              ShellQuote(out) + " " + writer.arguments + " >/dev/null 2>&1");
    const std::string outputs = Output("ls " + ShellQuote(dir.path()));
    std::vector<std::string> written;
    std::istringstream names(outputs);
    for (std::string file; names >> file;) written.push_back(dir.File(file));
    const std::string label = std::string(writer.name) + ": ";
    if (status >= 124) {
      faults += label + "crashed or hung; ";
    } else if (status != 0) {
      // Four reasons excuse a failure: an input qpdf cannot read, a file opened without owner
      // rights (14), a listed divergence with this very code, and linearizing a file without pages
      // (5).
      const bool expected = !readable || (status == 14 && OpensWithoutOwnerRights(row.path)) ||
                            (known != KnownDivergences().end() && known->second.status == status) ||
                            (status == 5 && std::string(writer.verb) == "linearize" && HasNoPage(name));
      // Checked whether or not the failure was expected.
      if (!written.empty()) faults += label + "a failed save left a file; ";
      if (!expected) faults += label + "failed with " + std::to_string(status) + "; ";
    } else {
      int pages = 0;
      for (const std::string& file : written) {
        if (!CheckAccepts(file, row)) faults += label + "qpdf --check rejects " + BaseName(file) + "; ";
        // Summed over the parts: a 7-page input split by three gives 3 + 3 + 1 = 7. For the other
        // two writers the sum is the count of their single file.
        pages += std::atoi(PageCount(file).c_str());
      }
      // More pages than in the input are no fault, as a repaired page tree can show pages that the
      // old count left out.
      if (pages < pagesIn) faults += label + std::to_string(pages) + " pages of " + std::to_string(pagesIn) + "; ";
    }
    // The star stands outside the quotes so that the shell expands it. Files left here would be
    // counted as output of the next writer.
    testsupport::Run("rm -f " + ShellQuote(dir.path()) + "/*");
  }
  return faults;
}

// The test suite below takes its range from this number, so changing it keeps the whole corpus
// covered.
constexpr int kSaveShards = 12;
constexpr int kWorkersPerShard = 2;

void SaveCorpusShard(int shard) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("pdftoppm");
  const std::vector<ManifestRow> rows = Manifest();
  // With short manifests the shards would have little to do and pass, hence the lower limit.
  ASSERT_GT(rows.size(), 700u) << "corpus manifests missing or short";
  // Pointers into `rows`, which is not changed after this point, so they stay valid for the
  // threads.
  std::vector<const ManifestRow*> mine;
  // Shard 2 takes rows 2, 14, 26 and so on, which spreads both collections over the shards.
  for (size_t i = static_cast<size_t>(shard); i < rows.size(); i += kSaveShards) mine.push_back(&rows[i]);
  // Given its full size before the threads start: each worker writes only to the element whose
  // index it drew, so no lock is needed and nothing is reallocated under them.
  std::vector<std::string> faults(mine.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkersPerShard; ++w) {
    workers.emplace_back([&] {
      // The atomic increment hands each index to one worker, so a slow file holds up one thread
      // while the other goes on drawing. The loop ends for a worker when it draws an index past
      // the end.
      for (size_t i; (i = next++) < mine.size();) faults[i] = CheckSavedFile(*mine[i]) + CheckOtherWriters(*mine[i]);
    });
  }
  // The results may be read only after this, once no worker can still be writing.
  for (std::thread& worker : workers) worker.join();
  // Expectations are made here on the test's own thread, so faults appear in manifest order
  // whichever worker finished first.
  for (size_t i = 0; i < mine.size(); ++i) {
    EXPECT_EQ(faults[i], "") << mine[i]->path;
    const auto known = KnownDivergences().find(BaseName(mine[i]->path));
    if (known != KnownDivergences().end())
      std::printf("known divergence %s: %s\n", known->first.c_str(), known->second.reason);
  }
  std::printf("shard %d: %zu files saved and checked\n", shard, mine.size());
}

class SaveCorpus : public ::testing::TestWithParam<int> {};

TEST_P(SaveCorpus, SavesWhatQpdfReads) { SaveCorpusShard(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Shards, SaveCorpus, ::testing::Range(0, kSaveShards));

// A one-page file with an unreferenced object 9, an /Info and an AcroForm text.
std::string SmallFile(const std::string& catalogKeys, const std::string& header = "%PDF-1.4\n") {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R " + catalogKeys + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      "<< /Length 22 >>\nstream\n0 0 m 100 100 l S 1 w\nendstream",
      "<< /Producer (test) /ModDate (D:20000101000000Z) >>",
  };
  std::string text = header;
  std::vector<size_t> offsets;
  // Body i becomes object i + 1. The offset is taken before the object is appended and includes
  // the header, so headers and catalog keys of other lengths still give a correct table.
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(text.size());
    text += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  offsets.push_back(text.size());
  text += "9 0 obj\n(unreferenced)\nendobj\n";
  const size_t xref = text.size();
  text += "xref\n0 6\n0000000000 65535 f \n";
  for (size_t i = 0; i < 5; ++i) {
    char line[32];
    // An entry takes exactly 20 bytes: ten digits, a space, five digits, a space, the letter n, a
    // space and the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
    text += line;
  }
  char line[32];
  // A subsection of its own for object 9, so numbers 6 to 8 do not occur in the table. /Size is
  // 10, one above the highest number.
  std::snprintf(line, sizeof line, "9 1\n%010zu 00000 n \n", offsets[5]);
  text += line;
  text += "trailer\n<< /Size 10 /Root 1 0 R /Info 5 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return text;
}

TEST(SaveCli, ReturnCodes) {
  TempDir dir;
  const std::string plain = dir.File("plain.pdf");
  testsupport::WriteFileText(plain, SmallFile(""));
  const std::string xfa = dir.File("xfa.pdf");
  testsupport::WriteFileText(xfa, SmallFile("/AcroForm << /Fields [] /XFA (x) >>"));
  const std::string restricted = Corpus("qpdf_qtest_qpdf_enc-R3,V2,U=view,O=master.pdf");
  struct Row {
    const char* name;
    std::string in, out, extra;
    int status;
  } rows[] = {
      {"missing input", dir.File("none.pdf"), dir.File("a.pdf"), "", 3},
      {"unwritable output folder", plain, dir.File("no/such/folder/a.pdf"), "", 255},
      {"wrong password", restricted, dir.File("a.pdf"), "--password wrong", 1},
      {"user password only", restricted, dir.File("a.pdf"), "--password view", 14},
      {"XFA form refused", xfa, dir.File("a.pdf"), "AbortOnXFA", 13},
      {"XFA form without the option", xfa, dir.File("a.pdf"), "", 0},
      {"image file of no image format", plain, dir.File("a.pdf"), "AddImage:" + ShellQuote(plain), 10},
      {"image file that cannot be opened", plain, dir.File("a.pdf"), "AddImage:" + dir.File("none.jpg"), 3},
      {"file to attach that cannot be opened", plain, dir.File("a.pdf"),
       "AttachFile:Data:text/plain:x.txt:" + dir.File("none.txt"), 3},
      {"metadata edits not built", plain, dir.File("a.pdf"), "MetaAdd:x", 10},
      {"cross-reference stream", plain, dir.File("a.pdf"), "XRef", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Many rows write to the same a.pdf. Without the removal, the output of an earlier row would
    // be taken for that of a failed save.
    testsupport::Run("rm -f " + ShellQuote(row.out));
    EXPECT_EQ(Save(row.in, row.out, row.extra), row.status);
    // The output exists exactly when the save returned 0.
    EXPECT_EQ(FileExists(row.out), row.status == 0);
  }
  const std::string reported = Output(Zarvol() + " save " + ShellQuote(xfa) + " " + ShellQuote(dir.File("b.pdf")) +
                                      " AbortOnXFA 2>&1");
  EXPECT_EQ(std::regex_search(reported, std::regex("code 394")), true) << reported;
  // The first and the last occurrence are at the same place, so the message is reported once and
  // not repeated.
  EXPECT_EQ(reported.find("code 394"), reported.rfind("code 394")) << reported;
}

TEST(SaveCli, OutputStructure) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TempDir dir;
  const std::string in = dir.File("in.pdf");
  // Version 1.3 differs from SmallFile's default and from the versions the options ask for, so the
  // row without options shows that the input's header is kept.
  testsupport::WriteFileText(in, SmallFile("", "%PDF-1.3\n"));
  struct Row {
    std::string options;
    std::string header;
  } rows[] = {{"", "%PDF-1.3"}, {"PDF15", "%PDF-1.5"}, {"PDF17", "%PDF-1.7"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    const std::string out = dir.File("out.pdf");
    ASSERT_EQ(Save(in, out, row.options), 0);
    EXPECT_EQ(Status("qpdf --check " + ShellQuote(out) + " >/dev/null 2>&1"), 0);
    EXPECT_EQ(Output("head -c 8 " + ShellQuote(out)), row.header);
    const std::string xref = Output("qpdf --show-xref " + ShellQuote(out));
    const std::regex row_pattern(R"((\d+)/(\d+): uncompressed)");
    int expected = 1;
    // `expected` counts along with the entries, so a gap in the numbers or a generation other than
    // 0 fails. After five entries it stands at 6, hence the minus one below.
    for (std::sregex_iterator it(xref.begin(), xref.end(), row_pattern), end; it != end; ++it, ++expected) {
      EXPECT_EQ((*it)[1].str(), std::to_string(expected));
      EXPECT_EQ((*it)[2].str(), "0");
    }
    EXPECT_EQ(expected - 1, 5) << "the unreferenced object is gone";
    EXPECT_EQ(Output("grep -c unreferenced " + ShellQuote(out)), "0\n");
    const std::string trailer = Output("qpdf --show-object=trailer " + ShellQuote(out));
    EXPECT_TRUE(std::regex_search(trailer, std::regex(R"(/ID \[ <[0-9a-f]{32}> <[0-9a-f]{32}> \])"))) << trailer;
    // No /Prev means a complete file with a single table, not an update appended to the old bytes;
    // no /XRefStm means no second table in a stream beside it.
    EXPECT_EQ(trailer.find("/Prev"), std::string::npos);
    EXPECT_EQ(trailer.find("/XRefStm"), std::string::npos);
  }
}

TEST(SaveCli, OptionEdits) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("pdfinfo");
  TempDir dir;
  const std::string in = dir.File("in.pdf");
  testsupport::WriteFileText(in, SmallFile(""));
  const std::string notes = dir.File("notes.txt");
  testsupport::WriteFileText(notes, std::string(3000, 'n') + "\n");
  // The colon in the name is deliberate: the path is the last field of AttachFile, so a colon
  // inside it must not be taken for a separator.
  const std::string other = dir.File("other:name.bin");
  testsupport::WriteFileText(other, "second file");
  const std::string out = dir.File("out.pdf");

  ASSERT_EQ(Save(in, out,
                 ShellQuote("AttachFile:Data:text/plain:notes.txt:" + notes) + " " +
                     ShellQuote("AttachFile:Source:application/octet-stream:b.bin:" + other) + " MagicComment:abc"),
            0);
  EXPECT_EQ(Status("qpdf --check " + ShellQuote(out) + " >/dev/null 2>&1"), 0);
  // The status of a pipeline is that of its last command, so 0 means cmp found the attachment
  // equal byte for byte.
  EXPECT_EQ(Status("qpdf --show-attachment=notes.txt " + ShellQuote(out) + " | cmp - " + ShellQuote(notes)), 0);
  EXPECT_EQ(Status("qpdf --show-attachment=b.bin " + ShellQuote(out) + " | cmp - " + ShellQuote(other)), 0);
  EXPECT_EQ(Output("sed -n 3p " + ShellQuote(out)), "%abc\n");
  const std::string af = Output("qpdf --show-object=1 " + ShellQuote(out));
  EXPECT_TRUE(std::regex_search(af, std::regex(R"(/AF \d+ 0 R)"))) << af;

  // Keys into an existing tree keep their order; a name attached again replaces its entry.
  const std::string pre = dir.File("pre.pdf");
  // qpdf makes a file that already has the key "b", so the save below has to add to an existing
  // tree instead of building one.
  ASSERT_EQ(Status("qpdf " + ShellQuote(in) + " --add-attachment " + ShellQuote(other) + " --key=b -- " +
                   ShellQuote(pre)),
            0);
  // Attaches "ab", then "a", then "ab" again with other content. The listing must read a, ab, b,
  // neither in the order of the options nor with a second "ab", and "ab" must return the content
  // given last.
  ASSERT_EQ(Save(pre, out,
                 ShellQuote("AttachFile:Data:text/plain:ab:" + notes) + " " +
                     ShellQuote("AttachFile:Data:text/plain:a:" + other) + " " +
                     ShellQuote("AttachFile:Data:text/plain:ab:" + other)),
            0);
  const std::string listed = Output("qpdf --list-attachments " + ShellQuote(out));
  EXPECT_TRUE(std::regex_search(listed, std::regex(R"(^a -> [\s\S]*\nab -> [\s\S]*\nb -> )"))) << listed;
  EXPECT_EQ(Status("qpdf --show-attachment=ab " + ShellQuote(out) + " | cmp - " + ShellQuote(other)), 0);

  // ModDate is now, in the local time zone written with its offset.
  const std::time_t before = std::time(nullptr);
  // Run in UTC, and so is pdfinfo, so the date is printed with the Z that the pattern asks for and
  // needs no conversion from local time.
  ASSERT_EQ(Status("TZ=UTC timeout 60 " + Zarvol() + " save " + ShellQuote(in) + " " + ShellQuote(out) + " >/dev/null 2>&1"), 0);
  const std::string info = Output("TZ=UTC pdfinfo -isodates " + ShellQuote(out));
  std::smatch date;
  ASSERT_TRUE(std::regex_search(info, date, std::regex(R"(ModDate:\s+(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)Z)")))
      << info;
  std::tm written = {};
  // A tm counts years from 1900 and months from 0.
  written.tm_year = std::stoi(date[1]) - 1900;
  written.tm_mon = std::stoi(date[2]) - 1;
  written.tm_mday = std::stoi(date[3]);
  written.tm_hour = std::stoi(date[4]);
  written.tm_min = std::stoi(date[5]);
  written.tm_sec = std::stoi(date[6]);
  // timegm reads the fields as UTC, where mktime would apply the time zone of the test process.
  const std::time_t stamp = timegm(&written);
  // One second of slack on either side, since the stamps hold whole seconds.
  EXPECT_GE(stamp, before - 1);
  EXPECT_LE(stamp, std::time(nullptr) + 1);
}

TEST(SaveCli, OverItselfAndKilledMidWrite) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TempDir dir;
  const std::string source = Corpus("qpdf_qtest_qpdf_image-streams.pdf");
  const std::string copy = dir.File("copy.pdf");
  ASSERT_EQ(Status("cp " + ShellQuote(source) + " " + ShellQuote(copy)), 0);
  // Input and output are the same path, so the save passes only if it still has the input's data
  // when it replaces the file. It works on a copy, which leaves the corpus file as it is.
  ASSERT_EQ(Save(copy, copy), 0);
  EXPECT_EQ(Status("qpdf --check " + ShellQuote(copy) + " >/dev/null 2>&1"), 0);
  EXPECT_EQ(PageCount(copy), PageCount(source));

  // A file-size limit kills the save once it has written 4 KiB; the output path keeps its bytes.
  const std::string out = dir.File("out.pdf");
  testsupport::WriteFileText(out, "previous contents\n");
  // bash counts this limit in units of 1,024 bytes, while other shells may use 512, so it is named
  // explicitly. With exec the save takes the place of the shell and its own end gives the status.
  const int status = Status("bash -c " + ShellQuote("ulimit -f 4; exec " + Zarvol() + " save " + ShellQuote(source) +
                                                    " " + ShellQuote(out)) +
                            " >/dev/null 2>&1");
  // Shows that the limit was really hit; after a save that succeeded, the check of the old content
  // would mean something else.
  EXPECT_NE(status, 0);
  EXPECT_EQ(Output("cat " + ShellQuote(out)), "previous contents\n");
}

}  // namespace
