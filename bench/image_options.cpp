// Image options on shared corpus files with large colour and gray images, beside
// `gs -dPDFSETTINGS=/ebook` in one run: per file and in total the stored bytes of the painted
// images with their masks (pikepdf), ours over Ghostscript's, and each side's worst page PSNR at
// 50 dpi against the input. Exits 1 when our total exceeds the input's or a page of ours falls
// below 30 dB.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "zarvol.h"

using benchtiming::Clock;
using benchtiming::Seconds;
using benchtiming::ShellQuote;

namespace {

// The block is printed in the table heading and handed whole to SaveZarvol, with the count worked
// out by sizeof, so adding or removing an entry here needs no other change.
const char* const kOptions[] = {"ColorImages:JPEG:75", "ColorImages:Average:150", "GrayImages:JPEG:75",
                                "GrayImages:Average:150", "BWImages:JBIG2:80"};

const char* const kFiles[] = {
    "pdfjs/issue5567.pdf",     "pdfjs/issue5481.pdf", "pdfjs/issue7229.pdf",  "pdfjs/issue5549.pdf",
    "pdfjs/issue1905.pdf",     "pdfjs/firefox_logo.pdf", "pdfjs/issue5475.pdf", "pdfjs/two_pages.pdf",
    "pdfjs/issue16287.pdf",    "pdfjs/issue7891_bc0.pdf", "pdfjs/tracemonkey.pdf", "pdfjs/blendmode.pdf",
    "qpdf/qpdf_qtest_qpdf_image-streams.pdf",
};

// Runs the command through the shell and returns what it wrote to standard output. The exit status
// is dropped and a pipe that cannot be opened gives an empty string, so callers judge success by
// the text itself.
std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  pclose(pipe);
  return text;
}

// Splits each line at its first space into key and value: "worst 41.5" becomes values["worst"] =
// "41.5". Lines without a space are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> Values(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' ');
    if (space != std::string::npos) values[line.substr(0, space)] = line.substr(space + 1);
  }
  return values;
}

// One program's result on one file. When ok is false, bytes and worst stay 0 and mean nothing was
// measured.
struct SIDE {
  long long bytes = 0;
  double worst = 0;
  double seconds = 0;
  bool ok = false;
};

SIDE Judge(const std::string& judge, const std::string& input, const std::string& output, double seconds, bool ok) {
  SIDE side;
  side.seconds = seconds;
  side.ok = ok;
  if (!ok) return side;
  const auto bytes = Values(Output(judge + " bytes " + ShellQuote(input) + " " + ShellQuote(output)));
  const auto psnr = Values(Output(judge + " psnr " + ShellQuote(input) + " " + ShellQuote(output) + " 50"));
  // A key missing from the tool's answer gives -1, which differs from the 0 of a failed run. For
  // our side a worst of -1 also lies below 30 dB, so an unreadable quality answer fails the
  // benchmark.
  side.bytes = bytes.count("bytes_out") ? std::atoll(bytes.at("bytes_out").c_str()) : -1;
  side.worst = psnr.count("worst") ? std::atof(psnr.at("worst").c_str()) : -1;
  return side;
}

}  // namespace

int main() {
  const char* sourceEnv = std::getenv("ZARVOL_SOURCE_DIR");
  const std::string source = sourceEnv ? sourceEnv : ".";
  const std::string judge = "/usr/bin/python3 " + ShellQuote(source + "/tests/tools/image_judge.py");
  // Output does not pass on the exit status, so the shell echoes it and the text is searched for a
  // 0.
  if (Output(judge + " withimages /dev/null; echo $?").find('0') == std::string::npos) {
    std::fprintf(stderr, "tests/tools/image_judge.py not found (set ZARVOL_SOURCE_DIR)\n");
    return 1;
  }
  const std::string corpus = ZARVOL_CORPUS_DIR;
  const std::string work = "/tmp/zarvol-bench-image-options";
  std::system(("mkdir -p " + ShellQuote(work)).c_str());
  std::string options;
  for (const char* option : kOptions) options += std::string(" ") + option;
  std::printf("options:%s\npeer: gs -dPDFSETTINGS=/ebook\n\n", options.c_str());
  std::printf("%-40s %10s %10s %10s %7s %8s %8s %7s %7s\n", "file", "input", "zarvol", "gs", "ours/gs", "dB ours",
              "dB gs", "s ours", "s gs");
  long long totalIn = 0, totalOurs = 0, totalPeer = 0;
  double worstOurs = 99, worstPeer = 99;
  bool failed = false;
  for (const char* file : kFiles) {
    const std::string input = corpus + "/" + file;
    const std::string ours = work + "/ours.pdf", peer = work + "/gs.pdf";
    auto start = Clock::now();
    const int status = SaveZarvol(nullptr, input.c_str(), ours.c_str(), "", int(sizeof kOptions / sizeof *kOptions),
                                  kOptions);
    // Seconds(start) is evaluated before Judge is entered, so the Python processes that Judge
    // starts are not counted in our time.
    const SIDE our = Judge(judge, input, ours, Seconds(start), status == 0);
    // Ghostscript is timed as a whole command, while ours above is a call inside this process.
    const benchtiming::CommandRun gs = benchtiming::TimeCommand(
        "gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -o " + ShellQuote(peer) + " " +
        ShellQuote(input) + " >/dev/null 2>&1");
    const SIDE theirs = Judge(judge, input, peer, gs.seconds, gs.succeeded);
    // The input is compared with itself to get its image bytes. This does not depend on either
    // output, so the size is known even when both programs fail, and the totals below need it
    // then.
    const auto inputBytes = Values(Output(judge + " bytes " + ShellQuote(input) + " " + ShellQuote(input)));
    const long long in = inputBytes.count("bytes_in") ? std::atoll(inputBytes.at("bytes_in").c_str()) : 0;
    std::printf("%-40s %10lld %10lld %10lld %7.2f %8.2f %8.2f %7.2f %7.2f\n", file, in, our.bytes, theirs.bytes,
                theirs.bytes > 0 ? double(our.bytes) / double(theirs.bytes) : 0.0, our.worst, theirs.worst,
                our.seconds, theirs.seconds);
    if (!our.ok || our.worst < 30) failed = true;
    totalIn += in;
    // A failed run is entered at the input's size, so it counts as no saving. With an input of
    // 1,000,000 bytes and no output, adding the 0 from SIDE would make the failure look like a
    // perfect reduction.
    totalOurs += our.ok ? our.bytes : in;
    totalPeer += theirs.ok ? theirs.bytes : in;
    // Our failed saves do enter the minimum, as 0 dB, while Ghostscript's failures are left out of
    // its own. Both minimums start at 99, so that is the highest figure the total line can show.
    if (our.worst < worstOurs) worstOurs = our.worst;
    if (theirs.ok && theirs.worst < worstPeer) worstPeer = theirs.worst;
  }
  std::printf("%-40s %10lld %10lld %10lld %7.2f %8.2f %8.2f\n", "total", totalIn, totalOurs, totalPeer,
              totalPeer > 0 ? double(totalOurs) / double(totalPeer) : 0.0, worstOurs, worstPeer);
  // Growth is tested on the sum alone: one file may grow as long as the others make up for it.
  if (totalOurs > totalIn) failed = true;
  if (failed) std::printf("FAILED: our images grew in total or a page of ours fell below 30 dB\n");
  return failed ? 1 : 0;
}
