// Colour usage through the checks: the finding of each uncovered device-colour use by where it is
// used (paint, image, shading, inline image, pattern cell, Separation and DeviceN alternates,
// Indexed and Pattern bases, page group), kind 4 when no intent or default space can be had,
// default spaces that cover, inserted default spaces shared by every page, and the Separation and
// DeviceN rules with spaces compared by value.
#include "conformance/color_usage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/color_fixtures.h"
#include "engine/zlib_data.h"

using namespace colortest;

namespace {

// Each test builds small PDF files from a table of rows, runs them through Checked under a profile
// and compares the finding codes that the run left behind. Within a row the order is fixed:
// Prepare sets the host's profiles, a PAGESPEC is filled, Checked opens and checks the file, and
// the expectations read Codes, Findings or Host before the document is deleted. Object numbers tie
// the parts together: a row's own objects start at 10, the intent is 20, the profiles are 21 to
// 23, and shared resources are object 5. The ladder is the two code ranges tested here, so 201 and
// 285 belong to it while 125 and 264 do not.
bool IsLadder(int code) { return (code >= 185 && code <= 234) || (code >= 284 && code <= 288); }

// Filters without sorting or removing repeats, so a ladder code that Codes lists twice stays twice
// in the result.
std::vector<int> LadderCodes() {
  std::vector<int> codes;
  for (int code : Codes())
    if (IsLadder(code)) codes.push_back(code);
  return codes;
}

// Takes the kind from the first finding with this code and does not look at later ones. The result
// -1 means the code was not reported, which can match neither of the kinds 1 and 4 that the tests
// expect.
int KindOf(int code) {
  for (const Finding& finding : Findings())
    if (finding.code == code) return finding.kind;
  return -1;
}

// One pixel of three 8-bit components takes exactly three bytes, which is why the stream data
// paired with this dictionary is "abc".
const char kRgbImage[] = "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB";

// Profile objects 21 (sRGB), 22 (CMYK) and 23 (gray) for the intents of a row.
std::vector<std::pair<int, std::string>> IntentObjects(const char* standard, int profile) {
  // All three profiles go into the file whichever one the intent uses; only object 20 selects one.
  // The caller must still put /OutputIntents [20 0 R] in the catalogue, or the intent is present
  // but not referenced. The second argument of IccStream is the component count: 3, 4 or 1.
  return {{20, Intent(standard, profile)},
          {21, IccStream(FileText(kSrgb), 3)},
          {22, IccStream(FileText(kGsCmyk), 4)},
          {23, IccStream(FileText(kGsGray), 1)}};
}

TEST(ColorUsage, FindingByWhereTheDeviceColourIsUsed) {
  RequireProfiles();
  struct Row {
    const char* name;
    int profile;
    int intentProfile;  // 0: no intent, else the profile object of a GTS_PDFA1 intent
    std::string resources;
    std::string content;
    std::vector<std::string> objects;
    // The full list of ladder codes expected; an empty list means the colour use is covered, and
    // an unexpected ladder code fails the row too.
    std::vector<int> ladder;
    std::vector<int> intentFindings;  // of 125, 151, 21
    // False leaves the host without an RGB or CMYK profile, which turns the expected kind of the
    // row's findings from 1 to 4.
    bool host = true;
    // A row that sets this names /Resources itself, as the page group row does with object 5.
    std::string pageKeys = "";
  };
  // A coloured cell (PaintType 1) sets its own RGB, so the device colour is found only by going
  // into the cell's content.
  const std::string pattern = Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5",
                                     "1 0 0 rg 0 0 5 5 re f");
  // An uncoloured cell (PaintType 2) names no colour. It takes the operands of scn, so the RGB use
  // comes from the base in [/Pattern /DeviceRGB].
  const std::string uncoloured = Stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5",
                                        "0 0 5 5 re f");
  // One input and three outputs, as a DeviceRGB alternate or shading needs; input 0 gives black
  // and input 1 gives 1 0 0.
  const std::string tint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0 0] /N 1 >>";
  // The same RGB paint shows the pattern: 214 with 125 when there is no intent, 204 with 151 under
  // a CMYK or gray intent, nothing under an RGB one. CMYK goes from 234 with 125 to 224 with 21.
  // Gray passes under a CMYK intent. In the DeviceN row, 200 belongs to the space and 201 to the
  // Separation in its /Colorants. In the page group row the CMYK paint is covered by the intent,
  // so only the RGB group is reported. The last row's Indexed space refers to itself, so following
  // bases must stop.
  const std::vector<Row> rows = {
      {"RGB paint without an intent", kPdfA2b, 0, "<< >>", "1 0 0 rg 0 0 9 9 re f", {}, {214}, {125}},
      {"no host profile: an error", kPdfA2b, 0, "<< >>", "1 0 0 rg 0 0 9 9 re f", {}, {214}, {125}, false},
      {"RGB paint under a CMYK intent", kPdfA2b, 22, "<< >>", "1 0 0 RG 0 0 m 9 9 l S", {}, {204}, {151}},
      {"RGB paint under a gray intent", kPdfA2b, 23, "<< >>", "1 0 0 rg 0 0 9 9 re f", {}, {204}, {151}},
      {"RGB paint under an RGB intent", kPdfA2b, 21, "<< >>", "1 0 0 rg 0 0 9 9 re f", {}, {}, {}},
      {"gray without an intent", kPdfA2b, 0, "<< >>", "0.5 g 0 0 9 9 re f", {}, {194}, {125}},
      {"gray under a CMYK intent", kPdfA2b, 22, "<< >>", "0.5 g 0 0 9 9 re f", {}, {}, {}},
      {"CMYK under an RGB intent", kPdfA2b, 21, "<< >>", "0 0 0 1 k 0 0 9 9 re f", {}, {224}, {21}},
      {"CMYK without an intent", kPdfA1b, 0, "<< >>", "0 0 0 1 k 0 0 9 9 re f", {}, {234}, {125}},
      // A colour set is a colour specified, painted or not (a fill set before a stroke).
      {"CMYK fill set, an RGB stroke painted, under an RGB intent", kPdfA2b, 21, "<< >>",
       "1 0 0 0 k 0.7 0.9 0.9 RG 0 0 m 9 9 l S", {}, {224}, {21}},
      {"CMYK space set by cs, nothing painted, under an RGB intent", kPdfA2b, 21, "<< >>",
       "/DeviceCMYK cs 0 0 0 1 sc", {}, {224}, {21}},
      {"gray set, nothing painted, PDF/A-1", kPdfA1b, 0, "<< >>", "0 g", {}, {194}, {125}},
      {"RGB image", kPdfA2b, 0, "<< /XObject << /Im 10 0 R >> >>", "q 9 0 0 9 0 0 cm /Im Do Q",
       {Stream(kRgbImage, "abc")}, {213}, {125}},
      {"Indexed image on RGB", kPdfA2b, 0, "<< /XObject << /Im 10 0 R >> >>", "q 9 0 0 9 0 0 cm /Im Do Q",
       {Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
               "/ColorSpace [/Indexed /DeviceRGB 0 <FF0000>]", std::string(1, '\0'))}, {213}, {125}},
      {"RGB inline image", kPdfA2b, 0, "<< >>", "q 9 0 0 9 0 0 cm BI /W 1 /H 1 /CS /RGB /BPC 8 ID abc EI Q", {},
       {209}, {125}},
      {"RGB shading", kPdfA2b, 0, "<< /Shading << /Sh 10 0 R >> >>", "/Sh sh",
       {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function " + tint + " >>"}, {212}, {125}},
      {"RGB in a tiling pattern's cell", kPdfA2b, 0, "<< /Pattern << /P 10 0 R >> >>", "/Pattern cs /P scn 0 0 9 9 re f",
       {pattern}, {208}, {125}},
      {"uncoloured pattern on RGB", kPdfA1b, 0, "<< /Pattern << /P 10 0 R >> /ColorSpace << /PR [/Pattern /DeviceRGB] >> >>",
       "/PR cs 1 0 0 /P scn 0 0 9 9 re f", {uncoloured}, {214}, {125}},
      {"uncoloured pattern on RGB under an RGB intent", kPdfA1b, 21,
       "<< /Pattern << /P 10 0 R >> /ColorSpace << /PR [/Pattern /DeviceRGB] >> >>", "/PR cs 1 0 0 /P scn 0 0 9 9 re f",
       {uncoloured}, {}, {}},
      {"Separation on RGB", kPdfA2b, 22, "<< /ColorSpace << /S [/Separation /Spot /DeviceRGB 10 0 R] >> >>",
       "/S cs 1 sc 0 0 9 9 re f", {tint}, {201}, {151}},
      {"DeviceN on RGB", kPdfA2b, 22,
       "<< /ColorSpace << /N [/DeviceN [/Spot] /DeviceRGB 10 0 R << /Colorants << /Spot [/Separation /Spot /DeviceRGB 10 0 R] >> >>] >> >>",
       "/N cs 1 sc 0 0 9 9 re f", {tint}, {200, 201}, {151}},
      {"page group in RGB", kPdfA2b, 22, "<< /ExtGState << /G 10 0 R >> >>", "/G gs 0 0 0 1 k 0 0 9 9 re f",
       {"<< /ca 0.5 >>"}, {285}, {151}, true, "/Resources 5 0 R /Group << /S /Transparency /CS /DeviceRGB >>"},
      {"an ICCBased /DefaultRGB covers RGB", kPdfA2b, 0, "<< /ColorSpace << /DefaultRGB [/ICCBased 21 0 R] >> >>",
       "1 0 0 rg 0 0 9 9 re f", {}, {}, {}},
      {"a /DefaultRGB of /DeviceRGB does not", kPdfA2b, 0, "<< /ColorSpace << /DefaultRGB /DeviceRGB >> >>",
       "1 0 0 rg 0 0 9 9 re f", {}, {214}, {125}},
      {"Lab and ICCBased record nothing", kPdfA2b, 0,
       "<< /ColorSpace << /L [/Lab << /WhitePoint [0.9505 1 1.089] >>] /I [/ICCBased 21 0 R] >> >>",
       "/L cs 50 0 0 sc 0 0 9 9 re f /I cs 1 0 0 sc 0 0 9 9 re f", {}, {}, {}},
      {"a space that is its own base ends", kPdfA2b, 0, "<< /ColorSpace << /X 10 0 R >> >>", "/X cs 0 sc 0 0 9 9 re f",
       {"[/Indexed 10 0 R 0 <00>]"}, {}, {}},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Empty names stand for a host that has no profile to offer.
    Prepare(row.host ? kSrgb : "", row.host ? kGsCmyk : "");
    PAGESPEC spec;
    spec.resources = row.resources;
    spec.content = row.content;
    spec.objects = row.objects;
    spec.pageKeys = row.pageKeys;
    if (row.intentProfile) {
      spec.catalogKeys = "/OutputIntents [20 0 R]";
      spec.more = IntentObjects("GTS_PDFA1", row.intentProfile);
    } else {
      // Rows without an intent still need object 21, because the /DefaultRGB and ICCBased rows
      // refer to it from their resources.
      spec.more = {{21, IccStream(FileText(kSrgb), 3)}};
    }
    PDFDOC* doc = Checked(PageFile("usage" + std::to_string(++number) + ".pdf", spec), row.profile);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(CodesText(LadderCodes()), CodesText(row.ladder));
    std::vector<int> intentFindings;
    // Only these three codes are compared; other codes outside the ladder do not affect the row.
    for (int code : Codes())
      if (code == 125 || code == 151 || code == 21) intentFindings.push_back(code);
    EXPECT_EQ(CodesText(intentFindings), CodesText(row.intentFindings));
    for (int code : row.ladder) EXPECT_EQ(KindOf(code), row.host ? 1 : 4) << code;
    for (int code : row.intentFindings) EXPECT_EQ(KindOf(code), row.host ? 1 : 4) << code;
    PDFDOC::Delete(doc);
  }
}

PDFOBJ DefaultSpace(PDFDOC* doc, int resources, PredefinedName key) {
  return Object(doc, resources).DictGet(Atom(N_ColorSpace)).DictGet(Atom(key));
}

// Mixed RGB and CMYK use with a CMYK intent of another standard: the intent is copied for PDF/A
// and /DefaultRGB, made once from the host's RGB profile, goes into every page's resources; the
// host is asked once per kind.
TEST(ColorUsage, InsertedDefaultSpaceSharedByEveryPage) {
  RequireProfiles();
  struct Row {
    const char* name;
    std::string content;
    PredefinedName inserted;
  };
  // The first row declares the image but never draws it, so its RGB use comes from paint alone;
  // the second has the image as its only device colour.
  const std::vector<Row> rows = {
      {"RGB and CMYK paint", "1 0 0 rg 0 0 9 9 re f 0 0 0 1 k 9 9 9 9 re f", N_DefaultRGB},
      {"RGB image only", "q 9 0 0 9 0 0 cm /Im Do Q", N_DefaultRGB},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prepare(kSrgb, kGsCmyk);
    PAGESPEC spec;
    spec.content = row.content;
    spec.pages = 2;
    // The first page holds its resources directly and the second refers to object 5, so the
    // default space must be inserted in both forms.
    spec.eachPageKeys = {"/Resources << /XObject << /Im 10 0 R >> >>", "/Resources 5 0 R"};
    spec.resources = "<< /XObject << /Im 10 0 R >> >>";
    spec.objects = {Stream(kRgbImage, "abc")};
    spec.catalogKeys = "/OutputIntents [20 0 R]";
    spec.more = IntentObjects("GTS_PDFX", 22);
    PDFDOC* doc = Checked(PageFile("default" + std::to_string(++number) + ".pdf", spec), kPdfA2b);
    ASSERT_NE(doc, nullptr);
    // Two pages use the uncovered colour, yet the finding is expected once for the document.
    EXPECT_EQ(CountCode(125, 1), 1);
    // Object 100 is the first page; its resources have no object number of their own, so they are
    // reached through the page.
    PDFOBJ first = Object(doc, 100).DictGet(Atom(N_Resources)).DictGet(Atom(N_ColorSpace)).DictGet(Atom(row.inserted));
    PDFOBJ second = DefaultSpace(doc, 5, row.inserted);
    // Deref must come before u.array is read, since the type it returns shows whether that member
    // applies.
    ASSERT_EQ(first.Deref(), OBJ_ARRAY);
    ASSERT_EQ(second.Deref(), OBJ_ARRAY);
    // Compares pointers, not contents: two equal copies of the array would fail here.
    EXPECT_EQ(first.u.array, second.u.array);
    // Element 0 is the family name and element 1 the profile stream, whose /N of 3 means RGB.
    PDFOBJ profile = first.GetAt(1);
    EXPECT_EQ(profile.DictGetInt(Atom(N_N), 0), 3);
    // The copied intent shares the CMYK profile.
    PDFOBJ intents = doc->catalog.DictGet(Atom(N_OutputIntents));
    ASSERT_EQ(intents.Deref(), OBJ_ARRAY);
    // The file's own GTS_PDFX intent stays and the copy is added beside it.
    ASSERT_EQ(intents.Count(), 2);
    EXPECT_TRUE(PDFOBJ::Equals(intents.GetAt(0).DictGet(Atom(N_DestOutputProfile)),
                               intents.GetAt(1).DictGet(Atom(N_DestOutputProfile))));
    EXPECT_EQ(doc->colorUsage.outputIntentModel, 4);
    EXPECT_EQ(Host().calls[0], 1);
    // The other two kinds may go unasked; only their sum is bounded.
    EXPECT_LE(Host().calls[1] + Host().calls[2], 1);
    PDFDOC::Delete(doc);
  }
}

// Separation spaces of one colorant are compared by value: key order, number forms, indirection
// and compression do not count; a different alternate or tint transform is 264.
TEST(ColorUsage, SeparationSpacesComparedByValue) {
  RequireProfiles();
  // For input t this leaves t 0 0 t. The "another program" row uses { dup dup 0 4 -1 roll }, which
  // leaves t t 0 t, so input 1 gives 1 0 0 1 against 1 1 0 1.
  const std::string program = "{ dup 0 0 3 -1 roll }";
  const std::string calculator = "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]";
  struct Row {
    const char* name;
    std::string first;   // object 10, the tint of /A
    std::string second;  // object 11, the tint of /B
    std::string alternateB;
    std::string nameB;
    bool differ;
  };
  const std::string f2 = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 0.8 0] /N 1 >>";
  // In the compressed row the raw bytes differ and only the decoded data agree. In the alternate
  // row both spaces have four components and share a tint, yet they differ. In the last row the
  // tints differ, but the colorants have different names, so the spaces are not compared with each
  // other.
  const std::vector<Row> rows = {
      {"keys in another order", f2, "<< /N 1 /C1 [0 0.2 0.8 0] /C0 [0 0 0 0] /Domain [0 1] /FunctionType 2 >>",
       "/DeviceCMYK", "/Gold", false},
      {"1 and 1.0", f2, "<< /FunctionType 2 /Domain [0 1.0] /C0 [0 0 0 0] /C1 [0 0.2 0.8 0] /N 1.0 >>", "/DeviceCMYK",
       "/Gold", false},
      {"the same stream data, once compressed", Stream(calculator, program),
       Stream(calculator + " /Filter /FlateDecode", testzlib::Compress(program)), "/DeviceCMYK", "/Gold", false},
      {"another tint", f2, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.3 0.8 0] /N 1 >>", "/DeviceCMYK",
       "/Gold", true},
      {"another program", Stream(calculator, program), Stream(calculator, "{ dup dup 0 4 -1 roll }"), "/DeviceCMYK",
       "/Gold", true},
      {"another alternate", f2, f2, "[/ICCBased 22 0 R]", "/Gold", true},
      {"another colorant", f2, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 1 1 1] /N 1 >>", "/DeviceCMYK",
       "/Silver", false},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prepare(kSrgb, kGsCmyk);
    PAGESPEC spec;
    // /C repeats /A's definition as an indirect object, so in every row it must match /A.
    spec.resources = "<< /ColorSpace << /A [/Separation /Gold /DeviceCMYK 10 0 R] /B [/Separation " + row.nameB + " " +
                     row.alternateB + " 11 0 R] /C 12 0 R >> >>";
    // When /B differs it is reported once; /C and the second use of /A match the space already met
    // and must not raise the count to two.
    spec.content = "/A cs 1 sc 0 0 9 9 re f /B cs 1 sc 0 0 9 9 re f /C cs 1 sc 0 0 9 9 re f /A cs 1 sc 0 0 9 9 re f";
    spec.objects = {row.first, row.second, "[/Separation /Gold /DeviceCMYK 10 0 R]"};
    spec.catalogKeys = "/OutputIntents [20 0 R]";
    spec.more = IntentObjects("GTS_PDFA1", 22);
    PDFDOC* doc = Checked(PageFile("separation" + std::to_string(++number) + ".pdf", spec), kPdfA2b);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(CountCode(264, 4), row.differ ? 1 : 0) << CodesText(Codes());
    // Every distinct space of a name is kept once.
    PDFDOC::Delete(doc);
  }
}

TEST(ColorUsage, DeviceNRules) {
  RequireProfiles();
  const std::string tint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 1 0] /N 1 >>";
  std::string many;
  // Builds /S0 to /S32, one name more than the 32 colorants that PDF 1.7 allows. None of them has
  // a /Colorants entry, so that row expects 265 beside 246.
  for (int i = 0; i < 33; ++i) many += "/S" + std::to_string(i) + " ";
  struct Row {
    const char* name;
    int profile;
    std::string space;
    std::vector<int> codes;  // of 246, 263, 265, 381
  };
  // Under PDF/A, 265 marks a spot with no /Colorants entry; None and names listed in /Process
  // /Components need none. 263 marks a Separation or process space that does not agree with the
  // DeviceN alternate. Under PDF/E only the NChannel subtype is reported, so the plain spot that
  // gives 265 in the first row gives nothing there.
  const std::vector<Row> rows = {
      {"a spot without attributes", kPdfA2b, "[/DeviceN [/Spot] /DeviceCMYK 10 0 R]", {265}},
      {"process and spot colorants named", kPdfA2b,
       "[/DeviceN [/Cyan /Spot] /DeviceCMYK 10 0 R << /Subtype /NChannel /Process << /ColorSpace /DeviceCMYK "
       "/Components [/Cyan /Magenta /Yellow /Black] >> /Colorants << /Spot [/Separation /Spot /DeviceCMYK 10 0 R] >> >>]",
       {}},
      {"None needs no colorant", kPdfA2b,
       "[/DeviceN [/None /Spot] /DeviceCMYK 10 0 R << /Colorants << /Spot [/Separation /Spot /DeviceCMYK 10 0 R] >> >>]", {}},
      {"a colorant on another alternate", kPdfA2b,
       "[/DeviceN [/Spot] /DeviceCMYK 10 0 R << /Colorants << /Spot [/Separation /Spot [/ICCBased 22 0 R] 10 0 R] >> >>]",
       {263}},
      {"a process space other than the alternate", kPdfA2b,
       "[/DeviceN [/Cyan] /DeviceCMYK 10 0 R << /Process << /ColorSpace [/ICCBased 22 0 R] /Components [/Cyan] >> >>]",
       {263}},
      {"33 colorants", kPdfA2b, "[/DeviceN [" + many + "] /DeviceCMYK 10 0 R]", {246, 265}},
      {"PDF/E: NChannel refused", kPdfE1,
       "[/DeviceN [/Spot] /DeviceCMYK 10 0 R << /Subtype /NChannel >>]", {381}},
      {"PDF/E: no other rule", kPdfE1, "[/DeviceN [/Spot] /DeviceCMYK 10 0 R]", {}},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prepare(kSrgb, kGsCmyk);
    PAGESPEC spec;
    spec.resources = "<< /ColorSpace << /N " + row.space + " >> >>";
    spec.content = "/N cs 1 sc 0 0 9 9 re f";
    spec.objects = {tint};
    spec.catalogKeys = "/OutputIntents [20 0 R]";
    // The intent's subtype must fit the profile being checked, so the PDF/E rows get their own.
    spec.more = IntentObjects(row.profile == kPdfE1 ? "ISO_PDFE1" : "GTS_PDFA1", 22);
    PDFDOC* doc = Checked(PageFile("devicen" + std::to_string(++number) + ".pdf", spec), row.profile);
    ASSERT_NE(doc, nullptr);
    std::vector<int> found;
    for (int code : Codes())
      if (code == 246 || code == 263 || code == 265 || code == 381) found.push_back(code);
    EXPECT_EQ(CodesText(found), CodesText(row.codes));
    // Kind 4 is expected although the host has both profiles, unlike the uncovered device colours
    // above.
    for (int code : row.codes) EXPECT_EQ(KindOf(code), 4);
    PDFDOC::Delete(doc);
  }
}

// Tint transforms built as shared layers, 40 deep, each two references to the next: the
// comparison ends at its depth bound in a moment, so the spaces count as different.
TEST(ColorUsage, DeepSharedTintTransformsEndTheComparison) {
  RequireProfiles();
  Prepare(kSrgb, kGsCmyk);
  PAGESPEC spec;
  spec.resources = "<< /ColorSpace << /A [/Separation /Gold /DeviceCMYK 10 0 R] /B [/Separation /Gold /DeviceCMYK 11 0 R] >> >>";
  spec.content = "/A cs 1 sc 0 0 9 9 re f /B cs 1 sc 0 0 9 9 re f";
  // The two tints agree in every function key and part only at /X, which serves to hang a separate
  // chain of arrays on each.
  spec.objects = {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 /X 200 0 R >>",
                  "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 /X 300 0 R >>"};
  spec.catalogKeys = "/OutputIntents [20 0 R]";
  spec.more = IntentObjects("GTS_PDFA1", 22);
  for (int level = 0; level < 40; ++level) {
    for (int base : {200, 300}) {
      // Both elements name the same next object, so the file stays small while the number of paths
      // doubles at each level: 40 levels give 2 to the power 40, about a million million.
      const std::string next = std::to_string(base + level + 1) + " 0 R";
      spec.more.push_back({base + level, "[" + next + " " + next + "]"});
    }
  }
  // Level 39 refers to 240 and 340, so these two close the chains.
  spec.more.push_back({240, "[1]"});
  spec.more.push_back({340, "[1]"});
  PDFDOC* doc = Checked(PageFile("deep-tint.pdf", spec), kPdfA2b);
  ASSERT_NE(doc, nullptr);
  // Both chains end in the same [1] and are equal by value, so this finding comes from the depth
  // bound alone, not from a difference that was found.
  EXPECT_EQ(CountCode(264, 4), 1);
  PDFDOC::Delete(doc);
}

}  // namespace
