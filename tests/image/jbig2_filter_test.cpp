// The JBIG2 filters: corpus streams and the JBIG2 images of real PDFs decode through JBIG2Decode as
// the library and jbig2dec decode them; damaged and hostile streams end in IOERROR; pages coded by
// JBIG2Encode, put in a PDF, come back from pdfimages + jbig2dec, pdftoppm and mutool as the source.
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj.h"
#include "engine/process_state.h"
#include "engine/xref.h"
#include "image/jbig2_filter.h"
#include "jbig2/jb2_decode_support.h"

namespace {

using jb2test::Cat;
using jb2test::PageInfo;
using jb2test::Pixels;
using jb2test::Segment;
using testsupport::CorpusDir;
using testsupport::ReadFileBytes;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// PDF rows (1 = white) as PBM pixels (1 = black).
Pixels FromRows(const std::vector<uint8_t>& rows, int32_t width, int32_t height) {
  // The padding bits past the width are inverted along with the pixels, so they need a uniform
  // value before two pictures can be compared byte by byte. At width 13 these are the low 3 bits
  // of the second byte of each row.
  Pixels p;
  p.width = width;
  p.height = height;
  for (uint8_t b : rows) p.rows.push_back(uint8_t(~b));
  jb2test::ClearPadding(p);
  return p;
}

// Drains the filter one byte at a time. The first negative return ends the loop and is not stored,
// while a data byte of 0 is kept because the test is for >= 0.
std::vector<uint8_t> ReadRows(FILTER* filter) {
  std::vector<uint8_t> rows;
  for (int c; (c = filter->GetByte()) >= 0;) rows.push_back(uint8_t(c));
  return rows;
}

// The filter over the stream (and globals); *code is 0 or the thrown return code.
Pixels DecodeThroughFilter(const std::vector<uint8_t>& stream, const std::vector<uint8_t>* globals, int* code,
                           int64_t width = 0, int64_t height = 0) {
  // The streams are built over these local copies, which are declared outside the try block and so
  // outlive the decoder that reads through them. The caller's vectors are left untouched.
  std::vector<uint8_t> data = stream, global = globals ? *globals : std::vector<uint8_t>();
  auto* source = new MEMSTREAM(data.data(), int64_t(data.size()));
  FILTER* globalStream = globals ? new MEMSTREAM(global.data(), int64_t(global.size())) : nullptr;
  *code = 0;
  // Declared before the try so that a decode that throws early returns an empty picture together
  // with the code. It is assigned before Close, so a throw from Close gives both a picture and a
  // nonzero code; callers therefore check the code first.
  Pixels p;
  try {
    JBIG2Decode decoder(source, globalStream, width, height);
    IMAGEINFO info;
    decoder.GetImageInfo(info);
    EXPECT_EQ(info.bitsPerComponent, 1);
    std::vector<uint8_t> rows = ReadRows(&decoder);
    // The filter must deliver exactly the rows its own image information promises, each rounded up
    // to whole bytes. A 13 x 40 image needs (13 + 7) / 8 = 2 bytes per row, 80 in all. This runs
    // in each test that decodes through here, including damaged streams that happen to decode.
    EXPECT_EQ(int64_t(rows.size()), int64_t(info.width + 7) / 8 * info.height);
    p = FromRows(rows, info.width, info.height);
    decoder.Close();
  } catch (ZARVOL_RETURN_CODE thrown) {
    *code = int(thrown);
  }
  return p;
}

// Lists the corpus streams by full path. A folder that cannot be opened gives an empty list and no
// error, so the tests that loop over the result also demand a minimum count of streams, checks or
// failures; without that they would pass on nothing.
std::vector<std::string> CorpusStreams() {
  std::vector<std::string> names;
  std::string folder = CorpusDir() + "/jbig2";
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      // The length test comes first because size() - 5 would wrap for shorter names and make
      // compare throw. It also drops a file named just ".jb2e".
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".jb2e") == 0) names.push_back(folder + "/" + name);
    }
    closedir(dir);
  }
  // readdir promises no order. Sorting keeps the runs alike, and the damage test depends on it:
  // its random numbers are drawn stream after stream, so another order would damage each file
  // differently despite the fixed seed.
  std::sort(names.begin(), names.end());
  return names;
}

// A stream's globals lie beside it under the same name with the last letter changed: x.jb2e goes
// with x.jb2g. *have tells a stream without globals from one whose globals file is empty, since
// both return an empty vector.
std::vector<uint8_t> GlobalsOf(const std::string& stream, bool* have) {
  std::string path = stream.substr(0, stream.size() - 1) + "g";
  *have = testsupport::FileExists(path);
  return *have ? ReadFileBytes(path) : std::vector<uint8_t>();
}

// Where jbig2dec 0.19 cannot decode a stream (refined intermediate regions, Huffman refinements) the
// stream must give the picture its family codes: the bitmap-* streams all code one picture.
bool Jbig2decCannot(const std::string& path) {
  // Reduces a path to the bare picture name: "/c/bitmap-refine-000.jb2e" becomes
  // "bitmap-refine-000.jb2e", then "bitmap-refine-000", then "bitmap-refine". Any extension is
  // stripped, which lets the PDF test pass .pdf paths as well. A path without a slash works too,
  // because npos + 1 is 0.
  std::string name = path.substr(path.rfind('/') + 1);
  name = name.substr(0, name.rfind('.'));
  if (name.size() > 4 && name.compare(name.size() - 4, 4, "-000") == 0) name.resize(name.size() - 4);
  // rfind(text, 0) == 0 is a prefix test, so the names starting with bitmap-refine match, with
  // whatever follows. Two names must match in full, and "huffrefine" may stand anywhere in the
  // name.
  return name.rfind("bitmap-refine", 0) == 0 || name == "bitmap-composite-or-xor-replace-refine" ||
         name == "bitmap-halftone-refine" || name.find("huffrefine") != std::string::npos;
}

// Each stream is decoded by the filter and by the library directly, and the two must agree. The
// result is then held against an outside reference, either jbig2dec or, where that tool cannot
// decode the stream, the shared family picture.
TEST(JBIG2DecodeFilter, CorpusStreamsDecodeAsTheLibraryAndJbig2dec) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  std::vector<std::string> streams = CorpusStreams();
  ASSERT_GE(streams.size(), 40u) << "the JBIG2 corpus is missing";
  TempDir dir;
  // The family picture comes from a stream that Jbig2decCannot does not list, so it is produced by
  // jbig2dec and not by the code under test.
  const Pixels family = jb2test::Jbig2dec(dir, ReadFileBytes(CorpusDir() + "/jbig2/bitmap-customat-000.jb2e"));
  // Guards the reference itself. If the tool failed and gave an empty or nearly blank picture, the
  // comparisons against it would say nothing about the filter.
  ASSERT_GT(family.Black(), 1000u);
  int asJbig2dec = 0, asFamily = 0;
  for (const std::string& path : streams) {
    SCOPED_TRACE(path);
    bool have = false;
    std::vector<uint8_t> stream = ReadFileBytes(path), globals = GlobalsOf(path, &have);
    int code = 0, libraryCode = 0;
    Pixels got = DecodeThroughFilter(stream, have ? &globals : nullptr, &code);
    Pixels library = jb2test::Decode(stream, have ? &globals : nullptr, &libraryCode);
    // The codes are asserted before the pictures are compared, because two decodes that both
    // failed would yield equal empty pictures.
    ASSERT_EQ(libraryCode, 0);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(got == library) << got << " vs " << library;
    if (Jbig2decCannot(path)) {
      EXPECT_TRUE(got == family) << got << " vs " << family;
      // The comparison adds 0 or 1, so the totals printed at the end count real matches and not
      // just streams visited.
      asFamily += got == family;
    } else {
      Pixels reference = jb2test::Jbig2dec(dir, stream, have ? &globals : nullptr);
      EXPECT_TRUE(got == reference) << got << " vs " << reference;
      asJbig2dec += got == reference;
    }
  }
  std::printf("corpus streams: %zu, equal to jbig2dec: %d, to the family picture: %d\n", streams.size(), asJbig2dec,
              asFamily);
}

// Repeats the comparison for just the streams that have a globals file, so a fault in passing
// globals shows up under its own test name.
TEST(JBIG2DecodeFilter, GlobalsSplitDecodeAsJbig2dec) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  TempDir dir;
  int checked = 0;
  for (const std::string& path : CorpusStreams()) {
    bool have = false;
    std::vector<uint8_t> globals = GlobalsOf(path, &have);
    if (!have) continue;
    SCOPED_TRACE(path);
    std::vector<uint8_t> stream = ReadFileBytes(path);
    int code = 0;
    Pixels got = DecodeThroughFilter(stream, &globals, &code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(got == jb2test::Jbig2dec(dir, stream, &globals));
    ++checked;
  }
  // Without this floor the test would pass when the corpus holds no globals files, since the loop
  // would skip each stream.
  EXPECT_GE(checked, 1);
}

// JBIG2 images of the pdf.js files, found by their /Filter, decoded through the entry the decoder
// chain uses (the stream's chain up to JBIG2Decode, then NewJBIG2Decode with /DecodeParms).
TEST(JBIG2DecodeFilter, PdfImagesDecodeAsTheLibraryJbig2decAndPoppler) {
  ZARVOL_REQUIRE_TOOL("pdfimages");
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  ZARVOL_REQUIRE_TOOL("qpdf");
  std::vector<std::string> files;
  std::string folder = CorpusDir() + "/pdfjs";
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      // The same suffix test as in CorpusStreams, with the length checked first to keep the
      // position passed to compare in range.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) files.push_back(folder + "/" + name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  TempDir dir;
  const Pixels family = jb2test::Jbig2dec(dir, ReadFileBytes(CorpusDir() + "/jbig2/bitmap-customat-000.jb2e"));
  int images = 0, asJbig2dec = 0, asLibrary = 0, asFamily = 0, asPoppler = 0;
  for (const std::string& file : files) {
    // Only files holding the filter's name are opened.
    std::vector<uint8_t> raw = ReadFileBytes(file);
    // The search runs over the raw file bytes. A filter name that occurs only inside a compressed
    // object stream is not found, and such a file is passed over.
    if (std::string(raw.begin(), raw.end()).find("JBIG2Decode") == std::string::npos) continue;
    SCOPED_TRACE(file);
    FILTER* input = FILTER::OpenRead(file.c_str());
    ASSERT_NE(input, nullptr);
    PDFDOC* doc = nullptr;
    try {
      // A file the engine refuses to open is skipped and not counted as a failure, since opening
      // documents is not what is tested here. The minimum number of images at the end keeps such
      // skips from emptying the test.
      doc = PDFDOC::OpenFile(input, nullptr, 0xDF);
    } catch (ZARVOL_RETURN_CODE) {
      OPSTACK::Clear();
      continue;
    }
    // Poppler's decodes of the file's images, by object number (pdfimages -list gives the order).
    std::map<int, Pixels> poppler;
    {
      std::istringstream list(testsupport::Run("pdfimages -list " + ShellQuote(file) + " 2>/dev/null").output);
      // All files share one temporary folder, so the images extracted from the previous PDF are
      // removed first. Otherwise a leftover pi-NNN.png could be taken for an image of this file.
      testsupport::Run("rm -f " + ShellQuote(dir.File("pi")) + "-*; pdfimages -png " + ShellQuote(file) + " " +
                       ShellQuote(dir.File("pi")) + " 2>/dev/null");
      std::string line;
      int index = 0;
      while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;) words.push_back(w);
        // Keeps the table rows of the listing: the heading and the dashed rule below it do not
        // start with a digit. Requiring 12 words also makes the accesses to words[8] and words[10]
        // valid.
        if (words.size() < 12 || !isdigit(static_cast<unsigned char>(words[0][0]))) continue;
        char png[32];
        // The number advances for each listed image, before the encoding is looked at, because
        // pdfimages numbers its output files over all images. If the list shows jpeg, jbig2, the
        // JBIG2 image is pi-001.png; counting only JBIG2 rows would open pi-000.png.
        std::snprintf(png, sizeof png, "pi-%03d.png", index++);
        // Column 8 of the listing is the encoding and column 10 the object number, which becomes
        // the map key used to find the picture again below.
        if (words[8] != "jbig2") continue;
        std::string pbm = dir.File("pi.pbm");
        testsupport::Run(std::string(testsupport::kSystemPython) +
                         " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert(\"1\").save(sys.argv[2])' " +
                         ShellQuote(dir.File(png)) + " " + ShellQuote(pbm) + " 2>/dev/null");
        // The converted file exists only when the conversion worked, and it is deleted right after
        // use. Thus a failed conversion leaves its image out of the map and cannot pick up the
        // pixels of the one before.
        if (testsupport::FileExists(pbm)) poppler[std::stoi(words[10])] = jb2test::FromPbm(ReadFileBytes(pbm));
        std::remove(pbm.c_str());
      }
    }
    // Gathers object numbers from the whole chain of cross-reference sections. An object may be
    // listed in more than one section, so the list is sorted and stripped of repeats; otherwise
    // one image would be decoded and counted several times.
    std::vector<std::pair<int, int>> objects;
    for (XREFSECTION* section = doc->sections.head; section; section = section->next)
      for (int32_t i = 0; i < section->count; ++i)
        objects.push_back({section->entries[i].objectNumber, int(section->entries[i].generation)});
    std::sort(objects.begin(), objects.end());
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
    for (auto [number, generation] : objects) {
      PDFOBJ stream;
      stream.SetRef(number, generation, doc);
      // The dictionary is examined through this copy, while the reference itself stays in stream
      // for OpenStream further down.
      PDFOBJ value = stream;
      try {
        // Objects that are not streams are passed over, and so are those that throw while being
        // resolved. A damaged object elsewhere in the file must not end the search for images.
        if (value.Deref() != OBJ_DICT || !value.IsStream()) continue;
      } catch (ZARVOL_RETURN_CODE) {
        OPSTACK::Clear();
        continue;
      }
      PDFOBJ filter = value.DictGet(Atom(N_Filter)), parms = value.DictGet(Atom(N_DecodeParms));
      // A filter array with a single entry means the same as a plain name and is unwrapped along
      // with its parameters. Longer chains are skipped: qpdf's raw stream data is the JBIG2 data
      // only if no other filter was applied on top of it.
      if (filter.type == OBJ_ARRAY) {
        if (filter.Count() != 1) continue;
        filter = filter.GetAt(0);
        parms = parms.type == OBJ_ARRAY ? parms.GetAt(0) : parms;
      }
      if (!PDFOBJ::IsName(filter, Atom(N_JBIG2Decode))) continue;
      SCOPED_TRACE(number);
      ++images;
      // The size the dictionary declares is handed to the decoder. A missing entry is passed on as
      // 0.
      const int width = value.DictGetInt(Atom(N_Width), 0), height = value.DictGetInt(Atom(N_Height), 0);
      int code = 0;
      Pixels got;
      try {
        DECODINGFILTER* decoder = NewJBIG2Decode(OpenStream(1, stream), parms, width, height);
        IMAGEINFO info;
        decoder->GetImageInfo(info);
        got = FromRows(ReadRows(decoder), info.width, info.height);
        decoder->Close();
        delete decoder;
      } catch (ZARVOL_RETURN_CODE thrown) {
        code = int(thrown);
      }
      // The oracle's inputs: the stored bytes as qpdf gives them.
      std::string data = dir.File("image.jb2e"), global = dir.File("image.jb2g");
      // Raw data is requested here so that qpdf does not try to decode the JBIG2 filter; the tools
      // below need the coded bytes.
      testsupport::Run("qpdf --show-object=" + std::to_string(number) + "," + std::to_string(generation) +
          " --raw-stream-data " + ShellQuote(file) + " > " + ShellQuote(data));
      PDFOBJ globalsRef = parms.DictGet(Atom(N_JBIG2Globals));
      // This flag, and not the presence of the file, decides whether globals are used. The file
      // name is reused, so image.jb2g may still hold the globals of an earlier image.
      bool have = globalsRef.type == OBJ_REF;
      // Unlike the image, the globals are fetched with their filters undone, because a globals
      // stream may itself be compressed and the decoders expect plain segments.
      if (have)
        testsupport::Run("qpdf --show-object=" + std::to_string(globalsRef.u.ref.number) + "," +
            std::to_string(globalsRef.u.ref.generation) + " --filtered-stream-data " + ShellQuote(file) + " > " +
            ShellQuote(global));
      std::vector<uint8_t> streamBytes = ReadFileBytes(data), globalBytes;
      if (have) globalBytes = ReadFileBytes(global);
      int libraryCode = 0;
      Pixels library = jb2test::Decode(streamBytes, have ? &globalBytes : nullptr, &libraryCode);
      // An image the library rejects is still a useful case: the filter has to reject it too, with
      // IOERROR. It stays in the count of images but takes no part in the picture comparisons.
      if (libraryCode) {
        EXPECT_EQ(code, int(IOERROR));
        continue;
      }
      ASSERT_EQ(code, 0);
      asLibrary += got == library;
      // count is asked first because operator[] would insert an empty picture for a missing
      // number. An image Poppler did not deliver counts as a mismatch.
      asPoppler += poppler.count(number) && poppler[number] == got;
      // A difference from Poppler is only printed. The test fails on it only through the total
      // checked at the end.
      if (!(poppler.count(number) && poppler[number] == got)) std::printf("poppler decodes otherwise: %s\n", file.c_str());
      EXPECT_TRUE(got == library) << got << " vs " << library;
      EXPECT_EQ(got.width, width);
      // The PDF's own file name is used here, so a PDF carrying one of the corpus names is judged
      // by the family picture in the same way as the bare stream.
      if (Jbig2decCannot(file)) {
        EXPECT_TRUE(got == family) << got << " vs " << family;
        asFamily += got == family;
      } else {
        Pixels reference = jb2test::Jbig2dec(dir, streamBytes, have ? &globalBytes : nullptr);
        EXPECT_TRUE(got == reference) << got << " vs " << reference;
        asJbig2dec += got == reference;
      }
    }
    delete doc;
  }
  std::printf(
      "JBIG2 images in pdf.js files: %d, as the library: %d, as jbig2dec: %d, as the family picture: %d, as "
      "poppler: %d\n",
      images, asLibrary, asJbig2dec, asFamily, asPoppler);
  // Demands a minimum number of images, because files and objects are skipped at several points
  // above and the loop could otherwise end with nothing tested.
  EXPECT_GE(images, 20);
  // Poppler's decoder fails on a few streams (Huffman symbol coding, some refinements and halftones),
  // which jbig2dec or the family picture settle above.
  EXPECT_GE(asPoppler, images - 6);
}

// The file header some producers write before the segments is read past; one that cannot be read
// past ends in IOERROR.
TEST(JBIG2DecodeFilter, FileHeaderIsReadPast) {
  std::vector<uint8_t> stream = ReadFileBytes(CorpusDir() + "/jbig2/bitmap-template2-tpgdon-000.jb2e");
  ASSERT_FALSE(stream.empty());
  int code = 0;
  // Decodes the stream without a header once; the rows that must decode are compared with this
  // picture, so the header may not change a single pixel.
  Pixels plain = DecodeThroughFilter(stream, nullptr, &code);
  ASSERT_EQ(code, 0);
  const std::vector<uint8_t> id = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  // One header variant to put before the stream. decodes tells whether the picture or IOERROR is
  // expected, and it also influences which bytes are fed in below.
  struct Row {
    const char* name;
    std::vector<uint8_t> header;
    bool decodes;
  };
  const Row rows[] = {
      {"sequential, one page", Cat({id, {0x01, 0, 0, 0, 1}}), true},
      {"sequential, page count unknown", Cat({id, {0x03}}), true},
      {"random-access organisation", Cat({id, {0x00, 0, 0, 0, 1}}), false},
      {"ID string only", id, false},
      {"page count cut short", Cat({id, {0x01, 0, 0}}), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Builds the input from the header length. The 13-byte and 9-byte headers are followed by the
    // stream. The bare ID of 8 bytes stays alone. The header with a cut page count has 8 + 3 = 11
    // bytes, so the stream is appended first and then dropped again, leaving a file that ends
    // inside its header.
    std::vector<uint8_t> data = row.header;
    if (row.header.size() >= 9 || row.decodes) data.insert(data.end(), stream.begin(), stream.end());
    if (!row.decodes && row.header.size() < 13 && row.header.size() > 9) data = row.header;
    Pixels got = DecodeThroughFilter(data, nullptr, &code);
    if (row.decodes) {
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(got == plain);
    } else {
      EXPECT_EQ(code, int(IOERROR));
    }
  }
}

// Hostile and damaged streams: every one ends in IOERROR, within the budget of the declared image.
TEST(JBIG2DecodeFilter, HostileStreamsEndInIoError) {
  // Closes most of the hand-made streams. Its number 9 is higher than the numbers used before it,
  // so the segment numbers keep rising.
  const std::vector<uint8_t> end = Segment(9, 49, {}, {});
  // width and height are the size declared for the image, separate from the page size written in
  // the stream. The decoder's memory budget follows from the declared size, which is how a huge
  // page can be refused for a 16 x 16 image.
  struct Row {
    const char* name;
    std::vector<uint8_t> stream;
    int64_t width, height;
  };
  const Row rows[] = {
      {"empty stream", {}, 16, 16},
      {"page of 0xFFFFFFF0 x 0xFFFFFFF0", Cat({Segment(0, 48, {}, PageInfo(0xFFFFFFF0u, 0xFFFFFFF0u)), end}), 16, 16},
      {"838 MB page for a 16 x 16 image", Cat({Segment(0, 48, {}, PageInfo(80000, 83800)), end}), 16, 16},
      {"second page information", Cat({Segment(0, 48, {}, PageInfo(16, 16)), Segment(1, 48, {}, PageInfo(16, 16)), end}),
       16, 16},
      {"truncated segment header", Cat({Segment(0, 48, {}, PageInfo(16, 16)), {0, 0, 0, 1, 38}}), 16, 16},
      {"damaged segment header (type 1)", Cat({Segment(0, 48, {}, PageInfo(16, 16)), Segment(1, 1, {}, {1, 2}), end}),
       16, 16},
      {"data length past the stream", Cat({Segment(0, 48, {}, PageInfo(16, 16), 1, 400)}), 16, 16},
      {"region before page information", Cat({Segment(0, 38, {}, jb2test::RegionInfo(8, 8, 0, 0, 0)), end}), 16, 16},
  };
  // Static because the hook is a plain function pointer: a lambda converts to one only without
  // captures, and it may use a static local without capturing it.
  static std::vector<std::string> logged;
  auto savedLog = g_hooks.log;
  g_hooks.log = [](const char* text) {
    logged.push_back(text);
    return 0;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Emptied for each row so that logged[0] is the first message of this decode and not one left
    // by the row before.
    logged.clear();
    int code = 0;
    DecodeThroughFilter(row.stream, nullptr, &code, row.width, row.height);
    EXPECT_EQ(code, int(IOERROR));
    // Each failure is logged as the library reports it on its way out, innermost first.
    ASSERT_FALSE(logged.empty());
    // Only the start of the first message is checked, which leaves the wording after the prefix
    // free to differ from case to case.
    EXPECT_EQ(logged[0].rfind("JB2Error ", 0), 0u) << logged[0];
  }
  g_hooks.log = savedLog;
  // The same page the budget refused above decodes when the image declares its size.
  int code = 0;
  Pixels big = DecodeThroughFilter(Cat({Segment(0, 48, {}, PageInfo(8000, 8380)), end}), nullptr, &code, 8000, 8380);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(big.height, 8380);
  // Pins the budget formula with numbers: a 16 x 16 image gets the fixed allowance plus 4 * 4 * 16
  // = 256.
  EXPECT_EQ(Jb2DecodeBudget(16, 16), kJb2DecodeAllowance + 4 * 4 * 16);
}

// Seeded damage of every corpus stream: cut anywhere, bytes changed anywhere. Each decode ends
// with rows or IOERROR (under the sanitizers: without a fault).
TEST(JBIG2DecodeFilter, DamagedCorpusStreamsEndInCodes) {
  // The fixed seed makes a failure repeatable, since std::mt19937 gives the same sequence
  // everywhere. Adding a trial or a stream shifts the numbers of all the trials that follow it.
  std::mt19937 random(42);
  int failed = 0, decoded = 0;
  for (const std::string& path : CorpusStreams()) {
    bool have = false;
    std::vector<uint8_t> stream = ReadFileBytes(path), globals = GlobalsOf(path, &have);
    // Trials 0 to 3 shorten the stream and trials 4 to 11 overwrite bytes. The globals, where
    // there are any, are passed on undamaged.
    for (int trial = 0; trial < 12; ++trial) {
      std::vector<uint8_t> damaged = stream;
      if (trial < 4) {
        // The modulus is size + 1, so the new length runs from 0 up to the full size. An empty
        // stream and an uncut one are both possible outcomes.
        damaged.resize(size_t(random() % (stream.size() + 1)));
      } else {
        // 1 + trial / 4 gives 2 changes in trials 4 to 7 and 3 in trials 8 to 11. A position may
        // be drawn twice and a new byte may equal the old one, so a trial can leave the stream as
        // it was; that is one reason why a successful decode is accepted.
        for (int k = 0; k < 1 + trial / 4; ++k) damaged[random() % damaged.size()] = uint8_t(random());
      }
      int code = 0;
      // The declared 64 x 64 limits the memory a damaged page size can claim. Some intact streams
      // may be larger than the budget for it allows, so a failure here need not come from the
      // damage.
      Pixels p = DecodeThroughFilter(damaged, have ? &globals : nullptr, &code, 64, 64);
      if (code) {
        EXPECT_EQ(code, int(IOERROR));
        ++failed;
      } else {
        // A decode that reports success must have produced a picture; an empty one with code 0
        // would mean that an error was lost on the way.
        EXPECT_GT(p.width, 0);
        ++decoded;
      }
    }
  }
  std::printf("damaged streams: %d decoded, %d IOERROR\n", decoded, failed);
  EXPECT_GT(failed, 0);
}

// Codes a picture with the encoder filter and returns the bytes. With extraRows above 0 it writes
// more rows than the encoder was told to expect, repeating the picture from its top.
std::vector<uint8_t> EncodeThroughFilter(const Pixels& source, int quality, int dpi, int extraRows = 0) {
  PDFOSTREAM target;
  {
    // The encoder lives in an inner block, so it is closed and destroyed before the target's bytes
    // are copied out.
    JBIG2Encode encoder(&target, source.width, source.height, quality, dpi);
    const size_t rowBytes = size_t(source.width + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < source.height + extraRows; ++y) {
      // Turns PBM polarity (1 = black) into PDF polarity (1 = white), the reverse of FromRows.
      // Padding bits that are 0 in the source arrive at the encoder as 1, so a narrow image also
      // shows whether the encoder ignores them. y % height keeps the extra rows inside the source.
      for (size_t i = 0; i < rowBytes; ++i)
        row[i] = uint8_t(~source.rows[(size_t(y % source.height)) * rowBytes + i]);
      encoder.Write(row.data(), int64_t(rowBytes));
    }
    encoder.Close();
  }
  return std::vector<uint8_t>(target.Data(), target.Data() + target.Size());
}

// A one-page PDF painting the image over the whole page, one pixel per point.
std::vector<uint8_t> ImagePdf(const std::vector<uint8_t>& jbig2, int32_t width, int32_t height,
                              const std::vector<uint8_t>* globals = nullptr) {
  // The first three objects are complete here. The two empty entries keep the places of the image
  // and its content stream, which the loop writes itself because they need lengths and data. A
  // sixth object has no entry, since its branch never reads this list.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
          "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
      "", ""};
  // An image is painted into the unit square, so the matrix stretches it to the page. As the page
  // is width x height points, one pixel covers one point, which the renders at 288 dpi rely on.
  std::string content = "q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm /Im0 Do Q";
  std::string out = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  const int count = globals ? 6 : 5;
  for (int i = 0; i < count; ++i) {
    // Taken before the object's first byte is added, because a cross-reference entry must point at
    // the "N 0 obj" line itself.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n";
    if (i == 3) {
      // Width, Height and Length are written from the arguments. The length has to be exact
      // because the coded data is binary and could contain any byte sequence, including one that
      // looks like the end of the stream.
      out += "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
             std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode " +
             (globals ? "/DecodeParms << /JBIG2Globals 6 0 R >> " : "") + "/Length " + std::to_string(jbig2.size()) +
             " >>\nstream\n" + std::string(jbig2.begin(), jbig2.end()) +
             "\nendstream";
    } else if (i == 4) {
      out += "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
    } else if (i == 5) {
      out += "<< /Length " + std::to_string(globals->size()) + " >>\nstream\n" +
             std::string(globals->begin(), globals->end()) + "\nendstream";
    } else {
      out += objects[size_t(i)];
    }
    out += "\nendobj\n";
  }
  size_t xref = out.size();
  // The table has one entry more than there are objects, for the free entry 0, and /Size counts it
  // as well: 5 objects give 6, and 6 objects give 7.
  out += "xref\n0 " + std::to_string(count + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    // A cross-reference entry is exactly 20 bytes long, and readers may jump to entry n by
    // multiplying. The space before the line break is part of that: 10 digits, space, 5 digits,
    // space, letter, space, newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(count + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return std::vector<uint8_t>(out.begin(), out.end());
}

// A PGM render at `scale` device pixels per image pixel as black pixels (gray below 128 at the
// centre of each image pixel). Renders are made at 4 times, where poppler does not smooth images.
constexpr int kRenderScale = 4;
// A missing, malformed or short render gives an empty picture. Callers notice because its width is
// 0 or because it does not equal the expected picture.
Pixels FromRender(const std::vector<uint8_t>& bytes, unsigned scale = kRenderScale) {
  Pixels p;
  std::string text(bytes.begin(), bytes.end());
  unsigned w = 0, h = 0, maxval = 0;
  int used = 0;
  // %n stores how many characters were read but is not counted in the result, so three numbers
  // mean success. Exactly one whitespace byte separates the header from the samples, hence the +
  // 1; skipping more could swallow samples that look like whitespace.
  if (sscanf(text.c_str(), "P5 %u %u %u%n", &w, &h, &maxval, &used) != 3) return p;
  size_t startAt = size_t(used) + 1;
  if (bytes.size() < startAt + size_t(w) * h) return p;
  p.width = int32_t(w / scale);
  p.height = int32_t(h / scale);
  const size_t rowBytes = size_t(p.width + 7) / 8;
  p.rows.assign(rowBytes * size_t(p.height), 0);
  // Takes a single sample near the middle of each block, where the edges of neighbouring pixels
  // cannot reach. At scale 4, pixel x = 2, y = 1 is read from column 2 * 4 + 2 = 10 of row 1 * 4 +
  // 2 = 6.
  for (size_t y = 0; y < size_t(p.height); ++y)
    for (size_t x = 0; x < size_t(p.width); ++x)
      if (bytes[startAt + (y * scale + scale / 2) * w + x * scale + scale / 2] < 128)
        p.rows[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
  return p;
}

// Counts the pixels that differ, using the set bits of the XOR. Only the length both pictures
// share is compared, so pictures of different size can give 0; callers check the width separately
// or compare with ==.
size_t Differing(const Pixels& a, const Pixels& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.rows.size() && i < b.rows.size(); ++i) n += size_t(__builtin_popcount(a.rows[i] ^ b.rows[i]));
  return n;
}

// The segments of an embedded stream, read from their headers.
struct SegmentSpan {
  // Offsets into the scanned bytes: start is the first header byte, pageAt the page association
  // field, dataAt the first byte after the header, and end one past the data, which is where the
  // next segment starts.
  int type;
  size_t start, pageAt, dataAt, end;
};
// Walks a stream of segments by their declared lengths. It is meant for the encoder's own output:
// end is not compared with the size of the stream, and a caller that copies up to end relies on
// the lengths being true.
std::vector<SegmentSpan> Segments(const std::vector<uint8_t>& s) {
  std::vector<SegmentSpan> spans;
  size_t at = 0;
  // The shortest header takes 11 bytes: 4 for the number, 1 for the flags, 1 for the referred-to
  // count, 1 for the page and 4 for the length.
  while (at + 11 <= s.size()) {
    SegmentSpan span{};
    span.start = at;
    uint32_t number = uint32_t(s[at]) << 24 | uint32_t(s[at + 1]) << 16 | uint32_t(s[at + 2]) << 8 | s[at + 3];
    uint8_t flags = s[at + 4];
    // The count sits in the top three bits of this byte, which is the short form of the field. The
    // width of each reference depends on the segment's own number: 1 byte up to 256, 2 up to
    // 65536, else 4. Segment 2 with one reference thus has its page field at 6 + 1 = 7 and its
    // data at 7 + 1 + 4 = 12.
    size_t referred = s[at + 5] >> 5;
    at += 6 + referred * (number <= 256 ? 1 : number <= 65536 ? 2 : 4);
    span.pageAt = at;
    // Flag bit 0x40 marks a page association of 4 bytes instead of 1. Misreading it would put the
    // length and all later segments in the wrong place.
    at += flags & 0x40 ? 4 : 1;
    if (at + 4 > s.size()) break;
    uint32_t length = uint32_t(s[at]) << 24 | uint32_t(s[at + 1]) << 16 | uint32_t(s[at + 2]) << 8 | s[at + 3];
    at += 4;
    span.type = flags & 0x3F;
    span.dataAt = at;
    at += length;
    span.end = at;
    spans.push_back(span);
  }
  return spans;
}

// dataAt, when given, is appended to in step with the returned types, so index i in both belongs
// to the same segment.
std::vector<int> SegmentTypes(const std::vector<uint8_t>& s, std::vector<size_t>* dataAt = nullptr) {
  std::vector<int> types;
  for (const SegmentSpan& span : Segments(s)) {
    types.push_back(span.type);
    if (dataAt) dataAt->push_back(span.dataAt);
  }
  return types;
}

// A text page rendered by Ghostscript's built-in fonts.
Pixels TextPage(const TempDir& dir) {
  // The page repeats one sentence 44 times, so the same letter shapes recur often, which is what
  // symbol coding feeds on. The baselines run from 360 - 7.5 = 352.5 down to 360 - 330 = 30
  // points, within the 374.4 points that 780 pixels at 150 dpi give.
  std::string ps = dir.File("page.ps"), pbm = dir.File("page.pbm");
  std::string text =
      "/Times-Roman findfont 11 scalefont setfont\n"
      "20 1 44 { /i exch def 24 360 i 7.5 mul sub moveto\n"
      "(JBIG2 symbol coding: 6 8 9 0 rn m, the quick brown fox jumps over the lazy dog.) show } for\n"
      "/Helvetica-Bold findfont 18 scalefont setfont 24 370 moveto (Heading 123) show showpage\n";
  testsupport::WriteFileText(ps, text);
  testsupport::Run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r150 -g900x780 -sOutputFile=" + ShellQuote(pbm) + " " +
      ShellQuote(ps));
  // Ghostscript writes a comment line after the magic number.
  std::vector<uint8_t> bytes = ReadFileBytes(pbm);
  // Index 3 is the first byte after "P4" and its line break. The comment is cut out up to and
  // including its own line break; if there is no such line, or it never ends, the bytes are passed
  // on as they are.
  if (bytes.size() > 3 && bytes[3] == '#') {
    auto eol = std::find(bytes.begin() + 3, bytes.end(), uint8_t('\n'));
    if (eol != bytes.end()) bytes.erase(bytes.begin() + 3, eol + 1);
  }
  return jb2test::FromPbm(bytes);
}

TEST(JBIG2EncodeFilter, PdfImagesAndRenderersGiveTheSource) {
  for (const char* tool : {"gs", "pdfimages", "jbig2dec", "pdftoppm", "mutool"}) ZARVOL_REQUIRE_TOOL(tool);
  TempDir dir;
  Pixels source = TextPage(dir);
  ASSERT_GT(source.width, 0) << "gs made no page";
  ASSERT_GT(source.Black(), 10000u);
  // types is the exact sequence of segment types expected, and an empty list means that it is not
  // checked. exact demands the source back pixel for pixel; without it a small difference is
  // allowed.
  struct Row {
    int quality;
    std::vector<int> types;
    bool exact;
  };
  const Row rows[] = {
      {100, {48, 39, 49}, true},
      {99, {48, 0, 7, 49}, true},
      {98, {48, 0, 7, 49}, true},
      {80, {}, false},
      {40, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.quality);
    std::vector<uint8_t> jbig2 = EncodeThroughFilter(source, row.quality, 150);
    if (!row.types.empty()) {
      EXPECT_EQ(SegmentTypes(jbig2), row.types);
    }
    std::string pdf = dir.File("page.pdf");
    WriteFileBytes(pdf, ImagePdf(jbig2, source.width, source.height));
    testsupport::CommandResult list = testsupport::Run("pdfimages -list " + ShellQuote(pdf));
    EXPECT_NE(list.output.find("jbig2"), std::string::npos) << list.output;
    // The old extraction is deleted first, since each quality writes x-000.jb2e again. If
    // pdfimages failed, the previous file would otherwise be read in its place.
    testsupport::Run("rm -f " + ShellQuote(dir.File("x")) + "-*; pdfimages -all " + ShellQuote(pdf) + " " +
        ShellQuote(dir.File("x")));
    std::vector<uint8_t> extracted = ReadFileBytes(dir.File("x-000.jb2e"));
    // pdfimages hands out the embedded stream as stored, so equality shows that the PDF built here
    // carries the coded bytes complete and unchanged.
    EXPECT_EQ(extracted, jbig2);
    Pixels decoded = jb2test::Jbig2dec(dir, extracted);
    // 288 dpi is 4 times the 72 points of an inch, so each image pixel becomes 4 x 4 device
    // pixels, the scale FromRender assumes.
    testsupport::Run("pdftoppm -r 288 -gray " + ShellQuote(pdf) + " " + ShellQuote(dir.File("p")));
    testsupport::Run("mutool draw -q -r 288 -c gray -o " + ShellQuote(dir.File("m.pgm")) + " " + ShellQuote(pdf) + " 2>/dev/null");
    Pixels poppler = FromRender(ReadFileBytes(dir.File("p-1.pgm")));
    Pixels mupdf = FromRender(ReadFileBytes(dir.File("m.pgm")));
    // The widths come first because Differing compares only what both pictures have in common and
    // would report 0 for an empty render.
    ASSERT_EQ(poppler.width, source.width);
    ASSERT_EQ(mupdf.width, source.width);
    EXPECT_TRUE(poppler == mupdf) << Differing(poppler, mupdf) << " pixels differ between pdftoppm and mutool";
    const size_t off = Differing(decoded, source);
    std::printf("quality %d: %zu bytes, %zu pixels off of %zu black\n", row.quality, jbig2.size(), off,
                source.Black());
    if (row.exact) {
      EXPECT_TRUE(decoded == source);
      EXPECT_TRUE(poppler == source);
    } else {
      EXPECT_EQ(decoded.width, source.width);
      // The tolerance is measured against the black pixels and not the whole page, since most of a
      // text page is white. With 10000 black pixels, fewer than 200 may differ.
      EXPECT_LT(double(Differing(poppler, source)), 0.02 * double(source.Black()));
    }
  }
}

// The symbol dictionary of a coded page moved into a /JBIG2Globals stream (page association 0):
// the filter, jbig2dec -e globals page, pdftoppm and mutool all give the source.
TEST(JBIG2EncodeFilter, DictionaryInGlobalsDecodesEverywhere) {
  for (const char* tool : {"gs", "jbig2dec", "pdftoppm", "mutool"}) ZARVOL_REQUIRE_TOOL(tool);
  TempDir dir;
  Pixels source = TextPage(dir);
  ASSERT_GT(source.width, 0) << "gs made no page";
  for (int quality : {99, 80}) {
    SCOPED_TRACE(quality);
    std::vector<uint8_t> coded = EncodeThroughFilter(source, quality, 150), globals, page;
    int dictionaries = 0;
    for (const SegmentSpan& span : Segments(coded)) {
      // Dictionary segments go to the globals and all others stay in the page, in their old order
      // and with their old numbers. References from the page to a dictionary are by number, so
      // they still hold after the move.
      std::vector<uint8_t>& into = span.type == 0 ? globals : page;
      size_t from = into.size();
      into.insert(into.end(), coded.begin() + long(span.start), coded.begin() + long(span.end));
      if (span.type == 0) {
        // The page field lies at the same distance from the segment's start in the copy as in the
        // original. One byte is overwritten, which matches the one-byte form of the field.
        into[from + (span.pageAt - span.start)] = 0;
        ++dictionaries;
      }
    }
    if (quality == 80 && dictionaries == 0) continue;  // the generic region was smaller
    // At quality 99 a dictionary must exist, otherwise the test would go on with empty globals and
    // prove nothing about them.
    ASSERT_GE(dictionaries, 1);
    int code = 0;
    Pixels decoded = DecodeThroughFilter(page, &globals, &code);
    EXPECT_EQ(code, 0);
    Pixels reference = jb2test::Jbig2dec(dir, page, &globals);
    // The reference is jbig2dec's picture and not the source, because quality 80 need not be
    // exact. The source is required only at 99.
    EXPECT_TRUE(decoded == reference) << decoded << " vs " << reference;
    if (quality == 99) {
      EXPECT_TRUE(decoded == source);
    }
    std::string pdf = dir.File("globals.pdf");
    WriteFileBytes(pdf, ImagePdf(page, source.width, source.height, &globals));
    testsupport::Run("pdftoppm -r 288 -gray " + ShellQuote(pdf) + " " + ShellQuote(dir.File("g")) + " 2>/dev/null");
    testsupport::Run("mutool draw -q -r 288 -c gray -o " + ShellQuote(dir.File("g.pgm")) + " " + ShellQuote(pdf) +
                     " 2>/dev/null");
    // Both renderers are compared with the filter's decode. That works at either quality, since a
    // lossy picture must still look the same to each decoder.
    EXPECT_TRUE(FromRender(ReadFileBytes(dir.File("g-1.pgm"))) == decoded);
    EXPECT_TRUE(FromRender(ReadFileBytes(dir.File("g.pgm"))) == decoded);
  }
}

TEST(JBIG2EncodeFilter, PageInformationAndRows) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  TempDir dir;
  // A blank page at quality 80: page information and end of page only; 300 dpi is 11812 per metre.
  Pixels blank = jb2test::Picture("white", 200, 100);
  std::vector<size_t> dataAt;
  std::vector<uint8_t> jbig2 = EncodeThroughFilter(blank, 80, 300);
  EXPECT_EQ(SegmentTypes(jbig2, &dataAt), (std::vector<int>{48, 49}));
  ASSERT_FALSE(dataAt.empty());
  const uint8_t* info = jbig2.data() + dataAt[0];
  // 300 dpi is 300 / 0.0254 = 11811.02 pixels per metre, so the expected 11812 is the value
  // rounded up; rounding to nearest would give 11811. The two fields are big-endian, horizontal at
  // offset 8 and vertical at 12.
  EXPECT_EQ(uint32_t(info[8]) << 24 | uint32_t(info[9]) << 16 | uint32_t(info[10]) << 8 | info[11], 11812u);
  EXPECT_EQ(uint32_t(info[12]) << 24 | uint32_t(info[13]) << 16 | uint32_t(info[14]) << 8 | info[15], 11812u);
  EXPECT_TRUE(jb2test::Jbig2dec(dir, jbig2) == blank);

  // A 13-pixel-wide image keeps 5 bits of its last byte; rows past the height are dropped; a
  // quality above 100 is 100.
  Pixels narrow = jb2test::Picture("noise", 13, 40, 3);
  for (int extra : {0, 5}) {
    SCOPED_TRACE(extra);
    std::vector<uint8_t> coded = EncodeThroughFilter(narrow, 100, 72, extra);
    EXPECT_TRUE(jb2test::Jbig2dec(dir, coded) == narrow);
    // The comparison coding is made without extra rows, so in the second pass it shows two things
    // at once: the extra rows left no trace in the bytes, and 250 was treated as 100.
    EXPECT_EQ(coded, EncodeThroughFilter(narrow, 250, 72));
    int code = 0;
    EXPECT_TRUE(DecodeThroughFilter(coded, nullptr, &code) == narrow);
  }
  // The lower end is limited too: a negative quality must give the same bytes as 0.
  EXPECT_EQ(EncodeThroughFilter(narrow, -7, 72), EncodeThroughFilter(narrow, 0, 72));
}

TEST(JBIG2EncodeFilter, FailuresThrowIoError) {
  // A target without room: the write of the page fails, and Close says so.
  uint8_t block[8] = {};
  // The target holds 8 bytes, less than a page information segment alone needs, so the output
  // cannot fit however well the picture is compressed.
  FILTER full(block, sizeof block);
  Pixels page = jb2test::Picture("noise", 64, 64, 5);
  bool threw = false;
  try {
    JBIG2Encode encoder(&full, 64, 64, 100, 72);
    std::vector<uint8_t> row(8, 0xFF);
    for (int y = 0; y < 64; ++y) encoder.Write(page.rows.data() + y * 8, 8);
    encoder.Close();
  } catch (ZARVOL_RETURN_CODE code) {
    // A different code leaves threw false, so the test insists on IOERROR and not on just any
    // exception. It does not matter whether the constructor, a Write or Close throws.
    threw = code == IOERROR;
  }
  EXPECT_TRUE(threw);
  // The widths just outside the valid range: zero, a negative one, and 2^31, the first value that
  // no longer fits a signed 32-bit integer. The failure has to come from the constructor, before
  // any row is written.
  for (int64_t side : {int64_t(0), int64_t(-1), int64_t(1) << 31}) {
    PDFOSTREAM target;
    EXPECT_THROW(JBIG2Encode(&target, side, 8, 100, 72), ZARVOL_RETURN_CODE);
  }
}

}  // namespace
