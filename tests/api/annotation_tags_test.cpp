// The tagged-PDF rules of annotations on one-page files with a structure tree, in process, and on
// a LibreOffice PDF/UA export with a hyperlink and a qpdf JSON edit of it.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/annotation_fixtures.h"

using namespace annottest;

namespace {

// One case of the table below: the objects a page is built from and the findings expected of it.
// It stays an aggregate so that rows can be written as braced lists, which ties the order of the
// members to the order in the rows.
struct TagRow {
  const char* name;
  int profile;
  // Keys from 21 to 29 are free: 20 is the page's own P, and the annotations start at 30. The loop
  // writes elements after annotations, so a key of 30 would replace the first annotation.
  std::map<int, std::string> elements;  // 21 and up, below the root (10) unless their /P says
  // The position gives the object number, so the second entry is object 31 and its element must
  // say Kid(31). A 61st entry would land on 90 and be overwritten by the appearance stream.
  std::vector<std::string> annotations;  // 30, 31, ...; /StructParent k finds element 20 + k
  // Compared as one string, so the order of reporting counts too. Codes outside IsAnnotationCode
  // are dropped before the comparison, and a row says nothing about them.
  std::string findings;
  // Last and with a default, so that most rows can leave it out; a row that gives its own, as
  // access-tabs does, replaces the tab order.
  std::string pageKeys = "/Tabs /S";
};

// An object reference, the kid by which a structure element holds an annotation. It is the
// downward half of the tie; the annotation's /StructParent, looked up in the parent tree, is the
// upward half.
std::string Kid(int annotation) { return "<< /Type /OBJR /Obj " + std::to_string(annotation) + " 0 R >>"; }

TEST(AnnotationTags, StructureRulesByProfile) {
  // Both shared elements hold annotation 30 and sit directly below the root. Rows that need
  // another parent, another annotation or an /Alt spell out their own element.
  const std::string kLink = Element("Link", "[" + Kid(30) + "]", "/P 10 0 R");
  const std::string kAnnot = Element("Annot", "[" + Kid(30) + "]", "/P 10 0 R");
  // Neighbouring rows mostly differ in one detail, which pins down the rule. ua-off-page and
  // ua-page-edge differ only in the left edge, 201 against 200.5, so the limit lies between them.
  // The PDF/A-2a row has an appearance and the Print flag (/F 4), which PDF/A asks for, leaving 6
  // as its only finding.
  const std::vector<TagRow> rows = {
      {"ua-link", kPdfUA, {{21, kLink}}, {Annotation("/Link", "/StructParent 1 /Contents (site)")}, ""},
      // The type test follows /P: a Span inside a Link.
      {"ua-link-span", kPdfUA,
       {{21, Element("Link", "[22 0 R]", "/P 10 0 R")}, {22, Element("Span", "[" + Kid(30) + "]", "/P 21 0 R")}},
       {Annotation("/Link", "/StructParent 2 /Contents (site)")}, ""},
      {"ua-link-in-p", kPdfUA, {{21, Element("P", "[" + Kid(30) + "]", "/P 10 0 R")}},
       {Annotation("/Link", "/StructParent 1")}, "410@30 411@30"},
      {"ua-link-empty", kPdfUA, {{21, kLink}}, {Annotation("/Link", "/StructParent 1 /Contents ()")}, "411@30"},
      {"ua-annot-alt", kPdfUA, {{21, Element("Annot", "[" + Kid(30) + "]", "/P 10 0 R /Alt (Box)")}},
       {Annotation("/Square", "/StructParent 1")}, ""},
      {"ua-annot-no-alt", kPdfUA, {{21, kAnnot}}, {Annotation("/Square", "/StructParent 1")}, "409@30"},
      {"ua-alt-above", kPdfUA,
       {{21, Element("Sect", "[22 0 R]", "/P 10 0 R /Alt (Boxes)")}, {22, Element("Annot", "[" + Kid(30) + "]", "/P 21 0 R")}},
       {Annotation("/Square", "/StructParent 2")}, ""},
      // Hidden, or wholly off the page by more than 0.9 units: no alternative needed; touching
      // the edge counts as shown.
      {"ua-hidden", kPdfUA, {{21, kAnnot}}, {Annotation("/Square", "/StructParent 1 /F 2")}, ""},
      {"ua-off-page", kPdfUA, {{21, kAnnot}}, {Annotation("/Square", "/StructParent 1 /Rect [201 50 220 60]")}, ""},
      {"ua-page-edge", kPdfUA, {{21, kAnnot}}, {Annotation("/Square", "/StructParent 1 /Rect [200.5 50 220 60]")},
       "409@30"},
      {"ua-annot-in-p", kPdfUA, {{21, Element("P", "[" + Kid(30) + "]", "/P 10 0 R")}},
       {Annotation("/Square", "/StructParent 1 /Contents (x)")}, "408@30"},
      {"ua-widget", kPdfUA, {{21, Element("Form", "[" + Kid(30) + "]", "/P 10 0 R")}, {22, Element("P", "[" + Kid(31) + "]", "/P 10 0 R")}},
       {Annotation("/Widget", "/StructParent 1 /FT /Tx /TU (Name)"), Annotation("/Widget", "/StructParent 2 /FT /Tx /TU (Name)")},
       "413@31"},
      {"ua-trapnet-printermark", kPdfUA, {{21, kAnnot}},
       {Annotation("/TrapNet", "/StructParent 1"), Annotation("/PrinterMark", "/StructParent 1")}, "412@30"},
      // A Popup is tagged through its parent.
      {"ua-no-structparent", kPdfUA, {}, {Annotation("/Square", "/Contents (x)"), Annotation("/Popup", "/Parent 30 0 R")},
       "6@30"},
      {"ua-element-own-parent", kPdfUA, {{21, Element("Annot", "[" + Kid(30) + "]", "/P 21 0 R")}},
       {Annotation("/Square", "/StructParent 1")}, "409@30"},
      {"a2a-no-structparent", kPdfA2a, {}, {WithAppearance("/Square", "/F 4")}, "6@30"},
      // The accessibility profile: the tab order, form fields, links described by /Contents or
      // by their element's /Alt (409 then reported at the element).
      {"access-tabs", kAccessibility, {}, {}, "298@0", ""},
      {"access-field", kAccessibility, {}, {Annotation("/Widget", "/FT /Tx /TU (Name)")}, "302@30"},
      {"access-link-alt", kAccessibility, {{21, Element("Link", "[" + Kid(30) + "]", "/P 10 0 R /Alt (Site)")}},
       {Annotation("/Link", "/StructParent 1")}, ""},
      {"access-link-bare", kAccessibility, {{21, kLink}}, {Annotation("/Link", "/StructParent 1")}, "409@21 411@30"},
  };
  for (const TagRow& row : rows) {
    SCOPED_TRACE(row.name);
    TAGSPEC spec = AnnotatedPage(row.annotations, row.pageKeys);
    // AnnotatedPage switches the tree off and replaces the catalog keys, content and resources
    // with bare ones. These four lines bring back the defaults of a tagged page; without them the
    // rows would test an untagged file.
    spec.structTree = true;
    spec.catalogKeys = TAGSPEC().catalogKeys;
    spec.content = TAGSPEC().content;
    spec.resources = TAGSPEC().resources;
    // Key 0 of the parent tree belongs to the page itself, which is why annotations count from
    // /StructParent 1.
    spec.pageKeys += " /StructParents 0";
    // AnnotatedPage cleared the object table, so the element for the page's marked content has to
    // be put back. Its kid 0 is a marked-content identifier, not an object.
    spec.objects[20] = Element("P", "0", "/P 10 0 R");
    std::string kids = "[20 0 R";
    std::string nums = "[0 [20 0 R]";
    // The map runs in rising key order, which the /Nums of a number tree needs. For ua-link-span
    // the loop gives the kids "[20 0 R 21 0 R" and the nums "[0 [20 0 R] 1 21 0 R 2 22 0 R".
    for (const auto& element : row.elements) {
      spec.objects[element.first] = element.second;
      // The element's text decides whether the root lists it. An element with another /P is
      // reached through its parent's kids, or, when it names itself as in ua-element-own-parent,
      // only through the parent tree.
      if (element.second.find("/P 10 0 R") != std::string::npos) kids += " " + std::to_string(element.first) + " 0 R";
      nums += " " + std::to_string(element.first - 20) + " " + std::to_string(element.first) + " 0 R";
    }
    spec.rootKids = kids + "]";
    spec.parentTree = "<< /Nums " + nums + "] >>";
    PDFDOC* doc = CheckedTags(TaggedFile(std::string("annot-tags-") + row.name + ".pdf", spec), row.profile);
    ASSERT_NE(doc, nullptr);
    // EXPECT rather than ASSERT, so that a mismatch still reaches the Delete below and the
    // remaining rows run.
    EXPECT_EQ(AnnotationFindings(), row.findings);
    PDFDOC::Delete(doc);
  }
}

// Without a structure tree no annotation is asked for one; an element chain longer than the walk
// ends after its bound with 409.
TEST(AnnotationTags, NoTreeAndLongChains) {
  PDFDOC* doc = CheckedTags(TaggedFile("annot-tags-no-tree.pdf", AnnotatedPage({Annotation("/Square", "")})), kPdfUA);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(AnnotationFindings(), "");
  PDFDOC::Delete(doc);

  TAGSPEC spec = AnnotatedPage({Annotation("/Square", "/StructParent 1")}, "/StructParents 0");
  spec.structTree = true;
  spec.catalogKeys = TAGSPEC().catalogKeys;
  spec.objects[20] = Element("P", "[1000 0 R]", "/P 10 0 R /Alt (Top)");
  // Builds objects 1000 to 2199: 1199 nested Div elements and, innermost, the Annot that holds the
  // annotation. From 2199 it takes 1199 steps of /P to reach 1000 and one more to reach element 20
  // with its /Alt.
  for (int i = 0; i < 1200; ++i) {
    const std::string parent = i == 0 ? "20" : std::to_string(1000 + i - 1);
    const std::string kids = i == 1199 ? "[" + Kid(30) + "]" : "[" + std::to_string(1000 + i + 1) + " 0 R]";
    spec.objects[1000 + i] = Element(i == 1199 ? "Annot" : "Div", kids, "/P " + parent + " 0 R");
  }
  spec.rootKids = "[20 0 R]";
  // The annotation's key leads straight to the innermost element, so the search for an alternative
  // starts at the bottom of the chain.
  spec.parentTree = "<< /Nums [1 2199 0 R] >>";
  doc = CheckedTags(TaggedFile("annot-tags-chain.pdf", spec), kPdfUA);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(AnnotationFindings(), "409@30") << "the /Alt 1200 levels up is past the walk";
  PDFDOC::Delete(doc);
}

// A LibreOffice PDF/UA export with a hyperlink: its Link annotation sits in a Link element and
// has /Contents, so no 6, 410 or 411; without its /StructParent (a qpdf JSON edit) it gives 6.
TEST(AnnotationTags, LibreOfficeLinkExport) {
  for (const char* tool : {"soffice", "qpdf"})
    ASSERT_TRUE(HaveTool(tool)) << tool << " is needed by this test and is missing (./test.sh installs it)";
  const std::string dir = CheckDir() + "/link-export";
  testsupport::Run("mkdir -p " + ShellQuote(dir));
  WriteFileText(dir + "/link.fodt",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"\n"
                " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"\n"
                " xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
                " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
                "<office:meta><dc:title>Link test</dc:title><dc:language>en-US</dc:language></office:meta>\n"
                "<office:body><office:text>\n"
                "<text:h text:outline-level=\"1\">Heading one</text:h>\n"
                "<text:p>See <text:a xlink:type=\"simple\" xlink:href=\"https://example.org/\">the example site</text:a>"
                " for more.</text:p>\n"
                "</office:text></office:body></office:document>\n");
  const std::string filter = "pdf:writer_pdf_Export:{\"PDFUACompliance\":{\"type\":\"boolean\",\"value\":\"true\"}}";
  // A profile directory of its own keeps the conversion apart from the user's LibreOffice settings
  // and from an instance already running. Success is judged by the exported file, not by the exit
  // status.
  CommandResult made = testsupport::Run("cd " + ShellQuote(dir) + " && soffice --headless -env:UserInstallation=file://" +
                                        dir + "/profile --convert-to " + ShellQuote(filter) + " --outdir " +
                                        ShellQuote(dir) + " link.fodt");
  const std::string exported = dir + "/link.pdf";
  ASSERT_TRUE(FileExists(exported)) << "LibreOffice made no PDF/UA export:\n" << made.output;

  HOSTCALLBACKS callbacks = {};
  callbacks.report = RecordTagFinding;
  auto check = [&callbacks](const std::string& path) {
    // The list of findings is shared by all checks; without the clear, the second check would be
    // compared together with leftovers of the first.
    TagFindings().clear();
    return CheckPDFA(&callbacks, path.c_str(), nullptr, ZARVOL_PROFILE_FLAGS(kPdfUA));
  };
  EXPECT_EQ(check(exported), 0);
  EXPECT_EQ(AnnotationFindings(), "");

  // The edit names the link's object number; the finding is reported there.
  const std::string script = dir + "/unlink.py";
  // The script deletes the key without asking whether it exists, so a link that has no
  // /StructParent ends it with an error, as does a failing qpdf; the status assertion then shows
  // the output. Keys look like "obj:12 0 R", from which the last line prints 12.
  WriteFileText(script,
                "import json, subprocess, sys\n"
                "source, output = sys.argv[1:3]\n"
                "subprocess.run(['qpdf', '--json-output=2', source, output + '.json'], check=True)\n"
                "document = json.load(open(output + '.json'))\n"
                "links = [k for k, v in document['qpdf'][1].items()\n"
                "         if isinstance(v.get('value'), dict) and v['value'].get('/Subtype') == '/Link']\n"
                "for k in links:\n"
                "    del document['qpdf'][1][k]['value']['/StructParent']\n"
                "json.dump(document, open(output + '.json', 'w'))\n"
                "subprocess.run(['qpdf', '--json-input', output + '.json', output], check=True)\n"
                "print(' '.join(k.split()[0][4:] for k in links))\n");
  const std::string unlinked = dir + "/unlinked.pdf";
  CommandResult edited = testsupport::Run(std::string(kSystemPython) + " " + ShellQuote(script) + " " +
                                          ShellQuote(exported) + " " + ShellQuote(unlinked));
  ASSERT_EQ(edited.status, 0) << edited.output;
  int link = 0;
  // Empty output, when no link was found, makes sscanf return EOF instead of 1 and stops the test
  // here. Only the first number is read, which suits a document with a single hyperlink.
  ASSERT_EQ(std::sscanf(edited.output.c_str(), "%d", &link), 1) << edited.output;
  EXPECT_EQ(check(unlinked), -1);
  EXPECT_EQ(AnnotationFindings(), "6@" + std::to_string(link));
}

}  // namespace
