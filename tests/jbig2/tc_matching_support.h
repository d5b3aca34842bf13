// Shared by the matching and merge tests: pages compressed in matching mode, merged and
// remapped as the encoding filter does; pages rebuilt from the exported symbols; pixel
// differences counted by the system Python; the typeset, halved and pbmtext text pages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tc/tc_export.h"
#include "tc/tc_matching.h"
#include "tc/tc_stream.h"
#include "tc_test_pages.h"

namespace tcmatch {

using testsupport::ShellQuote;

using testsupport::ShellQuote;

// A page compressed in matching mode, then merged and remapped as the encoding filter does.
struct Matched {
  tctest::Compressed page;
  std::vector<TcClassMap> map;
  std::vector<uint8_t> beforeRemap;
  int32_t classesBefore = 0;
  int32_t classesAfter = 0;
};

inline void CompressMatching(IPWState* context, const tctest::Page& source, int extraCheck, tctest::Compressed* out) {
  out->context = context;
  ASSERT_EQ(tcCreate(context, &out->object), 0);
  PIXR* raster = tctest::RasterFromPage(context, source);
  ASSERT_NE(raster, nullptr);
  out->code = tcCompressPage(context, raster, out->object, &out->capacity, 0, extraCheck, 0, &out->stream,
                             &out->length);
  pixrDestroy(context, &raster);
}

inline void MatchAndRemap(IPWState* context, const tctest::Page& source, int extraCheck, Matched* out) {
  CompressMatching(context, source, extraCheck, &out->page);
  ASSERT_EQ(out->page.code, 0);
  TcObject* object = out->page.object;
  out->beforeRemap = out->page.Bytes();
  ASSERT_EQ(tcdGetClassCount(context, object, 0, 0, &out->classesBefore), 0);
  int32_t bytes = 0;
  ASSERT_EQ(tcGetClassMapSize(context, object, &bytes), 0);
  ASSERT_EQ(bytes, out->classesBefore * int32_t(sizeof(TcClassMap)));
  out->map.resize(size_t(out->classesBefore) + 1);
  ASSERT_EQ(tcBuildClassMap(context, object, out->map.data()), 0);
  ASSERT_EQ(tcdGetClassCount(context, object, 0, 0, &out->classesAfter), 0);
  int32_t length = 0;
  int code = 7;
  while (code == 7) {
    code = tcRemapStream(context, object, out->page.stream, out->page.length, out->map.data(), out->page.stream,
                         out->page.capacity, &length);
    if (code == 7) {
      int32_t grown = std::max(length, out->page.capacity * 3 / 2);
      auto* bigger = static_cast<uint8_t*>(ipwCallocB(context, size_t(grown), 1));
      std::memcpy(bigger, out->page.stream, size_t(out->page.length));
      ipwFreeB(context, out->page.stream);
      out->page.stream = bigger;
      out->page.capacity = grown;
    }
  }
  ASSERT_EQ(code, 0);
  out->page.length = length;
}

struct Instance {
  int32_t x, y, classId;
};

inline std::vector<Instance> Instances(const std::vector<uint8_t>& stream) {
  std::vector<Instance> all;
  TcStreamReader reader;
  EXPECT_EQ(tcStreamOpen(&reader, stream.data(), stream.size()), 0);
  for (;;) {
    Instance i{};
    bool done = false;
    if (tcStreamNext(&reader, &i.x, &i.y, &i.classId, &done) != 0) {
      ADD_FAILURE() << "stream ends inside an instance";
      break;
    }
    if (done) break;
    all.push_back(i);
  }
  return all;
}

inline int AllocateBitmap(void* data, Jb2Symbol* symbol) {
  auto* owned = static_cast<std::vector<std::vector<uint32_t>>*>(data);
  owned->emplace_back(size_t(symbol->height) * symbol->wordsPerRow, 0u);
  symbol->bitmap = owned->back().data();
  return 0;
}

// The page drawn back from the exported symbols and instances.
inline tctest::Page Rebuild(IPWState* context, Matched* matched, int32_t width, int32_t height) {
  tctest::Page page;
  page.width = width;
  page.height = height;
  page.pixels.assign(size_t(width) * height, 0);
  TcObject* object = matched->page.object;
  Jb2Symbol** index = nullptr;
  EXPECT_EQ(tcAllocClassIndex(context, object, &index), 0);
  std::vector<Jb2Symbol> symbols(size_t(matched->classesAfter));
  int32_t count = matched->classesAfter;
  std::vector<std::vector<uint32_t>> owned;
  owned.reserve(symbols.size());
  EXPECT_EQ(tcGetClassRecords(context, index, object, symbols.data(), &count), 0);
  EXPECT_EQ(tcRenderClasses(context, index, object, symbols.data(), count, &owned, AllocateBitmap), 0);
  int32_t instances = 0;
  EXPECT_EQ(tcCountInstances(context, index, object, matched->page.stream, size_t(matched->page.length), &instances),
            0);
  std::vector<Jb2Instance> placed(static_cast<size_t>(instances));
  EXPECT_EQ(tcGetInstances(context, index, symbols.data(), object, matched->page.stream,
                           size_t(matched->page.length), placed.data(), instances),
            0);
  for (const Jb2Instance& instance : placed) {
    const Jb2Symbol& symbol = *instance.symbol;
    for (int32_t y = 0; y < symbol.height; ++y)
      for (int32_t x = 0; x < symbol.width; ++x) {
        uint32_t word = symbol.bitmap[size_t(y) * symbol.wordsPerRow + x / 32];
        int32_t px = instance.left + x, py = instance.top + y;
        if (((word >> (31 - x % 32)) & 1) && px >= 0 && py >= 0 && px < width && py < height)
          page.pixels[size_t(py) * width + px] = 1;
      }
  }
  tcFreeClassIndex(context, &index);
  return page;
}

// Black pixels of the source and pixels that differ, counted by the system Python.
struct Difference {
  long black = -1;
  long differing = -1;
};

inline Difference CompareWithPython(const std::string& a, const std::string& b) {
  static const char* kScript = R"PY(
import sys
import numpy as np
from PIL import Image
a = np.array(Image.open(sys.argv[1]).convert('L')) == 0
b = np.array(Image.open(sys.argv[2]).convert('L')) == 0
print(int(a.sum()), int((a ^ b).sum()))
)PY";
  std::string script = a + ".cmp.py";
  testsupport::WriteFileText(script, kScript);
  testsupport::CommandResult r = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(script) +
                                                  " " + ShellQuote(a) + " " + ShellQuote(b));
  Difference d;
  EXPECT_EQ(r.status, 0) << r.output;
  std::sscanf(r.output.c_str(), "%ld %ld", &d.black, &d.differing);
  return d;
}

inline const char* kTextProgram = R"PS(%!PS
<< /PageSize [612 200] >> setpagedevice
/Times-Roman findfont 11 scalefont setfont
/y 180 def
[(Matching mode lets slightly different prints of one glyph share a symbol,)
 (so that a page of text keeps only a few hundred distinct shapes. The quick)
 (brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.)
 (Sphinx of black quartz, judge my vow! How vexingly quick daft zebras jump.)
 (0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ.)]
{ 36 y moveto show /y y 14 sub def } forall
showpage
)PS";

struct TextPage {
  std::string name;
  std::string path;
  std::vector<int> extraChecks;  // settings the difference budget holds for
  bool countClasses = false;     // whether the class count is bounded by the distinct glyphs
  tctest::Page page;
  int32_t distinctGlyphs = 0;
};

// Typeset text at 300 dpi (every print of a glyph the same bitmap), the same text rendered at
// 600 dpi and halved (prints of one glyph differ by their sub-pixel phase, by up to a pixel of
// stroke), and pbmtext text enlarged threefold.
inline std::vector<TextPage> TextPages(const testsupport::TempDir& dir) {
  std::vector<TextPage> pages;
  testsupport::WriteFileText(dir.File("text.ps"), kTextProgram);
  const std::string ps = ShellQuote(dir.File("text.ps"));
  TextPage typeset{"typeset", dir.File("typeset.pbm"), {1, 0}, true, {}};
  typeset.page = tctest::PageFromCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r300 -sOutputFile=- " + ps,
                                         typeset.path);
  pages.push_back(typeset);
  TextPage halved{"halved", dir.File("halved.pbm"), {1}, false, {}};
  halved.page = tctest::PageFromCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pgmraw -r600 -sOutputFile=- " + ps +
                                            " | pamscale 0.5 | pamditherbw -threshold -value 0.5 | pamtopnm",
                                        halved.path);
  pages.push_back(halved);
  TextPage enlarged{"pbmtext", dir.File("pbmtext.pbm"), {1, 0}, true, {}};
  enlarged.page = tctest::PageFromCommand(
      "pbmtext 'Sphinx of black quartz, judge my vow. 0123456789' | pnmenlarge 3", enlarged.path);
  pages.push_back(enlarged);
  for (TextPage& page : pages) page.distinctGlyphs = tctest::IndependentLabelling(page.path, true).distinctShapes;
  return pages;
}


// Small pages of outlined squares: which components share a class.
inline tctest::Page Squares(const std::vector<std::array<int32_t, 3>>& squares) {  // width, height, stroke
  tctest::Page page;
  page.width = 200;
  page.height = 40;
  page.pixels.assign(size_t(page.width) * page.height, 0);
  int32_t left = 2;
  for (const auto& sq : squares) {
    for (int32_t y = 0; y < sq[1]; ++y)
      for (int32_t x = 0; x < sq[0]; ++x)
        if (x < sq[2] || y < sq[2] || x >= sq[0] - sq[2] || y >= sq[1] - sq[2])
          page.pixels[size_t(30 - sq[1] + y) * page.width + left + x] = 1;
    left += sq[0] + 6;
  }
  return page;
}


inline std::string Driver() { return testsupport::BinDir() + "/jbig2-driver"; }

}  // namespace tcmatch
