// The resource, graphics-state, form, image and JPEG 2000 checks of the page pass, on small files
// written here: findings and repairs by profile, transparency counted on every page, forms that
// nest or draw themselves, and the JP2 box walk over good, damaged and unusual box layouts.
#include "conformance/resource_checks.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/driver_passes.h"
#include "conformance/check_support.h"
#include "conformance/page_pass.h"
#include "engine/api_host_hooks.h"
#include "fonts/content_checks.h"
#include "fonts/fonts_limits.h"

using namespace checktest;
using namespace testsupport;

namespace {

// The tests write small PDF files, open them under a profile code, run the page pass and compare
// the findings, the keys left in the objects and the recorded colour checks with what is expected.
// Global hooks feed recorders kept in function-local statics, so these are installed and emptied
// again before each table row; otherwise one row's results would count for the next. The pass
// repairs the document in memory, and the tests read the repaired objects back by number before
// they delete it. The JPEG 2000 tests take the same route with image data put together box by box.
constexpr int kPdfA1b = 0x08;
constexpr int kPdfA2b = 0x0D;
constexpr int kPdf20 = 0x0F;
constexpr int kPdfX1a = 0x1A;
constexpr int kPdfX4 = 0x1F;
constexpr int kPdfE1 = 0x5F;
// Rows with this code expect no findings and unchanged keys, however many faults the file has.
constexpr int kNoProfile = 0xDF;

using Codes = std::vector<std::pair<int, int>>;  // (code, kind), sorted

// Duplicates stay in the list, so a code found on two pages counts twice. Sorting makes the
// comparison independent of the order of reporting, but it also means that a row has to list its
// codes in ascending order.
Codes FoundCodes() {
  Codes codes;
  for (const Finding& finding : Findings()) codes.push_back({finding.code, finding.kind});
  std::sort(codes.begin(), codes.end());
  return codes;
}

// Page colour checks with usage 0x4000 (the page group's space), by page: the page pass makes
// them only for a page that uses transparency.
std::vector<int>& TransparentPages() {
  // Static storage is needed because the hook that fills the list is a lambda without captures.
  static std::vector<int> pages;
  return pages;
}
// Each entry pairs the name of the colour space with the usage value of the check. The name is
// empty for a space that is not a plain name, such as an array.
std::vector<std::pair<std::string, int>>& ColourChecks() {
  static std::vector<std::pair<std::string, int>> checks;
  return checks;
}
// Text passed to the line sink, in the order it came; tests search it for a phrase and do not
// compare whole lines.
std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

// Sets the hooks and empties the recordings, so it serves both at the start of a test and between
// rows. The recorders are set after the passes are installed, so that this installation cannot
// replace them.
void InstallRecorders() {
  RecordHooks();
  InstallSubsystemPasses();
  TransparentPages().clear();
  ColourChecks().clear();
  Lines().clear();
  // This only records, so the hook adds nothing to the findings that a row expects.
  g_contentChecks.checkColorSpace = [](PDFDOC* doc, const PDFOBJ& space, int usage) {
    // The usage is tested as a bit mask here, while other tests compare it as a whole value. Page
    // indices start at 0.
    if (usage & 0x4000) TransparentPages().push_back(doc->reportPos.pageIndex);
    ColourChecks().push_back({space.ResolvedType() == OBJ_NAME ? space.NameText() : "", usage});
  };
  g_hooks.lineSink = [](const char* text) {
    Lines().push_back(text);
    return 0;
  };
}

// Ties the hooks to the test's scope. A failed ASSERT returns from the test at once, and the
// destructor still runs then, so no later test records into these lists by accident.
struct RecorderScope {
  RecorderScope() { InstallRecorders(); }
  ~RecorderScope() {
    g_contentChecks.checkColorSpace = nullptr;
    InstallDefaultHostCallbacks();
  }
};

// A file of `pages` pages sharing one content stream and one resource dictionary (object 5),
// with further objects from number 10 on.
std::string ResourceFile(const std::string& name, const std::string& resources, const std::string& content,
                         const std::vector<std::string>& objects, int pages = 1) {
  // Fixed numbers hold the file together: 1 catalog, 2 page tree, 3 content, 5 resources, 10 and
  // up the caller's objects in order, 100 and up the pages. Rows refer to their own objects by
  // these numbers, so the second entry of `objects` is "11 0 R".
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(100 + i) + " 0 R ";
  pdf.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  // The length counts the content alone, without the line break before endstream.
  pdf.Obj(3, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  pdf.Obj(5, resources);
  for (size_t i = 0; i < objects.size(); ++i) pdf.Obj(10 + static_cast<int>(i), objects[i]);
  // All pages point to the same content and resources, so a repair made while one page is checked
  // is already in place when the next page is reached. Several expected page lists rest on this.
  for (int i = 0; i < pages; ++i)
    pdf.Obj(100 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /TrimBox [0 0 200 200] /Resources 5 0 R /Contents 3 0 R >>");
  // The table comes last because it has to know where the objects before it begin.
  pdf.Table("/Root 1 0 R");
  const std::string path = CheckDir() + "/" + name;
  WriteFileText(path, pdf.text);
  return path;
}

// Takes the length from the data, so callers leave /Length out of `keys`. The data may hold zero
// bytes, since the size comes from the string and not from a terminator.
std::string Stream(const std::string& keys, const std::string& data) {
  return "<< " + keys + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Resolves the object through the open document, so the caller sees it as the page pass left it
// and not as the file was written. The result is of use only until the document is deleted.
PDFOBJ Object(PDFDOC* doc, int number) {
  PDFOBJ reference;
  reference.SetRef(number, 0, doc);
  reference.Deref();
  return reference;
}

// Deref changes the object it is called on, so a copy is resolved and the caller's value stays as
// it was. A missing key gives a null object and thus false.
bool IsTrue(const PDFOBJ& value) {
  PDFOBJ resolved = value;
  return resolved.Deref() == OBJ_BOOL && resolved.u.integer != 0;
}

// A key whose value resolves to null counts as absent, which is how PDF itself treats a null
// dictionary entry.
bool HasKey(const PDFOBJ& dict, const char* key) {
  return dict.DictGet(PDFNAME::Intern(key)).ResolvedType() != OBJ_NULL;
}

// Runs the page pass of the profile over the file and returns the document (caller deletes).
PDFDOC* Checked(const std::string& path, int code) {
  // A file that does not open is noted with EXPECT, because ASSERT cannot be used in a function
  // that returns a value. The null pointer still goes back, so callers assert on it before they
  // use the document.
  PDFDOC* doc = OpenDocument(path, code);
  EXPECT_NE(doc, nullptr) << path;
  Findings().clear();  // the opener's findings on the file header
  if (doc) CheckPages(doc);
  return doc;
}

// Every row puts its keys into object 10, which the page applies with gs before it fills a
// rectangle. The row then states what is reported, which keys go or stay, and whether the page
// counts as transparent.
TEST(ExtGStateChecks, RulesByProfile) {
  RecorderScope recorders;
  struct Row {
    const char* name;
    int profile;
    const char* gs;
    Codes codes;
    std::vector<const char*> removed;
    std::vector<const char*> kept;
    // Read from the page group colour check, which is recorded only for a page that uses
    // transparency; it is not a finding.
    bool transparent;
  };
  // Kind 4 goes with keys that stay as they were and kind 1 with a value that is replaced. The
  // alpha rows bound the tolerance around 1: 0.9999999 and 1.0000001 pass as 1, while 0.9999 is
  // refused, so it lies between 0.0000001 and 0.0001. The same key can differ by profile: /CA 0.5
  // is removed under PDF/A-1b, only reported under PDF/X-1a, and counted as transparency under
  // PDF/A-2b.
  const std::vector<Row> rows = {
      {"transfer function", kPdfA1b, "/TR /Identity", {{172, 3}}, {"TR"}, {}, false},
      {"stroke alpha refused", kPdfA1b, "/CA 0.5", {{167, 3}}, {"CA"}, {}, false},
      {"fill alpha refused", kPdfA1b, "/ca 0.5", {{168, 3}}, {"ca"}, {}, false},
      {"alpha 1 and a non-number alpha are no transparency", kPdfA1b, "/CA 1 /ca (x)", {}, {}, {"CA", "ca"}, false},
      {"alpha 1 within a real's precision", kPdfA1b, "/CA 0.9999999 /ca 1.0000001", {}, {}, {"CA", "ca"}, false},
      {"alpha just below 1 refused", kPdfA1b, "/CA 0.9999 /ca 0.99", {{167, 3}, {168, 3}}, {"CA", "ca"}, {}, false},
      {"blend mode refused", kPdfA1b, "/BM /Multiply", {{166, 3}}, {"BM"}, {}, false},
      {"blend array refused", kPdfA1b, "/BM [/Normal]", {{166, 3}}, {"BM"}, {}, false},
      {"normal and compatible blending", kPdfA1b, "/BM /Compatible", {}, {}, {"BM"}, false},
      {"soft mask refused", kPdfA1b, "/SMask << /S /Luminosity >>", {{170, 3}}, {"SMask"}, {}, false},
      {"soft mask None", kPdfA1b, "/SMask /None", {}, {}, {"SMask"}, false},
      {"TR2 Default", kPdfA1b, "/TR2 /Default", {}, {}, {"TR2"}, false},
      {"TR2 function", kPdfA1b, "/TR2 /Identity", {{165, 3}}, {"TR2"}, {}, false},
      {"PDF/X-1a reports only", kPdfX1a, "/CA 0.5 /ca 0.5 /BM /Screen /SMask << >>", {{166, 4}, {167, 4}, {170, 4}},
       {}, {"CA", "ca", "BM", "SMask"}, false},
      {"PDF/X-1a: any TR2", kPdfX1a, "/TR2 /Default", {{165, 3}}, {"TR2"}, {}, false},
      {"PDF/A-2b counts transparency", kPdfA2b, "/CA 0.5", {}, {}, {"CA"}, true},
      {"PDF/A-2b: blend mode", kPdfA2b, "/BM /Multiply", {}, {}, {"BM"}, true},
      {"PDF/A-2b: soft mask", kPdfA2b, "/SMask << /S /Alpha >>", {}, {}, {"SMask"}, true},
      {"PDF/A-2b: blend array counts, not replaced", kPdfA2b, "/BM [/Multiply /Normal]", {}, {}, {"BM"}, true},
      {"halftone phase", kPdfA2b, "/HTP [0 0]", {{238, 3}}, {"HTP"}, {}, false},
      {"halftone name and transfer", kPdfA2b, "/HT << /HalftoneType 1 /HalftoneName (n) /TransferFunction /Identity >>",
       {{281, 3}, {282, 3}}, {}, {"HT"}, false},
      {"halftone type 6", kPdfA2b, "/HT << /HalftoneType 6 >>", {{283, 3}}, {"HT"}, {}, false},
      {"halftone type 5", kPdfA2b, "/HT << /HalftoneType 5 >>", {}, {}, {"HT"}, false},
      {"PDF 2.0: blend array", kPdf20, "/BM [/Multiply /Normal]", {{440, 1}}, {}, {"BM"}, false},
      {"PDF 2.0: compatible", kPdf20, "/BM /Compatible", {{441, 1}}, {}, {"BM"}, false},
      {"no profile", kNoProfile, "/TR /Identity /CA 0.5 /BM /Multiply", {}, {}, {"TR", "CA", "BM"}, false},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = ResourceFile("gs" + std::to_string(++number) + ".pdf", "<< /ExtGState << /G0 10 0 R >> >>",
                                          "/G0 gs 0 0 10 10 re f", {std::string("<< /Type /ExtGState ") + row.gs + " >>"});
    // Empties what the previous row recorded; without this, one transparent row would make all
    // later rows look transparent.
    InstallRecorders();
    PDFDOC* doc = Checked(path, row.profile);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(FoundCodes(), row.codes);
    // Fetched after the pass, so the key checks below see the repaired dictionary.
    PDFOBJ gs = Object(doc, 10);
    for (const char* key : row.removed) EXPECT_FALSE(HasKey(gs, key)) << key;
    for (const char* key : row.kept) EXPECT_TRUE(HasKey(gs, key)) << key;
    EXPECT_EQ(!TransparentPages().empty(), row.transparent);
    PDFDOC::Delete(doc);
  }
}

// A PDF 2.0 blend array becomes its first element, Compatible becomes Normal.
TEST(ExtGStateChecks, Pdf20BlendModesReplaced) {
  RecorderScope recorders;
  // The content never applies a graphics state, yet the replacements are expected. These
  // dictionaries are therefore checked from the page's resources, unlike forms, which are judged
  // only where they are drawn.
  const std::string path = ResourceFile("bm20.pdf", "<< /ExtGState << /A 10 0 R /B 11 0 R /C 12 0 R >> /ProcSet [/PDF] >>",
                                        "0 0 1 1 re f", {"<< /BM [/Multiply /Normal] >>", "<< /BM /Compatible >>", "<< /BM [] >>"});
  PDFDOC* doc = Checked(path, kPdf20);
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(PDFOBJ::IsName(Object(doc, 10).DictGet(Atom(N_BM)), PDFNAME::Intern("Multiply")));
  EXPECT_TRUE(PDFOBJ::IsName(Object(doc, 11).DictGet(Atom(N_BM)), Atom(N_Normal)));
  // An empty array has no first element to take over, so the key is removed.
  EXPECT_FALSE(HasKey(Object(doc, 12), "BM"));
  EXPECT_FALSE(HasKey(Object(doc, 5), "ProcSet"));
  EXPECT_EQ(CountCode(433, 3), 1);
  PDFDOC::Delete(doc);
}

// 8 by 2 samples of one byte each need 16 bytes, which is the size of the data below.
const char* const kImageKeys = "/Type /XObject /Subtype /Image /Width 8 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray";
const std::string kImageData(16, '\x80');

// One-bit rows of 8 samples fill one byte, so two rows need 2 bytes, against 16 at 8 bits. The
// byte 0xF0 gives four ones and four zeros in a one-bit row, but the single value 240 throughout
// at 8 bits.
std::string MaskObject(const std::string& keys, int bits) {
  const std::string data(bits == 1 ? 2 : 16, '\xF0');
  return Stream("/Type /XObject /Subtype /Image /Width 8 /Height 2 /BitsPerComponent " + std::to_string(bits) + " " + keys,
                data);
}

// The image is object 10 and its mask, if the row has one, object 11. Rows that turn a soft mask
// into a stencil also check the mask object itself, because the conversion changes that object as
// well as the image's key.
TEST(ImageChecks, SoftMasksAndImageKeysByProfile) {
  RecorderScope recorders;
  struct Row {
    const char* name;
    int profile;
    std::string imageKeys;
    std::string mask;  // object 11, empty for none
    Codes codes;
    std::vector<const char*> removed;
    std::vector<const char*> kept;
    const char* maskDecode;  // the stencil's /Decode after the conversion ("-" none, "" no stencil)
    bool transparent;
  };
  // Soft masks and stencils read samples in opposite ways: under the default decoding a soft mask
  // sample of 1 is opaque, while a stencil sample of 1 is masked out. A soft mask without /Decode,
  // or with [0 1], thus needs [1 0] as a stencil, and one with [1 0] needs no /Decode at all. The
  // unreadable mask declares 8 by 20 bytes, 160 in all, but carries 16, so it cannot be converted
  // and is reported with kind 4.
  const std::vector<Row> rows = {
      {"1-bit gray soft mask becomes a stencil", kPdfA1b, "/SMask 11 0 R", MaskObject("/ColorSpace /DeviceGray", 1),
       {{171, 1}}, {"SMask"}, {"Mask"}, "[1 0]", false},
      {"1-bit gray soft mask with Decode [0 1]", kPdfA1b, "/SMask 11 0 R",
       MaskObject("/ColorSpace /DeviceGray /Decode [0 1]", 1), {{171, 1}}, {"SMask"}, {"Mask"}, "[1 0]", false},
      {"1-bit gray soft mask with Decode [1 0]", kPdfA1b, "/SMask 11 0 R",
       MaskObject("/ColorSpace /DeviceGray /Decode [1 0]", 1), {{171, 1}}, {"SMask"}, {"Mask"}, "-", false},
      {"1-bit soft mask with another Decode: thresholded", kPdfA1b, "/SMask 11 0 R",
       MaskObject("/ColorSpace /DeviceGray /Decode [0 0.5]", 1), {{171, 1}}, {"SMask"}, {"Mask"}, "[1 0]", false},
      {"stencil soft mask", kPdfA1b, "/SMask 11 0 R", MaskObject("/ImageMask true", 1), {{171, 1}}, {"SMask"},
       {"Mask"}, "", false},
      {"8-bit soft mask made a stencil mask", kPdfA1b, "/SMask 11 0 R", MaskObject("/ColorSpace /DeviceGray", 8),
       {{171, 1}}, {"SMask"}, {"Mask"}, "[1 0]", false},
      {"unreadable 8-bit soft mask stays, unrepaired", kPdfA1b, "/SMask 11 0 R",
       Stream("/Type /XObject /Subtype /Image /Width 8 /Height 20 /BitsPerComponent 8 /ColorSpace /DeviceGray",
              std::string(16, '\xF0')),
       {{171, 4}}, {"Mask"}, {"SMask"}, "", false},
      {"PDF/X-1a keeps an 8-bit soft mask", kPdfX1a, "/SMask 11 0 R", MaskObject("/ColorSpace /DeviceGray", 8),
       {{171, 4}}, {"Mask"}, {"SMask"}, "", false},
      {"PDF/A-2b: soft mask is transparency", kPdfA2b, "/SMask 11 0 R", MaskObject("/ColorSpace /DeviceGray", 8), {},
       {"Mask"}, {"SMask"}, "", true},
      {"alternates, OPI, interpolation, unknown intent", kPdfA1b,
       "/Alternates [] /OPI << >> /Interpolate true /Intent /Vivid /Name /Im0", "",
       {{40, 3}, {41, 3}, {42, 3}, {43, 3}}, {"Alternates", "OPI", "Interpolate", "Intent", "Name"}, {}, "", false},
      {"known intent and no interpolation", kPdfA1b, "/Interpolate false /Intent /Perceptual", "", {}, {},
       {"Interpolate", "Intent"}, "", false},
      {"interpolated soft mask under PDF/A-2b", kPdfA2b, "/SMask 11 0 R",
       MaskObject("/ColorSpace /DeviceGray /Interpolate true", 8), {{42, 3}}, {}, {"SMask"}, "", true},
      {"PDF/E: alternates without optional content", kPdfE1, "/Alternates [<< /Image 11 0 R >>]",
       MaskObject("/ColorSpace /DeviceGray", 8), {{382, 4}}, {}, {"Alternates"}, "", false},
      {"no profile changes nothing", kNoProfile, "/Alternates [] /OPI << >> /Name /Im0 /SMask 11 0 R",
       MaskObject("/ColorSpace /DeviceGray", 1), {}, {}, {"Alternates", "OPI", "Name", "SMask"}, "", false},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> objects = {Stream(std::string(kImageKeys) + " " + row.imageKeys, kImageData)};
    // Pushed second so that it gets number 11, the one the rows' /SMask and /Alternates entries
    // name.
    if (!row.mask.empty()) objects.push_back(row.mask);
    const std::string path = ResourceFile("image" + std::to_string(++number) + ".pdf", "<< /XObject << /Im0 10 0 R >> >>",
                                          "q 8 0 0 2 0 0 cm /Im0 Do Q", objects);
    InstallRecorders();
    PDFDOC* doc = Checked(path, row.profile);
    ASSERT_NE(doc, nullptr);
    // 382 also comes for the image's own /OC; one finding line per code and position.
    EXPECT_EQ(FoundCodes(), row.codes);
    PDFOBJ image = Object(doc, 10);
    for (const char* key : row.removed) EXPECT_FALSE(HasKey(image, key)) << key;
    for (const char* key : row.kept) EXPECT_TRUE(HasKey(image, key)) << key;
    if (*row.maskDecode) {
      PDFOBJ mask = Object(doc, 11);
      // An image used as a stencil must say so with /ImageMask true and may not have a colour
      // space, so both changes are checked together.
      EXPECT_TRUE(IsTrue(mask.DictGet(Atom(N_ImageMask))));
      EXPECT_FALSE(HasKey(mask, "ColorSpace"));
      PDFOBJ decode = mask.DictGet(Atom(N_Decode));
      // A dash stands for a missing /Decode, which lets a row tell "no entry" from an explicit
      // default of [0 1]. The entries are read as whole numbers.
      const std::string text = decode.ResolvedType() == OBJ_NULL ? "-" : std::string("[") +
                                                                         std::to_string(decode.GetAt(0).GetInt()) + " " +
                                                                         std::to_string(decode.GetAt(1).GetInt()) + "]";
      EXPECT_EQ(text, row.maskDecode);
    }
    EXPECT_EQ(!TransparentPages().empty(), row.transparent);
    PDFDOC::Delete(doc);
  }
}

// Object 10 is the form the page draws. Object 11 is a PostScript XObject that the resources name
// but the content does not draw, and object 12 is the stream that a form's /PS key can point to.
TEST(FormChecks, FormKeysByProfile) {
  RecorderScope recorders;
  struct Row {
    const char* name;
    int profile;
    const char* keys;
    Codes codes;
    std::vector<const char*> removed;
    std::vector<const char*> kept;
  };
  // The three /Group rows show the range of treatment: PDF/A-1b removes the group, PDF/X-1a
  // reports it and keeps it, and PDF/A-2b accepts it without a finding.
  const std::vector<Row> rows = {
      {"OPI, Ref and PostScript", kPdfA1b, "/OPI << >> /Ref << >> /Subtype2 /PS /PS 12 0 R /Name /F0",
       {{36, 3}, {37, 3}, {150, 3}}, {"OPI", "Ref", "Subtype2", "PS", "Name"}, {}},
      {"group refused", kPdfA1b, "/Group << /S /Transparency >>", {{169, 3}}, {"Group"}, {}},
      {"group kept under PDF/X-1a", kPdfX1a, "/Group << /S /Transparency >>", {{169, 4}}, {}, {"Group"}},
      {"group allowed under PDF/A-2b", kPdfA2b, "/Group << /S /Transparency /CS /DeviceRGB >>", {}, {}, {"Group"}},
      {"PDF 2.0: OPI only", kPdf20, "/OPI << >> /Ref << >>", {{36, 3}}, {"OPI"}, {"Ref"}},
      {"no profile", kNoProfile, "/OPI << >> /Group << /S /Transparency >> /Name /F0", {}, {}, {"OPI", "Group", "Name"}},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = ResourceFile(
        "form" + std::to_string(++number) + ".pdf", "<< /XObject << /F0 10 0 R /P 11 0 R >> >>", "/F0 Do",
        {Stream(std::string("/Type /XObject /Subtype /Form /BBox [0 0 10 10] ") + row.keys, "0 0 5 5 re f"),
         Stream("/Type /XObject /Subtype /PS", "%!"), Stream("", "%!")});
    InstallRecorders();
    PDFDOC* doc = Checked(path, row.profile);
    ASSERT_NE(doc, nullptr);
    Codes expected = row.codes;
    // Expected although the content never draws /P: a PostScript XObject is reported from the
    // resources alone, and only under the two PDF/A profiles of this table.
    if (row.profile == kPdfA1b || row.profile == kPdfA2b) expected.push_back({149, 4});  // the PostScript XObject
    // The added code has to move into place: in the first row 149 belongs between 37 and 150.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FoundCodes(), expected);
    PDFOBJ form = Object(doc, 10);
    for (const char* key : row.removed) EXPECT_FALSE(HasKey(form, key)) << key;
    for (const char* key : row.kept) EXPECT_TRUE(HasKey(form, key)) << key;
    PDFDOC::Delete(doc);
  }
}

// A form shared by three pages is checked in every page pass, so each page that draws it uses
// transparency; its group space is checked with usage 0x2000.
TEST(FormChecks, TransparencyOfASharedFormOnEveryPage) {
  RecorderScope recorders;
  const std::string path = ResourceFile(
      "shared-form.pdf", "<< /XObject << /F0 10 0 R >> >>", "/F0 Do",
      {Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency /CS /DeviceRGB >>",
              "0 0 5 5 re f")},
      3);
  PDFDOC* doc = Checked(path, kPdfA2b);
  ASSERT_NE(doc, nullptr);
  // The exact list shows more than that three pages count as transparent: each makes the page
  // group check once, in page order.
  EXPECT_EQ(TransparentPages(), (std::vector<int>{0, 1, 2}));
  int groupChecks = 0;
  // Here the usage must equal 0x2000 exactly, which leaves the page group checks of the same run
  // out of the sum.
  for (const auto& check : ColourChecks()) groupChecks += check.second == 0x2000 && check.first == "DeviceRGB";
  EXPECT_EQ(groupChecks, 3);
  PDFDOC::Delete(doc);
}

// A form is judged where content draws it: a form the resources only name keeps its faults
// unreported and unrepaired, and one drawn on two pages reports its content on both.
TEST(FormChecks, OnlyDrawnFormsJudged) {
  // The form is the same in both rows of a pair; only the page content differs, either drawing it
  // or filling a rectangle. Two pages show whether a finding repeats.
  RecorderScope recorders;
  struct Row {
    const char* name;
    int profile;
    const char* keys;
    const char* content;
    bool drawn;
    Codes codes;
    std::vector<int> pages;  // of the findings, in order
    bool cmykUsed;
  };
  // The unknown operator cannot be repaired, so it is found again on the second page. The
  // PostScript form is reported on page 0 only: the repair takes the keys out of the shared object
  // before page 1 is checked.
  const std::vector<Row> rows = {
      {"unknown operator, drawn", kPdfA1b, "", "0 0 1 1 re f zz", true, {{176, 4}, {176, 4}}, {0, 1}, false},
      {"unknown operator, named only", kPdfA1b, "", "0 0 1 1 re f zz", false, {}, {}, false},
      {"PostScript form, drawn", kPdfA1b, "/Subtype2 /PS /PS 11 0 R", "0 0 1 1 re f", true, {{150, 3}}, {0}, false},
      {"PostScript form, named only", kPdfA1b, "/Subtype2 /PS /PS 11 0 R", "0 0 1 1 re f", false, {}, {}, false},
      {"DeviceCMYK colour, drawn", kPdfA2b, "", "0 0 0 1 k 0 0 1 1 re f", true, {}, {}, true},
      {"DeviceCMYK colour, named only", kPdfA2b, "", "0 0 0 1 k 0 0 1 1 re f", false, {}, {}, false},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = ResourceFile(
        "drawn" + std::to_string(++number) + ".pdf", "<< /XObject << /F0 10 0 R >> >>",
        row.drawn ? "/F0 Do" : "0 0 1 1 re f",
        {Stream(std::string("/Type /XObject /Subtype /Form /BBox [0 0 10 10] ") + row.keys, row.content),
         Stream("", "%!")},
        2);
    InstallRecorders();
    PDFDOC* doc = Checked(path, row.profile);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(FoundCodes(), row.codes);
    std::vector<int> pages;
    // Kept in reporting order, unlike the sorted codes, so the order of the pages is checked too.
    for (const Finding& finding : Findings()) pages.push_back(finding.page);
    EXPECT_EQ(pages, row.pages);
    bool cmyk = false;
    // Colour use inside the form gives no finding under PDF/A-2b here, so the recorded colour
    // checks are what shows whether its content was interpreted.
    for (const auto& check : ColourChecks()) cmyk = cmyk || check.first == "DeviceCMYK";
    EXPECT_EQ(cmyk, row.cmykUsed);
    // The key must survive exactly when the row wrote it and the form was not drawn. For the drawn
    // PostScript form this gives true and not true, thus false: the key has to be gone.
    EXPECT_EQ(HasKey(Object(doc, 10), "Subtype2"), std::string(row.keys).find("Subtype2") != std::string::npos && !row.drawn);
    PDFDOC::Delete(doc);
  }
}

// A form drawn from another form, a pattern's cell or a Type 3 glyph gets its dictionary checks
// (150, /Subtype2 removed); one in the resources of such content that it does not draw is left.
TEST(FormChecks, DrawnFromFormsPatternsAndGlyphs) {
  // In all rows object 10 is the faulty form, 11 the row's drawing content, 12 a Type 3 font, 13
  // its glyph and 14 the PostScript stream. The objects stay the same whichever route a row uses,
  // so only the page's resources and content select it.
  RecorderScope recorders;
  const std::string postScript = Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Subtype2 /PS /PS 14 0 R",
                                        "0 0 1 1 re f");
  // Gives the enclosing content the name /In for the faulty form. The second row has these
  // resources too but does not draw /In, which separates naming from drawing.
  const std::string inner = "/Resources << /XObject << /In 10 0 R >> >>";
  struct Row {
    const char* name;
    const char* pageResources;
    const char* pageContent;
    std::string drawing;  // object 11
    bool checked;
  };
  // The last row draws through the font, so its object 11 is an empty dictionary that merely keeps
  // the later numbers in place. Its text (a) has code 97, which /Differences maps to the glyph /a,
  // and that glyph's stream draws /In.
  const std::vector<Row> rows = {
      {"from a form", "<< /XObject << /Out 11 0 R >> >>", "/Out Do",
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] " + inner, "/In Do"), true},
      {"named by a drawn form", "<< /XObject << /Out 11 0 R >> >>", "/Out Do",
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] " + inner, "0 0 1 1 re f"), false},
      {"from a pattern", "<< /Pattern << /P0 11 0 R >> >>", "/Pattern cs /P0 scn 0 0 1 1 re f",
       Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 " + inner, "/In Do"),
       true},
      {"from a Type 3 glyph", "<< /Font << /T3 12 0 R >> >>", "BT /T3 1 Tf (a) Tj ET", "<< >>", true},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = ResourceFile(
        "nested" + std::to_string(++number) + ".pdf", row.pageResources, row.pageContent,
        {postScript, row.drawing,
         "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a 13 0 R >> "
         "/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] " +
             inner + " >>",
         Stream("", "1 0 0 0 1 1 d1 /In Do"), Stream("", "%!")});
    InstallRecorders();
    PDFDOC* doc = Checked(path, kPdfA1b);
    ASSERT_NE(doc, nullptr);
    // The finding and the removed key are checked as a pair, so a report without the repair, or a
    // repair without the report, fails.
    EXPECT_EQ(CountCode(150), row.checked ? 1 : 0);
    EXPECT_EQ(HasKey(Object(doc, 10), "Subtype2"), !row.checked);
    PDFDOC::Delete(doc);
  }
}

// Shared by two tests, one for trace lines and one for matrix values. Installing the recorders
// does not empty it, so each of them clears it before the pass runs.
std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}

// Forms that draw themselves, reach each other in a cycle or nest 200 deep end where the drawing
// stops nesting; a form drawn from two forms is checked once per page pass.
TEST(FormChecks, CyclesAndDeepNestingEnd) {
  RecorderScope recorders;
  std::vector<std::string> chain;
  const int depth = 200;
  // Each form draws its successor and then itself. For i = 0, form 10 has /N pointing to 11 and
  // /Self to 10, so one file provokes both the depth limit and the check for a form that draws
  // itself.
  for (int i = 0; i < depth; ++i) {
    const std::string next = std::to_string(10 + (i + 1) % depth);
    chain.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /N " + next +
                               " 0 R /Self " + std::to_string(10 + i) + " 0 R >> >>",
                           "/N Do /Self Do 0 0 1 1 re f"));
  }
  const std::string path = ResourceFile("chain.pdf", "<< /XObject << /F0 10 0 R >> >>", "/F0 Do", chain);
  // The limits have to hold without a profile as well, since the drawing is followed there too.
  for (int profile : {kPdfA1b, kNoProfile}) {
    SCOPED_TRACE(profile);
    InstallRecorders();
    PDFDOC* doc = Checked(path, profile);
    ASSERT_NE(doc, nullptr);
    // Built from the limit's own constant, so the expected text follows when the limit changes.
    const std::string deep = "nested deeper than " + std::to_string(kMaxFormNesting) + ";";
    bool deepLine = false;
    bool selfLine = false;
    for (const std::string& line : Lines()) {
      deepLine = deepLine || line.find(deep) != std::string::npos;
      selfLine = selfLine || line.find("draws itself; not drawn again") != std::string::npos;
    }
    EXPECT_TRUE(deepLine);
    EXPECT_TRUE(selfLine);
    PDFDOC::Delete(doc);
  }

  // Two forms drawing one form: one "check_form" trace line per page pass.
  const std::string twice = ResourceFile(
      "twice.pdf", "<< /XObject << /A 10 0 R /B 11 0 R >> >>", "/A Do /B Do",
      {Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /C 12 0 R >> >>", "/C Do"),
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /C 12 0 R >> >>", "/C Do"),
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f")},
      2);
  // Starts the second half with empty recordings, because the chain above has filled the line
  // list.
  InstallRecorders();
  LogLines().clear();
  // Keeps only lines that begin with the reference to object 12, the form both others draw; a
  // match at position 0 is what rfind with start 0 tests.
  g_hooks.log = [](const char* text) {
    if (std::string(text).rfind("check_form: -ref:12:0-", 0) == 0) LogLines().push_back(text);
    return 0;
  };
  const uint32_t savedMode = modeword;
  // The mode word is global, so it is changed for this one run and put back before the assertion,
  // which could otherwise leave the test with it still changed.
  modeword = 0x10;
  PDFDOC* doc = Checked(twice, kPdfA1b);
  modeword = savedMode;
  ASSERT_NE(doc, nullptr);
  // Each page reaches form 12 twice, through /A and through /B. Four lines would mean that a
  // repeated draw is checked again, and one line that the second page is skipped.
  EXPECT_EQ(LogLines().size(), 2u);  // once on each of the two pages
  PDFDOC::Delete(doc);
}

// The enclosing content's graphics state survives a form drawn from a pattern, whose check
// interprets the glyphs of a Type 3 font in its resources (they leave more Q than q).
TEST(FormChecks, EnclosingGraphicsStateKept) {
  RecorderScope recorders;
  // The page saves its state twice, scaling by 2 and then by 3, and fills with the pattern at the
  // inner level. The Q after the fill must bring back the scale of 2. The glyph has three q and
  // five Q, so two of its restores have no match of their own and would reach the page's saved
  // states if the check did not keep them apart.
  const std::string path = ResourceFile(
      "pattern-form.pdf", "<< /Pattern << /P0 10 0 R >> /XObject << /Im0 12 0 R >> >>",
      "q 2 0 0 2 0 0 cm q 3 0 0 3 0 0 cm /Pattern cs /P0 scn 0 0 1 1 re f Q 8 0 0 2 0 0 cm /Im0 Do Q",
      {Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources << /XObject "
              "<< /F 11 0 R >> >>",
              "/F Do 0 0 1 1 re f"),
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /T3 13 0 R >> >>",
              "0 0 1 1 re f"),
       Stream(kImageKeys, kImageData),
       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a 14 0 R >> "
       "/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] >>",
       Stream("", "1 0 0 0 1 1 d1 q q q 5 0 0 5 0 0 cm Q Q Q Q Q 0 0 1 1 re f")});
  PDFDOC* doc = OpenDocument(path, kPdfA1b);
  ASSERT_NE(doc, nullptr);
  // The image is drawn at 8 x 2 units scaled by 2: after the pattern, the CTM is [16 0 0 4].
  g_contentChecks.checkImageXObject = [](PDFDOC* d, const PDFOBJ& image) {
    LogLines().push_back(std::to_string(d->gstate.ctm[0]) + " " + std::to_string(d->gstate.ctm[3]));
    CheckPaintedImage(d, image);
  };
  LogLines().clear();
  CheckPages(doc);
  // One entry means the image was painted once. A state lost in the pattern would show below as a
  // scale other than 2 times 8 and 2 times 2.
  ASSERT_EQ(LogLines().size(), 1u);
  // The zeros come from std::to_string, which writes six decimals.
  EXPECT_EQ(LogLines().back(), "16.000000 4.000000");
  InstallSubsystemPasses();
  PDFDOC::Delete(doc);
}

// All rows share a graphics state /G with an unknown intent. The row with the four known intents
// expects no finding all the same, so /RI counts when gs applies it and not when the resources
// merely hold it.
TEST(RenderingIntent, AllowedByProfile) {
  RecorderScope recorders;
  struct Row {
    const char* name;
    int profile;
    const char* content;
    int findings22;
  };
  const std::vector<Row> rows = {
      {"unknown intent under PDF/A-1b", kPdfA1b, "/Vivid ri", 1},
      {"known intent", kPdfA1b, "/Saturation ri /Perceptual ri /AbsoluteColorimetric ri /RelativeColorimetric ri", 0},
      {"unknown intent under PDF/X-4", kPdfX4, "/Vivid ri", 1},
      {"unknown intent without PDF/A, PDF/E or PDF/X-4 rules", kPdfX1a, "/Vivid ri", 0},
      {"graphics state intent", kPdfA2b, "/G gs", 1},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = ResourceFile("ri" + std::to_string(++number) + ".pdf",
                                          "<< /ExtGState << /G << /RI /Vivid >> >> >>", row.content, {});
    InstallRecorders();
    PDFDOC* doc = Checked(path, row.profile);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(CountCode(22), row.findings22);
    PDFDOC::Delete(doc);
  }
}

// JP2 data made box by box.
std::string Be(uint64_t value, int bytes) {
  // Writes the high byte first, as JP2 requires: Be(16, 4) gives 00 00 00 10. Bytes of the value
  // above the requested width are dropped.
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}
// The length counts its own four bytes and the four of the type, so 7 bytes of content give a box
// of 15. The type must have exactly four characters, or everything after it shifts.
std::string Box(const char* type, const std::string& content) { return Be(8 + content.size(), 4) + type + content; }
// Length 0 means that the box runs to the end of what encloses it, so it makes sense only as the
// last box there.
std::string BoxToEnd(const char* type, const std::string& content) { return Be(0, 4) + type + content; }
// Length 1 says that the real length follows the type as eight bytes, which makes the header 16
// bytes long instead of 8.
std::string XlBox(const char* type, const std::string& content) {
  return Be(1, 4) + type + Be(16 + content.size(), 8) + content;
}
// The depth byte holds the bit count less one: 7 means 8 bits, 0x0B 12, 0x0F 16 and 0x27 40. The
// value 0xFF says that the components differ and that a bpcc box lists their depths. The rest
// describes a 16 by 16 image of three components.
std::string Ihdr(int depthByte) { return Box("ihdr", Be(16, 4) + Be(16, 4) + Be(3, 2) + Be(depthByte, 1) + Be(7, 1) + Be(0, 2)); }
// Method 1 names the space by number: 16 is sRGB and 12 is CMYK. APPROX is the third byte, the one
// by which the rules for several colour boxes tell them apart.
std::string Colr(int approx, int space = 16) { return Box("colr", Be(1, 1) + Be(0, 1) + Be(approx, 1) + Be(space, 4)); }
// Method 2 carries an ICC profile. The bytes here are no real profile, and the row that uses them
// still expects no finding, so the walk goes by the method alone.
std::string IccColr(int approx) { return Box("colr", Be(2, 1) + Be(0, 1) + Be(approx, 1) + "ICCDATA"); }
const std::string kSignature = Box("jP  ", Be(0x0D0A870A, 4));
const std::string kFileType = Box("ftyp", "jp2 " + Be(0, 4) + "jp2 ");
// Starts with the two markers that open a codestream, followed by zeros. It is no decodable image;
// the tests need it only as the place where the colour and header search ends.
const std::string kCodestream = Box("jp2c", Be(0xFF4FFF51, 4) + std::string(32, '\0'));

// Each row holds one layout and the codes expected from it under two profiles, since the same data
// can pass one and fail the other: 12 bits per component is accepted under PDF/A-2b and gives 271
// under PDF/X-4.
TEST(JpxData, BoxWalkFindingsUnderPdfA2AndPdfX4) {
  RecorderScope recorders;
  struct Row {
    const char* name;
    std::string data;
    std::vector<int> pdfA2;
    std::vector<int> pdfX4;
  };
  // A walk that ends early reports what it has not found. A box of length 3 is shorter than its
  // own 8-byte header, so the jp2h after it is not read, and both colour (270) and depth (271) are
  // missing. The cut at 20 bytes leaves two box headers of 8 and the 4-byte height, so the depth
  // byte is not reached. A length of 100000 beyond the data, in contrast, still lets the boxes
  // present be read.
  const std::vector<Row> rows = {
      {"sRGB, 8 bits", kSignature + kFileType + Box("jp2h", Ihdr(7) + Colr(0)) + kCodestream, {}, {}},
      {"bad signature", Box("jP  ", Be(0x0D0A870B, 4)) + kFileType, {269}, {269}},
      {"not a JP2 file", "%PDF-1.4 junk", {269}, {269}},
      {"empty data", "", {269}, {269}},
      {"unaccepted enumerated space only", kSignature + Box("jp2h", Ihdr(7) + Colr(0, 99)) + kCodestream, {270}, {270}},
      {"ICC method accepted", kSignature + Box("jp2h", Ihdr(7) + IccColr(0)) + kCodestream, {}, {}},
      {"per-component depths", kSignature + Box("jp2h", Ihdr(0xFF) + Box("bpcc", Be(7, 1) + Be(7, 1) + Be(7, 1)) + Colr(0)) +
                                   kCodestream,
       {272}, {272}},
      {"16 bits", kSignature + Box("jp2h", Ihdr(0x0F) + Colr(0)) + kCodestream, {}, {}},
      {"12 bits", kSignature + Box("jp2h", Ihdr(0x0B) + Colr(0)) + kCodestream, {}, {271}},
      {"40 bits", kSignature + Box("jp2h", Ihdr(0x27) + Colr(0)) + kCodestream, {271}, {271}},
      {"two colour boxes, APPROX 1 and 2", kSignature + Box("jp2h", Ihdr(7) + Colr(1) + Colr(2)) + kCodestream, {}, {273}},
      {"two colour boxes, APPROX 1 and 1", kSignature + Box("jp2h", Ihdr(7) + Colr(1) + Colr(1)) + kCodestream, {273},
       {273}},
      {"two colour boxes, none APPROX 1", kSignature + Box("jp2h", Ihdr(7) + Colr(0) + Colr(2)) + kCodestream, {274},
       {273, 274}},
      {"header box to the end (LBox 0)", kSignature + kFileType + BoxToEnd("jp2h", Ihdr(7) + Colr(0)), {}, {}},
      {"XLBox before the header", kSignature + XlBox("xml ", std::string(40, 'x')) + Box("jp2h", Ihdr(7) + Colr(0)) + kCodestream,
       {}, {}},
      {"header box with an XLBox", kSignature + XlBox("jp2h", Ihdr(7) + Colr(0)) + kCodestream, {}, {}},
      {"colour box with LBox 0 inside the header", kSignature + Box("jp2h", Ihdr(7) + BoxToEnd("colr", Be(1, 1) + Be(0, 1) + Be(0, 1) + Be(16, 4))) + kCodestream,
       {}, {}},
      {"box shorter than its header ends the walk", kSignature + Be(3, 4) + "junk" + Box("jp2h", Ihdr(7) + Colr(0)),
       {270, 271}, {270, 271}},
      {"header longer than the data", kSignature + Be(100000, 4) + "jp2h" + Ihdr(7) + Colr(0), {}, {}},
      {"cut inside the image header", kSignature + Box("jp2h", Ihdr(7)).substr(0, 20), {270, 271}, {270, 271}},
      {"colour after the codestream is not read", kSignature + Box("jp2h", Ihdr(7)) + kCodestream + Colr(0), {270},
       {270}},
      {"raw codestream", Be(0xFF4FFF51, 4) + std::string(40, '\0'), {}, {}},
  };
  int number = 0;
  for (const Row& row : rows) {
    for (int profile : {kPdfA2b, kPdfX4}) {
      SCOPED_TRACE(std::string(row.name) + (profile == kPdfA2b ? " (PDF/A-2b)" : " (PDF/X-4)"));
      const std::string path = ResourceFile(
          "jpx" + std::to_string(++number) + ".pdf", "<< /XObject << /Im0 10 0 R >> >>", "q 16 0 0 16 0 0 cm /Im0 Do Q",
          {Stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /Filter /JPXDecode", row.data)});
      InstallRecorders();
      PDFDOC* doc = Checked(path, profile);
      ASSERT_NE(doc, nullptr);
      std::vector<int> codes;
      // Only the codes of the JPEG 2000 checks are compared, so findings about other parts of the
      // file do not disturb the rows. Repeats are kept and would fail the comparison.
      for (const Finding& finding : Findings())
        if (finding.code >= 269 && finding.code <= 274) codes.push_back(finding.code);
      std::sort(codes.begin(), codes.end());
      EXPECT_EQ(codes, profile == kPdfA2b ? row.pdfA2 : row.pdfX4);
      PDFDOC::Delete(doc);
    }
  }
}

// Traces under bit 0x40: the raw codestream line, and the CMYK enumerated space noted as an
// image's CMYK use.
TEST(JpxData, TracesAndCmykUse) {
  RecorderScope recorders;
  const uint32_t savedMode = modeword;
  struct Row {
    const char* name;
    std::string data;
    const char* line;
    bool cmyk;
  };
  // With two colour boxes, the first one, which also has the lower APPROX value, decides in both
  // rows: 0 before 1 gives CMYK, 1 before 2 gives sRGB. The numbers in the last line are width,
  // height, components and bits from the image header.
  const std::vector<Row> rows = {
      {"raw codestream", Be(0xFF4FFF51, 4) + std::string(40, '\0'), "RAW JPEG2000 stream", false},
      {"CMYK preferred", kSignature + Box("jp2h", Ihdr(7) + Colr(0, 12) + Colr(1, 16)) + kCodestream,
       "JPX uses DeviceCMYK", true},
      {"sRGB preferred", kSignature + Box("jp2h", Ihdr(7) + Colr(1, 16) + Colr(2, 12)) + kCodestream, "JPX Image: 16*16*3*8",
       false},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = ResourceFile(
        "jpxtrace" + std::to_string(++number) + ".pdf", "<< /XObject << /Im0 10 0 R >> >>", "/Im0 Do",
        {Stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /Filter /JPXDecode", row.data)});
    InstallRecorders();
    // Set for the run of the pass only and restored before the assertion, so a document that does
    // not open cannot leave the changed mode to later rows or tests.
    modeword = 0x40;
    PDFDOC* doc = Checked(path, kPdfA2b);
    modeword = savedMode;
    ASSERT_NE(doc, nullptr);
    bool found = false;
    for (const std::string& line : Lines()) found = found || line.find(row.line) != std::string::npos;
    EXPECT_TRUE(found) << row.line;
    bool cmyk = false;
    // Both the name and the exact usage 2 must match, so DeviceCMYK noted for some other use would
    // not count. The sRGB row checks that a CMYK box that is present but not chosen leaves no such
    // entry.
    for (const auto& check : ColourChecks()) cmyk = cmyk || (check.first == "DeviceCMYK" && check.second == 2);
    EXPECT_EQ(cmyk, row.cmyk);
    PDFDOC::Delete(doc);
  }
}

}  // namespace
