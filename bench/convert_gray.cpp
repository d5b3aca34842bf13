// ConvertToGray of a 100-page file (60 Ghostscript pages with vector colour, text, spot colours,
// shadings, Indexed and JPEG images; 40 LibreOffice pages with Flate and JPEG images) against
// Ghostscript's gray conversion with Flate gray images, in one run: best of 3 of each, sizes and
// ratios. It fails when ours takes more than half of Ghostscript's time or writes more bytes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_timing.h"
#include "zarvol.h"

using benchtiming::BestSeconds;
using benchtiming::ShellQuote;

namespace {

const char kHostCmyk[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

const char* AnswerProfile(int kind) { return kind == 1 ? kHostCmyk : nullptr; }

long long SizeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

}  // namespace

int main() {
  const char* sourceEnv = std::getenv("ZARVOL_SOURCE_DIR");
  const std::string source = sourceEnv ? sourceEnv : ".";
  const std::string work = "/tmp/zarvol-bench-convert-gray";
  std::system(("mkdir -p " + ShellQuote(work)).c_str());
  const std::string input = work + "/pages100.pdf";
  const std::string make = "/usr/bin/python3 " + ShellQuote(source + "/tests/image/color_fixtures.py") +
                           " make bench_pages " + ShellQuote(input);
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "the 100-page file could not be made (set ZARVOL_SOURCE_DIR; gs, soffice and qpdf)\n");
    return 1;
  }
  const std::string ours = work + "/ours.pdf", peer = work + "/gs.pdf";
  HOSTCALLBACKS host = {};
  host.getProfile = AnswerProfile;
  const char* options[] = {"ConvertToGray"};
  int status = 0;
  const double ourSeconds =
      BestSeconds(3, [&] { status = SaveZarvol(&host, input.c_str(), ours.c_str(), nullptr, 1, options); });
  if (status != 0) {
    std::fprintf(stderr, "our save failed (%d)\n", status);
    return 1;
  }
  const double peerSeconds = benchtiming::CommandSeconds(
      3, "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sColorConversionStrategy=Gray "
         "-dProcessColorModel=/DeviceGray -dAutoFilterGrayImages=false -dGrayImageFilter=/FlateEncode -sOutputFile=" +
             ShellQuote(peer) + " " + ShellQuote(input));
  const double sizeRatio = double(SizeOf(ours)) / double(SizeOf(peer));
  const double timeRatio = ourSeconds / peerSeconds;
  std::printf("%-8s %12s %10s\n", "", "bytes", "seconds");
  std::printf("%-8s %12lld %10s\n", "input", SizeOf(input), "");
  std::printf("%-8s %12lld %10.3f\n", "zarvol", SizeOf(ours), ourSeconds);
  std::printf("%-8s %12lld %10.3f\n", "gs", SizeOf(peer), peerSeconds);
  std::printf("size ratio zarvol/gs %.3f, time ratio zarvol/gs %.3f\n", sizeRatio, timeRatio);
  if (timeRatio > 0.5 || sizeRatio > 1) {
    std::fprintf(stderr, "ConvertToGray must take at most half of gs's time and write no more bytes\n");
    return 1;
  }
  return 0;
}
