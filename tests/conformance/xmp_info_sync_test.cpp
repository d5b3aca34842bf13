// The information dictionary and the packet in step: the checking direction's findings and
// repairs, the save-time merge by date, custom keys as pdfx names and back, and the
// identification schemas of PDF/A, PDF/X and PDF/UA.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conformance/conformance_state.h"
#include "conformance/xmp_processor.h"
#include "engine/filter.h"
#include "engine/pdfdoc.h"
#include "engine/pdfdoc_edits.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"

namespace {

// A finding as the report hook saw it, with a null text stored as "". The tests compare whole
// vectors of these, so the order of the findings counts as well as their texts.
struct SEEN {
  int code;
  std::string text1, text2;
  bool operator==(const SEEN& other) const {
    return code == other.code && text1 == other.text1 && text2 == other.text2;
  }
};
// Lets a failed comparison print the finding in readable form. It has to stay in the namespace of
// SEEN, where argument-dependent lookup finds it for gtest.
std::ostream& operator<<(std::ostream& out, const SEEN& seen) {
  return out << seen.code << " (" << seen.text1 << ", " << seen.text2 << ")";
}

// One list for the whole program, because the report hook captures nothing and so cannot reach a
// particular DOCUMENT. Constructing a DOCUMENT empties it.
std::vector<SEEN>& Seen() {
  static std::vector<SEEN> seen;
  return seen;
}

// A new document of the profile with an /Info dictionary of the entries and its packet read from
// the description; the findings recorded from here on.
class DOCUMENT {
 public:
  DOCUMENT(int profile, const std::vector<std::pair<PredefinedName, std::string>>& entries,
           const std::string& description)
      : saved_(g_hooks) {
    doc_ = NewDocument(nullptr, profile);
    info_.InitDict(8);
    for (const auto& [key, value] : entries) {
      PDFOBJ text;
      text.InitString(value.c_str());
      info_.DictPut(Atom(key), text);
    }
    // The dictionary is hung into the trailer while info_ stays at hand for the tests.
    // SaveMergeByDate depends on both being the same dictionary: UpdateOnSave() gets no dictionary
    // passed, yet its result is read through info_.
    doc_->sections.head->trailer.DictPut(Atom(N_Info), info_);
    const std::string packet =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
        "xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
        "xmlns:pdf='http://ns.adobe.com/pdf/1.3/' xmlns:pdfx='http://ns.adobe.com/pdfx/1.3/' "
        "xmlns:pdfxid='http://www.npes.org/pdfx/ns/id/' xmlns:pdfe='http://www.aiim.org/pdfe/ns/id/' "
        "xmlns:pdfuaid='http://www.aiim.org/pdfua/ns/id/'><rdf:Description rdf:about=''>" +
        description + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    auto* bytes = new PDFOSTREAM;
    bytes->Write(packet.data(), static_cast<int64_t>(packet.size()));
    // Back to the first byte, so that the read sees the packet from its beginning.
    bytes->Seek(0);
    xmp().BeginRead(bytes);
    xmp().ReadPacket();
    xmp().CloseInput();
    // The set-up packet has to read without errors, or the findings of the call under test would
    // rest on a half-read packet. The hook is installed after this, so the read itself adds
    // nothing to Seen().
    EXPECT_EQ(xmp().errorCount, 0);
    Seen().clear();
    g_hooks.report = [](const REPORTREC* record) {
      Seen().push_back({record->code, record->text1 ? record->text1 : "", record->text2 ? record->text2 : ""});
      return 0;
    };
  }
  // The hooks go back first, so that a report made while the document is deleted no longer lands
  // in Seen().
  ~DOCUMENT() {
    g_hooks = saved_;
    PDFDOC::Delete(doc_);
  }
  // A copy would delete the same doc_ a second time and restore the hooks twice.
  DOCUMENT(const DOCUMENT&) = delete;
  DOCUMENT& operator=(const DOCUMENT&) = delete;

  XMPPROCESSOR& xmp() { return ConformanceState(doc_).xmp; }
  PDFOBJ& info() { return info_; }
  PDFDOC* doc() { return doc_; }
  // The first item (or the text) of a top-level property, "" when none.
  std::string Value(const char* name) {
    // A missing property and one with empty text both give "", so tests that care about presence
    // ask FindTriple() instead.
    const XMPTRIPLE* triple = xmp().FirstItem(xmp().FindTriple(kXmpTopSubject, name));
    return triple ? triple->object : "";
  }
  // The number of items of a container property.
  int Items(const char* name) {
    // The object of the container's triple is the subject of its items, which are numbered from 1.
    // Counting stops at the first number not found: with two authors, 1 and 2 are found, 3 is not,
    // and the result is 2. A missing property gives 0.
    const XMPTRIPLE* triple = xmp().FindTriple(kXmpTopSubject, name);
    int n = 0;
    while (triple && xmp().FindTriple(triple->object, xmp().ItemPredicate(n + 1))) ++n;
    return n;
  }
  std::string InfoText(PDFNAME* key) {
    PDFOBJ value = info_.DictGet(key);
    const char* text = xmp().PdfTextToUtf8(value);
    return text ? text : "";
  }
  // An absent key reads as a null object. InfoText() cannot show this, since it gives "" for an
  // absent key too.
  bool InfoHas(PDFNAME* key) { return info_.DictGet(key).type != OBJ_NULL; }

 private:
  HostHooks saved_;
  PDFDOC* doc_ = nullptr;
  PDFOBJ info_;
};

constexpr int kPdfA1b = 0x08;
constexpr int kPdfX1a = 0x1A;
constexpr int kPdfX3 = 0x1B;
constexpr int kPdfX4 = 0x1F;
constexpr int kPdfUA1 = 0x0B;
constexpr int kNoProfile = 0xDF;

// The x-default item comes first, so Value() gives "B" until a sync replaces it.
const char kTwoTitles[] =
    "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>B</rdf:li><rdf:li xml:lang='de'>C</rdf:li></rdf:Alt></dc:title>";

TEST(XmpInfo, CheckingDirectionReportsAndTakesInfo) {
  struct Row {
    const char* name;
    int profile;
    std::vector<std::pair<PredefinedName, std::string>> info;
    std::string description;
    // In exact order. text1 is the packet's value and text2 the one in Info, in its own notation
    // for dates; both are empty when the packet lacks the property.
    std::vector<SEEN> findings;
    const char* property;
    const char* value;
  };
  // The date rows compare instants, not texts: 14:39:22 at -07:00 on the 17th and 00:39:22 at
  // +03:00 on the 18th are both 21:39:22 UTC on the 17th, so there is no finding. A later ModDate
  // is held against both xmp:ModifyDate and xmp:MetadataDate, hence two findings, 115 before 114.
  const std::vector<Row> rows = {
      {"title differs: the other items go", kPdfA1b, {{N_Title, "A"}}, kTwoTitles, {{83, "B", "A"}}, "dc:title", "A"},
      {"title missing", kPdfA1b, {{N_Title, "A"}}, "", {{84, "", ""}}, "dc:title", "A"},
      {"author differs", kPdfA1b, {{N_Author, "Ann"}},
       "<dc:creator><rdf:Seq><rdf:li>Bob</rdf:li><rdf:li>Cy</rdf:li></rdf:Seq></dc:creator>", {{59, "Bob", "Ann"}},
       "dc:creator", "Ann"},
      {"keywords missing", kPdfA1b, {{N_Keywords, "k"}}, "", {{96, "", ""}}, "pdf:Keywords", "k"},
      // The same instant at another zone offset: no finding, and the packet states it as Info does,
      // so that the two texts read alike.
      {"creation date the same instant", kPdfA1b, {{N_CreationDate, "D:20240101120000+01'00'"}},
       "<xmp:CreateDate>2024-01-01T11:00:00Z</xmp:CreateDate>", {}, "xmp:CreateDate", "2024-01-01T12:00:00+01:00"},
      {"modification date the same instant", kPdfA1b, {{N_ModDate, "D:20240418003922+03'00'"}},
       "<xmp:ModifyDate>2024-04-17T14:39:22-07:00</xmp:ModifyDate>", {}, "xmp:ModifyDate",
       "2024-04-18T00:39:22+03:00"},
      {"creation date in the same form", kPdfA1b, {{N_CreationDate, "D:20240101120000Z"}},
       "<xmp:CreateDate>2024-01-01T12:00:00Z</xmp:CreateDate>", {}, "xmp:CreateDate", "2024-01-01T12:00:00Z"},
      {"modification date later", kPdfA1b, {{N_ModDate, "D:20240102000000Z"}},
       "<xmp:ModifyDate>2024-01-01T00:00:00Z</xmp:ModifyDate><xmp:MetadataDate>2024-01-01T00:00:00Z</xmp:MetadataDate>",
       {{115, "2024-01-01T00:00:00Z", "D:20240102000000Z"}, {114, "2024-01-01T00:00:00Z", "D:20240102000000Z"}},
       "xmp:MetadataDate", "2024-01-02T00:00:00Z"},
      {"PDF/X-1a: a missing creator tool is left", kPdfX1a, {{N_Creator, "c"}}, "", {}, "xmp:CreatorTool", ""},
      {"PDF/X-1a: a differing one is taken", kPdfX1a, {{N_Creator, "c"}}, "<xmp:CreatorTool>d</xmp:CreatorTool>",
       {{112, "d", "c"}}, "xmp:CreatorTool", "c"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new document for the row, so neither findings nor repairs carry over from the one before.
    DOCUMENT document(row.profile, row.info, row.description);
    document.xmp().SyncInfoToXmp(document.info());
    EXPECT_EQ(Seen(), row.findings);
    EXPECT_EQ(document.Value(row.property), row.value);
  }
  // Value() looks at the first item alone and cannot tell whether the German title is gone; the
  // count can.
  DOCUMENT titles(kPdfA1b, {{N_Title, "A"}}, kTwoTitles);
  titles.xmp().SyncInfoToXmp(titles.info());
  EXPECT_EQ(titles.Items("dc:title"), 1);
}

TEST(XmpInfo, SaveMergeByDate) {
  // The literals are split after \x82 because a hex escape would otherwise swallow the digits that
  // follow. The three bytes are U+2182, and 0031 after it is the code of "1", so this property
  // stands for the key Key1.
  const std::string packet =
      "<xmp:MetadataDate>2024-01-01T00:00:00Z</xmp:MetadataDate><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Xmp"
      "</rdf:li></rdf:Alt></dc:title><dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq>"
      "</dc:creator><pdf:PDFVersion>1.7</pdf:PDFVersion><pdfx:Key\xE2\x86\x82" "0031>one</pdfx:Key\xE2\x86\x82" "0031>";
  struct Row {
    const char* name;
    // Weighed against the packet's xmp:MetadataDate of 2024-01-01: a day later makes Info the
    // newer side, a day earlier the packet.
    const char* modDate;
    const char* title;        // both sides afterwards
    const char* xmpCompany;   // "" when the packet has none
  };
  const Row rows[] = {
      {"Info newer: Info overwrites", "D:20240102000000Z", "Info", "Acme"},
      {"Info older: the packet wins, custom keys stay in Info", "D:20231231000000Z", "Xmp", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DOCUMENT document(kNoProfile, {{N_Title, "Info"}, {N_ModDate, row.modDate}}, packet);
    // Put in by hand, because the constructor takes predefined names as keys and Company is not
    // given as one.
    PDFOBJ company;
    company.InitString("Acme");
    document.info().DictPut(PDFNAME::Intern("Company"), company);
    document.xmp().UpdateOnSave();
    // The merge on saving is silent, even where the two sides differ, unlike the checking
    // direction.
    EXPECT_TRUE(Seen().empty());
    EXPECT_EQ(document.Value("dc:title"), row.title);
    EXPECT_EQ(document.InfoText(Atom(N_Title)), row.title);
    // When the packet wins, the custom key is not copied into it, but the next check shows that
    // Info keeps it.
    EXPECT_EQ(document.Value("pdfx:Company"), row.xmpCompany);
    EXPECT_EQ(document.InfoText(PDFNAME::Intern("Company")), "Acme");
    // XMP to Info: the pdf and pdfx customs, the first author; every author stays in XMP.
    EXPECT_EQ(document.InfoText(PDFNAME::Intern("PDFVersion")), "1.7");
    EXPECT_EQ(document.InfoText(PDFNAME::Intern("Key1")), "one");
    EXPECT_EQ(document.InfoText(Atom(N_Author)), "Ann");
    EXPECT_EQ(document.Items("dc:creator"), 2);
  }
}

TEST(XmpInfo, CustomKeysAsNamesAndBack) {
  struct Row {
    // Letters, "." and "-" stay as they are; a digit or space becomes U+2182 and four hex digits.
    // A character beyond U+FFFF is written as its two UTF-16 units: U+F0000 less 0x10000 is
    // 0xE0000, whose upper ten bits 0x380 give DB80 and whose lower ten bits give DC00. An empty
    // key and one that is not valid UTF-8 have no name.
    const char* key;
    const char* name;  // null: no name
  } rows[] = {
      {"Company", "pdfx:Company"},
      {"Key1", "pdfx:Key\xE2\x86\x82" "0031"},
      {"Rev 2", "pdfx:Rev\xE2\x86\x82" "0020\xE2\x86\x82" "0032"},
      {"1st", "pdfx:\xE2\x86\x82" "0031st"},
      {"a.b-c", "pdfx:a.b-c"},
      {"\xF3\xB0\x80\x80x", "pdfx:\xE2\x86\x82" "DB80\xE2\x86\x82" "DC00x"},  // U+F0000, above the name ranges
      {"", nullptr},
      {"\xFFkey", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    DOCUMENT document(kNoProfile, {}, "");
    const char* name = document.xmp().CustomPropertyName(row.key);
    if (!row.name) {
      EXPECT_EQ(name, nullptr);
      continue;
    }
    // ASSERT, because the name is passed on to the calls below. It ends the whole test, not just
    // this row.
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, row.name);
    EXPECT_TRUE(document.xmp().IsWritableName(name));
    document.xmp().SetTopLevelText(name, "v");
    // The way back: Info began empty, so a "v" under the original key can only have come from the
    // packet, by undoing the escapes.
    document.xmp().CopyCustomToInfo("pdfx:", document.info());
    EXPECT_EQ(document.InfoText(PDFNAME::Intern(row.key)), "v");
  }
}

TEST(XmpIdentification, PdfAExtensionSchemaOnlyBesidePdfE) {
  for (const bool pdfe : {false, true}) {
    SCOPED_TRACE(pdfe ? "PDF/E packet" : "plain packet");
    DOCUMENT document(kNoProfile, {}, pdfe ? "<pdfe:ISO_PDFEVersion>PDF/E-1</pdfe:ISO_PDFEVersion>" : "");
    document.xmp().SetPdfaIdentification("2", "B");
    EXPECT_EQ(document.Value("pdfaid:part"), "2");
    EXPECT_EQ(document.Value("pdfaid:conformance"), "B");
    // Compares presence with the flag, so the plain packet must lack the extension schema just as
    // the PDF/E packet must have it.
    EXPECT_EQ(document.xmp().FindTriple(kXmpTopSubject, "pdfaExtension:schemas") != nullptr, pdfe);
  }
}

TEST(XmpIdentification, PdfXVersionsAndTrapping) {
  struct Row {
    const char* name;
    int profile;
    std::vector<std::pair<PredefinedName, std::string>> info;
    std::vector<int> codes;
    const char* version;
  };
  const std::vector<Row> rows = {
      {"X-1a of 2001", kPdfX1a,
       {{N_Title, "t"}, {N_CreationDate, "D:2020"}, {N_ModDate, "D:2021"}, {N_GTS_PDFXVersion, "PDF/X-1a:2001"}},
       {336}, "PDF/X-1a:2003"},
      {"X-3 of 2002", kPdfX3, {{N_Title, "t"}, {N_CreationDate, "D:2020"}, {N_ModDate, "D:2021"}, {N_GTS_PDFXVersion, "PDF/X-3:2002"}},
       {}, "PDF/X-3:2003"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DOCUMENT document(row.profile, row.info, "");
    // No /Trapped: 335, and /False.
    document.xmp().SyncPdfX1aX3(row.profile == kPdfX3, document.info());
    std::vector<int> codes;
    // Keeps the codes from 333 to 342; other findings of the same sync do not matter here.
    for (const SEEN& seen : Seen())
      if (seen.code >= 333 && seen.code <= 342) codes.push_back(seen.code);
    std::vector<int> expected = row.codes;
    // Neither row has /Trapped, so 335 is expected in both, after the row's own codes.
    expected.push_back(335);
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(document.InfoText(Atom(N_GTS_PDFXVersion)), row.version);
    EXPECT_EQ(document.Value("pdfxid:GTS_PDFXVersion"), row.version);
    // In Info the value has to be a name object, not a string; in the packet it is the text
    // "False".
    EXPECT_TRUE(PDFOBJ::IsName(document.info().DictGet(Atom(N_Trapped)), Atom(N_False)));
    EXPECT_EQ(document.Value("pdf:Trapped"), "False");
  }

  DOCUMENT x4(kPdfX4, {{N_CreationDate, "D:2020"}, {N_ModDate, "D:2021"}},
              "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>t</rdf:li></rdf:Alt></dc:title><pdf:Trapped>True</pdf:Trapped>");
  // Set separately, because the constructor makes strings and /Trapped is a name. It contradicts
  // the packet's True on purpose: afterwards the Info entry is gone and the packet's value stands.
  x4.info().DictPut(Atom(N_Trapped), NameObject(Atom(N_False)));
  x4.xmp().SyncPdfX4Family("4", x4.info());
  std::vector<int> codes;
  for (const SEEN& seen : Seen()) codes.push_back(seen.code);
  // The full list in order, with no filter on the codes as in the loop above.
  EXPECT_EQ(codes, (std::vector<int>{111, 116, 353, 351, 362, 363, 364}));
  EXPECT_FALSE(x4.InfoHas(Atom(N_Trapped)));
  EXPECT_EQ(x4.Value("pdf:Trapped"), "True");
  EXPECT_EQ(x4.InfoText(Atom(N_GTS_PDFXVersion)), "PDF/X-4");
  EXPECT_EQ(x4.Value("pdfxid:GTS_PDFXVersion"), "PDF/X-4");
  // The identifier differs from run to run, so its form is checked: a version 4 UUID has 4 at the
  // head of the third group and 8, 9, a or b at the head of the fourth.
  EXPECT_TRUE(std::regex_match(x4.Value("xmpMM:DocumentID"),
                               std::regex("uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << x4.Value("xmpMM:DocumentID");
  EXPECT_EQ(x4.Value("xmpMM:RenditionClass"), "default");
  EXPECT_EQ(x4.Value("xmpMM:VersionID"), "1");
}

TEST(XmpIdentification, PdfUaPart) {
  const std::string title = "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>t</rdf:li></rdf:Alt></dc:title>";
  struct Row {
    std::string description;
    std::vector<int> codes;
  };
  // The first three rows carry a title, so that the part alone decides: missing gives 347, a value
  // of 2 gives 348, and 1 gives nothing. The last row has the right part and no title, which gives
  // 319.
  const std::vector<Row> rows = {
      {title, {347}},
      {title + "<pdfuaid:part>2</pdfuaid:part>", {348}},
      {title + "<pdfuaid:part>1</pdfuaid:part>", {}},
      {"<pdfuaid:part>1</pdfuaid:part>", {319}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    DOCUMENT document(kPdfUA1, {}, row.description);
    document.xmp().SyncPdfUA(document.info());
    std::vector<int> codes;
    for (const SEEN& seen : Seen()) codes.push_back(seen.code);
    EXPECT_EQ(codes, row.codes);
    // Whatever the row began with, the part ends as "1" and the extension schema is present, even
    // where nothing was reported.
    EXPECT_EQ(document.Value("pdfuaid:part"), "1");
    EXPECT_NE(document.xmp().FindTriple(kXmpTopSubject, "pdfaExtension:schemas"), nullptr);
  }
}

}  // namespace
