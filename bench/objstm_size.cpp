// Output size with object streams and a cross-reference stream: our save with XRef and
// CompressObjects against `qpdf --object-streams=generate` of the same input, over the largest
// corpus files and a 2,000-page file, in one run.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"

namespace {

constexpr int kPages = 2000;
constexpr const char* kSourcePage = "qpdf_qtest_qpdf_resource-from-dr.pdf";
const char* const kLargest[] = {
    "qpdf_qtest_qpdf_image-streams.pdf",        "qpdf_qtest_qpdf_large-inline-image.pdf",
    "qpdf_qtest_qpdf_pclm-in.pdf",              "qpdf_qtest_qpdf_inline-images.pdf",
    "qpdf_qtest_qpdf_deterministic-id-in.pdf",  "examples_qtest_mod-info_files_source2.pdf",
    "qpdf_qtest_qpdf_other-file-first.pdf",     "qpdf_qtest_qpdf_test80a1.pdf",
};

long long FileSize(const std::string& path) {
  struct stat info = {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Our XRef CompressObjects save of the input; the output size, or -1.
long long SaveOurs(const std::string& input, const std::string& output) {
  try {
    FILTER* in = FILTER::OpenRead(input.c_str());
    if (!in) return -1;
    PDFDOC* doc = PDFDOC::OpenFile(in, nullptr, 0xDF);
    doc->options.xrefStream = 1;
    doc->options.compressObjects = 1;
    doc->options.minVersion = 5;
    FILTER* out = FILTER::OpenWrite(output.c_str());
    if (!out) {
      delete doc;
      return -1;
    }
    doc->WriteDocument(out);
    delete doc;
  } catch (ZARVOL_RETURN_CODE code) {
    OPSTACK::Clear();
    std::printf("  zarvol failed with code %d\n", static_cast<int>(code));
    return -1;
  }
  return FileSize(output);
}

long long SaveQpdf(const std::string& input, const std::string& output) {
  const std::string command = "qpdf --object-streams=generate '" + input + "' '" + output + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) return -1;
  return FileSize(output);
}

}  // namespace

int main() {
  const char* corpus = std::getenv("ZARVOL_CORPUS");
  const std::string folder = std::string(corpus ? corpus : "../shared/corpus") + "/qpdf/";
  char work[] = "/tmp/bench_objstm_XXXXXX";
  if (!mkdtemp(work)) return 1;
  const std::string pagesFile = std::string(work) + "/pages2000.pdf";
  std::string command = "qpdf --empty --pages";
  for (int i = 0; i < kPages; ++i) command += " '" + folder + kSourcePage + "'";
  std::system((command + " -- '" + pagesFile + "' 2>/dev/null").c_str());

  std::vector<std::string> inputs;
  for (const char* name : kLargest) inputs.push_back(folder + name);
  inputs.push_back(pagesFile);
  const std::string ours = std::string(work) + "/ours.pdf";
  const std::string theirs = std::string(work) + "/qpdf.pdf";
  long long oursTotal = 0, qpdfTotal = 0;
  int failures = 0;
  std::printf("%-48s %12s %12s %12s %7s\n", "input", "input bytes", "zarvol", "qpdf", "ratio");
  for (const std::string& input : inputs) {
    const long long ourSize = SaveOurs(input, ours);
    const long long qpdfSize = SaveQpdf(input, theirs);
    const std::string name = input.substr(input.rfind('/') + 1);
    if (ourSize < 0 || qpdfSize <= 0) {
      std::printf("%-48s failed (zarvol %lld, qpdf %lld)\n", name.c_str(), ourSize, qpdfSize);
      ++failures;
      continue;
    }
    oursTotal += ourSize;
    qpdfTotal += qpdfSize;
    std::printf("%-48s %12lld %12lld %12lld %7.3f\n", name.c_str(), FileSize(input), ourSize, qpdfSize,
                static_cast<double>(ourSize) / static_cast<double>(qpdfSize));
  }
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
  std::remove(pagesFile.c_str());
  rmdir(work);
  if (qpdfTotal > 0) {
    std::printf("total: zarvol %lld bytes, qpdf %lld bytes, ratio (zarvol / qpdf) %.3f\n", oursTotal, qpdfTotal,
                static_cast<double>(oursTotal) / static_cast<double>(qpdfTotal));
  }
  return failures ? 1 : 0;
}
