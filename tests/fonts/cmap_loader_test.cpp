// CMap loading and parsing: the text forms against pdfminer over poppler-data's CMaps, the binary
// forms built from them, the edge rows and hostile programs.
#include "fonts/cmap_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/opstack.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/codemap.h"
#include "fonts/font_state.h"

namespace {

// Ends in a slash because CMap names are appended directly.
const std::string kPopplerJapan1 = "/usr/share/poppler/cMap/Adobe-Japan1/";

// Host CMap files by name while one of these lives; every request is recorded.
struct HostCMaps {
  std::map<std::string, std::string> paths;
  std::vector<std::string> asked;
  // Copied before the constructor body runs, so it holds the hooks as they were before Answer was
  // installed.
  HostHooks saved = g_hooks;

  // The hook receives a name and no context pointer, so Answer finds its object through this
  // static. That allows one live HostCMaps at a time: a second would take over the requests of the
  // first.
  static HostCMaps*& Current() {
    static HostCMaps* current = nullptr;
    return current;
  }
  // The request is recorded before the lookup, so names the host doesn't have show up in asked
  // too. The returned pointer belongs to the string in paths and holds until that entry changes or
  // the object goes away.
  static const char* Answer(const char* name) {
    HostCMaps* host = Current();
    host->asked.push_back(name);
    auto found = host->paths.find(name);
    return found == host->paths.end() ? nullptr : found->second.c_str();
  }
  HostCMaps() {
    Current() = this;
    g_hooks.findCMapFile = Answer;
  }
  ~HostCMaps() {
    // Puts back the whole hook table, so later tests don't call Answer with no current object.
    g_hooks = saved;
    Current() = nullptr;
  }
};

// The caller owns the result and holds it in a CMAPOWNER. The last argument of 1 lets a usecmap in
// the text ask the host for the CMap it names, as the Other-H case below relies on.
CMAP* ParseText(PDFDOC& doc, const std::string& text) {
  return ParseCMapData(&doc, &FontState(&doc).encodingCMaps, reinterpret_cast<const uint8_t*>(text.data()),
                       text.size(), 1);
}

PDFOBJ Name(const char* text) {
  PDFOBJ name;
  name.InitName(PDFNAME::Intern(text));
  return name;
}

std::string TempPath(const std::string& name) { return testsupport::BinDir() + "/../cmap_test_" + name; }

// Hex of the UTF-16BE text of a stored value.
std::string UnicodeHex(const CMAP& cmap, int32_t value) {
  // Seven UTF-16 units at most. A stored value of 0x04006669 comes back as 00 66 00 69 and gives
  // "00660069"; the unmapped value -1 gives an empty string.
  uint8_t bytes[14];
  int length = cmap.UnicodeBytes(value, bytes);
  std::string hex;
  char digits[3];
  for (int i = 0; i < length; ++i) {
    snprintf(digits, sizeof digits, "%02X", bytes[i]);
    hex += digits;
  }
  return hex;
}

// Runs the Python oracle and splits its output into key and value pairs. A failing run is reported
// here but doesn't stop the caller, which gets whatever lines could be read; the size checks in
// the callers stop the test when that is too few.
std::vector<std::pair<long, std::string>> OracleLines(const std::string& kind, const std::string& path) {
  const testsupport::CommandResult result = testsupport::Run(
      "/usr/bin/python3 " + testsupport::ShellQuote(testsupport::SourceDir() + "/tests/fonts/cmap_oracle.py") + " " +
      kind + " " + testsupport::ShellQuote(path));
  EXPECT_EQ(result.status, 0) << "pdfminer is needed (python3-pdfminer): " << result.output;
  std::vector<std::pair<long, std::string>> lines;
  std::istringstream in(result.output);
  long key;
  std::string value;
  while (in >> key >> value) lines.emplace_back(key, value);
  return lines;
}

// Lowest byte first: 0x8140 in two bytes is 40 81, and -1 in four bytes is FF FF FF FF, which is
// how the negative counts below get into a file.
void PutLE(std::string& out, int64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// Fills with zero bytes up to the fixed field size; text longer than the field is cut.
std::string Padded(const std::string& text, size_t size) {
  std::string out = text;
  out.resize(size, '\0');
  return out;
}

// A binary code-to-CID file: header, codespace entries, single-value and incrementing ranges.
std::string BinaryCMap(const std::string& name, const std::string& uses, int wMode,
                       const std::vector<std::pair<int, int>>& codespace, int64_t singleCount,
                       const std::vector<std::vector<int>>& single, int64_t incrementingCount,
                       const std::vector<std::vector<int>>& incrementing) {
  // The fixed part is 32 + 128 + 128 + 68 = 356 bytes, followed by the writing mode at 356, the
  // codespace count at 360 and the entries from 364. With no base CMap the second name field
  // repeats the CMap's own name, and the loader must take that as having no base.
  std::string out = Padded(kBinaryCMapMagic, 32) + Padded(name, 128) + Padded(uses.empty() ? name : uses, 128);
  out += std::string(68, '\0');
  PutLE(out, wMode, 4);
  PutLE(out, static_cast<int64_t>(codespace.size()), 4);
  for (const auto& [low, high] : codespace) {
    PutLE(out, low, 2);
    PutLE(out, high, 2);
  }
  // The counts of both sections are parameters of their own, not taken from the rows, so a test
  // can write a count that disagrees with the data.
  PutLE(out, singleCount, 4);
  // A row is low, high, CID, six bytes. Here the whole range shares one CID, so {0x8140, 0x8141,
  // 5} gives 5 for both codes; in the second section the CID rises with the code, so {0x8150,
  // 0x8152, 10} gives 12 for 0x8152.
  for (const auto& row : single)
    for (int value : row) PutLE(out, value, 2);
  PutLE(out, incrementingCount, 4);
  for (const auto& row : incrementing)
    for (int value : row) PutLE(out, value, 2);
  return out;
}

// A CID-to-Unicode file from per-CID unit lists (an empty list: not mapped).
std::string CidUnicodeFile(const std::vector<std::vector<int>>& cids, int64_t count) {
  // The count sits at byte 160, then comes one length byte per CID, then the units of the CIDs one
  // after another. {0x41}, {}, {0x66, 0x69} becomes lengths 01 00 02 and units 41 00, 66 00, 69
  // 00.
  std::string out = Padded(kCidUnicodeMagic, 32) + std::string(128, '\0');
  PutLE(out, count, 4);
  for (const auto& units : cids) out.push_back(static_cast<char>(units.size()));
  for (const auto& units : cids)
    for (int unit : units) PutLE(out, unit, 2);
  return out;
}

TEST(CMapParse, TextEdgeRows) {
  PDFDOC doc;
  const struct {
    const char* text;
    // Code and expected stored value, -1 for an unmapped code. A bfrange or cidrange counts up
    // from its first value, so 0x817E gets 633 + 62 = 695, while a notdefrange gives one value to
    // the whole range.
    std::vector<std::pair<int, int32_t>> mappings;
    // Codespace ranges the parsed CMap should hold. The row whose range has ends of unequal length
    // expects 0, and its later cidchar isn't applied either.
    int ranges;
  } rows[] = {
      {"1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar <01> <0041> <02> <00660069> endbfchar",
       {{1, 0x41}, {2, 0x04006669}, {3, -1}},
       1},
      {"1 beginbfrange <20> <22> <0041> endbfrange", {{0x20, 0x41}, {0x21, 0x42}, {0x22, 0x43}, {0x23, -1}}, 0},
      {"1 beginbfrange <20> <22> [<0061> <0062> <0063>] endbfrange", {{0x20, 0x61}, {0x21, 0x62}, {0x22, 0x63}}, 0},
      {"1 begincidrange <8140> <817E> 633 endcidrange", {{0x8140, 633}, {0x817E, 695}, {0x817F, -1}}, 0},
      {"1 beginnotdefrange <00> <1F> 1 endnotdefrange", {{0, 1}, {0x1F, 1}, {0x20, -1}}, 0},
      {"1 begincidchar <8150> 700 endcidchar", {{0x8150, 700}}, 0},
      {"1 begincodespacerange <00> <FFFF> endcodespacerange 1 begincidchar <41> 5 endcidchar", {{0x41, -1}}, 0},
      {"1 beginbfrange <00FE> <0101> <00FE> endbfrange", {{0xFE, 0xFE}, {0xFF, 0xFF}, {0x100, 0x100}, {0x101, 0x101}}, 0},
      {"1 beginbfrange <FE> <FF> <FFFF> endbfrange", {{0xFE, 0xFFFF}, {0xFF, -1}}, 0},  // a carry out ends the range
      {"{ currentdict } pop 1 begincidchar <41> 7 endcidchar", {{0x41, 7}}, 0},
  };
  for (const auto& row : rows) {
    CMAPOWNER owner;
    owner.cmap = ParseText(doc, row.text);
    ASSERT_NE(owner.cmap, nullptr) << row.text;
    for (const auto& [code, value] : row.mappings) EXPECT_EQ(owner.cmap->codeMap.Get(code), value) << row.text << " " << code;
    EXPECT_EQ(owner.cmap->rangeCount, row.ranges) << row.text;
  }
  CMAPOWNER oneByte;
  oneByte.cmap = ParseText(doc, rows[0].text);
  EXPECT_EQ(oneByte.cmap->minCodeLength, 1);
  EXPECT_EQ(oneByte.cmap->maxCodeLength, 1);

  std::string many = "17 begincodespacerange";
  // The decimal digits are read as hex, so the lows run 00 to 09 and then 10 to 16: seventeen
  // different ranges.
  for (int i = 0; i < 17; ++i) many += " <" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "> <FF>";
  many += " endcodespacerange /WMode 1 def";
  CMAPOWNER ranges;
  ranges.cmap = ParseText(doc, many);
  // A CMAP holds at most 16 ranges; the seventeenth is dropped. The WMode that follows is still
  // read, so the overflow doesn't end the parse.
  EXPECT_EQ(ranges.cmap->rangeCount, 16);
  EXPECT_EQ(ranges.cmap->wMode, 1);
  CMAPOWNER badMode;
  badMode.cmap = ParseText(doc, "/WMode /V def 1 begincidchar <41> 7 endcidchar");
  EXPECT_EQ(badMode.cmap->codeMap.Get(0x41), -1);  // TYPECHECK ended the parse
  // The operand count must be 0 here, also after the parse that an error cut short.
  EXPECT_EQ(opp, 0);
}

TEST(CMapLoad, BuiltInNamesAndTheHost) {
  PDFDOC doc;
  HostCMaps host;
  CMAPCACHE& cache = FontState(&doc).encodingCMaps;
  CMAP* identity = LoadCMap(&doc, &cache, Name("Identity-H"), 0);
  ASSERT_NE(identity, nullptr);
  // An identity map has no storage, and Get then returns the code itself.
  EXPECT_EQ(identity->codeMap.storage.ptr, nullptr);
  EXPECT_EQ(identity->codeMap.Get(0x1234), 0x1234);
  EXPECT_NE(identity->usedCodes, nullptr);
  EXPECT_EQ(identity->rangeCount, 1);
  // The same pointer shows that the second load came from the cache.
  EXPECT_EQ(LoadCMap(&doc, &cache, Name("Identity-H"), 0), identity);
  EXPECT_EQ(LoadCMap(&doc, &cache, Name("Identity-V"), 0)->wMode, 1);
  EXPECT_EQ(LoadCMap(&doc, &cache, Name("WinAnsiEncoding"), 0)->codeMap.Get(0x80), 0x80);
  // With a last argument of 0, a name that isn't built in gives null and the host isn't asked, as
  // the empty list below confirms.
  EXPECT_EQ(LoadCMap(&doc, &cache, Name("UniJIS-UCS2-H"), 0), nullptr);
  EXPECT_TRUE(host.asked.empty());
  // A name with path characters is refused before the host sees it: the list checked below holds
  // the two Missing-H requests and nothing else.
  EXPECT_EQ(LoadCMap(&doc, &cache, Name("../../etc/passwd"), 1), nullptr);
  EXPECT_EQ(LoadCMap(&doc, &cache, Name("Missing-H"), 1), nullptr);
  EXPECT_EQ(LoadCMap(&doc, &cache, Name("Missing-H"), 1), nullptr);
  EXPECT_EQ(host.asked, (std::vector<std::string>{"Missing-H", "Missing-H"}));  // not cached, asked again

  PDFOBJ identityFont, japanFont;
  doc.ParseText("<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>");
  // ParseText leaves the dictionary on the operand stack; PopInto moves it into the variable and
  // clears the stack for the next one.
  OPSTACK::PopInto(identityFont);
  doc.ParseText("<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> >>");
  OPSTACK::PopInto(japanFont);
  host.asked.clear();
  // The Identity ordering names no character collection, so there is nothing to look up. For
  // Japan1 the name asked for is built as registry, ordering and UCS2; the host has no path for it
  // here, hence null.
  EXPECT_EQ(LoadCIDUnicodeCMap(&doc, identityFont), nullptr);
  EXPECT_TRUE(host.asked.empty());
  EXPECT_EQ(LoadCIDUnicodeCMap(&doc, japanFont), nullptr);
  EXPECT_EQ(host.asked, (std::vector<std::string>{"Adobe-Japan1-UCS2"}));
}

// UniJIS-UCS2-H, 90ms-RKSJ-V (through usecmap of 90ms-RKSJ-H) and Adobe-Japan1-UCS2 of poppler-data
// give what pdfminer reads, and binary forms written from them give the same map on every key.
TEST(CMapLoad, PopplerCMapsMatchPdfminerAndTheirBinaryForms) {
  ASSERT_TRUE(testsupport::FileExists(kPopplerJapan1 + "UniJIS-UCS2-H")) << "poppler-data is needed";
  PDFDOC doc;
  HostCMaps host;
  // 90ms-RKSJ-H isn't loaded by the test itself, but 90ms-RKSJ-V reaches it through usecmap and
  // would lack most of its codes without it.
  for (const char* name : {"UniJIS-UCS2-H", "90ms-RKSJ-H", "90ms-RKSJ-V", "Adobe-Japan1-UCS2"})
    host.paths[name] = kPopplerJapan1 + name;
  CMAPCACHE& cache = FontState(&doc).encodingCMaps;

  for (const char* name : {"UniJIS-UCS2-H", "90ms-RKSJ-V"}) {
    CMAP* cmap = LoadCMap(&doc, &cache, Name(name), 1);
    ASSERT_NE(cmap, nullptr) << name;
    std::map<long, long> expected;
    for (const auto& [code, cid] : OracleLines("codes", kPopplerJapan1 + name))
      if (code <= 0xFFFF) expected[code] = std::stol(cid);
    // Stops on an oracle that gave little or no output, which would otherwise look like a wrong
    // mapping at the first mapped code.
    ASSERT_GT(expected.size(), 5000u) << name;
    // Walks all two-byte keys, not just the expected ones, so a code mapped by mistake fails as
    // well.
    for (int code = 0; code < 0x10000; ++code) {
      auto found = expected.find(code);
      ASSERT_EQ(cmap->codeMap.Get(code), found == expected.end() ? -1 : found->second) << name << " " << code;
    }
    EXPECT_EQ(cmap->wMode, name[std::strlen(name) - 1] == 'V' ? 1 : 0);

    // The binary form: the codespace and one incrementing range per run.
    std::vector<std::pair<int, int>> codespace;
    for (int i = 0; i < cmap->rangeCount; ++i) {
      const CODESPACERANGE& range = cmap->ranges[i];
      if (range.byteCount == 1) {
        codespace.emplace_back(range.low[0], range.high[0]);
      } else {
        // The binary form stores range ends as 16-bit numbers, so the two bytes are joined high
        // byte first: 81 40 becomes 0x8140.
        codespace.emplace_back(range.low[0] << 8 | range.low[1], range.high[0] << 8 | range.high[1]);
      }
    }
    std::vector<std::vector<int>> runs;
    for (int code = 0; code < 0x10000; ++code) {
      int cid = cmap->codeMap.Get(code);
      if (cid < 0) continue;
      // A run grows only while the codes are adjacent and the CID keeps its distance from the
      // start. After {0x8140, 0x8140, 633}, code 0x8141 with CID 634 extends the run, since 633 +
      // 1 = 634; any other CID starts a new one.
      if (!runs.empty() && runs.back()[1] == code - 1 && runs.back()[2] + (code - runs.back()[0]) == cid) {
        runs.back()[1] = code;
      } else {
        runs.push_back({code, code, cid});
      }
    }
    const std::string path = TempPath(std::string(name) + ".bin");
    testsupport::WriteFileText(path, BinaryCMap(name, "", cmap->wMode, codespace, 0, {},
                                                static_cast<int64_t>(runs.size()), runs));
    // The suffix gives the binary form a cache key of its own; under the plain name the load would
    // return the text map already cached.
    host.paths[std::string(name) + ".bin"] = path;
    CMAP* binary = LoadCMap(&doc, &cache, Name((std::string(name) + ".bin").c_str()), 1);
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(binary->wMode, cmap->wMode);
    EXPECT_EQ(binary->rangeCount, cmap->rangeCount);
    // Compares the whole array, slots past rangeCount included, so both loaders must leave the
    // unused slots alike.
    EXPECT_EQ(memcmp(binary->ranges, cmap->ranges, sizeof cmap->ranges), 0);
    for (int code = 0; code < 0x10000; ++code) ASSERT_EQ(binary->codeMap.Get(code), cmap->codeMap.Get(code)) << code;
  }

  PDFOBJ font;
  doc.ParseText("<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> >>");
  OPSTACK::PopInto(font);
  CMAP* unicode = LoadCIDUnicodeCMap(&doc, font);
  ASSERT_NE(unicode, nullptr);
  std::map<long, std::string> expected;
  for (const auto& [cid, hex] : OracleLines("unicode", kPopplerJapan1 + "Adobe-Japan1-UCS2")) expected[cid] = hex;
  ASSERT_GT(expected.size(), 20000u);
  std::vector<std::vector<int>> units;
  int unpackable = 0;
  for (int cid = 0; cid < 0x10000; ++cid) {
    auto found = expected.find(cid);
    std::string hex = UnicodeHex(*unicode, unicode->codeMap.Get(cid));
    // Values of more than 14 bytes cannot be packed and stay unmapped.
    if (found != expected.end() && found->second.size() > 28) {
      ++unpackable;
      // The oracle value is hex text, so 28 digits are the 14 bytes a stored value can have at
      // most.
      EXPECT_EQ(hex, "") << cid;
      // The list index is the CID, so a skipped CID still needs an empty entry; without it the
      // later CIDs would shift down by one.
      if (cid < 23100) units.emplace_back();
      continue;
    }
    ASSERT_EQ(hex, found == expected.end() ? "" : found->second) << cid;
    if (cid < 23100) {
      std::vector<int> list;
      // Four digits make one unit: "00660069" becomes 0x66 and 0x69. An unmapped CID gives an
      // empty list.
      for (size_t i = 0; i + 4 <= hex.size(); i += 4) list.push_back(std::stoi(hex.substr(i, 4), nullptr, 16));
      units.push_back(list);
    }
  }
  // Keeps the exception above small, so that it can't hide a loader that drops many values.
  EXPECT_LT(unpackable, 50);
  const std::string path = TempPath("Japan1.uni");
  testsupport::WriteFileText(path, CidUnicodeFile(units, static_cast<int64_t>(units.size())));
  host.paths["Japan1.uni"] = path;
  CMAP* binary = LoadCMap(&doc, &FontState(&doc).toUnicodeCMaps, Name("Japan1.uni"), 1);
  ASSERT_NE(binary, nullptr);
  // Compared as text, not as stored values: a 32-bit value can't itself hold up to 14 bytes, so
  // the numbers need not agree between two maps.
  for (int cid = 0; cid < 0x10000; ++cid)
    ASSERT_EQ(UnicodeHex(*binary, binary->codeMap.Get(cid)), UnicodeHex(*unicode, unicode->codeMap.Get(cid))) << cid;
}

TEST(CMapLoad, BinaryFormEdgeRows) {
  PDFDOC doc;
  HostCMaps host;
  CMAPCACHE& cache = FontState(&doc).encodingCMaps;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Base-H", BinaryCMap("Base-H", "", 0, {{0x8140, 0x9FFC}}, 1, {{0x8140, 0x8141, 5}}, 1, {{0x8150, 0x8152, 10}})},
      {"User-V", BinaryCMap("User-V", "Base-H", 1, {{0x00, 0x80}}, 0, {}, 1, {{0x41, 0x42, 30}})},
      {"Self-H", BinaryCMap("Self-H", "", 0, {{0x00, 0xFF}}, 0, {}, 1, {{0x41, 0x41, 3}})},
      {"Short", BinaryCMap("Short", "", 0, {}, 0, {}, 0, {}).substr(0, 300)},
      {"Uni", CidUnicodeFile({{0x41}, {}, {0x66, 0x69}}, 3)},
  };
  for (const auto& [name, bytes] : files) {
    // The files are all written before the first load, because loading User-V makes the loader ask
    // for Base-H.
    host.paths[name] = TempPath(name);
    testsupport::WriteFileText(host.paths[name], bytes);
  }
  CMAP* user = LoadCMap(&doc, &cache, Name("User-V"), 1);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->wMode, 1);
  // The base comes first: range 0 is the two-byte range of Base-H and range 1 the one-byte range
  // of User-V. Likewise 0x8141 and 0x8152 are answered from the base and 0x42 from User-V's own
  // run, 30 + 1 = 31.
  EXPECT_EQ(user->rangeCount, 2);
  EXPECT_EQ(user->ranges[1].byteCount, 1);
  EXPECT_EQ(user->codeMap.Get(0x8141), 5);
  EXPECT_EQ(user->codeMap.Get(0x8152), 12);
  EXPECT_EQ(user->codeMap.Get(0x42), 31);
  // The base name field holds the CMap's own name, and the load must not chase it.
  EXPECT_EQ(LoadCMap(&doc, &cache, Name("Self-H"), 1)->codeMap.Get(0x41), 3);
  // The file is cut at 300 bytes, inside the 356-byte header, so there is no CMap to return.
  EXPECT_EQ(LoadCMap(&doc, &cache, Name("Short"), 1), nullptr);
  CMAP* uni = LoadCMap(&doc, &cache, Name("Uni"), 1);
  ASSERT_NE(uni, nullptr);
  // CID 1 has length 0 and is unmapped; CID 2 must still find its units, so an empty entry takes
  // no space in the unit data.
  EXPECT_EQ(uni->codeMap.Get(0), 0x41);
  EXPECT_EQ(uni->codeMap.Get(1), -1);
  EXPECT_EQ(uni->codeMap.Get(2), 0x04006669);
}

// Hostile programs end quickly with what they hold.
TEST(CMapLoad, HostileProgramsEndQuickly) {
  PDFDOC doc;
  HostCMaps host;
  CMAPCACHE& cache = FontState(&doc).encodingCMaps;
  const auto started = std::chrono::steady_clock::now();
  CMAPOWNER wide;
  // The range spans 2^31 codes. Within the two-byte keys it maps a code to itself, so 0xFFFF must
  // still be right wherever the work is cut off above that.
  wide.cmap = ParseText(doc, "1 begincidrange <00000000> <7FFFFFFF> 0 endcidrange");
  EXPECT_EQ(wide.cmap->codeMap.Get(0xFFFF), 0xFFFF);
  std::string repeated;
  // Carried out in full this would be 400 * 65536, about 26 million, mappings. Each repeat writes
  // the same values, so the result doesn't show how many were done.
  for (int i = 0; i < 400; ++i) repeated += "1 begincidrange <0000> <FFFF> 0 endcidrange\n";
  CMAPOWNER budget;
  budget.cmap = ParseText(doc, repeated);
  EXPECT_EQ(budget.cmap->codeMap.Get(0x1234), 0x1234);
  std::string operands;
  // Two hundred thousand operands that no operator takes. The usecmap and cidchar after them must
  // still work, and a usecmap the host can't answer must not end the parse.
  for (int i = 0; i < 200000; ++i) operands += "/n ";
  operands += "/Other-H usecmap 1 begincidchar <41> 4 endcidchar";
  CMAPOWNER names;
  names.cmap = ParseText(doc, operands);
  EXPECT_EQ(names.cmap->codeMap.Get(0x41), 4);
  EXPECT_EQ(host.asked, (std::vector<std::string>{"Other-H"}));
  EXPECT_EQ(opp, 0);

  const std::vector<std::pair<std::string, std::string>> files = {
      {"Huge", BinaryCMap("Huge", "", 0, {{0, 0xFF}}, 0x7FFFFFFF, {{0, 0xFFFF, 1}}, 0x7FFFFFFF, {{0, 0xFFFF, 2}})},
      {"Negative", BinaryCMap("Negative", "", 0, {{0, 0xFF}}, -1, {{0, 0xFFFF, 1}}, -1, {})},
      {"Loop-A", "/Loop-B usecmap 1 begincidchar <41> 1 endcidchar"},
      {"Loop-B", "/Loop-A usecmap 1 begincidchar <42> 2 endcidchar"},
      {"Binary-A", BinaryCMap("Binary-A", "Binary-B", 0, {}, 0, {}, 0, {})},
      {"Binary-B", BinaryCMap("Binary-B", "Binary-A", 0, {}, 0, {}, 0, {})},
      {"Uni-Huge", CidUnicodeFile({{0x41}}, 0x7FFFFFFF)},
      {"Uni-Negative", CidUnicodeFile({{0x41}}, -1)},
  };
  for (const auto& [name, bytes] : files) {
    host.paths[name] = TempPath(name);
    testsupport::WriteFileText(host.paths[name], bytes);
  }
  CMAP* huge = LoadCMap(&doc, &cache, Name("Huge"), 1);
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(huge->codeMap.Get(0x10), 1);  // the huge first count reads entries to the end
  // A negative count means no entries, yet the load itself succeeds.
  EXPECT_EQ(LoadCMap(&doc, &cache, Name("Negative"), 1)->codeMap.Get(0x10), -1);
  // Loop-A uses Loop-B, which uses Loop-A again. The inner request has to end without a result,
  // and both CMaps' own entries must survive.
  CMAP* loop = LoadCMap(&doc, &cache, Name("Loop-A"), 1);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->codeMap.Get(0x41), 1);
  EXPECT_EQ(loop->codeMap.Get(0x42), 2);
  EXPECT_NE(LoadCMap(&doc, &cache, Name("Binary-A"), 1), nullptr);
  // The file has far fewer length bytes than its count calls for, so nothing is mapped, not even
  // CID 0, whose data is there.
  EXPECT_EQ(LoadCMap(&doc, &cache, Name("Uni-Huge"), 1)->codeMap.Get(0), -1);
  EXPECT_EQ(LoadCMap(&doc, &cache, Name("Uni-Negative"), 1)->codeMap.Get(0), -1);
  // The loading list must be empty once the loads have returned, also after the cyclic ones.
  EXPECT_TRUE(FontState(&doc).cmapsLoading.empty());
  EXPECT_EQ(opp, 0);
  // A generous limit over the whole test, file writing included; it catches runaway loops and
  // doesn't measure speed.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// An embedded CMap stream of an opened file, using a host CMap: parsed and cached under the
// reference, with the document's input as it was on every return.
TEST(CMapLoad, EmbeddedStreamKeepsTheInput) {
  const std::string program = "/Base-H usecmap 1 begincidchar <41> 9 endcidchar";
  pdftest::PdfBuilder file;
  file.Obj(1, "<< /Type /Catalog /Pages 2 0 R /CMap 3 0 R >>");
  file.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  file.Obj(3, "<< /Type /CMap /Length " + std::to_string(program.size()) + " >>\nstream\n" + program + "\nendstream");
  file.Table("/Root 1 0 R");
  pdftest::OpenedDoc opened(file.text);
  ASSERT_NE(opened.doc, nullptr);
  PDFDOC* doc = opened.doc;
  HostCMaps host;
  // Code 0x42 is mapped in this host file alone, so finding it shows that usecmap inside the
  // embedded stream was followed.
  host.paths["Base-H"] = TempPath("Embedded-Base-H");
  testsupport::WriteFileText(host.paths["Base-H"], "1 begincidchar <42> 8 endcidchar");
  FILTER* before = doc->currentInput;
  PDFOBJ reference = doc->catalog.DictGet(PDFNAME::Intern("CMap"));
  // The order matters: the first pass may ask the host and fills the cache. The second may not, so
  // its 0x42 can come only from the cached map.
  for (int flag : {1, 0}) {
    CMAP* cmap = LoadCMap(doc, &FontState(doc).encodingCMaps, reference, flag);
    ASSERT_NE(cmap, nullptr);
    EXPECT_EQ(cmap->codeMap.Get(0x41), 9);
    EXPECT_EQ(cmap->codeMap.Get(0x42), 8);
    EXPECT_EQ(cmap->usedCodes, nullptr);
    EXPECT_EQ(doc->currentInput, before);
  }
  EXPECT_EQ(host.asked.size(), 1u);  // the second load came from the cache
}

}  // namespace
