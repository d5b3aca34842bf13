// The catalogue, optional content, outline, form and PDF/UA document rules.
#include "conformance/catalog_checks.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "conformance/actions.h"
#include "conformance/annotation_checks.h"
#include "conformance/check_limits.h"
#include "conformance/check_log.h"
#include "conformance/check_passes.h"
#include "conformance/conformance_state.h"
#include "conformance/embedded_files.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/xref.h"

namespace {

// Masks for /P of the encryption dictionary, whose bits the PDF standard counts from 1: 0x10 is
// bit 5, 0x200 is bit 10.
constexpr int kPermitCopy = 0x10;
constexpr int kPermitAccessibility = 0x200;
// A document of this many pages needs outline entries under the accessibility rules.
constexpr int kPagesNeedingOutline = 21;

// A key that refers to a null object counts as absent, since the resolved type is tested.
bool Has(const PDFOBJ& dictionary, PredefinedName key) {
  return dictionary.DictGet(Atom(key)).ResolvedType() != OBJ_NULL;
}

// Does nothing on a value that is no dictionary, so callers can pass whatever Resolved gave them
// for an optional entry. The stored value is tested unresolved: a key holding a reference to null
// is still removed and reported, where Has would call it absent.
void RemoveWithFinding(PDFDOC* doc, PDFOBJ& dictionary, PredefinedName key, int code) {
  if (dictionary.type != OBJ_DICT || dictionary.DictGet(Atom(key)).type == OBJ_NULL) return;
  dictionary.DictRemove(Atom(key));
  doc->Report(3, code);
}

// Every value of an /Order, each array searched once at the least depth it is met, to
// kMaxOrderNesting arrays deep.
struct ORDERINDEX {
  std::unordered_set<uint64_t> references;
  // Entries written directly in an array, which have no object number to hash and are compared by
  // value in Contains.
  std::vector<PDFOBJ> others;
  // Stays false when /Order is missing or no array; Contains then accepts every group, so such a
  // configuration gets no 262.
  bool isArray = false;
  bool empty = false;

  // Object number in the upper 32 bits, generation in the lower: 12 0 R becomes 12 * 2^32 =
  // 51539607552. The casts through uint32_t keep a negative generation from spreading its sign
  // over the number.
  static uint64_t Key(const PDFOBJ& reference) {
    return static_cast<uint64_t>(static_cast<uint32_t>(reference.u.ref.number)) << 32 |
           static_cast<uint32_t>(reference.u.ref.generation);
  }

  explicit ORDERINDEX(const PDFOBJ& order) {
    PDFOBJ top = Resolved(order);
    if (top.type != OBJ_ARRAY) return;
    isArray = true;
    empty = top.Count() == 0;
    std::unordered_set<const PDFARRAY*> searched{top.u.array};
    std::vector<PDFOBJ> level{top};
    // Goes level by level because an array is searched only once. Going depth first could mark a
    // shared array near the nesting limit and lose what lies below it, although a shorter path
    // leads there too.
    for (int depth = 0; !level.empty(); ++depth) {
      std::vector<PDFOBJ> deeper;
      for (const PDFOBJ& array : level) {
        const int count = array.Count();
        for (int i = 0; i < count; ++i) {
          const PDFOBJ element = array.GetAt(i);
          // The entry is recorded before it is resolved, so a reference to a nested array is kept
          // as a reference and the contents of that array are collected as well.
          if (element.type == OBJ_REF)
            references.insert(Key(element));
          else
            others.push_back(element);
          const PDFOBJ nested = Resolved(element);
          // The insert comes last in the condition, so an array is marked only when it will be
          // searched. It also stops an array that contains itself.
          if (nested.type == OBJ_ARRAY && depth < kMaxOrderNesting && searched.insert(nested.u.array).second)
            deeper.push_back(nested);
        }
      }
      level.swap(deeper);
    }
  }

  // Looks up a reference by its key first, then compares with the direct entries. With
  // emptyHoldsAll an /Order of [] accepts every group; without it each group is missing from that
  // array and gets its own 262.
  bool Contains(const PDFOBJ& group, bool emptyHoldsAll) const {
    if (!isArray) return true;
    if (group.type == OBJ_REF && references.count(Key(group))) return true;
    for (const PDFOBJ& value : others)
      if (PDFOBJ::Equals(value, group)) return true;
    return emptyHoldsAll && empty;
  }
};

void CheckOCConfig(PDFDOC* doc, const PDFOBJ& configuration, const PDFOBJ& groups) {
  if (Resolved(configuration.DictGet(Atom(N_Name))).type != OBJ_STRING) doc->Report(4, 258);
  const PDFOBJ states = Resolved(configuration.DictGet(Atom(N_AS)));
  if (states.type == OBJ_ARRAY && states.Count() > 0) doc->Report(4, 259);
  if (groups.type != OBJ_ARRAY) return;
  // Built once for each configuration, so that testing many groups does not walk the nested arrays
  // again.
  const ORDERINDEX order(configuration.DictGet(Atom(N_Order)));
  const bool emptyHoldsAll = doc->profile.pdfX4Family != 0;
  const int count = groups.Count();
  for (int i = 0; i < count; ++i)
    if (!order.Contains(groups.GetAt(i), emptyHoldsAll)) doc->Report(4, 262);
}

void CheckOCProperties(PDFDOC* doc, const PDFOBJ& properties) {
  const PDFOBJ groups = Resolved(properties.DictGet(Atom(N_OCGs)));
  const PDFOBJ defaults = Resolved(properties.DictGet(Atom(N_D)));
  if (defaults.type != OBJ_NULL)
    CheckOCConfig(doc, defaults, groups);
  else
    doc->Report(4, 260);
  const PDFOBJ configurations = Resolved(properties.DictGet(Atom(N_Configs)));
  if (configurations.type != OBJ_ARRAY) return;
  // Seeded with the default configuration's name, so the names in /Configs are compared with it as
  // well as with each other. A 261 is reported for each earlier equal name: a default and two
  // configurations named alike give 1 + 2 = 3 findings.
  std::vector<PDFOBJ> names{Resolved(defaults.DictGet(Atom(N_Name)))};
  const int count = configurations.Count();
  for (int i = 0; i < count; ++i) {
    const PDFOBJ configuration = Resolved(configurations.GetAt(i));
    CheckOCConfig(doc, configuration, groups);
    const PDFOBJ name = Resolved(configuration.DictGet(Atom(N_Name)));
    if (name.type == OBJ_STRING)
      for (const PDFOBJ& earlier : names)
        if (PDFOBJ::Equals(name, earlier)) doc->Report(4, 261);
    names.push_back(name);
  }
}

// Resolves its argument itself, so CheckCatalogKeys can hand over /D and the entries of /Configs
// as they are stored.
void CheckOCUsageCategories(PDFDOC* doc, const PDFOBJ& configuration) {
  const PDFOBJ usages = Resolved(Resolved(configuration).DictGet(Atom(N_AS)));
  if (usages.type != OBJ_ARRAY) return;
  const int count = usages.Count();
  for (int i = 0; i < count; ++i) {
    const PDFOBJ categories = Resolved(Resolved(usages.GetAt(i)).DictGet(Atom(N_Category)));
    if (categories.type != OBJ_ARRAY) continue;
    const int categoryCount = categories.Count();
    for (int j = 0; j < categoryCount; ++j) {
      const PDFOBJ category = categories.GetAt(j);
      if (PDFOBJ::IsName(category, Atom(N_CreatorInfo)) || PDFOBJ::IsName(category, Atom(N_User)))
        doc->Report(4, 383);
    }
  }
}

// Every outline item from the first, children before the next sibling, each indirect item once
// in this pass (the pass stamp), with no bound on the depth.
void CheckOutlineItems(PDFDOC* doc, const PDFOBJ& first) {
  // The caller must have raised passStampCounter for this pass, as CheckCatalogDictionary does.
  // With an old value, entries stamped earlier would count as visited and their items would be
  // skipped.
  const uint32_t stamp = doc->passStampCounter;
  std::vector<PDFOBJ> pending{first};
  while (!pending.empty()) {
    const PDFOBJ item = pending.back();
    pending.pop_back();
    if (item.type == OBJ_REF) {
      XREFENTRY* entry = item.LoadReferenced();
      if (!entry || entry->passStamp == stamp) continue;
      // Stamped before its links are followed, so a /Next or /First that leads back to this item
      // ends there instead of looping.
      entry->passStamp = stamp;
    }
    const PDFOBJ dictionary = Resolved(item);
    if (dictionary.type != OBJ_DICT) continue;
    SetCurrentObject(doc, item);
    CheckActionChain(doc, "outline", dictionary, NameObject(Atom(N_A)));
    // The stack gives back the last value pushed, so /Next goes in before /First. For an item with
    // child B and sibling C, B and all below it are handled before C. Missing links are pushed as
    // well and dropped by the dictionary test above.
    pending.push_back(dictionary.DictGet(Atom(N_Next)));
    pending.push_back(dictionary.DictGet(Atom(N_First)));
  }
  doc->reportPos.objectNumber = doc->reportPos.generation = 0;
}

// /Perms under PDF/A-2 and 3: DocMDP without digests in its signature references, and no key
// but DocMDP and UR3.
void CheckPermissions(PDFDOC* doc, const PDFOBJ& permissions) {
  // Reads the dictionary body directly, so the caller has to make sure that permissions is a
  // dictionary.
  PDFDICT* body = permissions.u.dict;
  for (int slot = 0; slot < body->slotCount; ++slot) {
    PDFNAME* key = body->slots[slot].key;
    // A slot can be without a key, and slotCount covers those slots too.
    if (!key) continue;
    if (key == Atom(N_UR3)) continue;
    if (key != Atom(N_DocMDP)) {
      doc->Report(4, 257, key->text);
      continue;
    }
    const PDFOBJ references = Resolved(Resolved(body->slots[slot].value).DictGet(Atom(N_Reference)));
    if (references.type != OBJ_ARRAY) continue;
    const int count = references.Count();
    for (int i = 0; i < count; ++i) {
      const PDFOBJ reference = Resolved(references.GetAt(i));
      if (reference.type != OBJ_DICT) continue;
      if (Has(reference, N_DigestMethod)) doc->Report(4, 254);
      if (Has(reference, N_DigestLocation)) doc->Report(4, 255);
      if (Has(reference, N_DigestValue)) doc->Report(4, 256);
    }
  }
}

// The catalogue rules that hold without PDF/A, PDF/E and PDF/X (PDF 2.0 among them).
void CheckCatalogKeys(PDFDOC* doc, PDFOBJ& catalog, PDFOBJ& names) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  if (profile.pdfE1) {
    const PDFOBJ properties = Resolved(catalog.DictGet(Atom(N_OCProperties)));
    if (properties.type == OBJ_DICT) {
      CheckOCUsageCategories(doc, properties.DictGet(Atom(N_D)));
      const PDFOBJ configurations = Resolved(properties.DictGet(Atom(N_Configs)));
      const int count = configurations.type == OBJ_ARRAY ? configurations.Count() : 0;
      for (int i = 0; i < count; ++i) CheckOCUsageCategories(doc, configurations.GetAt(i));
    }
  }
  // Works on the caller's names value, and before CheckCatalogDictionary leaves for profiles
  // outside PDF/A, PDF/E and PDF/X.
  if (profile.pdfA23OrE || profile.pdf20) RemoveWithFinding(doc, names, N_AlternatePresentations, 242);
  if (profile.pdf20) {
    RemoveWithFinding(doc, catalog, N_NeedsRendering, 239);
    PDFOBJ marks = Resolved(catalog.DictGet(Atom(N_MarkInfo)));
    RemoveWithFinding(doc, marks, N_Suspects, 442);
    PDFOBJ viewer = Resolved(catalog.DictGet(Atom(N_ViewerPreferences)));
    RemoveWithFinding(doc, viewer, N_ViewArea, 448);
    RemoveWithFinding(doc, viewer, N_ViewClip, 449);
    RemoveWithFinding(doc, viewer, N_PrintArea, 450);
    RemoveWithFinding(doc, viewer, N_PrintClip, 451);
  }
}

}  // namespace

void CheckCatalogDictionary(PDFDOC* doc) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  PDFOBJ catalog = doc->catalog;
  if (catalog.type != OBJ_DICT) return;
  PDFOBJ names = Resolved(catalog.DictGet(Atom(N_Names)));
  CheckCatalogKeys(doc, catalog, names);
  if (!profile.pdfAEOrX) return;
  // Starts a new pass for CheckOutlineItems, which recognises visited items by this number.
  ++doc->passStampCounter;

  if ((profile.pdfA || profile.pdfX) && Has(catalog, N_OCProperties)) {
    if (profile.reportOnly || profile.pdfA1) {
      doc->Report(3, 148);
      catalog.DictRemove(Atom(N_OCProperties));
    } else {
      const PDFOBJ properties = Resolved(catalog.DictGet(Atom(N_OCProperties)));
      if (properties.type == OBJ_DICT) CheckOCProperties(doc, properties);
    }
  }
  if ((profile.pdfA1 || profile.pdfX) && Has(names, N_EmbeddedFiles)) {
    doc->Report(3, profile.pdfX ? 376 : 28);
    names.DictRemove(Atom(N_EmbeddedFiles));
  }
  if (profile.pdfA23 && names.type == OBJ_DICT) {
    const PDFOBJ tree = Resolved(names.DictGet(Atom(N_EmbeddedFiles)));
    if (tree.type == OBJ_DICT) CheckEmbeddedFilesTree(doc, tree);
  }
  if (names.type == OBJ_DICT && Has(names, N_JavaScript)) {
    doc->Report(3, 46);
    names.DictRemove(Atom(N_JavaScript));
  }
  CheckOutlineItems(doc, Resolved(catalog.DictGet(Atom(N_Outlines))).DictGet(Atom(N_First)));
  // /OpenAction may also be a destination array, which is no action; only a dictionary goes
  // through the action check.
  if (Resolved(catalog.DictGet(Atom(N_OpenAction))).type == OBJ_DICT)
    CheckActionChain(doc, "catalog", catalog, NameObject(Atom(N_OpenAction)));
  RemoveWithFinding(doc, catalog, N_AA, 1);
  if (profile.pdfA23) {
    RemoveWithFinding(doc, catalog, N_NeedsRendering, 239);
    RemoveWithFinding(doc, catalog, N_Requirements, 240);
    const PDFOBJ permissions = Resolved(catalog.DictGet(Atom(N_Perms)));
    if (permissions.type == OBJ_DICT) CheckPermissions(doc, permissions);
  }
  if (profile.pdfA3) RegisterAssociatedFiles(doc, catalog);
  CheckAdditionalActions(doc, "catalog", catalog);
}

namespace {

// The annotations that the pages' /Annots list, as the page pass walks the pages.
std::unordered_set<const PDFDICT*> AnnotationsOnPages(PDFDOC* doc) {
  std::unordered_set<const PDFDICT*> placed;
  for (int pageIndex = 0;; ++pageIndex) {
    PDFOBJ page = doc->GetPage(pageIndex);
    // The end of the document is the first index that yields no page dictionary; pageCount is not
    // consulted.
    if (page.Deref() != OBJ_DICT) break;
    const PDFOBJ annotations = Resolved(page.DictGet(Atom(N_Annots)));
    for (int i = annotations.type == OBJ_ARRAY ? annotations.Count() - 1 : -1; i >= 0; --i) {
      const PDFOBJ annotation = Resolved(annotations.GetAt(i));
      if (annotation.type == OBJ_DICT) placed.insert(annotation.u.dict);
    }
  }
  return placed;
}

}  // namespace

void CheckInteractiveForm(PDFDOC* doc) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  if (!profile.pdfAOrE && !profile.pdf20) return;
  PDFOBJ form = Resolved(doc->catalog.DictGet(Atom(N_AcroForm)));
  if (form.type != OBJ_DICT) return;
  SetCurrentObject(doc, form);
  // PDF 2.0 drops /NeedAppearances whatever its value; the other profiles drop it only when it is
  // true, so an explicit false stays without a finding.
  if (profile.pdf20) {
    RemoveWithFinding(doc, form, N_NeedAppearances, 447);
  } else {
    const PDFOBJ needAppearances = Resolved(form.DictGet(Atom(N_NeedAppearances)));
    if (needAppearances.type == OBJ_BOOL && needAppearances.u.integer)
      RemoveWithFinding(doc, form, N_NeedAppearances, 4);
  }
  if (Has(form, N_XFA)) doc->Report(4, 179);
  if (profile.pdfA) {
    // The whole field tree: a field's /AA (keystroke, format, validation, calculation) may stand
    // on a field below the top-level ones, and its kids are its widgets.
    std::unordered_set<const PDFDICT*> visited;
    std::vector<PDFOBJ> pending;
    // Collected once before the walk, since it goes through all pages and would be costly to
    // repeat for each field.
    const std::unordered_set<const PDFDICT*> placed = AnnotationsOnPages(doc);
    const PDFOBJ fields = Resolved(form.DictGet(Atom(N_Fields)));
    // Pushed from last to first so that the stack hands the fields back in the order of /Fields;
    // the kids below are pushed in the same way.
    for (int i = fields.type == OBJ_ARRAY ? fields.Count() - 1 : -1; i >= 0; --i) pending.push_back(fields.GetAt(i));
    while (!pending.empty()) {
      const PDFOBJ value = pending.back();
      pending.pop_back();
      PDFOBJ field = Resolved(value);
      // A field listed twice, or a /Kids entry that leads back to an ancestor, is handled only the
      // first time. This is what makes the walk end on a looping tree.
      if (field.type != OBJ_DICT || !visited.insert(field.u.dict).second) continue;
      SetCurrentObject(doc, value);
      RemoveWithFinding(doc, field, N_A, 3);
      RemoveWithFinding(doc, field, N_AA, 2);
      // A field merged with its widget is one dictionary, so one that a page lists is found in the
      // set and left to the page pass.
      if (!placed.count(field.u.dict)) CheckUnplacedWidget(doc, value);
      const PDFOBJ kids = Resolved(field.DictGet(Atom(N_Kids)));
      for (int i = kids.type == OBJ_ARRAY ? kids.Count() - 1 : -1; i >= 0; --i) pending.push_back(kids.GetAt(i));
    }
  }
  doc->reportPos.objectNumber = doc->reportPos.generation = 0;
}

void CheckAccessibleDocument(PDFDOC* doc) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  PDFOBJ catalog = doc->catalog;
  if (catalog.type != OBJ_DICT) return;
  // Given for every document under the accessibility profile, whatever its content; no test
  // precedes it.
  if (profile.accessibilityOnly) doc->Report(4, 316);
  if (profile.pdfUA1) CheckRoleMap(doc);

  // A /P that is missing or no number allows no extraction.
  const PDFOBJ encrypt = Resolved(doc->TrailerGet(Atom(N_Encrypt)));
  if (encrypt.type == OBJ_DICT) {
    PDFOBJ permissions = Resolved(encrypt.DictGet(Atom(N_P)));
    const bool number = permissions.type == OBJ_INT || permissions.type == OBJ_REAL;
    const int bits = number ? permissions.GetIntOr(0) : 0;
    // Either permission is enough. The two masks together are 0x210: /P 16 leaves 16 and passes,
    // /P 4 leaves 0 and is reported, as is the 0 that stands for an unusable /P.
    if ((bits & (kPermitCopy | kPermitAccessibility)) == 0) doc->Report(4, 299);
  }

  PDFOBJ viewer = Resolved(catalog.DictGet(Atom(N_ViewerPreferences)));
  const PDFOBJ title = Resolved(viewer.DictGet(Atom(N_DisplayDocTitle)));
  if (title.type != OBJ_BOOL || !title.u.integer) {
    // PDF/UA-1 repairs the entry and reports it with 1; other profiles leave the file as it is and
    // report 4. A missing entry, a false one and one that is no boolean are treated alike.
    if (profile.pdfUA1) {
      doc->Report(1, 296);
      if (viewer.type != OBJ_DICT) {
        viewer.InitDict(1);
        // The new dictionary enters the catalogue before /DisplayDocTitle is put into it below,
        // which relies on both values sharing one dictionary body.
        catalog.DictPut(Atom(N_ViewerPreferences), viewer);
      }
      PDFOBJ yes;
      yes.SetBool(true);
      viewer.DictPut(Atom(N_DisplayDocTitle), yes);
    } else {
      doc->Report(4, 296);
    }
  }

  const PDFOBJ marked = Resolved(Resolved(catalog.DictGet(Atom(N_MarkInfo))).DictGet(Atom(N_Marked)));
  const PDFOBJ structure = Resolved(catalog.DictGet(Atom(N_StructTreeRoot)));
  // One finding covers both conditions. The structure root must state its /Type, so a tree without
  // that key is reported just like a missing tree.
  if (marked.type != OBJ_BOOL || !marked.u.integer ||
      !PDFOBJ::IsName(structure.DictGet(Atom(N_Type)), Atom(N_StructTreeRoot)))
    doc->Report(4, 300);

  // A document of 20 pages passes without an outline; from 21 pages on, /Outlines must have a
  // /First that resolves to a dictionary.
  if (doc->pageCount >= kPagesNeedingOutline &&
      Resolved(Resolved(catalog.DictGet(Atom(N_Outlines))).DictGet(Atom(N_First))).type != OBJ_DICT)
    doc->Report(4, 297);

  const PDFOBJ scripts = Resolved(Resolved(catalog.DictGet(Atom(N_Names))).DictGet(Atom(N_JavaScript)));
  // Assigned outright, 0 included, so whatever else is to set this flag has to run after this
  // line.
  ConformanceState(doc).pages.usesJavaScript = scripts.type == OBJ_DICT && scripts.Count() > 0 ? 1 : 0;
  NoteJavaScriptActions(doc, catalog);
}
