// The tagged-PDF checks on small files: the catalogue's language and mark information, the
// structure element rules (types through the RoleMap, headings, nesting, alternate descriptions,
// the accessibility tallies kept per element), tables and figures, the ParentTree, marked
// content at text, paths and images, the RoleMap rules, and walks that end on hostile trees.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/tag_fixtures.h"
#include "conformance/structure_types.h"
#include "conformance/tag_checks.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"

using namespace tagtest;

namespace {

// One case of a table-driven test. RunRows builds a file from the default TAGSPEC as changed by
// edit, checks it under profile and compares the findings with expected. The name shows up just in
// the failure trace, so it can say freely what the case is about.
struct Row {
  const char* name;
  int profile;
  // Called without a test for emptiness, and an empty std::function would throw. A row that
  // changes nothing therefore passes a lambda with an empty body.
  std::function<void(TAGSPEC&)> edit;
  std::vector<std::string> expected;  // "code@object", sorted
  // Asks for the text of a finding after its place, as in "461@0:1-pt". Findings without a text
  // keep the short form, so "308@22" and "325@22:LBody" can stand in one row. It is the last
  // member and has a default, so rows that compare codes and objects alone leave it out.
  bool withTexts = false;
};

// Each row starts from a fresh TAGSPEC, so an edit can't leak into the next case. The prefix and a
// running number name the file ("grid1.pdf", "grid2.pdf"), so two callers need different prefixes
// to keep their files apart. A file that doesn't open ends the run at that row, since ASSERT_NE
// returns from this function.
void RunRows(const char* prefix, const std::vector<Row>& rows) {
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TAGSPEC spec;
    row.edit(spec);
    PDFDOC* doc = CheckedTags(TaggedFile(std::string(prefix) + std::to_string(++number) + ".pdf", spec), row.profile);
    ASSERT_NE(doc, nullptr);
    std::vector<std::string> expected = row.expected;
    // Rows may list their codes in the order that reads best, such as "454@31" before "314@21".
    // Sorting a copy as strings puts both sides into the same order before they are joined and
    // compared.
    std::sort(expected.begin(), expected.end());
    // An EXPECT rather than an ASSERT: a mismatch is recorded, the document below is still deleted
    // and the remaining rows still run.
    EXPECT_EQ(Joined(TagCodes(row.withTexts)), Joined(expected));
    PDFDOC::Delete(doc);
  }
}

// Root kids 20 (the P that holds the page's text) and the given elements.
std::function<void(TAGSPEC&)> Kids(std::map<int, std::string> elements, std::string rootKids = "",
                                   std::string rootKeys = "") {
  // Captures by value, because the returned function is called later from RunRows, when the
  // parameters of Kids are long gone.
  return [=](TAGSPEC& spec) {
    // With no rootKids given, each element of the map becomes a kid of the root, in ascending
    // object number because std::map iterates by key. Elements 21 and 22 give "[20 0 R 21 0 R 22 0
    // R]", so the numbers also fix the order in which headings are met. A row with nested
    // elements, or with objects that are no elements such as annotations, must pass rootKids
    // itself, or the inner ones would hang from the root as well.
    std::string kids = "[20 0 R";
    for (const auto& element : elements) {
      if (rootKids.empty()) kids += " " + std::to_string(element.first) + " 0 R";
      spec.objects[element.first] = element.second;
    }
    spec.rootKids = rootKids.empty() ? kids + "]" : rootKids;
    // Appends to the root's keys, so the fixture's own keys stay in place. The leading space keeps
    // the added key apart from the text before it.
    spec.rootKeys += " " + rootKeys;
  };
}

// Rows here assign catalogKeys outright, which drops the fixture's defaults. Each one must
// therefore name the language and mark information it wants to keep out of the findings. Findings
// about the catalogue or the tree as a whole carry object number 0.
TEST(TagChecks, CatalogueLanguageAndMarkInformation) {
  const std::vector<Row> rows = {
      {"PDF/UA without /Lang: 47", kPdfUA, [](TAGSPEC& s) { s.catalogKeys = "/MarkInfo << /Marked true >>"; },
       {"47@0"}},
      {"an empty /Lang is none: 47", kPdfUA, [](TAGSPEC& s) { s.catalogKeys = "/MarkInfo << /Marked true >> /Lang ()"; },
       {"47@0"}},
      {"PDF/A-2a does not ask for /Lang", kPdfA2a, [](TAGSPEC& s) { s.catalogKeys = "/MarkInfo << /Marked true >>"; }, {}},
      {"no mark information: 53", kPdfA2a, [](TAGSPEC& s) { s.catalogKeys = "/Lang (en)"; }, {"53@0"}},
      {"not marked: 51", kPdfA2a, [](TAGSPEC& s) { s.catalogKeys = "/Lang (en) /MarkInfo << /Marked false >>"; },
       {"51@0"}},
      {"PDF/A-1a: /Suspects false is removed: 52", kPdfA1a,
       [](TAGSPEC& s) { s.catalogKeys = "/Lang (en) /MarkInfo << /Marked true /Suspects false >>"; }, {"52@0"}},
      {"PDF/UA keeps /Suspects false", kPdfUA,
       [](TAGSPEC& s) { s.catalogKeys = "/Lang (en) /MarkInfo << /Marked true /Suspects false >>"; }, {}},
      {"PDF/UA: /Suspects true: 377", kPdfUA,
       [](TAGSPEC& s) { s.catalogKeys = "/Lang (en) /MarkInfo << /Marked true /Suspects true >>"; }, {"377@0"}},
      {"no structure tree: 156", kPdfA2a,
       [](TAGSPEC& s) {
         // The content is replaced along with the tree: the new text has no marked-content
         // operators, so no MCID on the page refers to a tree that isn't there.
         s.structTree = false;
         s.content = "BT /F1 12 Tf 10 10 Td (x) Tj ET";
       },
       {"156@0"}},
      {"a root of another type: 155", kPdfA2a, [](TAGSPEC& s) { s.rootKeys = "/Type /StructRoot"; }, {"155@0"}},
  };
  RunRows("catalogue", rows);

  // Kind 4 where nothing repairs, kind 3 for the removed entry, which is gone afterwards.
  TAGSPEC spec;
  // Breaks both rules in one dictionary, so a single run shows the two outcomes side by side:
  // /Marked false is reported and can't be repaired, /Suspects false is reported and taken out.
  spec.catalogKeys = "/Lang (en) /MarkInfo << /Marked false /Suspects false >>";
  PDFDOC* doc = CheckedTags(TaggedFile("suspects.pdf", spec), kPdfA1a);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(KindOf(51), 4);
  EXPECT_EQ(KindOf(52), 3);
  // The check edits the opened document itself, so the removal shows here without a save. Looking
  // up a key that is gone resolves to a null object.
  EXPECT_EQ(doc->catalog.DictGet(Atom(N_MarkInfo)).DictGet(Atom(N_Suspects)).ResolvedType(), OBJ_NULL);
  PDFDOC::Delete(doc);

  // The accessibility profile with the default-language bit writes /Lang (en) instead of 47.
  spec = TAGSPEC();
  // Leaves out /Lang, so that the check has a language to fill in.
  spec.catalogKeys = "/MarkInfo << /Marked true >>";
  // Turns the page's paragraph into a heading, since a file with no heading at all gets 456 under
  // the accessibility profile and the findings below must be empty.
  spec.objects[20] = Element("H1", "0");
  // The steps are written out here instead of calling CheckedTags, because the mode bit has to be
  // set after the document is opened and before the checks run.
  PrepareTagChecks();
  doc = OpenDocument(TaggedFile("language.pdf", spec), kAccessibility);
  ASSERT_NE(doc, nullptr);
  // Drops whatever was recorded while opening, so that the comparison below covers the checks
  // alone.
  TagFindings().clear();
  // modeword is state shared by the whole process. It is set just around RunChecks and put back to
  // 0 right after, or later tests in the same run would also have their missing /Lang filled in
  // and lose their 47.
  modeword = 0x2000;
  RunChecks(doc);
  modeword = 0;
  EXPECT_EQ(Joined(TagCodes()), "");
  PDFOBJ language = doc->catalog.DictGet(Atom(N_Lang));
  // Deref has to come first: it resolves a possible reference and proves the type before the
  // string member of the union is read.
  ASSERT_EQ(language.Deref(), OBJ_STRING);
  // Built from pointer and length, so the comparison doesn't rely on a terminating zero and would
  // notice extra bytes.
  EXPECT_EQ(std::string(language.u.string->bytes, language.u.string->length), "en");
  PDFDOC::Delete(doc);
}

// A /Lang of the catalogue or of an element is a language tag: letters first, subtags of letters
// and digits, each 1 to 8 long, joined by hyphens.
TEST(TagChecks, LanguageTags) {
  // Takes the language in PDF syntax, brackets included, so a row can give a literal string "(en)"
  // or a hexadecimal one "<FEFF0065006E>". The mark information is kept valid, which leaves the
  // tag as the one thing judged.
  auto catalogue = [](const std::string& language) {
    return [=](TAGSPEC& s) { s.catalogKeys = "/MarkInfo << /Marked true >> /Lang " + language; };
  };
  // The cases sit on both sides of the length limit: "1234abcd" has 8 characters and passes,
  // "1234abcde" and "portugues" have 9 and fail. <FEFF0065006E> is a byte order mark followed by
  // "en", so the text is decoded before it is judged, while <FEFF043F0442> decodes to two Cyrillic
  // letters and fails. An empty string counts as a missing language under PDF/UA (47 in the test
  // above) but passes under PDF/A-2a.
  const std::vector<Row> rows = {
      {"one letter", kPdfUA, catalogue("(p)"), {}},
      {"a script and a region", kPdfUA, catalogue("(zh-Hant-HK)"), {}},
      {"a registered tag with digits in a subtag", kPdfUA, catalogue("(ru-petr1708)"), {}},
      {"an eight-character subtag", kPdfUA, catalogue("(nl-1234abcd)"), {}},
      {"a UTF-16 text string of ASCII letters", kPdfUA, catalogue("<FEFF0065006E>"), {}},
      {"digits in the primary tag: 461", kPdfUA, catalogue("(1-pt)"), {"461@0:1-pt"}, true},
      {"a nine-letter primary tag: 461", kPdfUA, catalogue("(portugues-pt)"), {"461@0"}},
      {"a nine-character subtag: 461", kPdfUA, catalogue("(nl-1234abcde)"), {"461@0"}},
      {"an empty primary tag: 461", kPdfUA, catalogue("(-BG)"), {"461@0"}},
      {"an empty last subtag: 461", kPdfUA, catalogue("(en-)"), {"461@0"}},
      {"two hyphens: 461", kPdfUA, catalogue("(en--US)"), {"461@0"}},
      {"another delimiter: 461", kPdfUA, catalogue("(de/AT)"), {"461@0"}},
      {"letters outside ASCII: 461", kPdfUA, catalogue("<FEFF043F0442>"), {"461@0"}},
      {"PDF/A-1a judges the tag too", kPdfA1a, catalogue("(15-HR)"), {"461@0"}},
      {"an empty /Lang is an unknown language under PDF/A-2a", kPdfA2a, catalogue("()"), {}},
      {"an element's /Lang: 461 at the element", kPdfA2a, Kids({{21, Element("Span", "[]", "/Lang (de/AT)")}}), {"461@21"}},
      {"an element's good /Lang", kPdfUA, Kids({{21, Element("Span", "[]", "/Lang (hr-ba)")}}), {}},
      {"the accessibility profile does not judge it", kAccessibility,
       [](TAGSPEC& s) {
         // The same bad tag that gives 461 under PDF/UA, here expected to pass. The heading on the
         // next line keeps 456 out of the result.
         s.catalogKeys = "/Lang (1-pt)";
         s.objects[20] = Element("H1", "0");
       },
       {}},
  };
  RunRows("language", rows);
}

// Object 20, the paragraph with the page's text, stays the first kid of the root in these rows.
// The elements under test start at 21, so the number after "@" tells which of them was blamed.
TEST(TagChecks, ElementRules) {
  // Gives a Figure both things PDF/UA asks of it here, a description (else 132) and a layout box
  // (else 407).
  const std::string box = "/Alt (a red square) /A << /O /Layout /BBox [0 0 9 9] >>";
  // A misplaced child can break two rules at once: an LBody directly in an L is in the wrong
  // parent (308) and is also a kid the list may not hold (325), both reported at the child.
  // Heading levels are compared after the RoleMap: H1, MyHead mapped to H2, then H4 skips level 3,
  // so 307 falls on object 23 and not on 22. An Annot element needs a description as soon as one
  // of its annotations is shown, so a hidden one beside a visible one doesn't excuse it.
  const std::vector<Row> rows = {
      {"H1 then H3: 307 at the H3", kPdfUA, Kids({{21, Element("H1", "[]")}, {22, Element("H3", "[]")}}), {"307@22"}},
      {"the first heading H2: 459", kPdfUA, Kids({{21, Element("H2", "[]")}, {22, Element("H3", "[]")}}), {"459@21"}},
      {"a type the RoleMap maps to H2 is a heading of level 2", kPdfUA,
       Kids({{21, Element("H1", "[]")}, {22, Element("MyHead", "[]")}, {23, Element("H4", "[]")}}, "",
            "/RoleMap << /MyHead /H2 >>"),
       {"307@23"}},
      {"LI outside a list: 309", kPdfUA, Kids({{21, Element("LI", "[]")}}), {"309@21"}},
      {"LBody in a list: 308 and 325", kPdfUA, Kids({{21, Element("L", "[22 0 R]")}, {22, Element("LBody", "[]")}}, "[20 0 R 21 0 R]"),
       {"308@22", "325@22:LBody"}, true},
      {"TD in a table: 310 and 458", kPdfUA, Kids({{21, Element("Table", "[22 0 R]")}, {22, Element("TD", "[]")}}, "[20 0 R 21 0 R]"),
       {"310@22", "458@22:TD"}, true},
      {"TR outside a table: 311", kPdfUA, Kids({{21, Element("TR", "[]")}}), {"311@21"}},
      {"P in a row: 457", kPdfUA,
       Kids({{21, Element("Table", "[22 0 R]")}, {22, Element("TR", "[23 0 R]")}, {23, Element("P", "[]")}}, "[20 0 R 21 0 R]"),
       {"457@23:P"}, true},
      {"Span in a list item: 327", kPdfUA,
       Kids({{21, Element("L", "[22 0 R]")}, {22, Element("LI", "[23 0 R]")}, {23, Element("Span", "[]")}}, "[20 0 R 21 0 R]"),
       {"327@23:Span"}, true},
      {"a list opening with a Caption and holding a nested list", kPdfUA,
       Kids({{21, Element("L", "[22 0 R 23 0 R 24 0 R]")}, {22, Element("Caption", "[]")}, {23, Element("LI", "[]")},
             {24, Element("L", "[25 0 R]")}, {25, Element("LI", "[]")}},
            "[20 0 R 21 0 R]"),
       {}},
      {"a Caption after an item: 325", kPdfUA,
       Kids({{21, Element("L", "[22 0 R 23 0 R]")}, {22, Element("LI", "[]")}, {23, Element("Caption", "[]")}}, "[20 0 R 21 0 R]"),
       {"325@23"}},
      {"a type that is not standard: 158 with its name", kPdfA2a, Kids({{21, Element("Custom", "[]")}}), {"158@21:Custom"}, true},
      {"the RoleMap maps it to P", kPdfA2a, Kids({{21, Element("Custom", "[]")}}, "", "/RoleMap << /Custom /P >>"), {}},
      {"a RoleMap cycle: 158", kPdfA2a, Kids({{21, Element("X1", "[]")}}, "", "/RoleMap << /X1 /X2 /X2 /X1 >>"), {"158@21"}},
      {"PDF/A-1a: THead is no PDF 1.4 type: 158", kPdfA1a,
       Kids({{21, Element("Table", "[22 0 R]")}, {22, Element("THead", "[]")}}, "[20 0 R 21 0 R]"), {"158@22:THead"}, true},
      {"PDF/A-1a: THead mapped to a PDF 1.4 type", kPdfA1a,
       Kids({{21, Element("Table", "[22 0 R]")}, {22, Element("THead", "[]")}}, "[20 0 R 21 0 R]", "/RoleMap << /THead /Div >>"),
       {}},
      {"an element /Type other than StructElem: 174", kPdfA2a, Kids({{21, "<< /Type /Foo /S /P /K [] >>"}}), {"174@21"}},
      {"PDF/A-1a: an element without /Type: 175", kPdfA1a, Kids({{21, "<< /S /P /K [] >>"}}), {"175@21"}},
      {"PDF/UA: Figure without /Alt: 132", kPdfUA, Kids({{21, Element("Figure", "[]", "/A << /O /Layout /BBox [0 0 9 9] >>")}}),
       {"132@21"}},
      {"accessibility: Figure without /Alt: 318", kAccessibility,
       Kids({{21, Element("H1", "[]")}, {22, Element("Figure", "[]")}}), {"318@22"}},
      {"Formula without /Alt: 132", kPdfUA, Kids({{21, Element("Formula", "[]")}}), {"132@21"}},
      {"an Annot element described by its annotation's /Contents", kPdfUA,
       Kids({{21, Element("Annot", "<< /Type /OBJR /Obj 30 0 R >>")},
             {30, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (a note) >>"}},
            "[20 0 R 21 0 R]"),
       {}},
      {"an Annot element without either: 132", kPdfUA,
       Kids({{21, Element("Annot", "<< /Type /OBJR /Obj 30 0 R >>")}, {30, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] >>"}},
            "[20 0 R 21 0 R]"),
       {"132@21"}},
      {"an Annot element of a hidden annotation", kPdfUA,
       Kids({{21, Element("Annot", "<< /Type /OBJR /Obj 30 0 R >>")}, {30, "<< /Type /Annot /Subtype /Text /F 2 /Rect [0 0 9 9] >>"}},
            "[20 0 R 21 0 R]"),
       {}},
      {"an Annot element of an annotation off its page's box", kPdfUA,
       Kids({{21, Element("Annot", "<< /Type /OBJR /Obj 30 0 R >>")},
             {30, "<< /Type /Annot /Subtype /Highlight /P 4 0 R /Rect [800 800 800 800] >>"}},
            "[20 0 R 21 0 R]"),
       {}},
      {"a shown and a hidden annotation in one Annot element: 132", kPdfUA,
       Kids({{21, Element("Annot", "[<< /Type /OBJR /Obj 30 0 R >> << /Type /OBJR /Obj 31 0 R >>]")},
             {30, "<< /Type /Annot /Subtype /Text /F 2 /Rect [0 0 9 9] >>"}, {31, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] >>"}},
            "[20 0 R 21 0 R]"),
       {"132@21"}},
      {"a Figure with a layout box and /Alt", kPdfUA, Kids({{21, Element("Figure", "[]", box)}}), {}},
      {"a Figure whose box is in an /A array", kPdfUA,
       Kids({{21, Element("Figure", "[]", "/Alt (x) /A [<< /O /Table >> << /O /Layout /BBox [0 0 9 9] >>]")}}), {}},
      {"a Figure without a layout box: 407", kPdfUA, Kids({{21, Element("Figure", "[]", "/Alt (x)")}}), {"407@21"}},
      {"a Figure whose content lies on another page", kPdfUA,
       Kids({{21, Element("Figure", "[<< /Type /MCR /Pg 6 0 R /MCID 3 >>]", "/Alt (x)")}, {6, "<< /Type /Page >>"}}, "[20 0 R 21 0 R]"),
       {}},
      {"a Note without /ID: 414", kPdfUA, Kids({{21, Element("Note", "[]")}}), {"414@21"}},
      {"a Note with an /ID", kPdfUA, Kids({{21, Element("Note", "[]", "/ID (n1)")}}), {}},
      {"a Note with an empty /ID: 414", kPdfUA, Kids({{21, Element("Note", "[]", "/ID ()")}}), {"414@21"}},
      {"two Notes with one /ID: 470 at the second", kPdfUA,
       Kids({{21, Element("Note", "[]", "/ID (n1)")}, {22, Element("Note", "[]", "/ID (n1)")}}), {"470@22"}},
      {"two Notes with their own /IDs", kPdfUA,
       Kids({{21, Element("Note", "[]", "/ID (n1)")}, {22, Element("Note", "[]", "/ID (n2)")}}), {}},
      {"one element holding two H: 468 at the second", kPdfUA,
       Kids({{21, Element("H", "[]")}, {22, Element("H", "[]")}}), {"468@22"}},
      {"H in sections of their own", kPdfUA,
       Kids({{21, Element("Sect", "[23 0 R]")}, {22, Element("Sect", "[24 0 R]")}, {23, Element("H", "[]")},
             {24, Element("H", "[]")}},
            "[20 0 R 21 0 R 22 0 R]"),
       {}},
      {"H then H1: 469 at the H1", kPdfUA,
       Kids({{21, Element("Sect", "[23 0 R]")}, {22, Element("H1", "[]")}, {23, Element("H", "[]")}}, "[20 0 R 21 0 R 22 0 R]"),
       {"469@22"}},
      {"H1 then a mapped H: 469 once", kPdfUA,
       Kids({{21, Element("H1", "[]")}, {22, Element("Head", "[]")}, {23, Element("H1", "[]")}}, "", "/RoleMap << /Head /H >>"),
       {"469@22"}},
      {"the accessibility profile mixes them", kAccessibility, Kids({{21, Element("H1", "[]")}, {22, Element("H", "[]")}}), {}},
      {"a TOC with a Caption, items and a nested TOC", kPdfUA,
       Kids({{21, Element("TOC", "[22 0 R 23 0 R 24 0 R]")}, {22, Element("Caption", "[]")}, {23, Element("TOCI", "[]")},
             {24, Element("TOC", "[25 0 R]")}, {25, Element("TOCI", "[]")}},
            "[20 0 R 21 0 R]"),
       {}},
      {"a TOCI outside a TOC: 466", kPdfUA, Kids({{21, Element("Div", "[22 0 R]")}, {22, Element("TOCI", "[]")}}, "[20 0 R 21 0 R]"),
       {"466@22"}},
      {"a P in a TOC: 467 with its type", kPdfUA,
       Kids({{21, Element("TOC", "[22 0 R 23 0 R]")}, {22, Element("TOCI", "[]")}, {23, Element("P", "[]")}}, "[20 0 R 21 0 R]"),
       {"467@23:P"}, true},
      {"a Caption after an item of a TOC: 467", kPdfUA,
       Kids({{21, Element("TOC", "[22 0 R 23 0 R]")}, {22, Element("TOCI", "[]")}, {23, Element("Caption", "[]")}}, "[20 0 R 21 0 R]"),
       {"467@23"}},
  };
  RunRows("element", rows);

  // The RoleMap resolves into the check only: the element keeps its own type.
  TAGSPEC spec;
  // Kids returns a function, which is applied to the spec on the spot, so this single case uses
  // the same builder as the rows.
  Kids({{21, Element("H1", "[]")}, {22, Element("MyHead", "[]")}}, "", "/RoleMap << /MyHead /H2 >>")(spec);
  PDFDOC* doc = CheckedTags(TaggedFile("keeps-type.pdf", spec), kPdfUA);
  ASSERT_NE(doc, nullptr);
  // /S must still read MyHead. Were the resolved H2 written back, checking a document would change
  // its structure.
  EXPECT_TRUE(PDFOBJ::IsName(Object(doc, 22).DictGet(Atom(N_S)), PDFNAME::Intern("MyHead")));
  PDFDOC::Delete(doc);
}

// The accessibility tallies belong to each element: a nested list or table answers for itself.
TEST(TagChecks, AccessibilityTalliesPerElement) {
  // Scoped header attributes, so that a data cell below finds its header and 460 stays out of rows
  // about something else.
  const std::string header = "/A << /O /Table /Scope /Column >>";
  // Gives a table its summary, which keeps 315 out of the rows that test other table rules.
  const std::string summary = "/A << /O /Table /Summary (the table) >>";
  // After the first row, object 21 is an H1, because a file without headings gets 456 and would
  // blur the result. The nested cases show why tallies can't be shared: list 22 holds item 23,
  // whose body 24 holds the empty list 25. List 22 has an item and item 23 has a body, so the one
  // finding is 324 at 25. Likewise a header cell of the outer table must not count for the table
  // inside it, which gets its own 313.
  const std::vector<Row> rows = {
      {"no heading at all: 456", kAccessibility, [](TAGSPEC&) {}, {"456@0"}},
      {"/Alt on an element without content: 290", kAccessibility,
       Kids({{21, Element("H1", "[]")}, {22, Element("P", "[]", "/Alt (x)")}}), {"290@22"}},
      {"/ActualText on an element without content: 291", kAccessibility,
       Kids({{21, Element("H1", "[]")}, {22, Element("P", "[]", "/ActualText (x)")}}), {"291@22"}},
      {"/Alt inside an element with /Alt: 305", kAccessibility,
       [](TAGSPEC& s) {
         // Builds a real nesting of 20 inside 22, both with /Alt. Object 20 still owns MCID 0, so
         // neither element is empty and 290 doesn't join the expected 305.
         s.rootKids = "[21 0 R 22 0 R]";
         s.objects[21] = Element("H1", "[]");
         s.objects[22] = Element("Div", "[20 0 R]", "/Alt (outer)");
         s.objects[20] = Element("P", "0", "/Alt (inner)");
       },
       {"305@20"}},
      {"/Alt on an element holding a non-link annotation: 306", kAccessibility,
       Kids({{21, Element("H1", "[]")}, {22, Element("Annot", "<< /Type /OBJR /Obj 30 0 R >>", "/Alt (x)")},
             {30, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] >>"}},
            "[20 0 R 21 0 R 22 0 R]"),
       {"306@22"}},
      {"an empty list: 324", kAccessibility, Kids({{21, Element("H1", "[]")}, {22, Element("L", "[]")}}), {"324@22"}},
      {"a list item without label or body: 326", kAccessibility,
       Kids({{21, Element("H1", "[]")}, {22, Element("L", "[23 0 R]")}, {23, Element("LI", "[]")}}, "[20 0 R 21 0 R 22 0 R]"),
       {"326@23"}},
      {"a list whose one item holds an empty list: one 324, at the inner list", kAccessibility,
       Kids({{21, Element("H1", "[]")}, {22, Element("L", "[23 0 R]")}, {23, Element("LI", "[24 0 R]")},
             {24, Element("LBody", "[25 0 R]")}, {25, Element("L", "[]")}},
            "[20 0 R 21 0 R 22 0 R]"),
       {"324@25"}},
      {"a list item whose body holds an empty list keeps its own parts", kAccessibility,
       Kids({{21, Element("H1", "[]")}, {22, Element("L", "[23 0 R]")}, {23, Element("LI", "[24 0 R]")},
             {24, Element("LBody", "[25 0 R]")}, {25, Element("L", "[26 0 R]")}, {26, Element("LI", "[]")}},
            "[20 0 R 21 0 R 22 0 R]"),
       {"326@26"}},
      {"a table without header cells: 313, and its data cell: 460", kAccessibility,
       Kids({{21, Element("H1", "[]")}, {22, Element("Table", "[23 0 R]", summary)}, {23, Element("TR", "[24 0 R]")},
             {24, Element("TD", "[]")}},
            "[20 0 R 21 0 R 22 0 R]"),
       {"313@22", "460@24"}},
      {"a table without a summary: 315", kAccessibility,
       Kids({{21, Element("H1", "[]")}, {22, Element("Table", "[23 0 R]")}, {23, Element("TR", "[24 0 R]")},
             {24, Element("TH", "[]", header)}},
            "[20 0 R 21 0 R 22 0 R]"),
       {"315@22"}},
      {"a table inside a header cell: 313 at the inner table only", kAccessibility,
       Kids({{21, Element("H1", "[]")}, {22, Element("Table", "[23 0 R]", summary)}, {23, Element("TR", "[24 0 R]")},
             {24, Element("TH", "[25 0 R]", header)}, {25, Element("Table", "[]", summary)}},
            "[20 0 R 21 0 R 22 0 R]"),
       {"313@25"}},
  };
  RunRows("tally", rows);
}

// A table (object 21) with rows 30, 31, ... and cells 100 + 10 * row + column; each cell is
// "TH" or "TD" with the keys of its table attributes and of the cell itself.
struct CELL {
  // A cell such as {"TH", "/Scope /Column", "/ID (h1)"} spreads over two places: attributes go
  // inside the /A dictionary with owner /Table, keys go beside /A in the element itself.
  const char* type;
  std::string attributes;
  std::string keys;
};

// Turns a grid of cells into elements. Findings can be read back from the numbers: "460@110" is
// row 1, column 0, and "454@31" is the second row. The rows are copied into the returned function,
// which runs later.
std::function<void(TAGSPEC&)> Table(const std::vector<std::vector<CELL>>& rows) {
  return [=](TAGSPEC& spec) {
    std::string rowRefs;
    for (size_t r = 0; r < rows.size(); ++r) {
      std::string cellRefs;
      for (size_t c = 0; c < rows[r].size(); ++c) {
        // Ten numbers are set aside for each row, so a row can have at most 10 cells: an eleventh
        // cell of row 0 would get 110 and collide with the first cell of row 1. Row elements count
        // up from 30, below the first cell at 100.
        const int number = 100 + 10 * static_cast<int>(r) + static_cast<int>(c);
        const CELL& cell = rows[r][c];
        spec.objects[number] = Element(cell.type, "[]", "/A << /O /Table " + cell.attributes + " >> " + cell.keys);
        cellRefs += std::to_string(number) + " 0 R ";
      }
      // A row lists its cells in column order. The grid is laid out from this order together with
      // the spans, not from the object numbers.
      spec.objects[30 + static_cast<int>(r)] = Element("TR", "[" + cellRefs + "]");
      rowRefs += std::to_string(30 + r) + " 0 R ";
    }
    // The table takes object 21, and the root's kids are set to match, with the page's paragraph
    // still first.
    spec.objects[21] = Element("Table", "[" + rowRefs + "]");
    spec.rootKids = "[20 0 R 21 0 R]";
  };
}

TEST(TableChecks, GridWidthsScopesAndHeaders) {
  // A header that covers the cells below it in its column, so plain data cells there need no
  // /Headers.
  const CELL column = {"TH", "/Scope /Column", ""};
  const CELL data = {"TD", "", ""};
  // Widths are counted in grid columns. A ColSpan of 2.6 rounds to 3 and matches three cells
  // below, but against two cells the second row (31) gets 454 and the table 314. A RowSpan of 2
  // takes up a column in the next row, so that row is full with one cell less. Out-of-range spans
  // are reported at the cell and then limited: -5 counts as 1, and 2147483647 in the last row is
  // cut to the rows left, which keeps the grid from growing with a number taken from the file.
  const std::vector<Row> rows = {
      {"header row scoped by column", kPdfUA, Table({{column, column}, {data, data}}), {}},
      {"no scopes and no ids: 455 for each TH, 460 for each TD", kPdfUA,
       Table({{{"TH", "", ""}, {"TH", "", ""}}, {data, data}}), {"455@100", "455@101", "460@110", "460@111"}},
      {"ids h1 and h2, the cells name h1 only: 455 at h2", kPdfUA,
       Table({{{"TH", "", "/ID (h1)"}, {"TH", "", "/ID (h2)"}}, {{"TD", "/Headers [(h1)]", ""}, {"TD", "/Headers [(h1)]", ""}}}),
       {"455@101"}},
      {"a column span of 2 over two cells", kPdfUA, Table({{{"TH", "/Scope /Column /ColSpan 2", ""}}, {data, data}}), {}},
      {"a span of 2.6 counts as 3", kPdfUA, Table({{{"TH", "/Scope /Column /ColSpan 2.6", ""}}, {data, data, data}}), {}},
      {"against two cells: 454 at the row, 314 at the table", kPdfUA,
       Table({{{"TH", "/Scope /Column /ColSpan 2.6", ""}}, {data, data}}), {"454@31", "314@21"}},
      {"a row span of 2 fills the next row", kPdfUA,
       Table({{{"TH", "/Scope /Row /RowSpan 2", ""}, data}, {data}}), {}},
      {"a row header covers its row only", kPdfUA, Table({{{"TH", "/Scope /Row", ""}, data}, {data, data}}),
       {"460@110", "460@111"}},
      {"ColSpan -5: 454 at the cell, counted as 1", kPdfUA, Table({{column, column}, {{"TD", "/ColSpan -5", ""}, data}}),
       {"454@110:ColSpan", "314@21"}, true},
      {"RowSpan 2147483647: 454 at the cell, clamped to the rows left", kPdfUA,
       Table({{column, column}, {{"TD", "/RowSpan 2147483647", ""}, data}}), {"454@110:RowSpan", "314@21"}, true},
      {"a corner TH without scope or id in a table that uses /Headers", kPdfUA,
       Table({{{"TH", "", ""}, {"TH", "", "/ID (c1)"}}, {{"TH", "/Headers [(corner)]", "/ID (r1)"}, {"TD", "/Headers [(r1) (c1)]", ""}}}),
       {}},
      {"a huge real ColSpan: clamped to the bound", kPdfUA,
       Table({{column}, {{"TD", "/ColSpan 100000000000000000000000.5", ""}}}), {"454@110", "454@31", "314@21"}},
  };
  RunRows("grid", rows);
}

// These tables are spelled out with Kids rather than Table, because Table puts rows straight under
// the table and has no groups. The numbering is kept: rows from 30, cells from 100, groups from
// 40.
TEST(TableChecks, RowGroups) {
  // Holds the whole /A entry, unlike the attributes of a CELL, since it is passed to Element
  // directly.
  const std::string th = "/A << /O /Table /Scope /Column >>";
  // In the first case the header row has 2 cells and the body row 3, so 454 falls on row 31 and
  // 460 on the third cell 112, which has no header above it. That shows both groups feed one grid.
  // With a Div as the group the widths differ too, 1 against 2, but no 454 comes: its rows are
  // left out of the grid and just the misplaced Div and TR are reported. In the last case 41 lists
  // 40 again, and the walk stops there with one 156.
  const std::vector<Row> rows = {
      {"rows in THead and TBody are read in order", kPdfUA,
       Kids({{21, Element("Table", "[40 0 R 41 0 R]")}, {40, Element("THead", "[30 0 R]")}, {41, Element("TBody", "[31 0 R]")},
             {30, Element("TR", "[100 0 R 101 0 R]")}, {31, Element("TR", "[110 0 R 111 0 R 112 0 R]")},
             {100, Element("TH", "[]", th)}, {101, Element("TH", "[]", th)}, {110, Element("TD", "[]")},
             {111, Element("TD", "[]")}, {112, Element("TD", "[]")}},
            "[20 0 R 21 0 R]"),
       {"454@31", "314@21", "460@112"}},
      {"rows of a group of another type are not read", kPdfUA,
       Kids({{21, Element("Table", "[40 0 R 41 0 R]")}, {40, Element("THead", "[30 0 R]")}, {41, Element("Div", "[31 0 R]")},
             {30, Element("TR", "[100 0 R]")}, {31, Element("TR", "[110 0 R 111 0 R]")}, {100, Element("TH", "[]", th)},
             {110, Element("TD", "[]")}, {111, Element("TD", "[]")}},
            "[20 0 R 21 0 R]"),
       {"458@41", "311@31"}},
      {"a TBody outside a table: 463", kPdfUA,
       Kids({{21, Element("Div", "[40 0 R]")}, {40, Element("TBody", "[]")}}, "[20 0 R 21 0 R]"), {"463@40:TBody"}, true},
      {"a Span in a TFoot: 464 with its type", kPdfUA,
       Kids({{21, Element("Table", "[40 0 R]")}, {40, Element("TFoot", "[42 0 R 30 0 R]")}, {42, Element("Span", "[]")},
             {30, Element("TR", "[100 0 R]")}, {100, Element("TH", "[]", th)}},
            "[20 0 R 21 0 R]"),
       {"464@42:Span"}, true},
      {"a Caption first, or last", kPdfUA,
       Kids({{21, Element("Table", "[42 0 R 40 0 R]")}, {22, Element("Table", "[41 0 R 43 0 R]")}, {42, Element("Caption", "[]")},
             {43, Element("Caption", "[]")}, {40, Element("TBody", "[30 0 R]")}, {41, Element("TBody", "[31 0 R]")},
             {30, Element("TR", "[100 0 R]")}, {31, Element("TR", "[110 0 R]")}, {100, Element("TH", "[]", th)},
             {110, Element("TH", "[]", th)}},
            "[20 0 R 21 0 R 22 0 R]"),
       {}},
      {"a Caption between TBody and TFoot: 465", kPdfUA,
       Kids({{21, Element("Table", "[40 0 R 42 0 R 41 0 R]")}, {42, Element("Caption", "[]")}, {40, Element("TBody", "[30 0 R]")},
             {41, Element("TFoot", "[31 0 R]")}, {30, Element("TR", "[100 0 R]")}, {31, Element("TR", "[110 0 R]")},
             {100, Element("TH", "[]", th)}, {110, Element("TH", "[]", th)}},
            "[20 0 R 21 0 R]"),
       {"465@42"}},
      {"a Caption first and another last: 465 at the second", kPdfUA,
       Kids({{21, Element("Table", "[42 0 R 40 0 R 43 0 R]")}, {42, Element("Caption", "[]")}, {43, Element("Caption", "[]")},
             {40, Element("TBody", "[30 0 R]")}, {30, Element("TR", "[100 0 R]")}, {100, Element("TH", "[]", th)}},
            "[20 0 R 21 0 R]"),
       {"465@43"}},
      {"a row group that lists the group around it ends", kPdfUA,
       Kids({{21, Element("Table", "[40 0 R]")}, {40, Element("TBody", "[30 0 R 41 0 R]")}, {41, Element("TBody", "[40 0 R]")},
             {30, Element("TR", "[100 0 R]")}, {100, Element("TH", "[]", th)}},
            "[20 0 R 21 0 R]"),
       {"156@40:a /K entry leads back to an enclosing element", "463@41:TBody", "464@41:TBody"}, true},
  };
  RunRows("groups", rows);
}

TEST(ParentTreeChecks, EveryNamedElementListsItsMcid) {
  // The check starts from the ParentTree: for each MCID it looks up the element named there and
  // asks whether that element's /K lists the number. The text of a finding is the MCID, or the key
  // or entry that couldn't be used.
  const std::vector<Row> rows = {
      {"the element lists the MCID", kPdfUA, [](TAGSPEC&) {}, {}},
      {"the element lists it in a marked-content reference", kPdfUA,
       [](TAGSPEC& s) { s.objects[20] = Element("P", "[<< /Type /MCR /MCID 0 /Pg 4 0 R >>]"); }, {}},
      {"the element does not list it: 157 with the MCID", kPdfUA,
       [](TAGSPEC& s) {
         // The tree names 21 for MCID 0, but 21 lists just 5. Object 20 does list 0, which doesn't
         // help, because the tree doesn't name it.
         s.parentTree = "<< /Nums [0 [21 0 R]] >>";
         s.objects[21] = Element("P", "[5]");
         s.rootKids = "[20 0 R 21 0 R]";
       },
       {"157@0:0"}, true},
      {"MCIDs listed in any order are each found", kPdfUA,
       [](TAGSPEC& s) {
         // Three sequences on the page, all owned by object 20, whose /K names them as 2, 0, 1.
         // The parent array is indexed by MCID, the /K array has no such order, so a lookup that
         // relied on ascending numbers would miss some.
         s.content = "/P <</MCID 0>> BDC BT /F1 12 Tf 10 10 Td (x) Tj ET EMC /P <</MCID 1>> BDC BT (y) Tj ET EMC "
                     "/P <</MCID 2>> BDC BT (z) Tj ET EMC";
         s.parentTree = "<< /Nums [0 [20 0 R 20 0 R 20 0 R]] >>";
         s.objects[20] = Element("P", "[2 0 1]");
       },
       {}},
      {"a key that is no number: 157, the keys after it still read", kPdfUA,
       [](TAGSPEC& s) {
         // The pair with the name /X as its key is reported and passed over together with its
         // value. The next pair is then still read in step, which the second finding proves: 21 is
         // named for MCID 0 but lists 7.
         s.parentTree = "<< /Nums [/X [20 0 R] 0 [21 0 R]] >>";
         s.objects[21] = Element("P", "[7]");
         s.rootKids = "[20 0 R 21 0 R]";
       },
       {"157@0:X", "157@0:0"}, true},
      {"a /Kids node met again: 157", kPdfUA,
       [](TAGSPEC& s) {
         // Object 40 names object 11 as its kid, a node the walk has already been through, so
         // following it would never end.
         s.parentTree = "<< /Kids [40 0 R] >>";
         s.objects[40] = "<< /Limits [0 0] /Kids [11 0 R] >>";
       },
       {"157@0:/Kids"}, true},
      {"PDF/A-2a reads the MCIDs too", kPdfA2a, [](TAGSPEC& s) { s.objects[20] = Element("P", "[3]"); }, {"157@0"}},
      {"the accessibility profile does not", kAccessibility,
       [](TAGSPEC& s) { s.objects[20] = Element("H1", "[3]"); }, {}},
  };
  RunRows("parent", rows);

  // A ParentTree deeper than its bound ends with one finding.
  TAGSPEC spec;
  // Objects 40 to 139 form a chain of 100 nodes with one kid each, ending in the leaf 140.
  spec.parentTree = "<< /Kids [40 0 R] >>";
  for (int level = 0; level < 100; ++level)
    spec.objects[40 + level] = "<< /Limits [0 0] /Kids [" + std::to_string(41 + level) + " 0 R] >>";
  // The leaf holds a correct entry for MCID 0, so the one finding comes from the depth and not
  // from the content of the tree.
  spec.objects[140] = "<< /Limits [0 0] /Nums [0 [20 0 R]] >>";
  PDFDOC* doc = CheckedTags(TaggedFile("deep-parents.pdf", spec), kPdfUA);
  ASSERT_NE(doc, nullptr);
  // Exactly one: the walk stops at its bound and doesn't report again for the levels above.
  EXPECT_EQ(CountOf(157), 1);
  PDFDOC::Delete(doc);
}

TEST(MarkedContentChecks, TextPathsAndImages) {
  // Replaces the page's resources as a whole, so the font has to be named again beside the image.
  const std::string image = "<< /XObject << /Im 30 0 R >> /Font << /F1 5 0 R >> >>";
  // One pixel of 8-bit grey needs exactly one byte of data, the "x".
  const std::string imageObject =
      Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "x");
  // Makes object 20 a Figure that owns MCID 0 and draws the image with the given content. The
  // layout box is included so that 407 stays out, and figureKeys decides whether the figure has an
  // /Alt.
  auto withImage = [=](const std::string& content, const std::string& figureKeys) {
    return [=](TAGSPEC& s) {
      s.resources = image;
      s.objects[30] = imageObject;
      s.content = content;
      s.objects[20] = Element("Figure", "0", figureKeys + " /A << /O /Layout /BBox [0 0 9 9] >>");
    };
  };
  // Rows that append to the content keep the fixture's tagged text and add a second piece, while
  // rows that assign replace it. "/p1" marks a finding made while reading page 1, and its object
  // is the element the content belongs to, or 0 if there is none. An /Alt on the marked content
  // satisfies the image, leaving the element's own 132 without a page. With no /Alt in either
  // place the page meets the fault first, and it is reported once, as "132@20/p1".
  const std::vector<Row> rows = {
      {"text outside marked content: 131", kPdfUA,
       [](TAGSPEC& s) { s.content += " BT /F1 12 Tf 10 30 Td (y) Tj ET"; }, {"131@0/p1"}},
      {"text after EMC in the same text object: 131", kPdfUA,
       [](TAGSPEC& s) { s.content = "BT /F1 12 Tf /P <</MCID 0>> BDC (x) Tj EMC (y) Tj ET"; }, {"131@0/p1"}},
      {"text in an artifact", kPdfUA, [](TAGSPEC& s) { s.content += " /Artifact BMC BT /F1 12 Tf (y) Tj ET EMC"; }, {}},
      {"an artifact inside an MCID sequence: 462", kPdfUA,
       [](TAGSPEC& s) { s.content = "/P <</MCID 0>> BDC /Artifact BMC BT /F1 12 Tf (x) Tj ET EMC EMC"; }, {"462@0/p1"}},
      {"an MCID sequence inside an artifact: 462", kPdfUA,
       [](TAGSPEC& s) { s.content = "/Artifact BMC /P <</MCID 0>> BDC BT /F1 12 Tf (x) Tj ET EMC EMC"; }, {"462@0/p1"}},
      {"an artifact inside marked content without MCID", kPdfUA,
       [](TAGSPEC& s) { s.content += " /P <<>> BDC /Artifact BMC BT /F1 12 Tf (y) Tj ET EMC EMC"; }, {}},
      {"an artifact after its tagged neighbour closed", kPdfUA,
       [](TAGSPEC& s) { s.content += " /Artifact BMC BT /F1 12 Tf (y) Tj ET EMC"; }, {}},
      {"PDF/A-2a does not ask it", kPdfA2a,
       [](TAGSPEC& s) { s.content = "/P <</MCID 0>> BDC /Artifact BMC BT /F1 12 Tf (x) Tj ET EMC EMC"; }, {}},
      {"a Span without MCID inside an MCID sequence", kPdfUA,
       [](TAGSPEC& s) { s.content = "/P <</MCID 0>> BDC /Span BMC BT /F1 12 Tf (x) Tj ET EMC EMC"; }, {}},
      {"an MCID whose parent array entry is null and which no element lists: 131", kPdfUA,
       [](TAGSPEC& s) {
         // Cuts both links between MCID 0 and the tree, the parent array entry and the element's
         // /K. The text has a number but belongs to no element, so it counts as untagged. The next
         // row keeps the /K link alone, and that is enough.
         s.parentTree = "<< /Nums [0 [null]] >>";
         s.objects[20] = Element("P", "[]");
       },
       {"131@0/p1"}},
      {"an element lists the MCID on a page without /StructParents", kPdfUA,
       [](TAGSPEC& s) {
         // Without its keys the page has no way into the ParentTree, which is emptied to match.
         // Object 20 still lists MCID 0.
         s.pageKeys = "";
         s.parentTree = "<< /Nums [] >>";
       },
       {}},
      {"a path outside marked content: 131 under PDF/UA", kPdfUA, [](TAGSPEC& s) { s.content += " 0 0 m 9 9 l S"; },
       {"131@0/p1"}},
      {"not under PDF/A-2a", kPdfA2a, [](TAGSPEC& s) { s.content += " 0 0 m 9 9 l S"; }, {}},
      {"content without a structure tree: no 131", kPdfUA,
       [](TAGSPEC& s) {
         // The missing tree is reported once with 156. Text outside marked content isn't reported
         // on top of it, as there is nothing it could be tagged in.
         s.structTree = false;
         s.content = "BT /F1 12 Tf 10 10 Td (x) Tj ET";
       },
       {"156@0"}},
      {"an image with /Alt on its marked content: the element's 132 only", kPdfUA,
       withImage("/Figure <</MCID 0 /Alt (a square)>> BDC /Im Do EMC", ""), {"132@20"}},
      {"an image in a Figure with /Alt", kPdfUA, withImage("/Figure <</MCID 0>> BDC /Im Do EMC", "/Alt (a square)"), {}},
      {"an image in a Figure without /Alt: 132 at the figure (the element's own is the same finding, met first on the page)", kPdfUA,
       withImage("/Figure <</MCID 0>> BDC /Im Do EMC", ""), {"132@20/p1"}},
      {"accessibility: 318 at the figure", kAccessibility, withImage("/Figure <</MCID 0>> BDC /Im Do EMC", ""),
       {"318@20/p1", "456@0"}},
      {"an image in an artifact", kPdfUA, withImage("/Artifact BMC /Im Do EMC /Figure <</MCID 0>> BDC EMC", "/Alt (x)"), {}},
      {"an image outside marked content: 131 and 132", kPdfUA, withImage("/Im Do", "/Alt (x)"), {"131@0/p1", "132@0/p1"}},
      {"an inline image in a Figure without /Alt", kPdfUA,
       withImage("/Figure <</MCID 0>> BDC BI /W 1 /H 1 /BPC 8 /CS /G ID x EI EMC", ""), {"132@20/p1"}},
  };
  RunRows("marks", rows);

  // Nothing repairs untagged content: kind 4.
  TAGSPEC spec;
  // Appended after the tagged text and outside marked content, which gives a 131.
  spec.content += " BT /F1 12 Tf (y) Tj ET";
  PDFDOC* doc = CheckedTags(TaggedFile("marks-kind.pdf", spec), kPdfUA);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(KindOf(131), 4);
  PDFDOC::Delete(doc);
}

// The RoleMap rules run from the PDF/UA document check; here straight on the opened document.
TEST(RoleMapChecks, EntriesInSlotOrder) {
  // Its own row type, because this test calls one check directly and compares the findings in the
  // order reported, where Row compares them sorted.
  struct MapRow {
    const char* name;
    std::string roleMap;
    std::vector<std::string> expected;  // "code:text" in the order reported
    bool entryRemains;                  // the first key still maps
  };
  // A cycle is reported for each of its keys, but a bad end of a chain just once: A1 and A2 both
  // lead to A3, and there is a single 380 with A3. A standard type sent to an unknown one breaks
  // two rules, 378 for remapping P and 380 for ending at Foo. The self-mapping is the one case
  // whose entry is removed, and its map has no other entry, so nothing is left afterwards.
  const std::vector<MapRow> rows = {
      {"a chain to a standard type", "<< /MyHead /H2 >>", {}, true},
      {"a cycle of two: 379 for each key", "<< /X1 /X2 /X2 /X1 >>", {"379:X2", "379:X1"}, true},
      {"a type mapped to itself: 453, removed", "<< /P /P >>", {"453:P"}, false},
      {"a standard type remapped to one that is not: 378 and 380", "<< /P /Foo >>", {"378:P", "380:Foo"}, true},
      {"a chain that ends at a type that is not standard: 380", "<< /A1 /A2 /A2 /A3 >>", {"380:A3"}, true},
  };
  int number = 0;
  for (const MapRow& row : rows) {
    SCOPED_TRACE(row.name);
    TAGSPEC spec;
    spec.rootKeys += " /RoleMap " + row.roleMap;
    PrepareTagChecks();
    PDFDOC* doc = OpenDocument(TaggedFile("rolemap" + std::to_string(++number) + ".pdf", spec), kPdfUA);
    ASSERT_NE(doc, nullptr);
    // Clears what opening the file recorded. The full checks aren't run here, so what follows
    // comes from CheckRoleMapEntries alone.
    TagFindings().clear();
    CheckRoleMapEntries(doc);
    std::vector<std::string> found;
    for (const TagFinding& finding : TagFindings()) found.push_back(std::to_string(finding.code) + ":" + finding.text1);
    EXPECT_EQ(Joined(found), Joined(row.expected));
    // Reads the map back from object 10, the structure tree root, in the document the check has
    // just worked on.
    PDFOBJ roleMap = Object(doc, 10).DictGet(Atom(N_RoleMap));
    ASSERT_EQ(roleMap.Deref(), OBJ_DICT);
    const PDFDICT* body = roleMap.u.dict;
    PDFNAME* first = nullptr;
    // Slots of the dictionary can be empty, with a null key, so the search goes over all slots and
    // stops at the first key found. None found means that no entry is left.
    for (int slot = 0; slot < body->slotCount && !first; ++slot) first = body->slots[slot].key;
    EXPECT_EQ(first != nullptr, row.entryRemains);
    if (!row.entryRemains) {
      // The self-mapping counts as kind 1, the kind that goes with the entry being taken out.
      EXPECT_EQ(KindOf(453), 1);
    }
    PDFDOC::Delete(doc);
  }
}

TEST(StructureTypes, HeadingLevelsAndStructParents) {
  // A plain H and H0 both give 0, and anything that isn't H followed by digits alone gives -1,
  // including H1a with its trailing letter. A number too long for an int ends at 999999 instead of
  // overflowing.
  const std::vector<std::pair<const char*, int>> levels = {
      {"H", 0}, {"H1", 1}, {"H6", 6}, {"H12", 12}, {"H0", 0}, {"Hx", -1}, {"P", -1}, {"H1a", -1},
      {"H99999999999999999999", 999999}};
  for (const auto& [text, level] : levels) EXPECT_EQ(HeadingLevel(PDFNAME::Intern(text)), level) << text;
  // A null name is allowed and is no heading.
  EXPECT_EQ(HeadingLevel(nullptr), -1);

  // The annotation checks ask whether an annotation's /StructParent lies inside a type.
  TAGSPEC spec;
  // Key 0 holds an array, the form used for the MCIDs of a page. Keys 1 and 2 name one element
  // each, the form an annotation's /StructParent leads to.
  spec.parentTree = "<< /Nums [0 [20 0 R] 1 22 0 R 2 23 0 R] >>";
  spec.objects[21] = Element("Link", "[22 0 R]");
  // Written out by hand because /P matters here: the test for a type climbs from the element
  // through its parents, and 22 has to lead to the Link 21.
  spec.objects[22] = "<< /Type /StructElem /S /Span /P 21 0 R /K [] >>";
  spec.objects[23] = "<< /Type /StructElem /S /Span /P 23 0 R /K [] >>";
  spec.rootKids = "[20 0 R 21 0 R]";
  PrepareTagChecks();
  PDFDOC* doc = OpenDocument(TaggedFile("structparent.pdf", spec), kPdfUA);
  ASSERT_NE(doc, nullptr);
  PDFOBJ key;
  key.SetInt(1);
  // Both the parent and the element itself count: key 1 leads to the Span 22 inside the Link 21,
  // so Link and Span are found and Figure isn't.
  EXPECT_TRUE(StructParentHasType(doc, key, Atom(N_Link)));
  EXPECT_TRUE(StructParentHasType(doc, key, Atom(N_Span)));
  EXPECT_FALSE(StructParentHasType(doc, key, Atom(N_Figure)));
  key.SetInt(2);  // an element that is its own parent: the walk ends
  EXPECT_FALSE(StructParentHasType(doc, key, Atom(N_Link)));
  // No entry of the tree has the key 9, which gives false.
  key.SetInt(9);
  EXPECT_FALSE(StructParentHasType(doc, key, Atom(N_Span)));
  // A key that isn't a number is answered with false too, so a caller can pass on what the
  // annotation holds without testing its type.
  PDFOBJ name = NameObject(Atom(N_Span));
  EXPECT_FALSE(StructParentHasType(doc, name, Atom(N_Span)));
  PDFDOC::Delete(doc);
}

// The recheck of a PDF/UA save judges the heading order afresh: a first heading H2 fails the save
// as it fails the check, while the same file opening with H1 saves clean.
TEST(TagChecks, RecheckOfASaveFindsTheFirstHeadingAgain) {
  RequireTools({"qpdf"});
  // The type of the first heading and what SavePDFA returns for it: 0 for a save that passes its
  // recheck, -1 for one that doesn't.
  struct SaveRow {
    const char* first;
    int result;
  };
  for (const SaveRow& row : {SaveRow{"H2", -1}, SaveRow{"H1", 0}}) {
    SCOPED_TRACE(row.first);
    TAGSPEC spec;
    // The page draws a single path as an artifact, so it has no MCID. The empty ParentTree and the
    // page without /StructParents match that, and the heading order is left to decide the result.
    spec.content = "/Artifact BMC 0 0 m 9 9 l S EMC";
    spec.parentTree = "<< /Nums [] >>";
    spec.pageKeys = "";
    // The second heading is an H2 in both rows. After an H1 it is in order; after an H2 the
    // finding belongs to the first heading, not to this one.
    spec.objects[20] = Element(row.first, "[]");
    spec.objects[21] = Element("H2", "[]");
    spec.rootKids = "[20 0 R 21 0 R]";
    // Adds what PDF/UA asks for beyond the tags, metadata and the title display, to the keys
    // already there. Without them the H1 row couldn't save with result 0.
    spec.catalogKeys += " /Metadata 30 0 R /ViewerPreferences << /DisplayDocTitle true >>";
    spec.objects[30] = UaMetadata();
    const std::string input = TaggedFile(std::string("save-") + row.first + ".pdf", spec);
    const std::string output = CheckDir() + "/saved-" + row.first + ".pdf";
    // Zeroed first, so the callbacks not set here are null. The report callback collects findings
    // in the list that TagFindings returns.
    HOSTCALLBACKS callbacks = {};
    callbacks.report = RecordTagFinding;
    // The list lives on between the rows, and the count of 459 below holds just for a list that
    // starts empty.
    TagFindings().clear();
    EXPECT_EQ(SavePDFA(&callbacks, input.c_str(), output.c_str(), nullptr, ZARVOL_PROFILE_FLAGS(kPdfUA)), row.result);
    if (row.result != 0) {
      // Heading state kept from the first pass would make the second pass see the H2 as following
      // another heading, and the count would be 1.
      EXPECT_EQ(CountOf(459), 2) << "the check and the recheck";
      continue;
    }
    CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(output));
    EXPECT_EQ(check.status, 0) << check.output;
    // Empties the list once more, so that the final comparison covers the check of the saved file
    // and not the findings of the save.
    TagFindings().clear();
    EXPECT_EQ(CheckPDFA(&callbacks, output.c_str(), nullptr, ZARVOL_PROFILE_FLAGS(kPdfUA)), 0);
    EXPECT_EQ(Joined(TagCodes()), "");
  }
}

// Trees that loop, share elements or run deep end promptly with a finding, never a crash.
TEST(TagChecks, HostileTreesEnd) {
  {
    TAGSPEC spec;
    // 21 holds 22 and 22 holds 21 again. The walk reports the entry that leads back to an
    // enclosing element, at 21, and goes no further down.
    Kids({{21, Element("Div", "[22 0 R]")}, {22, Element("P", "[21 0 R]")}}, "[20 0 R 21 0 R]")(spec);
    PDFDOC* doc = CheckedTags(TaggedFile("cycle.pdf", spec), kPdfUA);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Joined(TagCodes()), "156@21");
    PDFDOC::Delete(doc);
  }
  {
    // Each element lists the next twice: 2^40 paths, 40 elements.
    TAGSPEC spec;
    // The chain starts at 200, and object 20 stays in the tree for the page's text.
    spec.rootKids = "[20 0 R 200 0 R]";
    for (int i = 0; i < 40; ++i)
      spec.objects[200 + i] = Element("Div", "[" + std::to_string(201 + i) + " 0 R " + std::to_string(201 + i) + " 0 R]");
    spec.objects[240] = Element("P", "[]");
    // The time covers opening and checking. Following each reference would double the work at each
    // of the 40 levels, about 10^12 visits in the end, so the limit of 20 seconds can be met just
    // by a walk that doesn't repeat shared elements. A steady clock isn't moved by changes to the
    // system time.
    const auto start = std::chrono::steady_clock::now();
    PDFDOC* doc = CheckedTags(TaggedFile("shared.pdf", spec), kAccessibility);
    ASSERT_NE(doc, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    PDFDOC::Delete(doc);
  }
  {
    TAGSPEC spec;
    spec.rootKids = "[20 0 R 200 0 R]";
    // A plain chain with no sharing and no loop, so that depth alone has to stop the walk. It
    // fills objects 200 to 5199, with the last paragraph at 5200.
    const int depth = 5000;
    for (int i = 0; i < depth; ++i)
      spec.objects[200 + i] = Element("Div", "[" + std::to_string(201 + i) + " 0 R]");
    spec.objects[200 + depth] = Element("P", "[]");
    PDFDOC* doc = CheckedTags(TaggedFile("deep.pdf", spec), kPdfUA);
    ASSERT_NE(doc, nullptr);
    // One finding for the whole chain: the walk gives up at its bound and doesn't report once per
    // level.
    EXPECT_EQ(CountOf(156), 1);
    PDFDOC::Delete(doc);
  }
}

}  // namespace
