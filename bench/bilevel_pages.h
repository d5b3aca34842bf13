// Ten 300 dpi bilevel pages for the JBIG2 and G4 benchmarks: rendered from a PDF with pdftoppm, or,
// without one, ten pages of typeset text rendered by Ghostscript.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace benchpages {

// Has pages rendered to PBM files by an outside program and loads them as packed 32-bit words.
// RenderPagesInNewFolder makes a temporary folder and passes it to RenderPages, which runs the
// renderer and tries the likely output names through LoadPbm. Failure travels upward as an empty
// vector, and removing the folder is left to the caller.
struct Page {
  // Pixel x of row y is bit 31 - x % 32 of words[y * wordsPerRow + x / 32].
  uint32_t width = 0, height = 0, wordsPerRow = 0;
  std::vector<uint32_t> words;  // packed rows, 1 = black
  std::string pbmPath;
};

// A file that cannot be opened gives an empty vector, which LoadPbm then rejects for lacking "P4".
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool LoadPbm(const std::string& path, Page* page) {
  std::vector<uint8_t> b = ReadFile(path);
  size_t pos = 0;
  // Stops on the whitespace after a token without consuming it; at the end of the data it returns
  // an empty string, which strtoul turns into 0.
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
  // Exactly one whitespace byte separates the header from the pixels; skipping more could eat
  // pixel bytes that look like whitespace.
  ++pos;
  if (w == 0 || h == 0) return false;
  page->width = uint32_t(w);
  page->height = uint32_t(h);
  // Rounded up: 2480 pixels take 78 words here, but only 310 bytes per row in the file.
  page->wordsPerRow = uint32_t(w + 31) / 32;
  page->words.assign(size_t(page->wordsPerRow) * h, 0);
  uint32_t rowBytes = uint32_t(w + 7) / 8;
  // The first byte goes to the top of its word: byte 5 lands in word 1, shifted by 16. Rows that
  // the file is too short to supply stay white.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t i = 0; i < rowBytes && pos < b.size(); ++i, ++pos)
      page->words[size_t(y) * page->wordsPerRow + i / 4] |= uint32_t(b[pos]) << (24 - 8 * (i % 4));
  page->pbmPath = path;
  return true;
}

inline int Shell(const std::string& command) { return std::system(command.c_str()); }

// Renders the pages into `dir` and loads them; empty on failure.
inline std::vector<Page> RenderPages(const std::string& dir, const char* pdf) {
  std::vector<Page> pages;
  if (pdf) {
    if (Shell("pdftoppm -mono -r 300 -f 1 -l 10 '" + std::string(pdf) + "' " + dir + "/p")) return pages;
  } else {
    std::string ps = dir + "/text.ps";
    FILE* f = fopen(ps.c_str(), "w");
    if (!f) return pages;
    fprintf(f, "%%!PS\n/Times-Roman findfont 10 scalefont setfont\n");
    for (int page = 0; page < 10; ++page) {
      for (int line = 0; line < 64; ++line)
        fprintf(f, "50 %d moveto (%d.%d The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs.) show\n",
                780 - line * 12, page, line);
      fprintf(f, "showpage\n");
    }
    fclose(f);
    if (Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r300 -g2480x3508 -sOutputFile=" + dir + "/p-%02d.pbm " + ps))
      return pages;
  }
  // Tries both p-7.pbm and p-07.pbm. From 10 on the two patterns give the same name, so the break
  // keeps a page from being loaded twice.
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
  return pages;
}

// Renders the pages into a new folder, `prefix` and a unique suffix, which `dir` receives; empty,
// after saying so, on failure.
inline std::vector<Page> RenderPagesInNewFolder(const std::string& prefix, const char* pdf, std::string* dir) {
  std::string folder = prefix + "XXXXXX";
  // mkdtemp replaces the X's in place, so folder holds the real name from here on.
  if (!mkdtemp(&folder[0])) {
    fprintf(stderr, "cannot make a folder %s\n", folder.c_str());
    return {};
  }
  *dir = folder;
  std::vector<Page> pages = RenderPages(folder, pdf);
  if (pages.empty()) fprintf(stderr, "no pages rendered\n");
  return pages;
}

}  // namespace benchpages
