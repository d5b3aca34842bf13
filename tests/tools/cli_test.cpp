/*
 * Runs the built zarvol program as a separate process and checks its exit status, standard output
 * and standard error. The tests go through RunTool, giving each run a fresh temporary folder that
 * also receives the captured standard error. The help and usage tables hold only argument strings
 * and fixed expectations. The last test pairs each command line with a direct library call, so the
 * library's own result is the expected value and no result codes are written down here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "zarvol.h"

namespace {

using testsupport::ShellQuote;
using testsupport::TempDir;

using Output = testsupport::ApartResult;

// The arguments go into the command unquoted, so one string can hold several words; a caller must
// pass any path through ShellQuote first. Standard error lands in stderr.txt inside dir, so two
// runs sharing a dir would use the same file.
Output RunTool(const TempDir& dir, const std::string& arguments) {
  return testsupport::RunApart(ShellQuote(testsupport::BinDir() + "/zarvol") + " " + arguments, dir.File("stderr.txt"));
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Returns the bare path: rows quote it for the command line, while the direct library calls take
// it as it is.
std::string Input() { return testsupport::CorpusDir() + "/qpdf/examples_qtest_linearize_input.pdf"; }

TEST(Cli, HelpDescribesEveryVerbAndOption) {
  struct Row {
    std::string arguments;
    std::vector<std::string> mentions;
  };
  // Expected in the general, save, pdfa and check help. The linearize and split rows leave them
  // out, and the usage test expects linearize to reject --log.
  const std::vector<std::string> hostOptions = {"--log", "--profiles DIR", "--fonts DIR", "--cmaps DIR"};
  // Takes parts by value and appends to that copy, so hostOptions stays unchanged for the next
  // row.
  auto with = [](std::vector<std::string> parts, const std::vector<std::string>& more) {
    parts.insert(parts.end(), more.begin(), more.end());
    return parts;
  };
  // Mentions are matched as exact substrings, line breaks included: "a plain\nsave reports none"
  // also pins where the help text wraps.
  const Row rows[] = {
      {"--help", with({"save IN OUT", "pdfa IN OUT", "check IN", "linearize IN OUT", "split IN OUTBASE", "--password",
                       "--level NAME", "--tag", "--force-id", "--max-bytes N", "--max-pages N", "--pages LIST", "255",
                       "--version", "130", "143", "a plain\nsave reports none"},
                      hostOptions)},
      {"save --help", with({"save IN OUT", "--password PW", "OPTION", "ColorImages:JPEG:75", "Sec128AES",
                            "OwnerPassword:TEXT", "AttachFile:RELATIONSHIP:SUBTYPE:NAME:PATH"},
                           hostOptions)},
      {"pdfa --help", with({"--level NAME", "--password PW", "--tag", "--force-id", "PDFA_1B", "PDFUA_1", "PDFX_4"},
                           hostOptions)},
      {"check --help", with({"--level NAME", "--password PW", "PDFA_2U", "PDFE_1"}, hostOptions)},
      {"linearize --help", {"linearize IN OUT", "--password PW"}},
      {"split --help", {"--max-bytes N", "--max-pages N", "--pages LIST", "--password PW"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    TempDir dir;
    Output output = RunTool(dir, row.arguments);
    EXPECT_EQ(output.status, 0) << output.err;
    for (const std::string& part : row.mentions) EXPECT_TRUE(Contains(output.out, part)) << part << "\n" << output.out;
  }
}

TEST(Cli, UsageErrorsExitWith64) {
  const char* rows[] = {
      "",
      "frobnicate a b",
      "save in.pdf",
      "pdfa in.pdf out.pdf",
      "pdfa in.pdf out.pdf --level PDFA_9Z",
      "check in.pdf",
      "check in.pdf extra.pdf --level PDFA_1B",
      "linearize in.pdf out.pdf extra.pdf",
      "linearize in.pdf out.pdf --log",
      "split in.pdf base --max-pages x",
      "split in.pdf base --max-bytes -1",
      "split in.pdf base --pages",
      "save in.pdf out.pdf --tag",
      "save in.pdf out.pdf --password",
      // What the library would drop: an unknown keyword or value, a folder or page list that names nothing.
      "save in.pdf out.pdf Foo",
      "save in.pdf out.pdf Ownerpassword:secret",
      "save in.pdf out.pdf BWImages:PNG",
      "save in.pdf out.pdf Permissions:all",
      "save in.pdf out.pdf --fonts /nonexistent",
      "split in.pdf base --pages 3-1",
      "split in.pdf base --pages 1,",
  };
  for (const char* arguments : rows) {
    SCOPED_TRACE(arguments);
    TempDir dir;
    Output output = RunTool(dir, arguments);
    EXPECT_EQ(output.status, 64);
    EXPECT_TRUE(Contains(output.err, "zarvol: ")) << output.err;
    EXPECT_FALSE(testsupport::FileExists(dir.File("out.pdf")));
  }
}

// The exit status is the export's result for the same arguments, called here in the test.
TEST(Cli, ExitStatusIsTheExportsResult) {
  struct Row {
    std::string arguments;  // OUT is written as @OUT@
    // The lambdas capture by reference, so in, empty and noFonts must be declared before the table
    // and outlive it.
    std::function<int(const std::string& out)> expected;
    std::vector<std::string> stderrHas;
    std::vector<std::string> stderrLacks;
    // Compared for equality below, so false demands that no "findings: " text appears at all.
    bool countsFindings;
  };
  const std::string in = Input();
  // Value-initialised, so every callback is null.
  HOSTCALLBACKS empty{};
  // The command line answers FindFontFile; with an empty font folder it finds nothing, as the
  // empty table does.
  TempDir noFonts;
  const Row rows[] = {
      {"save --log " + ShellQuote(in) + " @OUT@ ColorImages:JPEG",
       [&](const std::string& out) {
         // The number before options in the call must equal the array's length. Leaving out the
         // quality here is what triggers the expected warning and the 75.
         const char* options[] = {"ColorImages:JPEG"};
         return SaveZarvol(nullptr, in.c_str(), out.c_str(), "", 1, options);
       },
       {"c.compression: 3\nc.quality: 75\n", "zarvol: warning: ColorImages:JPEG: the quality is missing: 75 is used\n"},
       {}, true},
      {"save " + ShellQuote(in) + " @OUT@ Linearize:yes OwnerPassword:secret",
       [&](const std::string& out) {
         // The owner password must not be echoed on standard error, hence "secret" in the lacking
         // list.
         const char* options[] = {"Linearize:yes", "OwnerPassword:secret"};
         return SaveZarvol(nullptr, in.c_str(), out.c_str(), "", 2, options);
       },
       {}, {"secret"}, true},
      {"pdfa " + ShellQuote(in) + " @OUT@ --level PDFA_2B --tag --force-id --password pw --fonts " +
           ShellQuote(noFonts.path()),
       [&](const std::string& out) {
         // --level, --tag and --force-id each correspond to one part of this flag word.
         return SavePDFA(&empty, in.c_str(), out.c_str(), "pw",
                         ZARVOL_PROFILE_FLAGS(ZARVOL_PROFILE_PDFA_2B) | ZARVOL_FLAG_AUTO_TAG |
                             ZARVOL_FLAG_FORCE_IDENTIFICATION);
       },
       {}, {}, true},
      {"check " + ShellQuote(in) + " --level PDFUA_1",
       [&](const std::string&) {
         return CheckPDFA(&empty, in.c_str(), "", ZARVOL_PROFILE_FLAGS(ZARVOL_PROFILE_PDFUA_1));
       },
       {}, {}, true},
      {"check missing.pdf --level PDFA_1B",
       [&](const std::string&) {
         return CheckPDFA(&empty, "missing.pdf", "", ZARVOL_PROFILE_FLAGS(ZARVOL_PROFILE_PDFA_1B));
       },
       {}, {}, true},
      {"linearize " + ShellQuote(in) + " @OUT@",
       [&](const std::string& out) { return LinearizePDFA(in.c_str(), out.c_str(), ""); }, {}, {}, false},
      {"split " + ShellQuote(in) + " @OUT@ --max-pages 1 --max-bytes 100000",
       [&](const std::string& out) { return SplitPDFA(in.c_str(), out.c_str(), "", 100000, 1); }, {}, {}, false},
      {"split " + ShellQuote(in) + " @OUT@ --pages 1-2",
       [&](const std::string& out) {
         // The command's "--pages 1-2" corresponds to the single library argument "sl1-2".
         const char* arguments[] = {"sl1-2"};
         return SplitPDFExA(in.c_str(), out.c_str(), "", 0, 0, 1, arguments);
       },
       {}, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    TempDir dir;
    std::string arguments = row.arguments;
    size_t at = arguments.find("@OUT@");
    // The check rows have no @OUT@, and replace at npos would throw, hence the test. 5 is the
    // length of the marker.
    if (at != std::string::npos) arguments.replace(at, 5, ShellQuote(dir.File("tool.pdf")));
    Output output = RunTool(dir, arguments);
    // The direct call writes to its own file, so it can't overwrite or reuse the tool's output.
    int expected = row.expected(dir.File("direct.pdf"));
    // A process exit status keeps only the low eight bits: a result of 259 arrives as 3, and -1 as
    // 255.
    EXPECT_EQ(output.status, expected & 0xFF) << output.err;
    // The message must carry the whole number, which the masked status can't show: 259 exits as 3
    // but has to print " (259)".
    if (expected != 0) {
      // One failure line ending in the result; its wording is checked in cli_host_test.cpp.
      std::string end = " (" + std::to_string(expected) + ")\n";
      EXPECT_TRUE(Contains(output.err, "zarvol: ") && Contains(output.err, end)) << output.err;
    }
    // A successful run may warn but not report a failure. Warnings also contain "zarvol: ", so
    // their 17-character prefix is cut out of a copy first; whatever "zarvol: " remains is a
    // failure line.
    if (expected == 0) {
      std::string failures = output.err;
      for (size_t at; (at = failures.find("zarvol: warning: ")) != std::string::npos;) failures.erase(at, 17);
      EXPECT_FALSE(Contains(failures, "zarvol: ")) << output.err;
    }
    for (const std::string& part : row.stderrHas) EXPECT_TRUE(Contains(output.err, part)) << output.err;
    for (const std::string& part : row.stderrLacks) EXPECT_FALSE(Contains(output.err, part)) << output.err;
    EXPECT_EQ(Contains(output.out, "findings: "), row.countsFindings) << output.out;
  }
}

}  // namespace
