// ICC profiles as PDF objects: the header rules by use (ICCBased spaces take input, display,
// output and colour-space classes over gray, RGB, CMY, CMYK and Lab; output intents display and
// output profiles of gray, RGB and CMYK), the description scan, and ICCBased spaces through
// checks and saves: valid profiles stay byte for byte, a broken one becomes the host's.
#include "conformance/icc_profiles.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/color_fixtures.h"
#include "zarvol.h"

using namespace colortest;

namespace {

std::vector<uint8_t> Header(const char* deviceClass, const char* space, const char* pcs, int major,
                            const char* signature = "acsp", int reserved = 0) {
  std::vector<uint8_t> header(128, 0);
  header[3] = 128;
  header[8] = static_cast<uint8_t>(major);
  header[9] = 0x20;
  header[10] = static_cast<uint8_t>(reserved);
  std::memcpy(&header[12], deviceClass, 4);
  std::memcpy(&header[16], space, 4);
  std::memcpy(&header[20], pcs, 4);
  std::memcpy(&header[36], signature, 4);
  return header;
}

TEST(IccHeader, RulesByUseAndProfile) {
  struct Row {
    const char* name;
    std::vector<uint8_t> header;
    ICCUSE use;
    bool pdfA1;
    int result;
    int components;
  };
  const ICCUSE space = ICCUSE::kColorSpace;
  const ICCUSE intent = ICCUSE::kOutputIntent;
  const std::vector<Row> rows = {
      {"display RGB", Header("mntr", "RGB ", "XYZ ", 2), space, false, 1, 3},
      {"colour-space class Lab", Header("spac", "Lab ", "Lab ", 2), space, false, 1, 3},
      {"input class RGB", Header("scnr", "RGB ", "XYZ ", 2), space, false, 1, 3},
      {"output class CMY: three components", Header("prtr", "CMY ", "Lab ", 2), space, false, 1, 3},
      {"output class CMYK", Header("prtr", "CMYK", "Lab ", 2), space, false, 1, 4},
      {"gray", Header("mntr", "GRAY", "XYZ ", 2), space, false, 1, 1},
      {"a data space PDF has no use for", Header("spac", "XYZ ", "XYZ ", 2), space, false, 0, 0},
      {"device link class", Header("link", "RGB ", "CMYK", 2), space, false, 0, 3},
      {"intent: colour-space class refused", Header("spac", "Lab ", "Lab ", 2), intent, false, 0, 3},
      {"intent: input class refused", Header("scnr", "RGB ", "XYZ ", 2), intent, false, 0, 3},
      {"intent: CMY refused", Header("prtr", "CMY ", "Lab ", 2), intent, false, 0, 3},
      {"intent: display gray", Header("mntr", "GRAY", "XYZ ", 2), intent, false, 1, 1},
      {"intent: output CMYK", Header("prtr", "CMYK", "Lab ", 2), intent, false, 1, 4},
      {"version 4 outside PDF/A-1", Header("mntr", "RGB ", "XYZ ", 4), space, false, 1, 3},
      {"version 4 under PDF/A-1", Header("mntr", "RGB ", "XYZ ", 4), space, true, 2, 3},
      {"version 5", Header("mntr", "RGB ", "XYZ ", 5), space, false, 2, 3},
      {"major version 16", Header("mntr", "RGB ", "XYZ ", 16), space, false, 0, 3},
      {"reserved byte set", Header("mntr", "RGB ", "XYZ ", 2, "acsp", 1), space, false, 0, 3},
      {"connection space not XYZ or Lab", Header("mntr", "RGB ", "RGB ", 2), space, false, 0, 3},
      {"no acsp", Header("mntr", "RGB ", "XYZ ", 2, "xxxx"), space, false, 0, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ICCHEADER header = ParseIccHeader(row.header.data(), row.header.size(), row.use, row.pdfA1);
    EXPECT_EQ(header.result, row.result);
    EXPECT_EQ(header.components, row.components);
  }
  // 100 bytes: too short for a header.
  const std::vector<uint8_t> full = Header("mntr", "RGB ", "XYZ ", 2);
  EXPECT_EQ(ParseIccHeader(full.data(), 100, ICCUSE::kColorSpace, false).result, 0);
}

TEST(IccDescription, TextDescriptionTagWithinTheData) {
  const std::string tag("desc\0\0\0\0\0\0\0", 11);
  struct Row {
    const char* name;
    std::string bytes;
    std::string description;
  };
  const std::vector<Row> rows = {
      {"text after the count", std::string(40, 'x') + tag + "\x0C" + std::string("sRGB profile") + '\0' + "tail",
       "sRGB profile"},
      {"text cut by the end of the data", std::string(40, 'x') + tag + "\x09" + "no zero", "no zero"},
      {"a count of 300 is no short description", std::string(40, 'x') + std::string("desc\0\0\0\0\0\0\x01\x2C", 12) + "long",
       ""},
      {"a tag-table entry is not the tag", "desc\x00\x00\x01\x00\x00\x00\x00\x40", ""},
      {"none", std::string(200, 'y'), ""},
      {"259 bytes at most", std::string(4, 'x') + tag + "\xFF" + std::string(300, 'd'), std::string(259, 'd')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char description[kIccDescriptionSize];
    FindIccDescription(reinterpret_cast<const uint8_t*>(row.bytes.data()), row.bytes.size(), description);
    EXPECT_EQ(std::string(description), row.description);
  }
}

std::vector<int>& ReportedCodes() {
  static std::vector<int> codes;
  return codes;
}
int RecordCode(const REPORTREC* record) {
  ReportedCodes().push_back(record->code);
  return 0;
}
const char* HostRgb(int kind) { return kind == 0 ? kSrgb : nullptr; }

// ICCBased spaces on Ghostscript's Lab profile (class spac), a CMY output profile made with
// Little CMS, and an sRGB profile whose header lacks "acsp": the first two pass PDF/A-2b and keep
// their /N and bytes through a plain save and a PDF/A-2b save; the third gives 391 and becomes the
// host's sRGB profile.
TEST(IccBasedSpaces, ValidProfilesKeptBrokenOneReplacedByTheHost) {
  RequireProfiles();
  RequireTools({"qpdf", "cmp"});
  ASSERT_EQ(testsupport::Run(std::string(kSystemPython) + " -c 'import pikepdf'").status, 0) << "pikepdf is needed (./test.sh installs it)";
  TempDir dir;
  const std::string cmy = dir.File("cmy.icc");
  WriteFileText(cmy, CmyProfileBytes());
  std::string broken = FileText(kSrgb);
  std::memcpy(&broken[36], "xxxx", 4);
  const std::string brokenPath = dir.File("broken.icc");
  WriteFileText(brokenPath, broken);

  PAGESPEC valid;
  valid.resources = "<< /ColorSpace << /CS0 [/ICCBased 10 0 R] /CS1 [/ICCBased 11 0 R] >> >>";
  valid.content = "/CS0 cs 50 0 0 sc 0 0 10 10 re f /CS1 CS 0.2 0.4 0.6 SC 20 20 m 40 40 l S";
  valid.objects = {IccStream(FileText(kGsLab), 3), IccStream(FileText(cmy), 3)};
  valid.catalogKeys = "/Metadata 30 0 R";
  valid.more = {{30, PdfaMetadata(2, "B")}};
  const std::string validPath = PageFile("icc-valid.pdf", valid);
  PAGESPEC damaged = valid;
  damaged.resources = "<< /ColorSpace << /CS0 [/ICCBased 10 0 R] >> >>";
  damaged.content = "/CS0 cs 0.1 0.2 0.3 sc 0 0 10 10 re f";
  damaged.objects = {IccStream(broken, 3)};
  const std::string damagedPath = PageFile("icc-damaged.pdf", damaged);

  HOSTCALLBACKS callbacks = {};
  callbacks.report = RecordCode;
  callbacks.getProfile = HostRgb;
  ReportedCodes().clear();
  EXPECT_EQ(CheckPDFA(&callbacks, validPath.c_str(), "", ZARVOL_PROFILE_FLAGS(ZARVOL_PROFILE_PDFA_2B)), 0);
  EXPECT_EQ(CodesText(ReportedCodes()), "");

  struct Row {
    const char* name;
    std::string input;
    std::vector<std::pair<std::string, std::string>> spaces;  // name, expected profile file
    bool pdfa;
    int result;
    bool finding391;
  };
  const std::vector<Row> rows = {
      {"plain save keeps valid profiles", validPath, {{"/CS0", kGsLab}, {"/CS1", cmy}}, false, 0, false},
      {"PDF/A-2b save keeps valid profiles", validPath, {{"/CS0", kGsLab}, {"/CS1", cmy}}, true, 0, false},
      {"plain save replaces the broken profile", damagedPath, {{"/CS0", kSrgb}}, false, 0, true},
      {"PDF/A-2b save replaces the broken profile", damagedPath, {{"/CS0", kSrgb}}, true, 0, true},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = dir.File("out" + std::to_string(++number) + ".pdf");
    ReportedCodes().clear();
    const int result = row.pdfa ? SavePDFA(&callbacks, row.input.c_str(), out.c_str(), "",
                                           ZARVOL_PROFILE_FLAGS(ZARVOL_PROFILE_PDFA_2B))
                                : SaveZarvol(&callbacks, row.input.c_str(), out.c_str(), "", 0, nullptr);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(std::count(ReportedCodes().begin(), ReportedCodes().end(), 391), row.finding391 ? 1 : 0)
        << CodesText(ReportedCodes());
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out)).status, 0);
    for (const auto& [name, profile] : row.spaces) {
      const std::pair<int, int> found = IccObjectOf(out, name);
      EXPECT_EQ(found.second, 3) << name;
      EXPECT_TRUE(StreamDataEquals(out, found.first, profile)) << name << " is not " << profile;
    }
  }
  // Without a host profile the broken one stays, and the finding is an error.
  callbacks.getProfile = nullptr;
  ReportedCodes().clear();
  callbacks.report = [](const REPORTREC* record) {
    if (record->code == 391) ReportedCodes().push_back(record->kind);
    return 0;
  };
  const std::string kept = dir.File("kept.pdf");
  EXPECT_EQ(SaveZarvol(&callbacks, damagedPath.c_str(), kept.c_str(), "", 0, nullptr), 0);
  EXPECT_EQ(ReportedCodes(), std::vector<int>({4}));
  EXPECT_TRUE(StreamDataEquals(kept, IccObjectOf(kept, "/CS0").first, brokenPath));
}

// In process: /N follows the header (39), a version 4 profile under PDF/A-1 is refused like a
// broken one, a header naming another model than /N keeps its space, and a broken profile used on
// three pages is judged once per page visit with one replacement stream for all.
TEST(IccBasedSpaces, RepairRulesInProcess) {
  RequireProfiles();
  std::string v4 = FileText(kSrgb);
  v4[8] = 4;
  std::string lab = FileText(kGsLab);
  std::memcpy(&lab[36], "xxxx", 4);
  std::string broken = FileText(kSrgb);
  std::memcpy(&broken[36], "xxxx", 4);
  struct Row {
    const char* name;
    int profile;
    std::string stream;
    int pages;
    int n;             // /N afterwards
    bool replaced;     // element 1 is the host's stream afterwards
    std::vector<std::pair<int, int>> findings;  // (code, kind) of 39 and 391
  };
  const std::vector<Row> rows = {
      {"/N corrected from the header", kPdfA2b, IccStream(FileText(kGsGray), 3), 1, 1, false, {{39, 1}}},
      {"version 4 allowed under PDF/A-2", kPdfA2b, IccStream(v4, 3), 1, 3, false, {}},
      {"version 4 refused under PDF/A-1", kPdfA1b, IccStream(v4, 3), 1, 3, true, {{391, 1}}},
      {"broken Lab profile keeps its space", kPdfA2b, IccStream(lab, 3), 1, 3, false, {{391, 4}}},
      {"broken profile with /N 2 keeps it", kPdfA2b, IccStream(broken, 2), 1, 2, false, {{391, 4}}},
      {"on three pages, replaced on the first", kPdfA2b, IccStream(broken, 3), 3, 3, true, {{391, 1}}},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prepare(kSrgb, kGsCmyk);
    PAGESPEC spec;
    spec.resources = "<< /ColorSpace << /CS0 [/ICCBased 10 0 R] >> >>";
    spec.content = "/CS0 cs 0.5 sc 0 0 10 10 re f /CS0 CS 0.5 SC 0 0 m 5 5 l S";
    spec.objects = {row.stream};
    spec.pages = row.pages;
    spec.catalogKeys = "/OutputIntents [20 0 R]";
    spec.more = {{20, Intent("GTS_PDFA1", 21)}, {21, IccStream(FileText(kSrgb), 3)}};
    PDFDOC* doc = Checked(PageFile("icc-rule" + std::to_string(++number) + ".pdf", spec), row.profile);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(FindingsWhere([](int code) { return code == 39 || code == 391; }), row.findings);
    PDFOBJ space = Object(doc, 5).DictGet(Atom(N_ColorSpace)).DictGet(PDFNAME::Intern("CS0"));
    space.Deref();
    PDFOBJ profile = space.GetAt(1);
    EXPECT_EQ(profile.u.ref.number != 10, row.replaced);
    EXPECT_EQ(profile.DictGetInt(Atom(N_N), 0), row.n);
    EXPECT_LE(Host().calls[0], 1);
    PDFDOC::Delete(doc);
  }
}

// Two broken RGB profiles and a broken CMYK one: the host is asked once per kind, and every
// space of a kind takes the same new stream.
TEST(IccBasedSpaces, BrokenProfilesShareOneReplacementPerKind) {
  RequireProfiles();
  std::string rgb = FileText(kSrgb);
  std::memcpy(&rgb[36], "xxxx", 4);
  std::string cmyk = FileText(kGsCmyk);
  std::memcpy(&cmyk[36], "xxxx", 4);
  Prepare(kSrgb, kGsCmyk);
  PAGESPEC spec;
  spec.resources = "<< /ColorSpace << /A [/ICCBased 10 0 R] /B [/ICCBased 11 0 R] /C [/ICCBased 12 0 R] >> >>";
  spec.content = "/A cs 0 0 0 sc 0 0 1 1 re f /B cs 0 0 0 sc 0 0 1 1 re f /C cs 0 0 0 0 sc 0 0 1 1 re f";
  spec.objects = {IccStream(rgb, 3), IccStream(rgb, 3), IccStream(cmyk, 4)};
  spec.pages = 2;
  PDFDOC* doc = Checked(PageFile("icc-shared.pdf", spec), kPdfA2b);
  ASSERT_NE(doc, nullptr);
  PDFOBJ spaces = Object(doc, 5).DictGet(Atom(N_ColorSpace));
  auto profileOf = [&](const char* name) {
    PDFOBJ space = spaces.DictGet(PDFNAME::Intern(name));
    space.Deref();
    return space.GetAt(1).u.ref.number;
  };
  EXPECT_EQ(profileOf("A"), profileOf("B"));
  EXPECT_NE(profileOf("A"), 10);
  EXPECT_NE(profileOf("C"), 12);
  EXPECT_NE(profileOf("C"), profileOf("A"));
  EXPECT_EQ(Object(doc, profileOf("C")).DictGetInt(Atom(N_N), 0), 4);
  // Direct spaces at one position: one finding line.
  EXPECT_EQ(CountCode(391, 1), 1);
  EXPECT_EQ(Host().calls[0], 1);
  EXPECT_EQ(Host().calls[2], 1);
  PDFDOC::Delete(doc);
}

}  // namespace
