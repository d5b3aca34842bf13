/*
 * Resolves the resource names in content against the dictionary in force, and walks form XObjects
 * inside scopes of their own. The scope is the pair doc->resources and doc->resourceOwner:
 * entering swaps it in, leaving puts the old pair back, and lookups in between read it. A scope
 * with no dictionary borrows the page's at its first lookup, which also raises pageBoundEvents.
 * CheckFormDo compares that counter before and after a walk to decide how long the form's tally
 * may be replayed. Findings are limited to one per owner through lists that start afresh with each
 * check pass.
 */
#include "fonts/content_resources.h"

#include <algorithm>

#include "engine/api_log.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "fonts/content_checks.h"
#include "fonts/content_interpreter.h"
#include "fonts/content_state.h"

// Each caller keeps its own saved pair, so scopes nest; the pair must go back through
// LeaveResourceScope in reverse order of entry.
void EnterResourceScope(PDFDOC* doc, PDFOBJPAIR& saved, const PDFOBJ& resources, const PDFOBJ& owner) {
  saved.first = doc->resources;
  saved.second = doc->resourceOwner;
  doc->resources = resources;
  doc->resourceOwner = owner;
}

void LeaveResourceScope(PDFDOC* doc, const PDFOBJPAIR& saved) {
  doc->resources = saved.first;
  doc->resourceOwner = saved.second;
}

namespace {

// 1 when every page resolves to the same resource dictionary (a form without /Resources then
// means the same thing on every page that draws it).
bool PagesShareResources(PDFDOC* doc) {
  CONTENTSTATE& content = ContentState(doc);
  // The answer is worked out once and then kept in the content state; -1 means not yet asked.
  if (content.pagesShareResources >= 0) return content.pagesShareResources == 1;
  PDFDICT* first = nullptr;
  bool shared = true;
  for (int index = 0; shared; ++index) {
    PDFOBJ page = doc->GetPage(index);
    if (page.Deref() != OBJ_DICT) break;
    PDFOBJ node = page;
    PDFOBJ found;
    // Level 0 is the page itself, then its ancestors; the bound ends the climb when /Parent links
    // form a cycle.
    for (int level = 0; level <= 4096 && node.Deref() == OBJ_DICT; ++level) {
      found = node.DictGet(Atom(N_Resources));
      // Any value that is not null stops the climb, even one that is no dictionary; such a page
      // then counts as having none.
      if (found.ResolvedType() != OBJ_NULL) break;
      node = node.DictGet(Atom(N_Parent));
    }
    PDFDICT* body = found.Deref() == OBJ_DICT ? found.u.dict : nullptr;
    if (index == 0) first = body;
    // Compared by body, not by content: two equal but separate dictionaries are not shared, while
    // pages that all lack one are.
    if (body != first) shared = false;
  }
  content.pagesShareResources = shared ? 1 : 0;
  return shared;
}

const char* CategoryText(int category) {
  const char* text = PredefinedNameText(category);
  return text ? text : "?";
}

// The resource records of the current check pass, begun afresh when the pass changes.
CONTENTSTATE& ResourcePass(PDFDOC* doc) {
  CONTENTSTATE& content = ContentState(doc);
  if (content.resourcesPass != doc->checkPass) {
    content.resourcesPutOn.clear();
    content.resourcesReported.clear();
    content.resourcesPass = doc->checkPass;
  }
  return content;
}

// A scope without resources of its own takes the page's. The owner keeps them only under a
// profile and only when no page could mean other resources by the same name.
void TakePageResources(PDFDOC* doc, PDFNAME* categoryAtom) {
  // A scope with a dictionary of its own never borrows, even when that dictionary lacks the
  // category asked for.
  if (doc->resources.ResolvedType() == OBJ_DICT) return;
  doc->resources = doc->fallbackResources;
  ++ContentState(doc).pageBoundEvents;
  PDFOBJ owner = doc->resourceOwner;
  if (doc->profile.anyConformance && owner.Deref() == OBJ_DICT &&
      doc->fallbackResources.DictGet(categoryAtom).ResolvedType() == OBJ_DICT && PagesShareResources(doc)) {
    owner.DictPut(Atom(N_Resources), doc->fallbackResources);
    // An unjudged lookup can get here first. The record lets OwnerWithoutResources still see this
    // owner as a borrower although it now has /Resources.
    ResourcePass(doc).resourcesPutOn.push_back(owner.u.dict);
  }
}

bool Holds(const std::vector<const PDFDICT*>& owners, const PDFDICT* owner) {
  return std::find(owners.begin(), owners.end(), owner) != owners.end();
}

// The owner of the current scope when it has no resource dictionary of its own (or was given the
// page's in this pass) and is not reported yet; else null.
PDFDICT* OwnerWithoutResources(PDFDOC* doc) {
  PDFOBJ owner = doc->resourceOwner;
  if (owner.Deref() != OBJ_DICT) return nullptr;
  const CONTENTSTATE& content = ResourcePass(doc);
  PDFDICT* body = owner.u.dict;
  if (Holds(content.resourcesReported, body)) return nullptr;
  const bool own = owner.DictGet(Atom(N_Resources)).ResolvedType() == OBJ_DICT;
  return own && !Holds(content.resourcesPutOn, body) ? nullptr : body;
}

// Content that names a resource must have a resource dictionary of its own: a page that inherits
// its parent's gets a copy of the reference, a scope the page lent its resources to is repaired
// only where TakePageResources put them on the owner.
void ReportBorrowedResources(PDFDOC* doc, PDFDICT* ownerBody) {
  PDFOBJ owner = doc->resourceOwner;
  // Must be read before the put below, which would make the owner look as if it had had its own
  // dictionary all along.
  const bool inherited = owner.DictGet(Atom(N_Resources)).ResolvedType() != OBJ_DICT &&
                         doc->resources.ResolvedType() == OBJ_DICT &&
                         GetInherited(owner, Atom(N_Resources)).ResolvedType() == OBJ_DICT;
  if (inherited && !doc->profile.reportOnly) owner.DictPut(Atom(N_Resources), doc->resources);
  // Read back rather than assumed: a page under reportOnly, or a form TakePageResources did not
  // write to, still has none and is reported with 4.
  const bool repaired = owner.DictGet(Atom(N_Resources)).ResolvedType() == OBJ_DICT;
  ContentState(doc).resourcesReported.push_back(ownerBody);
  doc->Report(repaired ? 1 : 4, 471);
}

bool IsDeviceSpaceName(int64_t serial) {
  switch (serial) {
    case N_CMYK:
    case N_DeviceCMYK:
    case N_DeviceGray:
    case N_DeviceRGB:
    case N_G:
    case N_RGB:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool FindResourceColorSpace(PDFDOC* doc, PDFNAME* name) {
  // Asking is not free of effects: this may switch the scope to the page's resources and mark the
  // walk as page-bound.
  TakePageResources(doc, Atom(N_ColorSpace));
  PDFOBJ spaces = doc->resources.DictGet(Atom(N_ColorSpace));
  if (spaces.Deref() != OBJ_DICT) return false;
  PDFOBJ space = spaces.DictGet(name);
  const int type = space.Deref();
  // The family is the name itself or the array's first element: [/ICCBased s] gives true,
  // /DeviceRGB and [/DeviceRGB] give false.
  PDFOBJ family = type == OBJ_ARRAY ? space.GetAt(0) : space;
  if (type != OBJ_NAME && type != OBJ_ARRAY) return false;
  if (family.Deref() != OBJ_NAME) return false;
  return !IsDeviceSpaceName(family.NameSerial());
}

bool PutResourceColorSpace(PDFDOC* doc, PDFNAME* name, const PDFOBJ& space, bool newResources) {
  // Works on the scope as it stands and does not borrow the page's resources first.
  PDFOBJ resources = doc->resources;
  if (resources.Deref() != OBJ_DICT) {
    PDFOBJ owner = doc->resourceOwner;
    if (!newResources || owner.Deref() != OBJ_DICT) return false;
    resources.InitDict(2);
    owner.DictPut(Atom(N_Resources), resources);
    // Later lookups in this scope must see the new dictionary, not only the owner.
    doc->resources = resources;
    LogWarning(&doc->messages, "Inserting Resources");
  }
  PDFOBJ spaces = resources.DictGet(Atom(N_ColorSpace));
  if (spaces.Deref() != OBJ_DICT) {
    spaces.InitDict(2);
    resources.DictPut(Atom(N_ColorSpace), spaces);
  }
  spaces.DictPut(name, space);
  return true;
}

void LookupResource(PDFDOC* doc, int category) {
  if (opp < 1) return;
  PDFOBJ name = opstack.ptr[opp - 1];
  if (name.Deref() != OBJ_NAME) return;
  PDFNAME* categoryAtom = Atom(static_cast<PredefinedName>(category));
  // A device space or /Pattern named where a colour space goes is no resource.
  const bool judged = doc->profile.pdfA23 &&
                      !(category == N_ColorSpace && (IsDeviceSpaceName(name.NameSerial()) || name.NameSerial() == N_Pattern));
  PDFDICT* borrower = judged ? OwnerWithoutResources(doc) : nullptr;
  TakePageResources(doc, categoryAtom);
  // Reported only after TakePageResources has run, because whether the owner received a dictionary
  // decides which report is made.
  if (borrower) ReportBorrowedResources(doc, borrower);
  if (doc->resources.ResolvedType() != OBJ_DICT) {
    LogPrintf("No Resources looking up %s\n", name.NameText());
    return;
  }
  PDFOBJ entry = doc->resources.DictGet(categoryAtom);
  if (entry.Deref() != OBJ_DICT) {
    LogPrintf("No %s category looking up %s\n", CategoryText(category), name.NameText());
    if (judged) doc->Report(4, 472, name.NameText());
    return;
  }
  PDFOBJ found = entry.GetItem(name);
  if (found.type == OBJ_NULL) {
    if (judged) doc->Report(4, 472, name.NameText());
    return;
  }
  opstack.ptr[opp - 1] = found;
  if (modeword & 0x10) LogPrintf("Resource lookup %s -> %s\n", name.NameText(), found.DebugText());
}

namespace {

// Carries over what was painted or shown; operators, skips and damaged streams stay out, since a
// replay dispatches nothing.
void AddTally(CONTENTTALLY& to, const CONTENTTALLY& add) {
  to.fills = SaturatingAdd(to.fills, add.fills);
  to.strokes = SaturatingAdd(to.strokes, add.strokes);
  to.clips = SaturatingAdd(to.clips, add.clips);
  to.images = SaturatingAdd(to.images, add.images);
  to.shadings = SaturatingAdd(to.shadings, add.shadings);
  to.patternFills = SaturatingAdd(to.patternFills, add.patternFills);
  to.forms = SaturatingAdd(to.forms, add.forms);
  to.text = SaturatingAdd(to.text, add.text);
}

CONTENTTALLY Difference(const CONTENTTALLY& after, const CONTENTTALLY& before) {
  CONTENTTALLY added;
  added.fills = after.fills - before.fills;
  added.strokes = after.strokes - before.strokes;
  added.clips = after.clips - before.clips;
  added.images = after.images - before.images;
  added.shadings = after.shadings - before.shadings;
  added.patternFills = after.patternFills - before.patternFills;
  added.forms = after.forms - before.forms;
  added.text = after.text - before.text;
  return added;
}

}  // namespace

void CheckFormDo(PDFDOC* doc) {
  PDFOBJ form;
  // Popped first, so every early return below leaves the operand consumed.
  OPSTACK::PopInto(form);
  if (form.Deref() != OBJ_DICT) return;
  PDFDICT* body = form.u.dict;
  CONTENTSTATE& content = ContentState(doc);
  std::vector<PDFDICT*>& chain = content.formsInProgress;
  if (std::find(chain.begin(), chain.end(), body) != chain.end()) {
    // When A draws B and B draws A, the inner A is cut. B's result then depends on how it was
    // reached, so this keeps it out of savedForms.
    ++content.pageBoundEvents;
    content.tally.formsSkipped = SaturatingAdd(content.tally.formsSkipped, 1);
    ContentInfo(doc, "Form XObject %s draws itself; not drawn again", form.DebugText());
    return;
  }
  if (static_cast<int>(chain.size()) >= kMaxFormNesting) {
    ++content.pageBoundEvents;
    content.tally.formsSkipped = SaturatingAdd(content.tally.formsSkipped, 1);
    ContentInfo(doc, "Form XObjects nested deeper than %d; %s not drawn", kMaxFormNesting, form.DebugText());
    return;
  }
  if (content.memoPass != doc->checkPass) {
    content.formMemo.clear();
    content.memoPass = doc->checkPass;
  }
  const PDFOBJ fontBefore = Resolved(doc->gstate.font);
  // The font is taken before the walk, since the form may change it.
  const FORMDRAW draw{body, fontBefore.type == OBJ_DICT ? fontBefore.u.dict : nullptr};
  const FORMMEMO* memo = nullptr;
  auto drawn = content.formMemo.find(draw);
  if (drawn != content.formMemo.end()) {
    memo = &drawn->second;
  } else if (content.formsPerSave) {
    auto saved = content.savedForms.find(draw);
    if (saved != content.savedForms.end()) memo = &saved->second;
  }
  // A form without images is still replayed while images are being offered again.
  if (memo && memo->added.images > 0 && content.reofferFormImages) memo = nullptr;
  // Replaying a page-bound form raises the counter again, so that a form enclosing it is also seen
  // as page-bound.
  if (memo && memo->replayable) {
    // Drawn before in this pass (or this save): not interpreted again, its drawings count again.
    if (memo->pageBound) ++content.pageBoundEvents;
    AddTally(content.tally, memo->added);
    const int64_t images = SaturatingAdd(doc->imageCount, memo->added.images);
    // imageCount is an int, so 2147483640 plus 10 replayed images is held at 2147483647.
    doc->imageCount = images > INT32_MAX ? INT32_MAX : static_cast<int>(images);
    return;
  }
  // Nested draws fall inside the difference: a form with one fill that draws a two-fill form twice
  // records 1 + 2 + 2 = 5 fills.
  const CONTENTTALLY before = content.tally;
  const int64_t pageBoundBefore = content.pageBoundEvents;
  PDFOBJ resources = form.DictGet(Atom(N_Resources));
  // The destructor restores the scope, chain and parent tree even when an operand error propagates
  // out of the walk. No memo is written then, so the next draw walks the form again.
  struct FormScope {
    PDFDOC* doc;
    CONTENTSTATE& content;
    PDFOBJPAIR saved;
    PDFOBJ parentTree;
    ~FormScope() {
      content.parentTree = parentTree;
      content.formsInProgress.pop_back();
      LeaveResourceScope(doc, saved);
      saved.Release();
    }
  } scope{doc, content, {}, content.parentTree};
  // Must precede the walk, as a nested "Do" finds cycles and depth through this chain.
  chain.push_back(body);
  EnterResourceScope(doc, scope.saved, resources, form);
  LoadParentTreeEntry(doc, form);
  // A form for which no entry was loaded goes on with that of the content drawing it.
  if (content.parentTree.type == OBJ_NULL) content.parentTree = scope.parentTree;
  CheckContentStream(doc, form);
  // Keeps operands the form left behind from reaching the next operator of the content that drew
  // it.
  CheckStackEmpty(doc);
  const bool pageBound = content.pageBoundEvents != pageBoundBefore;
  // A form that changed the font leaves text after its "Do" in another font: drawn again, it
  // must run again so that the change happens again.
  const PDFOBJ fontAfter = Resolved(doc->gstate.font);
  const bool replayable = (fontAfter.type == OBJ_DICT ? fontAfter.u.dict : nullptr) == draw.font;
  // Only a walk that touched nothing of the page and kept its font outlives the pass. A
  // non-replayable entry is stored too, but each later draw walks the form and overwrites it.
  FORMMEMO& entry = content.formsPerSave && !pageBound && replayable ? content.savedForms[draw] : content.formMemo[draw];
  entry.form = form;
  entry.font = fontBefore;
  entry.added = Difference(content.tally, before);
  entry.pageBound = pageBound;
  entry.replayable = replayable;
}
