// A test driver for the structure tree builder and the host's page-structure commands. It stands
// where automatic tagging will: a host hook hands out each page's array (in a block of exactly its
// size, freed at the next call, so a read past it or after it is an ASan fault), the fragments are
// read, each page's content is written anew with the MCIDs given in content order as the
// re-tagger gives them (a string's fragments split at group changes, figures for the images -7
// names, artifacts for the rest), the host's elements are built, and the tree and its ParentTree
// are written through the real writer.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "image/tag_document.h"
#include "image/tag_page.h"
#include "image/tag_structure.h"

namespace tagdriver {

// One painting of a page's content: a string shown with Tj (ASCII without spaces, one glyph per
// byte), or an image.
struct Item {
  bool image = false;
  std::string text;
};
inline Item Text(const std::string& text) { return Item{false, text}; }
inline Item Image() { return Item{true, ""}; }

// What the host says of a page, and what the page shows.
struct Page {
  std::vector<int32_t> host;
  std::vector<Item> content;
  bool nullArray = false;  // the host leaves the array null (returning host.size() all the same)
  int countShift = 0;      // added to the count the host returns (a negative count, for one)
};

// The host side of the hook: the pages of the run and what the library asked.
struct Host {
  std::vector<Page>* pages = nullptr;
  std::unique_ptr<int32_t[]> handedOut;  // the last array, exactly its size
  std::vector<int> calls;                // page indices asked, -1 for the end
  bool endCallHadNullOut = false;

  static Host*& Current() {
    static Host* current = nullptr;
    return current;
  }
  static int PageStructure(int pageIndex, void* out) {
    Host& host = *Current();
    host.calls.push_back(pageIndex);
    host.handedOut.reset();
    if (pageIndex < 0) {
      host.endCallHadNullOut = out == nullptr;
      return 0;
    }
    if (size_t(pageIndex) >= host.pages->size()) return 0;
    const Page& page = (*host.pages)[size_t(pageIndex)];
    const int count = int(page.host.size()) + page.countShift;
    if (page.nullArray) return count;
    if (!page.host.empty()) {
      host.handedOut.reset(new int32_t[page.host.size()]);
      std::memcpy(host.handedOut.get(), page.host.data(), page.host.size() * sizeof(int32_t));
    }
    *static_cast<const int32_t**>(out) = host.handedOut.get();
    return count;
  }
};

// A file of the pages (Helvetica as /F1), their content still empty.
inline std::string PagesFile(size_t pageCount) {
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < pageCount; ++i) kids += std::to_string(5 + i) + " 0 R ";
  pdf.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
  pdf.Obj(3, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
  pdf.Obj(4, "<< /Length 0 >>\nstream\n\nendstream");
  for (size_t i = 0; i < pageCount; ++i) {
    pdf.Obj(int(5 + i), "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 3 0 R /Contents 4 0 R >>");
  }
  pdf.Table("/Root 1 0 R");
  return pdf.text;
}

// The same pages with their content as real operators: each string shown by Tj in a text
// object, each image a 1 x 1 image XObject; for the library's own re-tagger (AutoTag).
inline std::string ContentFile(const std::vector<Page>& pages) {
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(5 + 2 * i) + " 0 R ";
  pdf.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  pdf.Obj(3, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /Im1 4 0 R >> >>");
  pdf.Obj(4, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8"
             " /Length 1 >>\nstream\n\x80\nendstream");
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string content;
    int lines = 0, images = 0;
    for (const Item& item : pages[i].content) {
      if (item.image) {
        content += "q 20 0 0 20 400 " + std::to_string(700 - 30 * (images++ % 20)) + " cm /Im1 Do Q\n";
      } else {
        content += "BT /F1 10 Tf 72 " + std::to_string(780 - 12 * (lines++ % 64)) + " Td (" + item.text + ") Tj ET\n";
      }
    }
    const int page = int(5 + 2 * i);
    pdf.Obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 3 0 R /Contents " +
                      std::to_string(page + 1) + " 0 R >>");
    pdf.Obj(page + 1, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  pdf.Table("/Root 1 0 R");
  return pdf.text;
}

// The re-tagger's part: the page's content in painting order, each string wrapped in /P
// sequences with its fragments' MCIDs, each image in a /Figure sequence or as an artifact.
class ContentWriter {
 public:
  explicit ContentWriter(TAGPAGE& page) : page_(page) {}

  std::string Write(const std::vector<Item>& items) {
    for (const Item& item : items) {
      if (item.image) {
        Image();
      } else {
        Show(item.text);
      }
    }
    return out_;
  }

 private:
  void Sequence(int32_t mcid, const std::string& text) {
    if (text.empty()) return;
    out_ += mcid >= 0 ? "/P <</MCID " + std::to_string(mcid) + ">> BDC\n" : "/Artifact BMC\n";
    out_ += "BT /F1 10 Tf 72 " + std::to_string(780 - 12 * (lines_++ % 64)) + " Td (" + text + ") Tj ET\nEMC\n";
  }

  // A string's fragments take their glyphs in order, the last one the rest; fragments of one
  // group share the sequence of the first.
  void Show(const std::string& text) {
    const TEXTOPENTRY entry = page_.TextOp(page_.textIndex++);
    if (entry.count == 0) {
      Sequence(-1, text);
      return;
    }
    page_.AssignMCID(entry.first);
    FRAGMENT* current = &page_.fragments.ptr[entry.first];
    std::string shown;
    size_t at = 0;
    for (int32_t slot = entry.first; slot < entry.first + entry.count; ++slot) {
      FRAGMENT& fragment = page_.fragments.ptr[slot];
      if (fragment.group == current->group) {
        fragment.mcid = current->mcid;
        fragment.structParent = current->structParent;
      } else {
        Sequence(current->mcid, shown);
        shown.clear();
        page_.AssignMCID(slot);
        current = &fragment;
      }
      const bool last = slot == entry.first + entry.count - 1;
      const size_t glyphs = last ? text.size() : size_t(fragment.length);
      shown += text.substr(std::min(at, text.size()), glyphs);
      at += glyphs;
    }
    Sequence(current->mcid, shown);
  }

  void Image() {
    const int32_t mcid = page_.AssignImageMCID(page_.imageIndex++);
    out_ += mcid >= 0 ? "/Figure <</MCID " + std::to_string(mcid) + ">> BDC\n" : "/Artifact BMC\n";
    out_ += "q 20 0 0 20 400 " + std::to_string(700 - 30 * (images_++ % 20)) + " cm 0 0 1 1 re f Q\nEMC\n";
  }

  TAGPAGE& page_;
  std::string out_;
  int lines_ = 0;
  int images_ = 0;
};

// A new content stream of the text for the page.
inline void ReplaceContents(PDFDOC* doc, PDFOBJ page, const std::string& text) {
  auto* data = new PDFOSTREAM;
  data->Write(text.data(), int64_t(text.size()));
  SetPageContents(doc, page, data);
}

// What a run left behind.
struct Result {
  int code = 0;             // 0, or the code the run threw
  int stackDepthAfter = -1; // operand-stack depth after the run
  std::vector<int> calls;   // the page indices the hook was asked for
  bool endCallHadNullOut = false;
};

// The driver's own run: the tree, and each page's content written anew by ContentWriter.
inline void TagWithDriver(PDFDOC* doc, std::vector<Page>& pages) {
  PDFOBJ markInfo;
  markInfo.InitDict(1);
  PDFOBJ marked;
  marked.SetBool(true);
  markInfo.DictPut(Atom(N_Marked), marked);
  doc->catalog.DictPut(Atom(N_MarkInfo), markInfo);
  PDFOBJ root;
  root.InitDict(7);
  root.DictPut(Atom(N_Type), NameObject(Atom(N_StructTreeRoot)));
  PDFOBJ rootReference;
  doc->NewIndirectObject(rootReference, root);
  doc->catalog.DictPut(Atom(N_StructTreeRoot), rootReference);

  BeginStructTree(doc, rootReference);
  OpenStructElem(doc, Atom(N_Document));
  PARENTTREE tree(doc);
  TAGPAGE tagPage(tree);
  for (int i = 0;; ++i) {
    PDFOBJ page = doc->GetPage(i);
    if (page.ResolvedType() != OBJ_DICT) break;
    StructBuilder(doc).SetCurrentPage(doc, page);
    page.DictRemove(Atom(N_StructParents));
    const HOSTSTRUCTURE structure = AskPageStructure(i);
    tagPage.ReadFragments(structure.values, structure.count);
    tagPage.structParentBase = tree.count;
    tagPage.SetPage(page);
    const std::vector<Item> none;
    ContentWriter writer(tagPage);
    ReplaceContents(doc, page, writer.Write(size_t(i) < pages.size() ? pages[size_t(i)].content : none));
    tagPage.FinishPage(doc);
    ApplyHostStructure(doc, structure.values, structure.count, tagPage);
  }
  EndPageStructure();
  CloseAllStructElems(doc);
  WriteParentTree(doc, tree);
  tree.Release();
}

// Which re-tagger writes the content: the driver's own (ContentWriter over PagesFile) or the
// library's automatic tagging over the operators of ContentFile.
enum class Tagger { kDriver, kLibrary };

// Opens the bytes, tags every page from the host's arrays and writes the document to output.
inline Result TagAndWrite(const std::string& file, std::vector<Page>& pages, const std::string& output,
                          Tagger tagger = Tagger::kDriver) {
  Result result;
  Host host;
  host.pages = &pages;
  Host::Current() = &host;
  auto savedHook = g_hooks.pageStructure;
  g_hooks.pageStructure = Host::PageStructure;
  pdftest::OpenedDoc opened(file);
  PDFDOC* doc = opened.doc;
  try {
    if (!doc) throw ZARVOL_RETURN_CODE(opened.code ? opened.code : IOERROR);
    if (tagger == Tagger::kLibrary) {
      AutoTag(doc);
    } else {
      TagWithDriver(doc, pages);
    }
    result.stackDepthAfter = opp;
    doc->saving = 1;
    FILTER* out = FILTER::OpenWrite(output.c_str());
    if (!out) throw IOERROR;
    doc->WriteDocument(out);
  } catch (ZARVOL_RETURN_CODE code) {
    result.code = code;
    OPSTACK::Clear();
  }
  g_hooks.pageStructure = savedHook;
  Host::Current() = nullptr;
  result.calls = host.calls;
  result.endCallHadNullOut = host.endCallHadNullOut;
  return result;
}

// What the independent checkers read back from a tagged file (structure_oracle.py): the tree as
// qpdf --json shows it, /Alt bytes as pikepdf unparses them, the ParentTree's shape and whether
// it maps every MCID back to its element, and the /K values that hold a string.
struct Readback {
  std::string tree;
  std::string parentTree;
  std::string nextKey;
  std::string keys;
  std::string parents;
  std::string stringKids;
  std::string raw;
};

inline Readback ReadBack(const std::string& pdf) {
  Readback back;
  testsupport::CommandResult run = testsupport::Run(std::string(testsupport::kSystemPython) + " " +
                                                    testsupport::ShellQuote(testsupport::SourceDir() +
                                                                            "/tests/image/structure_oracle.py") +
                                                    " " + testsupport::ShellQuote(pdf));
  back.raw = run.output;
  size_t at = 0;
  while (at < run.output.size()) {
    size_t end = run.output.find('\n', at);
    if (end == std::string::npos) end = run.output.size();
    const std::string line = run.output.substr(at, end - at);
    at = end + 1;
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "tree") back.tree = value;
    if (key == "parenttree") back.parentTree = value;
    if (key == "nextkey") back.nextKey = value;
    if (key == "keys") back.keys = value;
    if (key == "parents") back.parents = value;
    if (key == "stringkids") back.stringKids = value;
  }
  return back;
}

}  // namespace tagdriver
