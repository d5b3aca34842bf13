// G4 encode and decode of ten 300 dpi pages, ours in-process against libtiff's tiffcp on the same
// data. Usage: bench_jbig2_g4 [document.pdf]   (pages rendered with pdftoppm -mono -r 300; without a
// document, ten pages of text are rendered with Ghostscript). tiffcp's figure includes its file I/O.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "err/vek_state.h"
#include "g4/g4.h"

namespace {

struct Page {
  uint32_t width = 0, height = 0, wordsPerRow = 0;
  std::vector<uint32_t> words;
  std::string pbmPath;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool LoadPbm(const std::string& path, Page* page) {
  std::vector<uint8_t> b = ReadFile(path);
  size_t pos = 0;
  auto token = [&]() {
    std::string t;
    while (pos < b.size() && (isspace(b[pos]) || b[pos] == '#'))
      if (b[pos++] == '#')
        while (pos < b.size() && b[pos] != '\n') ++pos;
    while (pos < b.size() && !isspace(b[pos])) t += char(b[pos++]);
    return t;
  };
  if (token() != "P4") return false;
  unsigned long w = strtoul(token().c_str(), nullptr, 10), h = strtoul(token().c_str(), nullptr, 10);
  ++pos;
  if (w == 0 || h == 0) return false;
  page->width = w;
  page->height = h;
  page->wordsPerRow = (w + 31) / 32;
  page->words.assign(size_t(page->wordsPerRow) * h, 0);
  uint32_t rowBytes = (w + 7) / 8;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t i = 0; i < rowBytes && pos < b.size(); ++i, ++pos)
      page->words[size_t(y) * page->wordsPerRow + i / 4] |= uint32_t(b[pos]) << (24 - 8 * (i % 4));
  page->pbmPath = path;
  return true;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  char dirTemplate[] = "/tmp/bench_g4_XXXXXX";
  std::string dir = mkdtemp(dirTemplate);
  if (argc > 1) {
    if (Shell("pdftoppm -mono -r 300 -f 1 -l 10 '" + std::string(argv[1]) + "' " + dir + "/p")) return 1;
  } else {
    // Ten pages of typeset text, rendered by Ghostscript at 300 dpi.
    std::string ps = dir + "/text.ps";
    FILE* f = fopen(ps.c_str(), "w");
    if (!f) return 1;
    fprintf(f, "%%!PS\n/Times-Roman findfont 10 scalefont setfont\n");
    for (int page = 0; page < 10; ++page) {
      for (int line = 0; line < 64; ++line)
        fprintf(f, "50 %d moveto (%d.%d The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs.) show\n",
                780 - line * 12, page, line);
      fprintf(f, "showpage\n");
    }
    fclose(f);
    if (Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r300 -g2480x3508 -sOutputFile=" + dir + "/p-%02d.pbm " + ps))
      return 1;
  }
  std::vector<Page> pages;
  for (int i = 0; i < 100 && pages.size() < 10; ++i)
    for (const char* pattern : {"%s/p-%d.pbm", "%s/p-%02d.pbm"}) {
      char path[512];
      snprintf(path, sizeof path, pattern, dir.c_str(), i);
      Page page;
      if (LoadPbm(path, &page)) {
        pages.push_back(std::move(page));
        break;
      }
    }
  if (pages.empty()) {
    fprintf(stderr, "no pages rendered\n");
    return 1;
  }
  VekState* state = nullptr;
  if (Vek_InitVekState(&state, nullptr, nullptr, nullptr, nullptr, 0, 0)) return 1;

  std::vector<std::vector<uint8_t>> coded(pages.size());
  auto start = std::chrono::steady_clock::now();
  size_t codedBytes = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    Page& p = pages[i];
    coded[i].resize(size_t(p.width) * p.height / 4 + 1024);
    uint32_t count = uint32_t(coded[i].size());
    if (g4Encode(p.words.data(), p.width, p.height, p.wordsPerRow, coded[i].data(), &count, 1, state)) return 1;
    coded[i].resize(count);
    codedBytes += count;
  }
  double ourEncode = Seconds(start);
  start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < pages.size(); ++i) {
    Page& p = pages[i];
    std::vector<uint32_t> out(p.words.size());
    if (g4Decode(out.data(), p.width, p.height, p.wordsPerRow, 0, p.width - 1, p.height - 1, coded[i].data(),
                 uint32_t(coded[i].size()), 1, nullptr, state) || out != p.words) {
      fprintf(stderr, "page %zu does not round-trip\n", i);
      return 1;
    }
  }
  double ourDecode = Seconds(start);
  Vek_FreeVekState(&state);

  for (size_t i = 0; i < pages.size(); ++i)
    if (Shell("pnmtotiff -none -miniswhite -rowsperstrip=100000 " + pages[i].pbmPath + " > " + dir + "/raw" +
              std::to_string(i) + ".tif 2>/dev/null"))
      return 1;
  start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < pages.size(); ++i)
    if (Shell("tiffcp -c g4 -r 100000 " + dir + "/raw" + std::to_string(i) + ".tif " + dir + "/g4" + std::to_string(i) + ".tif"))
      return 1;
  double tiffEncode = Seconds(start);
  size_t tiffBytes = 0;
  for (size_t i = 0; i < pages.size(); ++i) tiffBytes += ReadFile(dir + "/g4" + std::to_string(i) + ".tif").size();
  start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < pages.size(); ++i)
    if (Shell("tiffcp -c none " + dir + "/g4" + std::to_string(i) + ".tif " + dir + "/back" + std::to_string(i) + ".tif"))
      return 1;
  double tiffDecode = Seconds(start);
  Shell("rm -rf " + dir);

  printf("pages: %zu (%ux%u)\n", pages.size(), pages[0].width, pages[0].height);
  printf("encode: ours %.3f s, tiffcp %.3f s, ratio %.2f; bytes ours %zu, tiffcp file %zu\n", ourEncode, tiffEncode,
         ourEncode / tiffEncode, codedBytes, tiffBytes);
  printf("decode: ours %.3f s, tiffcp %.3f s, ratio %.2f\n", ourDecode, tiffDecode, ourDecode / tiffDecode);
  return 0;
}
