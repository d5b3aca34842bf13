// Images of real files (the pdf.js and qpdf corpora, files qpdf reads cleanly): every gray, RGB
// or palette image XObject and soft mask on the first three pages (at most 12 a file) whose chain
// has no DCT, JPEG 2000 or JBIG2 stage decodes through OpenImageData to the pixels pdfimages -png
// writes for it.
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/api_return_codes.h"
#include "engine/opstack.h"
#include "image_test_support.h"

namespace {

using testsupport::ShellQuote;

struct LISTEDIMAGE {
  int index = 0;  // the number of pdfimages' output file
  int object = 0, generation = 0;
  bool softMask = false;  // pdfimages names the image that the soft mask belongs to
  std::string color, encoding;
  int bits = 0;
};

// The rows of pdfimages -list for pages 1 to 3.
std::vector<LISTEDIMAGE> ListImages(const std::string& pdf) {
  testsupport::CommandResult listed = testsupport::Run("timeout 20 pdfimages -f 1 -l 3 -list " + ShellQuote(pdf) + " 2>/dev/null");
  std::vector<LISTEDIMAGE> images;
  std::istringstream lines(listed.output);
  std::string line;
  int row = 0;
  for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
  }
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string page, num, type, width, height, color, comp, bpc, enc, interp, object, generation;
    if (!(fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object >> generation))
      continue;
    LISTEDIMAGE image;
    image.index = row++;
    image.color = color;
    image.encoding = enc;
    image.bits = atoi(bpc.c_str());
    image.object = atoi(object.c_str());
    image.generation = atoi(generation.c_str());
    if (type != "image" && type != "smask") continue;
    image.softMask = type == "smask";
    images.push_back(image);
  }
  return images;
}

// qpdf's test files with PNG row filter bytes above 4, which the engine's predictor refuses
// (IOERROR) by design while poppler reads them.
const char* const kKnownRefusals[] = {"qpdf_qtest_qpdf_png-filters-no-columns.pdf", "qpdf_qtest_qpdf_png-filters-1-column.pdf"};

bool KnownRefusal(const std::string& file) {
  for (const char* name : kKnownRefusals)
    if (file.size() >= strlen(name) && file.compare(file.size() - strlen(name), std::string::npos, name) == 0) return true;
  return false;
}

// Image XObjects without a DCT, JPEG 2000 or JBIG2 stage. pdfimages writes a 16-bit sample of
// 65535 as 0, so 16-bit images are left to the fixture tests.
bool Comparable(const LISTEDIMAGE& image) {
  return (image.encoding == "image" || image.encoding == "ccitt") && image.object > 0 && image.bits != 16;
}

// Device gray or RGB, or a palette over DeviceRGB, by the dictionary itself.
bool SpaceWeDecode(const PDFOBJ& image) {
  PDFOBJ space = image.DictGet(Atom(N_ColorSpace));
  space.Deref();
  if (PDFOBJ::IsName(space, Atom(N_DeviceGray)) || PDFOBJ::IsName(space, Atom(N_DeviceRGB))) return true;
  return space.type == OBJ_ARRAY && PDFOBJ::IsName(space.GetAt(0), Atom(N_Indexed)) &&
         PDFOBJ::IsName(space.GetAt(1), Atom(N_DeviceRGB));
}

TEST(ImageDecoderCorpus, ImagesDecodeAsPdfimagesDoes) {
  ZARVOL_REQUIRE_TOOL("pdfimages");
  std::vector<std::string> files;
  for (const char* set : {"pdfjs", "qpdf"}) {
    std::ifstream manifest(testsupport::CorpusDir() + "/" + set + "-manifest.tsv");
    std::string line;
    while (std::getline(manifest, line)) {
      size_t tab = line.find('\t');
      if (tab != std::string::npos && line.substr(tab + 1) == "0")
        files.push_back(testsupport::CorpusDir() + "/" + set + "/" + line.substr(0, tab));
    }
  }
  ASSERT_GT(files.size(), 100u) << "corpus missing at " << testsupport::CorpusDir();
  int compared = 0, ccitt = 0;
  std::map<std::string, int> byEncoding;
  for (const std::string& file : files) {
    std::vector<LISTEDIMAGE> listed = ListImages(file);
    bool wanted = false;
    for (const LISTEDIMAGE& image : listed)
      wanted = wanted || Comparable(image);
    if (!wanted) continue;
    SCOPED_TRACE(file);
    testsupport::TempDir dir;
    if (testsupport::Run("timeout 60 pdfimages -f 1 -l 3 -png " + ShellQuote(file) + " " + dir.File("ref")).status != 0)
      continue;
    imagetest::OpenedPdf opened(file);
    if (!opened.doc) continue;
    int fromFile = 0;
    for (const LISTEDIMAGE& image : listed) {
      if (!Comparable(image)) continue;
      if (fromFile == 12) break;
      PDFOBJ value;
      value.SetRef(image.object, image.generation, opened.doc);
      PDFOBJ resolved = value;
      try {
        if (image.softMask) {
          if (resolved.Deref() != OBJ_DICT) continue;
          resolved = resolved.DictGet(Atom(N_SMask));
        }
        if (resolved.Deref() != OBJ_DICT || !resolved.IsStream() || !SpaceWeDecode(resolved)) continue;
        if (resolved.DictGet(Atom(N_ImageMask)).type != OBJ_NULL) continue;
      } catch (ZARVOL_RETURN_CODE) {
        OPSTACK::Clear();
        continue;
      }
      char name[32];
      snprintf(name, sizeof name, "ref-%03d.png", image.index);
      if (!testsupport::FileExists(dir.File(name))) continue;
      SCOPED_TRACE(image.object);
      std::string ours = dir.File("ours.pnm");
      std::string mode;
      try {
        mode = imagetest::DecodeToPnm(resolved, ours);
      } catch (ZARVOL_RETURN_CODE code) {
        if (!(KnownRefusal(file) && code == IOERROR)) ADD_FAILURE() << "code " << int(code);
        OPSTACK::Clear();
        continue;
      }
      if (mode.empty()) {
        ++byEncoding["short data, not compared"];
        continue;
      }
      EXPECT_EQ(imagetest::ComparePictures(dir.File(name), ours, mode), "SAME");
      ++compared;
      ++fromFile;
      ++byEncoding[image.encoding];
      ccitt += image.encoding == "ccitt";
    }
  }
  std::string tally;
  for (const auto& [encoding, count] : byEncoding) tally += encoding + " " + std::to_string(count) + " ";
  RecordProperty("compared", tally);
  EXPECT_GT(compared, 50) << tally;
  EXPECT_GE(ccitt, 5) << tally;
}

}  // namespace
