// The command line as a user meets it: the kinds of output path, interrupted and killed saves,
// failure messages and warnings, the version, the finding lines and the progress bar.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "zarvol.h"

extern char** environ;

namespace {

using testsupport::FileExists;
using testsupport::ShellQuote;
using testsupport::TempDir;

std::string Zarvol() { return testsupport::BinDir() + "/zarvol"; }
std::string Seed() { return testsupport::CorpusDir() + "/qpdf/qpdf_qtest_qpdf_image-streams.pdf"; }

using Output = testsupport::ApartResult;

// Runs the command line in the folder (so relative paths are the folder's), stdout and stderr apart.
Output RunIn(const std::string& folder, const std::string& arguments, const std::string& prefix = "") {
  return testsupport::RunApart("cd " + ShellQuote(folder) + " && " + prefix + ShellQuote(Zarvol()) + " " + arguments,
                               folder + "/.stderr");
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Names in the folder with their kind (f file, l link, p FIFO, d folder), sorted.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    lstat((folder + "/" + name).c_str(), &info);
    const char kind = S_ISLNK(info.st_mode) ? 'l' : S_ISFIFO(info.st_mode) ? 'p' : S_ISDIR(info.st_mode) ? 'd' : 'f';
    names.push_back(name + ":" + kind);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool QpdfChecks(const std::string& path) {
  return testsupport::Run("qpdf --check " + ShellQuote(path) + " >/dev/null 2>&1").status == 0;
}

std::string PageCount(const std::string& path) {
  return testsupport::Run("qpdf --show-npages " + ShellQuote(path) + " 2>/dev/null").output;
}

// A file of many pages, each with its own content stream: a save of it runs long enough to be
// interrupted at many moments.
void WriteLargeFile(const std::string& path, int pages) {
  std::string text = "%PDF-1.4\n";
  std::vector<size_t> offsets(3 + 2 * pages);
  auto object = [&](int number, const std::string& body) {
    offsets[number] = text.size();
    text += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  object(2, "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  const std::string filler(1500, 'x');
  for (int i = 0; i < pages; ++i) {
    const std::string data = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i) + " " + filler + ") Tj ET\n";
    object(3 + 2 * i,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
    object(4 + 2 * i, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  const size_t xref = text.size();
  text += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
  for (size_t i = 1; i < offsets.size(); ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
    text += line;
  }
  text += "trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  testsupport::WriteFileText(path, text);
}

// Starts `zarvol save IN OUT` with its output thrown away; the process id.
pid_t StartSave(const std::string& in, const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string program = Zarvol();
  std::vector<std::string> words = {program, "save", in, out};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(CliHost, OutputKinds) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TempDir dir;
  const std::string seed = Seed();
  const std::string pages = PageCount(seed);
  const std::string previous = "previous contents\n";
  struct Row {
    std::string name;
    std::string output;           // relative to the folder
    std::function<void()> setup;  // makes the output path
    std::string command;          // "": a plain save; else the shell prefix of the save
    int status;
    bool addsName;                // the output is a new name in the folder
    std::function<void()> check;  // what must hold afterwards
  };
  const std::string sub = dir.File("sub");
  const Row rows[] = {
      {"regular file replaced, its mode kept", "out.pdf",
       [&] {
         testsupport::WriteFileText(dir.File("out.pdf"), previous);
         chmod(dir.File("out.pdf").c_str(), 0640);
       },
       "", 0, false,
       [&] {
         struct stat info;
         ASSERT_EQ(lstat(dir.File("out.pdf").c_str(), &info), 0);
         EXPECT_TRUE(S_ISREG(info.st_mode));
         EXPECT_EQ(info.st_mode & 07777, 0640u);
         EXPECT_TRUE(QpdfChecks(dir.File("out.pdf")));
         EXPECT_EQ(PageCount(dir.File("out.pdf")), pages);
       }},
      // The output file may grow to 64 KiB: the write fails with EFBIG (SIGXFSZ ignored).
      {"regular file kept whole after a failed save", "out.pdf", [] {}, "trap '' XFSZ; ulimit -f 64; ", 3, false,
       [&] {
         EXPECT_TRUE(QpdfChecks(dir.File("out.pdf"))) << "the save before the failed one";
         EXPECT_EQ(PageCount(dir.File("out.pdf")), pages);
       }},
      {"new file under the umask", "new.pdf", [] {}, "umask 027; ", 0, true,
       [&] {
         struct stat info;
         ASSERT_EQ(stat(dir.File("new.pdf").c_str(), &info), 0);
         EXPECT_EQ(info.st_mode & 07777, 0640u);
         EXPECT_TRUE(QpdfChecks(dir.File("new.pdf")));
       }},
      {"symlink: its target replaced, the link kept", "link.pdf",
       [&] {
         mkdir(sub.c_str(), 0755);
         testsupport::WriteFileText(sub + "/target.pdf", previous);
         ASSERT_EQ(symlink("sub/target.pdf", dir.File("link.pdf").c_str()), 0);
       },
       "", 0, false,
       [&] {
         char target[PATH_MAX] = {};
         ASSERT_GT(readlink(dir.File("link.pdf").c_str(), target, sizeof target - 1), 0);
         EXPECT_STREQ(target, "sub/target.pdf");
         EXPECT_TRUE(QpdfChecks(sub + "/target.pdf"));
         EXPECT_EQ(Listing(sub), std::vector<std::string>{"target.pdf:f"});
       }},
      {"dangling symlink: its target created", "dangling.pdf",
       [&] { ASSERT_EQ(symlink("sub/made.pdf", dir.File("dangling.pdf").c_str()), 0); }, "", 0, false,
       [&] {
         EXPECT_TRUE(QpdfChecks(sub + "/made.pdf"));
         EXPECT_EQ(Listing(sub), (std::vector<std::string>{"made.pdf:f", "target.pdf:f"}));
       }},
      {"FIFO read back by a reader process", "fifo", [&] { ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0644), 0); },
       "(cat fifo > sub/from-fifo.pdf &); ", 0, false,
       [&] {
         const std::string got = sub + "/from-fifo.pdf";
         for (int i = 0; i < 100 && PageCount(got) != pages; ++i)
           std::this_thread::sleep_for(std::chrono::milliseconds(50));
         EXPECT_TRUE(QpdfChecks(got));
         EXPECT_EQ(PageCount(got), pages);
         unlink(got.c_str());
       }},
      {"/dev/null written in place", "/dev/null", [] {}, "", 0, false, [] {}},
      {"/dev/full written in place: the write fails", "/dev/full", [] {}, "", 3, false, [] {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.setup();
    const bool device = row.output[0] == '/';
    struct stat deviceBefore = {};
    if (device) {
      ASSERT_EQ(stat(row.output.c_str(), &deviceBefore), 0);
    }
    const std::string outputPath = device ? row.output : dir.File(row.output);
    const bool regular = !device && row.output != "fifo";
    const std::string before = regular && FileExists(outputPath) ? ReadText(outputPath) : "";
    const std::vector<std::string> listing = Listing(dir.path());
    const std::string shell =
        row.command.empty() ? "" : "bash -c " + ShellQuote(row.command + "exec \"$0\" \"$@\"") + " ";
    Output output = RunIn(dir.path(), "save " + ShellQuote(seed) + " " + ShellQuote(row.output), shell);
    EXPECT_EQ(output.status, row.status) << output.err;
    if (row.status != 0 && regular) {
      EXPECT_EQ(ReadText(outputPath), before) << "a failed save leaves the output as it was";
    }
    if (!row.addsName) {
      EXPECT_EQ(Listing(dir.path()), listing) << "nothing left beside the output";
    }
    if (device) {
      struct stat after;
      ASSERT_EQ(stat(row.output.c_str(), &after), 0);
      EXPECT_TRUE(S_ISCHR(after.st_mode));
      EXPECT_EQ(after.st_rdev, deviceBefore.st_rdev);
    }
    row.check();
  }
}

// A save killed or interrupted at moments spread over its run leaves the folder exactly as it was:
// the same names, the old output whole (or, when the signal came after the output was in place,
// the complete new one).
TEST(CliHost, InterruptedAndKilledSaves) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TempDir dir;
  const std::string in = dir.File("large.pdf");
  WriteLargeFile(in, 20000);
  const std::string out = dir.File("out.pdf");
  const std::string previous = "previous contents\n";

  // How long one save takes here, to place the signals over its run.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = StartSave(in, out);
  ASSERT_GT(pid, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(QpdfChecks(out));

  struct Row {
    int signal;
    int moments;
    int interruptedStatus;  // exit status of an interrupted save; -1: killed by the signal
  } rows[] = {{SIGKILL, 10, -1}, {SIGINT, 10, 130}, {SIGTERM, 3, 143}};
  for (const Row& row : rows) {
    int interrupted = 0;
    for (int moment = 0; moment < row.moments; ++moment) {
      SCOPED_TRACE("signal " + std::to_string(row.signal) + " at moment " + std::to_string(moment));
      testsupport::WriteFileText(out, previous);
      const std::vector<std::string> listing = Listing(dir.path());
      pid = StartSave(in, out);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds * (0.1 + 0.8 * moment / row.moments)));
      kill(pid, row.signal);
      waitpid(pid, &status, 0);
      const bool stopped = row.interruptedStatus < 0
                               ? WIFSIGNALED(status) && WTERMSIG(status) == row.signal
                               : WIFEXITED(status) && WEXITSTATUS(status) == row.interruptedStatus;
      EXPECT_TRUE(stopped || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
      std::vector<std::string> after = Listing(dir.path());
      if (row.signal == SIGKILL && after.size() == listing.size() + 1) {
        // SIGKILL cannot be held off: between linking the finished file under its side name and
        // renaming it over the output there is a moment where it stays. Only that, complete, is allowed.
        for (auto name = after.begin(); name != after.end(); ++name) {
          if (name->rfind("out.pdf.zv", 0) != 0) continue;
          const std::string side = dir.File(name->substr(0, name->size() - 2));
          EXPECT_TRUE(QpdfChecks(side)) << "a side file left by a kill is the complete output";
          unlink(side.c_str());
          after.erase(name);
          break;
        }
      }
      EXPECT_EQ(after, listing);
      const std::string now = ReadText(out);
      if (now != previous) {
        EXPECT_TRUE(QpdfChecks(out)) << "an output in place is complete";
      } else {
        ++interrupted;
      }
    }
    EXPECT_GE(interrupted, row.moments / 2) << "too few saves were still running when the signal came";
  }
}

TEST(CliHost, FailureMessagesAndWarnings) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TempDir dir;
  const std::string seed = Seed();
  ASSERT_EQ(testsupport::Run("cp " + ShellQuote(seed) + " " + ShellQuote(dir.File("in.pdf"))).status, 0);
  ASSERT_EQ(
      testsupport::Run("qpdf --encrypt user owner 256 -- " + ShellQuote(seed) + " " + ShellQuote(dir.File("enc.pdf")))
          .status,
      0);
  testsupport::WriteFileText(dir.File("damaged.pdf"), "this is no PDF file\n");

  // A job the library does not have yet answers UNDEFINED even for an input it cannot open.
  auto notBuilt = [](int probe, const std::string& verb) {
    return probe == UNDEFINED ? "zarvol: " + verb + ": this job is not built in this library yet (10)\n"
                              : std::string();
  };
  // A save is asked the same way with its options on a new document.
  auto notBuiltSave = [](std::vector<const char*> options) {
    options.push_back("CreateNew");
    return SaveZarvol(nullptr, "", "", "", static_cast<int>(options.size()), options.data()) == UNDEFINED
               ? std::string("zarvol: save: this job or one of its options is not built in this library yet (10)\n")
               : std::string();
  };
  HOSTCALLBACKS none{};
  struct Row {
    std::string arguments;
    std::string err;  // the whole of stderr; "" with a job that is built: the row is skipped
    int status;
  };
  const Row rows[] = {
      {"save missing.pdf out.pdf", "zarvol: missing.pdf: the file cannot be opened: No such file or directory (3)\n",
       3},
      {"save enc.pdf out.pdf --password wrong",
       "zarvol: enc.pdf: the file is encrypted and the password does not open it (1)\n", 1},
      {"save enc.pdf out.pdf --password user",
       "zarvol: enc.pdf: the file is encrypted and the password gives no owner rights to change it (14)\n", 14},
      {"save damaged.pdf out.pdf", "zarvol: damaged.pdf: the file is damaged or not a PDF file: a syntax error (8)\n",
       8},
      {"save in.pdf no/such/out.pdf",
       "zarvol: no/such/out.pdf: the output file cannot be created: No such file or directory (-1)\n", 255},
      {"save in.pdf in.pdf/out.pdf",
       "zarvol: in.pdf/out.pdf: the output file cannot be created: Not a directory (-1)\n", 255},
      {"save in.pdf .", "zarvol: .: the output file cannot be created: Is a directory (-1)\n", 255},
      {"save in.pdf /dev/full", "zarvol: in.pdf: reading the file or writing /dev/full failed (3)\n", 3},
      {"linearize in.pdf out.pdf", notBuilt(LinearizePDFA("", "", ""), "linearize"), 10},
      {"split in.pdf part --max-pages 1", notBuilt(SplitPDFA("", "", "", 0, 1), "split"), 10},
      {"check in.pdf --level PDFA_1B",
       notBuilt(CheckPDFA(&none, "", "", ZARVOL_PROFILE_FLAGS(ZARVOL_PROFILE_PDFA_1B)), "check"), 10},
      {"save in.pdf out.pdf Linearize", notBuiltSave({"Linearize"}), 10},
      {"save in.pdf out.pdf MetaAdd:x", notBuiltSave({"MetaAdd:x"}), 10},
      // An unknown keyword is refused by its keyword only (the value may be a password).
      {"save in.pdf out.pdf OwnerPasswrd:secret xref",
       "zarvol: option 'OwnerPasswrd' is not known; did you mean 'OwnerPassword'?\nTry 'zarvol save --help'.\n", 64},
      // Warnings: the save goes on.
      {"save in.pdf out.pdf Permissions:-4",
       "zarvol: warning: Permissions has no effect without a security level (Sec40, Sec128, Sec128AES, Sec256, "
       "Sec256X)\n",
       0},
      {"save in.pdf out.pdf Sec128 Permissions:-4 NoSec",
       "zarvol: warning: Permissions has no effect without a security level (Sec40, Sec128, Sec128AES, Sec256, "
       "Sec256X)\n",
       0},
      {"save in.pdf out.pdf Permissions:-4 Sec128AES OwnerPassword:secret", "", 0},
      {"save in.pdf out.pdf Permissions:-4 Sec128AES",
       "zarvol: warning: Sec128AES without OwnerPassword: anyone who can open the file can lift its permissions\n", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    if (row.err.empty() && row.status != 0) continue;
    Output output = RunIn(dir.path(), row.arguments);
    EXPECT_EQ(output.status, row.status);
    EXPECT_EQ(output.err, row.err);
    EXPECT_EQ(output.err.find("secret"), std::string::npos);
  }
}

TEST(CliHost, VersionIsTheLibrarys) {
  TempDir dir;
  char real[PATH_MAX];
  ASSERT_NE(realpath(testsupport::LibraryPath().c_str(), real), nullptr);
  const std::string name = real;
  const size_t at = name.rfind("libzarvol.so.");
  ASSERT_NE(at, std::string::npos) << name;
  Output output = RunIn(dir.path(), "--version");
  EXPECT_EQ(output.status, 0);
  EXPECT_EQ(output.out, "zarvol " + name.substr(at + 13) + "\n");
}

TEST(CliHost, FindingLines) {
  TempDir dir;
  const std::string feed = ShellQuote(testsupport::BinDir() + "/host-feed");
  // Page indexes count from 0 and print from 1; texts stop at the first null one.
  auto result = testsupport::Run(feed +
                                 " report 4 394 2 12 0 AcroForm - X + 1 35 -1 0 0 + 3 207 0 5 1 ICC + 9 406 -1 "
                                 "-1 0 F1 + 4 12 -1 17 0");
  EXPECT_EQ(result.status, 0);
  // Each line says what its code means before the library's texts.
  EXPECT_EQ(result.output,
            "code 394 (violation, not repaired) page 3, object 12 0: the form has XFA data (/XFA), which AbortOnXFA "
            "refuses: AcroForm\n"
            "code 35 (repaired or informational): the font has no embedded program\n"
            "code 207 (violation, repaired) page 1, object 5 1: DeviceRGB is used without an output intent or a "
            "default RGB space (/DefaultRGB) in an annotation colour: ICC\n"
            "code 406 (font program, repaired): a CFF font program is an OpenType file (/Subtype /OpenType), which "
            "the profile forbids: F1\n"
            "code 12 (violation, not repaired) object 17 0: an annotation is not shown (NoView flag)\n"
            "findings: 5 (1 repaired or informational; 1 violation, repaired; 2 violation, not repaired; 1 font "
            "program, repaired)\n");
  // A code without a text (none the library reports) shows the library's texts alone.
  EXPECT_EQ(testsupport::Run(feed + " report 4 999 -1 0 0 X").output,
            "code 999 (violation, not repaired): X\nfindings: 1 (1 violation, not repaired)\n");

  // A finding of a real save: the XFA form refused.
  testsupport::WriteFileText(dir.File("xfa.pdf"),
                             "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA (x) >> "
                             ">>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\ntrailer\n<< /Root 1 0 "
                             "R >>\n%%EOF\n");
  Output output = RunIn(dir.path(), "save xfa.pdf out.pdf AbortOnXFA");
  EXPECT_EQ(output.status, ABORT_ON_XFA);
  // The file has no cross-reference table: the repair is a finding of its own.
  EXPECT_EQ(output.out,
            "code 180 (repaired or informational): the cross-reference data is damaged (a wrong offset, a malformed "
            "table or an object not where it says); repaired on reading\n"
            "code 394 (violation, not repaired): the form has XFA data (/XFA), which AbortOnXFA refuses\n"
            "findings: 2 (1 repaired or informational; 1 violation, not repaired)\n");
  EXPECT_EQ(output.err, "zarvol: xfa.pdf: the file has an XFA form, which AbortOnXFA refuses (13)\n");
}

// The bar is drawn on a terminal (a pseudo-terminal made by script) and nowhere else. The check
// and PDF/A drivers that report progress of real jobs are not built yet; the feed calls the
// command line's own Progress callback as they will.
TEST(CliHost, ProgressBarOnTerminalOnly) {
  ZARVOL_REQUIRE_TOOL("script");
  TempDir dir;
  const std::string feed = testsupport::BinDir() + "/host-feed";
  auto onTerminal = [&](const std::string& command) {
    return testsupport::Run("script -qec " + ShellQuote(command) + " /dev/null").output;
  };
  const std::string full = onTerminal(ShellQuote(feed) + " progress 2000");
  const std::string bar40 = std::string(40, '#');
  EXPECT_NE(full.find("\r[" + std::string(40, ' ') + "]   0% 0/2000"), std::string::npos) << full;
  EXPECT_NE(full.find("\r[" + std::string(20, '#') + std::string(20, ' ') + "]  50% 1000/2000"), std::string::npos);
  EXPECT_NE(full.find("\r[" + bar40 + "] 100% 2000/2000\r\n"), std::string::npos);
  // One drawing per percent, not per call.
  EXPECT_EQ(std::count(full.begin(), full.end(), '\r'), 101 + 1);

  // A job that stops short ends the bar's line.
  const std::string part = onTerminal(ShellQuote(feed) + " progress 200 50");
  EXPECT_NE(part.find("]  25% 50/200\r\n"), std::string::npos) << part;

  // Not a terminal: nothing.
  EXPECT_EQ(testsupport::Run(ShellQuote(feed) + " progress 2000 2>&1 | cat").output, "");
  // A plain save reports no progress: no bar on the terminal either.
  const std::string saved =
      onTerminal(ShellQuote(Zarvol()) + " save " + ShellQuote(Seed()) + " " + ShellQuote(dir.File("out.pdf")));
  EXPECT_EQ(saved.find('['), std::string::npos) << saved;
  EXPECT_NE(saved.find("findings: 0"), std::string::npos) << saved;
}

}  // namespace
