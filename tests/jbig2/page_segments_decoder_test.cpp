// Tables, page information, end and extension segments, and whole embedded pages: every corpus stream
// against jbig2dec, and seeded mutations of them through the driver under a time and memory limit.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "jb2_decode_support.h"
#include "jbig2/data_source.h"
#include "jbig2/jb2_decoder.h"
#include "jbig2/jb2_file.h"

namespace {

using jb2test::Bits;
using jb2test::Cat;
using jb2test::Pixels;
using jb2test::Put32;
using jb2test::Segment;
using jb2test::ShellQuote;

// Decodes one segment's data through its type's decoder with a state that lives as long as the test.
int DecodeData(vektest::StateHolder& s, uint8_t type, std::vector<uint8_t>& data, Jb2Segment* segment,
               int32_t referredCount = 0) {
  Jb2File file{};
  file.state = s.state;
  *segment = Jb2Segment{};
  segment->type = type;
  segment->dataLength = uint32_t(data.size());
  segment->referredCount = referredCount;
  Jb2DataSource source{data.data(), int32_t(data.size()), 0, [](Jb2DataSource*) { return int(VEK_ERR_READ); }, nullptr,
                       s.state};
  return jb2DecodeSegment(&file, &source, segment, nullptr);
}

TEST(PageSegmentsDecoder, TablesSegmentLines) {
  struct Line {
    int32_t low;
    uint8_t prefix, range;
  };
  struct Row {
    const char* name;
    uint8_t flags;  // HTOOB, HTPS - 1, HTRS - 1
    int32_t low, high;
    std::vector<std::pair<uint32_t, uint32_t>> fields;  // (PREFLEN, RANGELEN) lines
    uint32_t lowerPrefix, upperPrefix, oobPrefix;
    int code;
    std::vector<Line> expected;
    uint8_t lower, upper, oob;
  };
  const Row rows[] = {
      {"RANGELEN 2 from 0 to 10", uint8_t(2 << 1 | 1 << 4), 0, 10, {{1, 2}, {2, 2}, {3, 2}}, 3, 0, 0, 0,
       {{0, 1, 2}, {4, 2, 2}, {8, 3, 2}, {-1, 3, 32}}, 1, 0, 0},
      {"no lower line, upper and OOB", uint8_t(1 | 2 << 1 | 2 << 4), -5, 3, {{1, 3}}, 0, 2, 3, 0,
       {{-5, 1, 3}, {3, 2, 32}, {0, 3, 0}}, 0, 1, 1},
      {"prefix lengths that cannot be coded", uint8_t(2 << 1 | 1 << 4), 0, 8, {{1, 2}, {1, 2}}, 1, 0, 0,
       VEK_ERR_PARAM, {}, 0, 0, 0},
      {"HTLOW not below HTHIGH", uint8_t(2 << 1), 5, 5, {}, 0, 0, 0, VEK_ERR_DECOMPRESSION, {}, 0, 0, 0},
      {"PREFLEN past 31", uint8_t(7 << 1 | 1 << 4), 0, 4, {{200, 2}}, 0, 0, 0, VEK_ERR_DECOMPRESSION, {}, 0, 0, 0},
      {"data ends inside the lines", uint8_t(2 << 1), 0, 1000000, {{1, 0}}, 0, 0, 0, VEK_ERR_READ, {}, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int ps = ((row.flags >> 1) & 7) + 1, rs = ((row.flags >> 4) & 7) + 1;
    Bits bits;
    for (auto [prefix, range] : row.fields) {
      bits.Put(prefix, ps);
      bits.Put(range, rs);
    }
    if (row.fields.size() < 10) {
      bits.Put(row.lowerPrefix, ps);
      bits.Put(row.upperPrefix, ps);
      if (row.flags & 1) bits.Put(row.oobPrefix, ps);
    }
    std::vector<uint8_t> data = {row.flags};
    Put32(data, uint32_t(row.low));
    Put32(data, uint32_t(row.high));
    data.insert(data.end(), bits.bytes.begin(), bits.bytes.end());
    vektest::StateHolder s;
    Jb2Segment segment;
    int code = DecodeData(s, JB2_TABLES, data, &segment);
    EXPECT_EQ(code, row.code);
    if (code == 0) {
      const Jb2HuffTable& t = segment.area.table;
      ASSERT_EQ(t.lineCount, int32_t(row.expected.size()));
      for (size_t i = 0; i < row.expected.size(); ++i) {
        EXPECT_EQ(t.lines[i].rangeLow, row.expected[i].low) << i;
        EXPECT_EQ(t.lines[i].prefixLength, row.expected[i].prefix) << i;
        EXPECT_EQ(t.lines[i].rangeLength, row.expected[i].range) << i;
      }
      EXPECT_EQ(t.lower_valid, row.lower);
      EXPECT_EQ(t.upper_valid, row.upper);
      EXPECT_EQ(t.oob_valid, row.oob);
      EXPECT_TRUE(t.compiled);
    }
    jb2FreeSegment(&segment, s.state);
  }
}

TEST(PageSegmentsDecoder, PageInformationAndEndSegments) {
  struct Row {
    const char* name;
    uint8_t type;
    std::vector<uint8_t> data;
    int32_t referred;
    int code;
  };
  const Row rows[] = {
      {"page information", 48, jb2test::PageInfo(100, 0xFFFFFFFFu, 0x04 | 0x18, 0x8000 | 77), 0, 0},
      {"striping bit clear", 48, jb2test::PageInfo(100, 50, 0, 0x0080), 0, 0},
      {"reserved page flag", 48, jb2test::PageInfo(100, 50, 0x80, 0), 0, VEK_ERR_DECOMPRESSION},
      {"page information refers", 48, jb2test::PageInfo(100, 50), 1, VEK_ERR_DECOMPRESSION},
      {"short page information", 48, {0, 0, 0, 1, 0}, 0, VEK_ERR_BAD_LENGTH},
      {"end of page", 49, {}, 0, 0},
      {"end of page with data", 49, {0}, 0, VEK_ERR_DECOMPRESSION},
      {"end of page refers", 49, {}, 1, VEK_ERR_DECOMPRESSION},
      {"end of file with data", 51, {0}, 0, VEK_ERR_DECOMPRESSION},
      {"end of stripe", 50, {0, 0, 1, 2}, 0, 0},
      {"short end of stripe", 50, {0, 0}, 0, VEK_ERR_BAD_LENGTH},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vektest::StateHolder s;
    std::vector<uint8_t> data = row.data;
    Jb2Segment segment;
    EXPECT_EQ(DecodeData(s, row.type, data, &segment, row.referred), row.code);
    if (row.code == 0 && row.type == 48) {
      const Jb2PageInfo& p = segment.area.pageInfo;
      EXPECT_EQ(p.width, 100u);
      EXPECT_EQ(p.striped, row.data[17] >> 7);
      EXPECT_EQ(p.maxStripeSize, p.striped ? 77 : 0);
      EXPECT_EQ(p.defaultPixel, p.striped);
      EXPECT_EQ(p.defaultOperator, p.striped ? 3 : 0);
    }
    if (row.code == 0 && row.type == 50) {
      EXPECT_EQ(segment.area.endOfStripeRow, 258u);
    }
  }
}

TEST(PageSegmentsDecoder, Extensions) {
  auto extension = [](uint32_t type, const std::string& text) {
    std::vector<uint8_t> data;
    Put32(data, type);
    data.insert(data.end(), text.begin(), text.end());
    return data;
  };
  const std::string longName(5000, 'n');
  struct Row {
    const char* name;
    std::vector<uint8_t> data;
    int code;
    std::vector<std::pair<std::string, std::string>> pairs;
  };
  const Row rows[] = {
      {"one pair", extension(0x20000000u, std::string("Title\0Page\0\0", 12)), 0, {{"Title", "Page"}}},
      {"long strings", extension(0x20000000u, longName + '\0' + "v" + '\0' + "k" + '\0' + '\0' + '\0'), 0,
       {{longName, "v"}, {"k", ""}}},
      {"empty comment", extension(0x20000000u, std::string("\0", 1)), 0, {}},
      {"value without its zero", extension(0x20000000u, std::string("Title\0Page", 10)), VEK_ERR_BAD_LENGTH, {}},
      {"unknown, may be ignored", extension(0x20000002u, "xyz"), 0, {}},
      {"unknown and necessary", extension(0x80000002u, "xyz"), VEK_ERR_DECOMPRESSION, {}},
      {"short type", {0x20, 0}, VEK_ERR_BAD_LENGTH, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vektest::StateHolder s;
    std::vector<uint8_t> data = row.data;
    Jb2Segment segment;
    EXPECT_EQ(DecodeData(s, JB2_EXTENSION, data, &segment), row.code);
    if (row.code == 0 && jb2Area<Jb2ExtensionArea>(&segment)->extensionType == 0x20000000u) {
      const Jb2Comment& c = jb2Area<Jb2ExtensionArea>(&segment)->comment;
      ASSERT_EQ(c.count, int32_t(row.pairs.size()));
      for (int32_t i = 0; i < c.count; ++i) {
        EXPECT_EQ(c.names[i], row.pairs[size_t(i)].first);
        EXPECT_EQ(c.values[i], row.pairs[size_t(i)].second);
      }
    }
    jb2FreeSegment(&segment, s.state);
  }
}

// Whole pages built from segments: striped pages, defaults, order faults.
TEST(PageSegmentsDecoder, EmbeddedPages) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  testsupport::TempDir dir;
  const std::vector<uint8_t> region =
      Cat({jb2test::RegionInfo(16, 8, 0, 0, 0), {0x00, 0xFD, 0xFF, 0x03, 0xFF, 0x02, 0xFE, 0xFE, 0xFE, 0x12, 0x34,
                                                  0x56, 0xFF, 0xAC}});
  auto at = [&](uint32_t x, uint32_t y, uint8_t op) {
    std::vector<uint8_t> r = region;
    for (int i = 0; i < 4; ++i) r[8 + i] = uint8_t(x >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) r[12 + i] = uint8_t(y >> (24 - 8 * i));
    r[16] = op;
    return r;
  };
  const std::vector<uint8_t> eop = Segment(9, 49, {}, {});
  struct Row {
    const char* name;
    std::vector<uint8_t> stream;
    int code;
    bool compare;  // with jbig2dec, else with the first row
  };
  const Row rows[] = {
      {"white default", Cat({Segment(0, 48, {}, jb2test::PageInfo(40, 20)), Segment(1, 38, {}, at(3, 2, 0)), eop}), 0,
       true},
      {"black default with XOR", Cat({Segment(0, 48, {}, jb2test::PageInfo(40, 20, 0x04 | 0x40)),
                                      Segment(1, 38, {}, at(30, 15, 2)), eop}), 0, true},
      {"striped with end rows", Cat({Segment(0, 48, {}, jb2test::PageInfo(40, 0xFFFFFFFFu, 0, 0x8000 | 10)),
                                     Segment(1, 38, {}, at(0, 0, 0)), Segment(2, 50, {}, {0, 0, 0, 9}),
                                     Segment(3, 38, {}, at(5, 10, 0)), Segment(4, 50, {}, {0, 0, 0, 19}), eop}),
       0, true},
      {"no end of page", Cat({Segment(0, 48, {}, jb2test::PageInfo(40, 20)), Segment(1, 38, {}, at(3, 2, 0))}), 0,
       true},
      {"profiles and comment skipped",
       Cat({Segment(0, 48, {}, jb2test::PageInfo(40, 20)), Segment(1, 52, {}, {1, 2, 3}),
            Segment(2, 62, {}, {0x20, 0, 0, 0, 'a', 0, 'b', 0, 0}), Segment(3, 38, {}, at(3, 2, 0)), eop}),
       0, false},
      {"region before page information", Cat({Segment(1, 38, {}, at(3, 2, 0)), eop}), VEK_ERR_DECOMPRESSION, false},
      {"no page information", eop, VEK_ERR_DECOMPRESSION, false},
      {"two page informations", Cat({Segment(0, 48, {}, jb2test::PageInfo(40, 20)),
                                     Segment(1, 48, {}, jb2test::PageInfo(40, 20))}), VEK_ERR_DECOMPRESSION, false},
      {"unknown segment type", Cat({Segment(0, 48, {}, jb2test::PageInfo(40, 20)), Segment(1, 33, {}, {})}),
       VEK_ERR_DECOMPRESSION, false},
      {"page too large", Cat({Segment(0, 48, {}, jb2test::PageInfo(0x7FFFFFFF, 0x7FFFFFFF))}), VEK_ERR_INSUFFICIENT_MEMORY, false},
      {"truncated header", std::vector<uint8_t>{0, 0, 0, 0, 48}, VEK_ERR_READ, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int code = -1;
    Pixels ours = jb2test::Decode(row.stream, nullptr, &code);
    EXPECT_EQ(code, row.code);
    if (row.compare) {
      EXPECT_EQ(ours, jb2test::Jbig2dec(dir, row.stream));
    } else if (code == 0) {
      // jbig2dec stops at the profiles segment.
      int first = -1;
      EXPECT_EQ(ours, jb2test::Decode(rows[0].stream, nullptr, &first));
    }
  }
}

struct CorpusStream {
  std::string name;
  bool hasGlobals;
};

std::vector<CorpusStream> CorpusStreams() {
  std::vector<CorpusStream> streams;
  testsupport::CommandResult r =
      testsupport::Run("ls " + ShellQuote(testsupport::CorpusDir() + "/jbig2") + " | grep 'jb2e$'");
  size_t start = 0;
  while (start < r.output.size()) {
    size_t end = r.output.find('\n', start);
    if (end == std::string::npos) end = r.output.size();
    std::string name = r.output.substr(start, end - start - 5);
    if (!name.empty())
      streams.push_back({name, testsupport::FileExists(testsupport::CorpusDir() + "/jbig2/" + name + ".jb2g")});
    start = end + 1;
  }
  return streams;
}

// What a corpus stream must give: jbig2dec's pixels, or the picture of its family where jbig2dec 0.19
// cannot decode it (refined intermediate regions, halftone ones too; Huffman refinements).
enum class Expect { kJbig2dec, kFamilyPicture };

Expect ExpectationOf(const std::string& name) {
  if (name.rfind("bitmap-refine", 0) == 0 || name == "bitmap-composite-or-xor-replace-refine-000" ||
      name == "bitmap-halftone-refine-000" || name.find("huffrefine") != std::string::npos)
    return Expect::kFamilyPicture;
  return Expect::kJbig2dec;
}

TEST(PageSegmentsDecoder, CorpusStreamsLikeJbig2dec) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  testsupport::TempDir dir;
  const std::string folder = testsupport::CorpusDir() + "/jbig2/";
  const Pixels family = jb2test::Jbig2dec(dir, testsupport::ReadFileBytes(folder + "bitmap-customat-000.jb2e"));
  ASSERT_GT(family.Black(), 1000u);
  std::vector<CorpusStream> streams = CorpusStreams();
  ASSERT_GE(streams.size(), 50u);
  int halftones = 0;
  for (const CorpusStream& s : streams) {
    SCOPED_TRACE(s.name);
    std::vector<uint8_t> stream = testsupport::ReadFileBytes(folder + s.name + ".jb2e");
    std::vector<uint8_t> globals;
    if (s.hasGlobals) globals = testsupport::ReadFileBytes(folder + s.name + ".jb2g");
    int code = -1;
    int32_t skipped = 0;
    Pixels ours = jb2test::Decode(stream, s.hasGlobals ? &globals : nullptr, &code, &skipped);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(skipped, 0);
    if (s.name.find("halftone") != std::string::npos) ++halftones;
    if (ExpectationOf(s.name) == Expect::kJbig2dec) {
      EXPECT_EQ(ours, jb2test::Jbig2dec(dir, stream, s.hasGlobals ? &globals : nullptr));
    } else {
      EXPECT_EQ(ours, family);
    }
  }
  EXPECT_EQ(halftones, 8);
}

// Truncations, bit flips and header fields set to FFFFFFFF: the driver ends with an image or an error
// code, never a signal, a sanitizer report or a hang.
TEST(PageSegmentsDecoder, SeededMutationsEndInAnImageOrAnError) {
  testsupport::TempDir dir;
  const std::string folder = testsupport::CorpusDir() + "/jbig2/";
  std::vector<CorpusStream> streams = CorpusStreams();
  ASSERT_FALSE(streams.empty());
  std::mt19937 rng(1234);
#if defined(__SANITIZE_ADDRESS__)
  const std::string limit;  // the sanitizer's shadow memory needs more than any address-space limit
#else
  const std::string limit = "ulimit -v 2097152; ";
#endif
  const std::string driver = ShellQuote(testsupport::BinDir() + "/jbig2-driver");
  int images = 0, errors = 0;
  for (int i = 0; i < 500; ++i) {
    const CorpusStream& s = streams[size_t(i) % streams.size()];
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(folder + s.name + ".jb2e");
    if (bytes.size() < 12) continue;
    switch (i % 3) {
      case 0:
        bytes.resize(size_t(rng() % bytes.size()));
        break;
      case 1:
        for (int flips = 1 + int(rng() % 4); flips > 0; --flips) bytes[rng() % bytes.size()] ^= uint8_t(1 << (rng() % 8));
        break;
      default: {
        size_t at = rng() % (bytes.size() - 4);
        for (int k = 0; k < 4; ++k) bytes[at + size_t(k)] = 0xFF;
      }
    }
    std::string in = dir.File("m.jb2"), out = dir.File("m.pbm");
    testsupport::WriteFileBytes(in, bytes);
    std::string globals = s.hasGlobals ? "--globals " + ShellQuote(folder + s.name + ".jb2g") + " " : "";
    testsupport::CommandResult r = testsupport::Run("(" + limit + "timeout 10 " + driver + " decode " + globals +
                                                    ShellQuote(in) + " " + ShellQuote(out) + ") 2>&1");
    SCOPED_TRACE(s.name + " mutation " + std::to_string(i));
    EXPECT_TRUE(r.status == 0 || r.status == 2) << r.status << " " << r.output.substr(0, 2000);
    EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output.substr(0, 2000);
    (r.status == 2 ? errors : images)++;
  }
  EXPECT_GT(images, 0);
  EXPECT_GT(errors, 0);
}

}  // namespace
