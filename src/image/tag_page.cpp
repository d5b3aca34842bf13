/*
 * Turns the host's flat array of numbers into structure elements in two readings of the same
 * array. The first sorts the text fragments by shown string and notes the named images; rewriting
 * the content then gives these records MCIDs and struct-parent keys. The second walks the array in
 * its original order, opens and closes elements and attaches the recorded marked content. Both
 * readings must skip the same values, because a fragment is found again only by its running
 * number. SetPage and FinishPage bracket the content of one owner, and FinishPage must run before
 * the second reading, which fills the parent array it creates.
 */
#include "image/tag_page.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/lexer.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "image/image_limits.h"

HOSTSTRUCTURE AskPageStructure(int pageIndex) {
  HOSTSTRUCTURE host;
  if (!g_hooks.pageStructure) return host;
  const int32_t* values = nullptr;
  // The hook stores its array's address through the second argument and returns the number of
  // values.
  const int count = g_hooks.pageStructure(pageIndex, static_cast<void*>(&values));
  if (values && count > 0) {
    host.values = values;
    host.count = count;
  }
  return host;
}

void EndPageStructure() {
  if (g_hooks.pageStructure) g_hooks.pageStructure(-1, nullptr);
}

// No two fragments share both string and occurrence, so the order is total and std::sort, which is
// not stable, still gives one fixed result.
int CompareFragments(const FRAGMENT& a, const FRAGMENT& b) {
  if (a.textOp != b.textOp) return a.textOp < b.textOp ? -1 : 1;
  if (a.occurrence != b.occurrence) return a.occurrence < b.occurrence ? -1 : 1;
  return 0;
}

namespace {

// Both readings walk the array alike: these say how far a command's operands reach, so neither
// reads past the host's array and both count the same fragments.

// After -7 and -8: every non-negative value up to the next negative one or the end.
int SkipOperands(const int32_t* array, int at, int count) {
  while (at < count && array[at] >= 0) ++at;
  // The result points at the next negative value, which the caller then reads as a command.
  return at;
}

// After -9: four values whatever their sign; with fewer left the command takes the rest and is
// ignored.
constexpr int kBoxValues = 4;
// Subtracting instead of adding to at keeps the test free of overflow.
bool HasBox(int at, int count) { return count - at >= kBoxValues; }
int SkipBox(int at, int count) { return HasBox(at, count) ? at + kBoxValues : count; }

// Values above the limit are left out because they would become table indexes. Both readings apply
// this test, which keeps their fragment numbers in step.
bool Counted(int32_t value) { return value <= kMaxHostStructureValue; }

}  // namespace

void TAGPAGE::ReadFragments(const int32_t* array, int count) {
  if (!array) count = 0;
  imageIndex = textIndex = nextMcid = 0;
  structParent = -1;
  // The counts of the previous page say how much of the tables is in use, so the clearing must
  // come before they are set to 0.
  if (textOpCount > 0) std::memset(static_cast<void*>(textOps.ptr), 0, sizeof(TEXTOPENTRY) * size_t(textOpCount));
  if (imageCount > 0) std::memset(static_cast<void*>(images.ptr), 0, sizeof(IMAGEENTRY) * size_t(imageCount));
  textOpCount = imageCount = 0;
  // The sentinel takes origin 0, so the fragments take 1, 2, ... and the last one is reached.
  fragments.At(0) = FRAGMENT{-1, 0, 0, 0, -1, 0, -1, -1};
  fragmentCount = 1;
  int32_t group = 0;
  for (int at = 0; at < count;) {
    const int32_t value = array[at++];
    if (value < 0) {
      ++group;
      if (value == -7) {
        // For -7, 2, 5 images 2 and 5 are named and imageCount becomes 6, one past the highest
        // number.
        for (; at < count && array[at] >= 0; ++at) {
          if (!Counted(array[at])) continue;
          images.At(array[at]).tag = kImageNamed;
          imageCount = std::max(imageCount, array[at] + 1);
        }
      } else if (value == -8) {
        at = SkipOperands(array, at, count);
      } else if (value == -9) {
        at = SkipBox(at, count);
      }
      continue;
    }
    // The negative value is not consumed here, so the next round still sees it as a command.
    if (at >= count || array[at] < 0) continue;  // a value without its pair stands alone
    const int32_t glyphs = array[at++];
    if (!Counted(value) || !Counted(glyphs)) continue;
    TEXTOPENTRY& entry = textOps.At(value);
    textOpCount = std::max(textOpCount, value + 1);
    // The values 4, 3, 4, 2 give two fragments of string 4: 3 glyphs with occurrence 0 and origin
    // 1, then 2 glyphs with occurrence 1 and origin 2.
    fragments.At(fragmentCount) = FRAGMENT{value, glyphs, entry.count, fragmentCount, group, fragmentCount, -1, -1};
    ++fragmentCount;
    ++entry.count;
  }
  // The sentinel's textOp of -1 sorts before any string number, so it stays in slot 0.
  std::sort(fragments.ptr, fragments.ptr + fragmentCount,
            [](const FRAGMENT& a, const FRAGMENT& b) { return CompareFragments(a, b) < 0; });
  // Going downwards, the last write to first is the string's lowest slot. The second line builds
  // the way back from array order: for 7, 1, 2, 1 string 2 sorts into slot 1 and string 7 into
  // slot 2, so position is 2 in slot 1 (origin 1) and 1 in slot 2 (origin 2).
  for (int32_t slot = fragmentCount - 1; slot >= 1; --slot) {
    textOps.ptr[fragments.ptr[slot].textOp].first = slot;
    fragments.ptr[fragments.ptr[slot].origin].position = slot;
  }
}

TEXTOPENTRY TAGPAGE::TextOp(int32_t textNumber) const {
  if (textNumber < 0 || textNumber >= textOpCount) return TEXTOPENTRY{0, 0};
  return textOps.ptr[textNumber];
}

// The key is taken on first need, so an owner without marked content uses none up. The owner is
// recorded with it, which later lets AddMarkedContent tell a page from a form.
int32_t TAGPAGE::OwnerKey() {
  if (structParent < 0) {
    structParent = parentTree->NextKey();
    owners.At(structParent - structParentBase) = owner;
  }
  return structParent;
}

void TAGPAGE::AssignMCID(int32_t slot) {
  if (slot <= 0 || slot >= fragmentCount) return;
  FRAGMENT& fragment = fragments.ptr[slot];
  fragment.structParent = OwnerKey();
  fragment.mcid = nextMcid++;
}

int32_t TAGPAGE::AssignImageMCID(int32_t imageNumber) {
  if (imageNumber < 0 || imageNumber >= imageCount || images.ptr[imageNumber].tag == 0) return -1;
  // The MCID shares its word with the tagged bit.
  if (nextMcid >= kImageTagged) ThrowLimitCheck();
  const int32_t key = OwnerKey();
  const int32_t mcid = nextMcid++;
  // MCID 3 is stored as 0x40000003; ApplyHostStructure masks the bit off again.
  images.ptr[imageNumber] = IMAGEENTRY{kImageTagged | mcid, key};
  return mcid;
}

void TAGPAGE::SetPage(const PDFOBJ& ownerValue) {
  owner = ownerValue;
  nextMcid = 0;
  structParent = -1;
  lastMcid = lastStructParent = -1;
}

void TAGPAGE::FinishPage(PDFDOC* doc) {
  // Above 0 the key is known to exist, since both assigning methods call OwnerKey before they
  // count up.
  if (nextMcid <= 0) return;
  PDFOBJ parents;
  // One slot per MCID, indexed by it; AddMarkedContent puts the elements in.
  parents.InitArray(nextMcid);
  PDFOBJ reference;
  doc->NewIndirectObject(reference, parents);
  parentTree->SetValue(structParent, reference);
  if (owner.ResolvedType() == OBJ_DICT) owner.DictPut(Atom(N_StructParents), IntObject(structParent));
}

void TAGPAGE::AddMarkedContent(int32_t mcid, int32_t key, PDFDOC* doc) {
  STRUCTBUILDER& builder = StructBuilder(doc);
  if (builder.open.empty()) return;
  const PDFOBJ element = builder.CurrentElement();
  PDFOBJ parents = Resolved(parentTree->Value(key));
  if (parents.type == OBJ_ARRAY && mcid >= 0 && mcid < parents.Count()) parents.SetAt(mcid, element);
  PDFOBJ keyOwner;
  // The difference is taken in 64 bits. A negative result is a key from before this page's content
  // and leaves keyOwner null.
  const int64_t slot = int64_t(key) - structParentBase;
  if (slot >= 0 && key < parentTree->count && slot < int64_t(owners.maxidx)) keyOwner = Resolved(owners.ptr[slot]);
  const PDFOBJ& page = builder.currentPageReference;
  if (keyOwner.type != OBJ_NULL && PDFOBJ::Equals(keyOwner, Resolved(builder.currentPage))) {
    // A bare integer kid carries no page, so the element's own /Pg has to tell where the MCID is.
    if (page.type != OBJ_NULL) builder.open.back().dictionary.DictPut(Atom(N_Pg), page);
    builder.AddKid(IntObject(mcid));
    return;
  }
  // Marked content of a form XObject: the form must be named by its reference (a stream).
  PDFOBJ reference;
  reference.InitDict(4);
  reference.DictPut(Atom(N_Type), NameObject(Atom(N_MCR)));
  if (page.type != OBJ_NULL) reference.DictPut(Atom(N_Pg), page);
  reference.DictPut(Atom(N_MCID), IntObject(mcid));
  PDFOBJ stream = doc->FindReference(keyOwner);
  if (stream.type != OBJ_NULL) reference.DictPut(Atom(N_Stm), stream);
  builder.AddKid(reference);
}

void TAGPAGE::Release() {
  fragments.Free();
  textOps.Free();
  images.Free();
  owners.Free();
  owner.Clear();
  fragmentCount = textOpCount = imageCount = 0;
}

namespace {

// The f-th fragment of the array joins the current element, unless the re-tagger met none of its
// glyphs; fragments sharing one marked-content sequence join once.
void AttachFragment(PDFDOC* doc, TAGPAGE& page, int32_t f) {
  if (f >= page.fragmentCount) {
    LogPrintf("!!! origidx: %d, curfrag: %d\n", -1, f);
    return;
  }
  // f counts in array order while the table is sorted, so position of slot f leads to the
  // fragment's real slot. The origin test below confirms the match.
  const FRAGMENT& s = page.fragments.ptr[page.fragments.ptr[f].position];
  if (s.origin != f) {
    LogPrintf("!!! origidx: %d, curfrag: %d\n", s.origin, f);
    LogPrintf("!!! origidx: %d, MCID: %d, SPID: %d, TJ: %d, len: %d\n", s.origin, s.mcid, -1, s.textOp, s.length);
  } else if (s.structParent < 0) {
    // No key means that the fragment was not tagged: it is logged and adds no kid.
    LogPrintf("!!! origidx: %d, MCID: %d, SPID: %d, TJ: %d, len: %d\n", s.origin, s.mcid, s.structParent,
              s.textOp, s.length);
  } else if (s.mcid != page.lastMcid || s.structParent != page.lastStructParent) {
    page.AddMarkedContent(s.mcid, s.structParent, doc);
    page.lastMcid = s.mcid;
    page.lastStructParent = s.structParent;
  }
}

}  // namespace

void ApplyHostStructure(PDFDOC* doc, const int32_t* array, int count, TAGPAGE& page) {
  if (!array) count = 0;
  STRUCTBUILDER& builder = StructBuilder(doc);
  // Elements already open, such as /Document, lie at or below this depth and are left open.
  const int pageLevel = builder.elementDepth;
  // The depth of the innermost container, that is the page, a cell, a row or a table. Text
  // directly at this depth needs a paragraph first.
  int level = pageLevel;
  // Starts at 1 because origin 0 belongs to the sentinel.
  int32_t f = 1;
  auto closeDownTo = [&](int depth) {
    while (builder.elementDepth > depth && !builder.open.empty()) CloseStructElem(doc);
  };
  auto openAt = [&](int parentDepth, PredefinedName type) {
    closeDownTo(parentDepth);
    OpenStructElem(doc, Atom(type));
    level = builder.elementDepth;
  };
  for (int at = 0; at < count;) {
    const int32_t value = array[at++];
    if (value < 0) {
      // After a command the same marked content may belong to another element, so it must not be
      // taken for a repeat.
      page.lastMcid = page.lastStructParent = -1;
      switch (value) {
        // With a page level of 1, -1 opens a Table at depth 2, -2 a TR at 3 and -4 a TD at 4.
        // Another -2 then closes TD and TR down to depth 2 and opens a new row.
        case -1: openAt(pageLevel, N_Table); break;
        case -2: openAt(pageLevel + 1, N_TR); break;
        case -3: openAt(pageLevel + 2, N_TH); break;
        case -4: openAt(pageLevel + 2, N_TD); break;
        case -5:
          closeDownTo(pageLevel);
          level = builder.elementDepth;
          break;
        // Only what lies above the container closes; level stays, so the next text opens a new
        // paragraph in the same cell or page.
        case -6: closeDownTo(level); break;
        case -7:
          openAt(pageLevel, N_Figure);
          // Remembered beyond the close below, so that a following -8 or -9 can still add to the
          // figure.
          builder.lastFigure = builder.CurrentElement();
          for (; at < count && array[at] >= 0; ++at) {
            const int32_t image = array[at];
            if (!Counted(image) || image >= page.imageCount) continue;
            const IMAGEENTRY& entry = page.images.ptr[image];
            if (entry.tag & kImageTagged) page.AddMarkedContent(entry.tag & ~kImageTagged, entry.structParent, doc);
          }
          CloseStructElem(doc);
          level = builder.elementDepth;
          break;
        case -8: {
          const int start = at;
          at = SkipOperands(array, at, count);
          SetAltText(doc, array + start, at - start);
          break;
        }
        case -9:
          if (HasBox(at, count)) SetLayoutBBox(doc, array + at);
          at = SkipBox(at, count);
          break;
        default:
          break;
      }
      continue;
    }
    // The first pair opens a /P; later ones find the depth one above level and join the same
    // paragraph.
    if (builder.elementDepth == level) OpenStructElem(doc, Atom(N_P));
    if (at >= count || array[at] < 0) continue;
    const int32_t glyphs = array[at++];
    if (!Counted(value) || !Counted(glyphs)) continue;
    AttachFragment(doc, page, f++);
  }
  // Closes what the page opened, so the next page starts at the same depth.
  closeDownTo(pageLevel);
}

void SetAltText(PDFDOC* doc, const int32_t* units, int n) {
  auto oneByte = [](int32_t unit) {
    return (unit >= 0 && unit <= 21) || unit == 23 || (unit >= 32 && unit <= 126) || (unit >= 179 && unit <= 255);
  };
  // One unit outside the ranges switches the whole text: 0x20AC is stored as the bytes FE FF 20
  // AC.
  const bool bytes = std::all_of(units, units + n, oneByte);
  std::string text;
  if (bytes) {
    for (int i = 0; i < n; ++i) text += static_cast<char>(units[i] & 0xFF);
  } else {
    text = "\xFE\xFF";
    for (int i = 0; i < n; ++i) {
      text += static_cast<char>((units[i] >> 8) & 0xFF);
      text += static_cast<char>(units[i] & 0xFF);
    }
  }
  // The limit is compared with bytes, not units: in the two-byte form n units count as 2n + 2.
  if (doc->profile.pdfA23 && text.size() > size_t(kMaxPdfA23StringBytes)) doc->Report(4, 244);
  PDFOBJ figure = StructBuilder(doc).lastFigure;
  if (figure.type == OBJ_NULL) return;
  PDFOBJ alt;
  alt.InitString(text.data(), text.size());
  figure.DictPut(Atom(N_Alt), alt);
}

void SetLayoutBBox(PDFDOC* doc, const int32_t* box) {
  PDFOBJ figure = StructBuilder(doc).lastFigure;
  if (figure.type == OBJ_NULL) return;
  PDFOBJ bbox;
  bbox.InitArray(kBoxValues);
  for (int i = 0; i < kBoxValues; ++i) bbox.u.array->elements[i].SetInt(box[i]);
  PDFOBJ attributes;
  attributes.InitDict(2);
  attributes.DictPut(Atom(N_BBox), bbox);
  attributes.DictPut(Atom(N_O), NameObject(Atom(N_Layout)));
  figure.DictPut(Atom(N_A), attributes);
}
