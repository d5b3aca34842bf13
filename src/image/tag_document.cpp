/*
 * Walks the document's pages in two passes: one builds a new structure tree, the other strips
 * tagging. Both run the same two page steps, annotations and then content, and a null page table
 * tells those steps to strip only. When tagging, the steps share the document's structure builder,
 * the page table and the parent tree that hands out keys. The host's array is read before a page's
 * content is rewritten and applied afterwards, because the elements need the MCIDs given in
 * between.
 */
#include "image/tag_document.h"

#include <vector>

#include "engine/filter.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "fonts/content_interpreter.h"
#include "fonts/content_resources.h"
#include "image/tag_content.h"
#include "image/tag_page.h"
#include "image/tag_structure.h"

namespace {

// The pass's progress: page i of the job's total, or of the page count when the job has none.
void ReportProgress(PDFDOC* doc, int pageIndex) {
  if (!g_hooks.progress) return;
  g_hooks.progress(pageIndex, doc->progressTotal > 0 ? doc->progressTotal : doc->pageCount);
}

// TagPageContents leaves the last page's resources in fallbackResources, so both passes call this
// on the normal way out and before rethrowing.
void ResetPageResources(PDFDOC* doc) {
  doc->resources.SetInt(0);
  doc->resourceOwner.SetInt(0);
  doc->fallbackResources.SetInt(0);
}

// The appearance streams of an annotation (/N, /R, /D: a stream or a dictionary of states).
void RemoveAppearanceStructParents(const PDFOBJ& annotation) {
  PDFOBJ appearances = Resolved(annotation.DictGet(Atom(N_AP)));
  if (appearances.type != OBJ_DICT) return;
  auto strip = [](PDFOBJ stream) {
    stream = Resolved(stream);
    if (!stream.IsStream()) return;
    stream.DictRemove(Atom(N_StructParent));
    stream.DictRemove(Atom(N_StructParents));
  };
  for (PredefinedName kind : {N_N, N_R, N_D}) {
    PDFOBJ appearance = Resolved(appearances.DictGet(Atom(kind)));
    if (appearance.IsStream()) {
      strip(appearance);
    } else if (appearance.type == OBJ_DICT) {
      for (int slot = 0, slots = appearance.Count(); slot < slots; ++slot) strip(appearance.GetAt(slot));
    }
  }
}

}  // namespace

// A PDF stream has to be an indirect object, so the page gets only the reference to the new one.
void SetPageContents(PDFDOC* doc, const PDFOBJ& page, PDFOSTREAM* data) {
  PDFOBJ stream;
  stream.InitDict(2);
  FlateCompressStream(stream, data, 0);
  PDFOBJ reference;
  doc->NewIndirectObject(reference, stream);
  Resolved(page).DictPut(Atom(N_Contents), reference);
}

void TagAnnotations(PDFDOC* doc, const PDFOBJ& page, TAGPAGE* tp) {
  PDFOBJ pageDict = Resolved(page);
  if (pageDict.type != OBJ_DICT) return;
  PDFOBJ annotations = Resolved(pageDict.DictGet(Atom(N_Annots)));
  if (annotations.type != OBJ_ARRAY) return;
  STRUCTBUILDER& builder = StructBuilder(doc);
  for (int i = 0; i < annotations.Count(); ++i) {
    PDFOBJ annotation = annotations.GetAt(i);
    PDFOBJ dict = Resolved(annotation);
    if (dict.type != OBJ_DICT) continue;
    const PDFOBJ subtype = Resolved(dict.DictGet(Atom(N_Subtype)));
    if (subtype.type == OBJ_NULL) continue;
    // The old key goes before the /Popup test, so a popup loses its key too; kept, it would index
    // a parent tree it was not made for. Without a page table the work on this annotation ends two
    // lines below.
    dict.DictRemove(Atom(N_StructParent));
    RemoveAppearanceStructParents(dict);
    if (!tp || PDFOBJ::IsName(subtype, Atom(N_Popup))) continue;
    // /Obj must name the annotation itself: one held directly gets an object of its own.
    if (annotation.type != OBJ_REF) {
      // The call turns annotation into the reference, and SetAt stores it in the page's array, so
      // /Annots and /Obj name one and the same object.
      doc->NewIndirectObject(annotation, dict);
      annotations.SetAt(i, annotation);
    }
    const int32_t key = tp->parentTree->NextKey();
    OpenStructElem(doc, Atom(PDFOBJ::IsName(subtype, Atom(N_Link)) ? N_Link : N_Annot));
    dict.DictPut(Atom(N_StructParent), IntObject(key));
    // Under an annotation's key the parent tree holds the element itself, not an array of elements
    // as for page content.
    tp->parentTree->SetValue(key, builder.CurrentElement());
    PDFOBJ objr;
    objr.InitDict(3);
    objr.DictPut(Atom(N_Type), NameObject(Atom(N_OBJR)));
    if (builder.currentPageReference.type != OBJ_NULL) objr.DictPut(Atom(N_Pg), builder.currentPageReference);
    objr.DictPut(Atom(N_Obj), annotation);
    builder.AddKid(objr);
    // Closed before the next annotation, so that the elements become siblings instead of nesting.
    CloseStructElem(doc);
  }
}

void TagPageContents(PDFDOC* doc, const PDFOBJ& page, TAGPAGE* tp, TAGGINGRUN& run) {
  PDFOBJ pageDict = Resolved(page);
  if (pageDict.type != OBJ_DICT) return;
  // The page's annotations already have their keys, so the content keys start here. If three
  // annotations took keys 0 to 2, the base is 3 and the first content key, 3, lands in owners slot
  // 0.
  if (tp) tp->structParentBase = tp->parentTree->count;
  const PDFOBJ resources = GetInherited(pageDict, Atom(N_Resources));
  doc->fallbackResources = resources;
  PDFOBJPAIR savedScope;
  EnterResourceScope(doc, savedScope, resources, pageDict);
  // Leaves the resource scope in a destructor, so that it is also left when decoding or rewriting
  // throws.
  struct ScopeBack {
    PDFDOC* doc;
    PDFOBJPAIR& scope;
    ~ScopeBack() {
      LeaveResourceScope(doc, scope);
      scope.Release();
    }
  } back{doc, savedScope};
  if (tp) tp->SetPage(pageDict);

  // The streams of a /Contents array are one content: they are joined (at token boundaries, so
  // a line end between them changes nothing) and re-written as one.
  std::vector<uint8_t> content;
  // A page without content keeps having none.
  bool decoded = false;
  PDFOBJ contents = Resolved(pageDict.DictGet(Atom(N_Contents)));
  if (contents.type == OBJ_ARRAY) {
    // An empty array counts as no content. In the loop below the first stream that fails to decode
    // ends the joining, and the page then keeps its /Contents untouched rather than a part of
    // them.
    decoded = contents.Count() > 0;
    for (int i = 0; decoded && i < contents.Count(); ++i) {
      // Without the separator a stream ending in 1 and the next one starting with 0 would read as
      // 10.
      if (i > 0) content.push_back('\n');
      decoded = DecodeContentStream(doc, Resolved(contents.GetAt(i)), content);
    }
  } else if (contents.IsStream()) {
    decoded = DecodeContentStream(doc, contents, content);
  }
  if (decoded) {
    CONTENTTAGGER tagger(doc, tp, run);
    // A stream of the page's own: another page showing the same stream keeps its bytes and
    // numbers its own marked content.
    if (PDFOSTREAM* out = tagger.RewriteChanged(content)) SetPageContents(doc, pageDict, out);
  }
  if (tp) tp->FinishPage(doc);
}

void AutoTag(PDFDOC* doc) {
  PDFOBJ& catalog = doc->catalog;
  PDFOBJ markInfo = Resolved(catalog.DictGet(Atom(N_MarkInfo)));
  // An existing dictionary is reused, so its other entries survive.
  if (markInfo.type != OBJ_DICT) {
    markInfo.InitDict(1);
    catalog.DictPut(Atom(N_MarkInfo), markInfo);
  }
  PDFOBJ marked;
  marked.SetBool(true);
  markInfo.DictPut(Atom(N_Marked), marked);

  PDFOBJ root;
  root.InitDict(7);
  root.DictPut(Atom(N_Type), NameObject(Atom(N_StructTreeRoot)));
  // PDF/A-1 builds on PDF 1.4, which has no standard structure type Annot, so the /Annot elements
  // from TagAnnotations are mapped to /P.
  if (doc->profile.pdfA1a) {
    PDFOBJ roleMap;
    roleMap.InitDict(1);
    roleMap.DictPut(Atom(N_Annot), NameObject(Atom(N_P)));
    root.DictPut(Atom(N_RoleMap), roleMap);
  }
  PDFOBJ rootReference;
  doc->NewIndirectObject(rootReference, root);
  // WriteParentTree finds the root through this catalog entry, so it must be in place before the
  // pages are done.
  catalog.DictPut(Atom(N_StructTreeRoot), rootReference);
  BeginStructTree(doc, rootReference);
  // The /Document element stays open through the whole page loop; each page's elements become its
  // kids.
  OpenStructElem(doc, Atom(N_Document));

  PARENTTREE tree(doc);
  TAGPAGE tp(tree);
  TAGGINGRUN run;
  STRUCTBUILDER& builder = StructBuilder(doc);
  try {
    for (int i = 0;; ++i) {
      doc->reportPos.pageIndex = i;
      PDFOBJ page = doc->GetPage(i);
      // The loop has no page count to go by: the first index that yields no dictionary ends it.
      if (page.ResolvedType() != OBJ_DICT) break;
      ReportProgress(doc, i);
      // Must precede TagAnnotations and ApplyHostStructure, which take /Pg from the builder.
      builder.SetCurrentPage(doc, page);
      // FinishPage writes a new key only when the page got MCIDs, so the old one has to go here.
      Resolved(page).DictRemove(Atom(N_StructParents));
      // Only the pointer is held, and the array is read twice, by ReadFragments and by
      // ApplyHostStructure.
      const HOSTSTRUCTURE host = AskPageStructure(i);
      tp.ReadFragments(host.values, host.count);
      TagAnnotations(doc, page, &tp);
      TagPageContents(doc, page, &tp, run);
      ApplyHostStructure(doc, host.values, host.count, tp);
    }
    ResetPageResources(doc);
    // Closing an element is what writes its /K, so this has to happen while the builder still
    // holds the open frames.
    CloseAllStructElems(doc);
    WriteParentTree(doc, tree);
  } catch (...) {
    ResetPageResources(doc);
    tree.Release();
    throw;
  }
  doc->reportPos.pageIndex = -1;
  EndPageStructure();
  CheckStackEmpty(doc);
  tree.Release();
}

void RemoveTagging(PDFDOC* doc) {
  PDFOBJ& catalog = doc->catalog;
  PDFOBJ markInfo = Resolved(catalog.DictGet(Atom(N_MarkInfo)));
  if (markInfo.type == OBJ_DICT) {
    markInfo.DictRemove(Atom(N_Marked));
    // /MarkInfo itself goes only when /Marked was its last entry.
    if (markInfo.Count() == 0) catalog.DictRemove(Atom(N_MarkInfo));
  }
  catalog.DictRemove(Atom(N_StructTreeRoot));
  TAGGINGRUN run;
  try {
    for (int i = 0;; ++i) {
      PDFOBJ page = doc->GetPage(i);
      if (page.ResolvedType() != OBJ_DICT) break;
      doc->reportPos.pageIndex = i;
      ReportProgress(doc, i);
      Resolved(page).DictRemove(Atom(N_StructParents));
      // The null page table selects plain removal: no keys, no elements, no MCIDs.
      TagAnnotations(doc, page, nullptr);
      TagPageContents(doc, page, nullptr, run);
    }
  } catch (...) {
    ResetPageResources(doc);
    throw;
  }
  ResetPageResources(doc);
  doc->reportPos.pageIndex = -1;
  // Reached only when all pages went through; after an exception the option is still set.
  doc->options.removeTags = 0;
}
