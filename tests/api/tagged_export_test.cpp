// The tagged-PDF checks on a PDF/UA export of LibreOffice (a flat ODF text with two headings, a
// nested list, a 3 × 3 table with a header row and a figure) and on qpdf JSON edits of it: the
// export passes, each edit gives its finding at the element edited, a failed PDF/UA save claims
// nothing, and hostile edits end with findings.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/tag_fixtures.h"

using namespace tagtest;

namespace {

// The picture travels inline as office:binary-data, so the document needs no second file beside it
// when it is converted.
const char kPngBase64[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR4nGM4ISeHFTEMLQkAkL9BAbKfPiIAAAAASUVORK5CYII=";

// The edits rely on this content: the "Heading two" that h3 raises to level 3, a list inside an
// item of another list for emptyinner, a frame whose Figure carries an /Alt for noalt to delete,
// and body cells whose attributes colspan and rowspan change. The header cells, the cell order and
// the two outer items are also spelled out in the type sequence the first test looks for, so a
// change here has to be matched there.
std::string FlatText() {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"\n"
             " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"\n"
             " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"\n"
             " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\"\n"
             " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"\n"
             " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
             " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
             "<office:meta><dc:title>Tagged test</dc:title><dc:language>en-US</dc:language></office:meta>\n"
             "<office:body><office:text>\n"
             "<text:h text:outline-level=\"1\">Heading one</text:h>\n"
             "<text:p>Body text.</text:p>\n"
             "<text:h text:outline-level=\"2\">Heading two</text:h>\n"
             "<text:list><text:list-item><text:p>Outer item</text:p>\n"
             "<text:list><text:list-item><text:p>Inner item</text:p></text:list-item></text:list>\n"
             "</text:list-item><text:list-item><text:p>Second outer</text:p></text:list-item></text:list>\n"
             "<table:table table:name=\"T1\"><table:table-column table:number-columns-repeated=\"3\"/>\n"
             "<table:table-header-rows><table:table-row>\n"
             "<table:table-cell><text:p>Name</text:p></table:table-cell>"
             "<table:table-cell><text:p>Size</text:p></table:table-cell>"
             "<table:table-cell><text:p>Colour</text:p></table:table-cell>\n"
             "</table:table-row></table:table-header-rows>\n"
             "<table:table-row><table:table-cell><text:p>a</text:p></table:table-cell>"
             "<table:table-cell><text:p>1</text:p></table:table-cell>"
             "<table:table-cell><text:p>red</text:p></table:table-cell></table:table-row>\n"
             "<table:table-row><table:table-cell><text:p>b</text:p></table:table-cell>"
             "<table:table-cell><text:p>2</text:p></table:table-cell>"
             "<table:table-cell><text:p>blue</text:p></table:table-cell></table:table-row>\n"
             "</table:table>\n"
             "<text:p><draw:frame draw:name=\"Pic\" text:anchor-type=\"as-char\" svg:width=\"2cm\" svg:height=\"2cm\">"
             "<draw:image><office:binary-data>") +
         kPngBase64 +
         "</office:binary-data></draw:image><svg:title>Red square</svg:title>"
         "<svg:desc>A red square</svg:desc></draw:frame></text:p>\n"
         "</office:text></office:body></office:document>\n";
}

// The export, made once per test program.
const std::string& Export() {
  // An empty path stands for "not made yet" as well as for "failed": after a failure the next call
  // tries the conversion again and records the failure again, and callers test for the empty
  // string.
  static std::string path;
  if (!path.empty()) return path;
  const std::string dir = CheckDir() + "/export";
  Run("mkdir -p " + ShellQuote(dir));
  WriteFileText(dir + "/tagged.fodt", FlatText());
  const std::string filter = "pdf:writer_pdf_Export:{\"PDFUACompliance\":{\"type\":\"boolean\",\"value\":\"true\"}}";
  // A user profile inside the export folder keeps the conversion apart from the settings of
  // whoever runs the test and from a LibreOffice already open, which would otherwise take the
  // request over under its own profile.
  CommandResult made = Run("cd " + ShellQuote(dir) + " && soffice --headless -env:UserInstallation=file://" + dir +
                           "/profile --convert-to " + ShellQuote(filter) + " --outdir " + ShellQuote(dir) + " tagged.fodt");
  // soffice can exit with 0 and still write no file, so the path is kept after both the status and
  // the file have been checked.
  if (made.status == 0 && FileExists(dir + "/tagged.pdf")) path = dir + "/tagged.pdf";
  EXPECT_FALSE(path.empty()) << "LibreOffice made no PDF/UA export:\n" << made.output;
  return path;
}

// The edit named by the qpdf JSON of the export, written back by qpdf; prints the object number
// the edited element has in the output (pikepdf), or 0.
const char kEditScript[] = R"PY(
import json, subprocess, sys, pikepdf
source, output, edit = sys.argv[1:4]
subprocess.run(['qpdf', '--json-output=2', source, output + '.json'], check=True)
document = json.load(open(output + '.json'))
objects = document['qpdf'][1]
def values(test):
    return [k for k, v in objects.items() if isinstance(v.get('value'), dict) and test(v['value'])]
def parents(key):
    chain, parent = [], objects[key]['value'].get('/P')
    while parent and 'obj:' + parent in objects and len(chain) < 100:
        value = objects['obj:' + parent]['value']
        chain.append(value.get('/S'))
        parent = value.get('/P')
    return chain
root = values(lambda v: v.get('/Type') == '/StructTreeRoot')[0]
parent_tree = objects[root]['value']['/ParentTree']
find = None
if edit == 'h3':
    for k in values(lambda v: v.get('/S') == '/H2'):
        objects[k]['value']['/S'] = '/H3'
    find = ('/S', '/H3')
elif edit == 'noalt':
    for k in values(lambda v: v.get('/S') == '/Figure'):
        del objects[k]['value']['/Alt']
    find = ('/S', '/Figure')
elif edit == 'emptyinner':
    for k in values(lambda v: v.get('/S') == '/L'):
        if '/L' in parents(k):
            objects[k]['value']['/K'] = []
            objects[k]['value']['/Edited'] = True
    find = ('/Edited', True)
elif edit == 'ptcycle':
    objects['obj:' + parent_tree]['value'] = {'/Kids': [parent_tree]}
elif edit == 'numskey':
    objects['obj:' + parent_tree]['value']['/Nums'][0] = '/X'
elif edit == 'kcycle':
    top = values(lambda v: v.get('/S') == '/Document')[0]
    for k in values(lambda v: v.get('/S') == '/H1'):
        kids = objects[k]['value']['/K']
        objects[k]['value']['/K'] = (kids if isinstance(kids, list) else [kids]) + [top[4:]]
elif edit in ('colspan', 'rowspan'):
    cell = values(lambda v: v.get('/S') == '/TD')[0]
    attributes = objects[cell]['value']['/A']
    for a in (attributes if isinstance(attributes, list) else [attributes]):
        objects['obj:' + a]['value']['/O'] = '/Table'
        objects['obj:' + a]['value']['/ColSpan' if edit == 'colspan' else '/RowSpan'] = -5 if edit == 'colspan' else 2147483647
        break
json.dump(document, open(output + '.json', 'w'))
subprocess.run(['qpdf', '--json-input', output + '.json', output], check=True)
number = 0
if find:
    with pikepdf.open(output) as pdf:
        for o in pdf.objects:
            if isinstance(o, pikepdf.Dictionary) and find[0] in o and (o[find[0]] == find[1]):
                number = o.objgen[0]
print(number)
)PY";

// The edited file and the object number of its edited element.
std::pair<std::string, int> Edited(const std::string& edit) {
  // Each edit starts from the untouched export and goes to a file of its own, so edits do not add
  // up: "h3" gives export/h3.pdf, whatever ran before. The script is written anew on each call.
  const std::string& source = Export();
  // Export() has already recorded the failure. The 0 stops callers that require an object number
  // above 0.
  if (source.empty()) return {"", 0};
  const std::string output = CheckDir() + "/export/" + edit + ".pdf";
  const std::string script = CheckDir() + "/export/edit.py";
  WriteFileText(script, kEditScript);
  CommandResult result = Run(std::string(kSystemPython) + " " + ShellQuote(script) + " " + ShellQuote(source) + " " +
                             ShellQuote(output) + " " + edit);
  EXPECT_EQ(result.status, 0) << edit << ": " << result.output;
  // sscanf leaves the 0 in place when the output does not begin with a number. The number has to
  // come from the finished file because qpdf renumbers objects when it writes, so the keys of the
  // edited JSON do not name them there. Edits for which the script sets no search, such as
  // "ptcycle", print 0 too.
  int number = 0;
  std::sscanf(result.output.c_str(), "%d", &number);
  return {output, number};
}

// CheckPDFA through the export with every finding recorded.
int CheckedByExport(const std::string& path, int code) {
  // The recorded findings outlive a call. Without this, those of the file checked before would be
  // compared as if they belonged to this one.
  TagFindings().clear();
  HOSTCALLBACKS callbacks = {};
  callbacks.report = RecordTagFinding;
  return CheckPDFA(&callbacks, path.c_str(), nullptr, ZARVOL_PROFILE_FLAGS(code));
}

// A missing tool fails the test instead of skipping it. The function returns void because
// ASSERT_TRUE can be used in no other kind of function here.
void RequireExportTools() {
  for (const char* tool : {"soffice", "qpdf", "pdfinfo", "exiftool"})
    ASSERT_TRUE(HaveTool(tool)) << tool << " is needed by this test and is missing (./test.sh installs it)";
}

// The order matters: the tree is first shown to be the authored one and the plain export to pass,
// so that a finding in an edited copy can be put down to its edit.
TEST(TaggedExport, LibreOfficeExportPassesAndEachEditIsFoundAtItsElement) {
  RequireExportTools();
  ASSERT_FALSE(Export().empty());

  // poppler reads the tree as authored.
  CommandResult tree = testsupport::Run("pdfinfo -struct-text " + ShellQuote(Export()));
  ASSERT_EQ(tree.status, 0) << tree.output;
  std::string types;
  // Builds one string of element types from the indented listing, taking the first word of each
  // line. Attribute lines, which start with a slash, and text lines, which start with a quote, are
  // left out. For "  P:" first is 2 and the next space or colon is at 3, which gives "P"; with
  // neither present, substr stops at the end of the line.
  for (size_t start = 0; start < tree.output.size();) {
    size_t end = tree.output.find('\n', start);
    // A last line without a newline runs to the end of the output; start then lies past the end
    // and the loop stops.
    if (end == std::string::npos) end = tree.output.size();
    const std::string line = tree.output.substr(start, end - start);
    start = end + 1;
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '/' || line[first] == '"') continue;
    types += (types.empty() ? "" : " ") + line.substr(first, line.find_first_of(" :", first) - first);
  }
  // The sequence is flat, so nesting shows through order alone: the second L follows the paragraph
  // of the first outer item, and the LI after the inner item is "Second outer". It is searched for
  // as a part of the whole, which leaves room for elements before and after it.
  EXPECT_NE(types.find("H1 P H2 L LI LBody P L LI LBody P LI LBody P Table TR TH P TH P TH P TR TD P TD P TD P TR"),
            std::string::npos)
      << types;
  EXPECT_NE(types.find("Figure"), std::string::npos) << types;

  EXPECT_EQ(CheckedByExport(Export(), kPdfUA), 0);
  EXPECT_EQ(Joined(TagCodes()), "");

  const auto [heading, headingObject] = Edited("h3");
  ASSERT_GT(headingObject, 0);
  EXPECT_EQ(CheckedByExport(heading, kPdfUA), -1);
  // Equality with one code and one object means there is exactly one finding: a second one, or the
  // same one at another element, fails the test. The edit leaves an H1 followed directly by an H3.
  EXPECT_EQ(Joined(TagCodes()), "307@" + std::to_string(headingObject));

  const auto [figure, figureObject] = Edited("noalt");
  ASSERT_GT(figureObject, 0);
  EXPECT_EQ(CheckedByExport(figure, kPdfUA), -1);
  EXPECT_EQ(Joined(TagCodes()), "132@" + std::to_string(figureObject));
  EXPECT_EQ(KindOf(132), 4);
}

// A PDF/UA save of a file that keeps an error returns -1 and does not claim PDF/UA.
TEST(TaggedExport, FailedPdfUaSaveClaimsNothing) {
  RequireExportTools();
  // The same edit as in the test above, made again here so that this test can run alone.
  const auto [figure, figureObject] = Edited("noalt");
  ASSERT_GT(figureObject, 0);
  const std::string output = CheckDir() + "/export/noalt-saved.pdf";
  HOSTCALLBACKS callbacks = {};
  callbacks.report = RecordTagFinding;
  TagFindings().clear();
  EXPECT_EQ(SavePDFA(&callbacks, figure.c_str(), output.c_str(), nullptr, ZARVOL_PROFILE_FLAGS(kPdfUA)), -1);
  // The output exists although the save returned -1, and that is what lets the rest of the test
  // look into it.
  ASSERT_TRUE(FileExists(output));
  CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(output));
  EXPECT_EQ(check.status, 0) << check.output;
  CommandResult part = testsupport::Run("exiftool -s3 -XMP-pdfuaid:Part " + ShellQuote(output));
  // exiftool -s3 prints the bare value and nothing for an absent tag. The status is checked first,
  // so that the empty output expected next cannot come from a run that failed.
  ASSERT_EQ(part.status, 0) << part.output;
  EXPECT_EQ(part.output, "") << "a save that failed still claims PDF/UA";
}

TEST(TaggedExport, EmptyInnerListUnderTheAccessibilityProfile) {
  RequireExportTools();
  // The file holds two lists, so /S alone cannot point at the emptied one. The script marks it
  // with an /Edited key and looks the number up by that.
  const auto [lists, innerList] = Edited("emptyinner");
  ASSERT_GT(innerList, 0);
  EXPECT_EQ(CheckedByExport(lists, 2), -1);
  // The count has to come before the loop, which on its own would pass if the code were missing
  // altogether. Findings with other codes are allowed.
  EXPECT_EQ(CountOf(324), 1);
  for (const TagFinding& finding : TagFindings()) {
    if (finding.code == 324) {
      EXPECT_EQ(finding.object, innerList);
    }
  }
}

TEST(TaggedExport, HostileEditsEndWithFindings) {
  RequireExportTools();
  struct Row {
    const char* edit;
    int code;
    const char* text;  // the first text of the finding, or null
  };
  // Two rows close a loop: the parent tree becomes its own kid, and an H1 gets the Document
  // element as a child. One puts a name where the number tree has its first key, and two give a
  // cell a column span of -5 and a row span of 2147483647, the largest 32-bit signed value. A
  // checker that followed or counted these blindly would not come back.
  const std::vector<Row> rows = {
      {"ptcycle", 157, "/Kids"}, {"numskey", 157, "X"}, {"kcycle", 156, nullptr},
      {"colspan", 454, "ColSpan"}, {"rowspan", 454, "RowSpan"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.edit);
    const std::string path = Edited(row.edit).first;
    EXPECT_EQ(CheckedByExport(path, kPdfUA), -1);
    // One matching finding is enough, since a broken tree may give rise to others. Where text is
    // null the code alone decides.
    bool found = false;
    for (const TagFinding& finding : TagFindings())
      found |= finding.code == row.code && (!row.text || finding.text1 == row.text);
    EXPECT_TRUE(found) << Joined(TagCodes(true));
  }
}

}  // namespace
