#include "conformance/page_pass.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "conformance/check_limits.h"
#include "conformance/check_log.h"
#include "conformance/check_passes.h"
#include "conformance/color_usage.h"
#include "conformance/conformance_state.h"
#include "engine/api_host_hooks.h"
#include "engine/api_log.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "fonts/content_checks.h"
#include "fonts/content_graphics.h"
#include "fonts/content_interpreter.h"
#include "fonts/content_resources.h"
#include "fonts/content_state.h"
#include "fonts/font_usage.h"
#include "fonts/text_showing.h"
#include "image/image_recompressor.h"

namespace {

bool IsArray(const PDFOBJ& value) { return value.ResolvedType() == OBJ_ARRAY; }

bool HasEntry(const PDFOBJ& page, PDFNAME* key) { return page.DictGet(key).ResolvedType() != OBJ_NULL; }

// The page's own key removed with a finding of kind 3.
void RemovePageKey(PDFDOC* doc, PDFOBJ& page, PDFNAME* key, int code) {
  if (!HasEntry(page, key)) return;
  doc->Report(3, code);
  page.DictRemove(key);
}

void InterpretContents(PDFDOC* doc, const PDFOBJ& page) {
  PDFOBJ contents = page.DictGet(Atom(N_Contents));
  const int type = contents.Deref();
  if (type == OBJ_ARRAY) {
    const int count = contents.Count();
    for (int i = 0; i < count; ++i) CheckContentStream(doc, contents.GetAt(i));
  } else if (type == OBJ_DICT) {
    CheckContentStream(doc, page.DictGet(Atom(N_Contents)));
  }
}

void CheckPageAnnotations(PDFDOC* doc, const PDFOBJ& page) {
  if (!doc->profile.pdfX) {
    CheckAnnotations(doc, page);
    return;
  }
  PDFOBJ annotations = page.DictGet(Atom(N_Annots));
  if (annotations.Deref() != OBJ_ARRAY) return;
  // A box that cannot be read is NaN: no annotation lies on it.
  const double unread = std::numeric_limits<double>::quiet_NaN();
  double trim[4] = {unread, unread, unread, unread};
  if (!ReadRect(trim, page.DictGet(Atom(N_TrimBox)))) ReadRect(trim, page.DictGet(Atom(N_ArtBox)));
  double bleed[4] = {trim[0], trim[1], trim[2], trim[3]};
  ReadRect(bleed, page.DictGet(Atom(N_BleedBox)));
  const int count = annotations.Count();
  for (int i = 0; i < count; ++i) CheckPrintAnnotation(doc, bleed, trim, annotations.GetAt(i));
  doc->reportPos.objectNumber = doc->reportPos.generation = 0;
}

void CheckPageGroupSpace(PDFDOC* doc, const PDFOBJ& page, int pageIndex) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  if (!(profile.pdfE1 || profile.pdfA23) || !ConformanceState(doc).pages.pageUsesTransparency) return;
  PDFOBJ space = page.DictGet(Atom(N_Group)).DictGet(Atom(N_CS));
  const COLORUSAGE& usage = doc->colorUsage;
  if (modeword & 0x40) {
    LogInfo(&doc->messages, "Transparency in page %d, outputintent cololors: %d", pageIndex + 1,
            usage.outputIntentModel);
    LogInfo(&doc->messages, "Page Group Colorspace: %s", space.DebugText());
  }
  if (space.ResolvedType() == OBJ_NULL) {
    if (usage.outputIntentModel == 3)
      space.SetName(Atom(N_DeviceRGB));
    else if ((usage.outputIntentModel & 0xF) == 4 || usage.cmykUse != 0)
      space.SetName(Atom(N_DeviceCMYK));
    else
      space.SetName(Atom(N_DeviceRGB));
  }
  CheckColorSpace(doc, space, 0x4000);
}

void CheckDocumentCounts(PDFDOC* doc) {
  const PAGECHECKSTATE& pages = ConformanceState(doc).pages;
  if (doc->profile.accessibilityOnly) {
    if (pages.fontResources == 0 && (pages.imageResources != 0 || pages.imagesPainted != 0)) doc->Report(4, 312);
    if (doc->pageCount > 1 && pages.multiLinkPages * 5 > doc->pageCount * 3) doc->Report(4, 317);
  }
  if (doc->profile.pdfE1) {
    PDFOBJ flags = doc->catalog.DictGet(Atom(N_AcroForm)).DictGet(Atom(N_SigFlags));
    const int sigFlags = flags.ResolvedType() == OBJ_NULL ? 0 : flags.GetIntOr(0);
    LogPrintf("SigFlags: %d\n", sigFlags);
    if (((sigFlags & 1) != 0) != (pages.signatureFields != 0)) doc->Report(4, 387);
    if (doc->catalog.DictGet(Atom(N_Perms)).DictGet(Atom(N_UR)).ResolvedType() != OBJ_NULL) doc->Report(4, 389);
  }
}

bool UnderAnyProfile(const CONFORMANCEPROFILE& p) {
  return p.anyConformance || p.pdf20 || p.noTransparency || p.accessibilityOnly || p.checkTags;
}

// Without a profile, font subsetting or an image option, a plain save's walk changes no byte of
// the output (inline LZW images are rewritten only under a profile): all it gives is log lines and
// findings, so it runs only for a host that takes them. Linearized and split files take their
// computed /ID from the objects loaded by then, the walk's among them: they keep the walk.
bool WalkOnlyInforms(PDFDOC* doc) {
  return doc->saving && !UnderAnyProfile(doc->profile) && !doc->options.subsetFonts &&
         ImagesStayUnderOptions(doc->options) && !HostTakesMessages();
}

// The budget and the form chain of a fresh page, as the interpreter's own page walk sets them.
void StartPageContent(PDFDOC* doc) {
  CONTENTSTATE& content = ContentState(doc);
  content.pageOperatorsLeft = kMaxPageOperators;
  content.formsInProgress.clear();
}

}  // namespace

bool BoxInside(const PDFOBJ& inner, const PDFOBJ& outer) {
  double in[4];
  double out[4];
  if (!ReadRect(in, inner) || !ReadRect(out, outer)) return false;
  return in[0] >= out[0] && in[2] <= out[2] && in[1] >= out[1] && in[3] <= out[3];
}

void CheckPageBoxes(PDFDOC* doc, const PDFOBJ& page) {
  PDFOBJ target = page;
  const bool hasArt = IsArray(page.DictGet(Atom(N_ArtBox)));
  const bool hasTrim = IsArray(page.DictGet(Atom(N_TrimBox)));
  PDFOBJ crop = GetInherited(page, Atom(N_CropBox));
  PDFOBJ media = GetInherited(page, Atom(N_MediaBox));
  PDFOBJ bleed = page.DictGet(Atom(N_BleedBox));
  if (!IsArray(crop)) crop = media;
  if (!IsArray(bleed)) bleed = crop;
  if (!hasArt && !hasTrim) {
    doc->Report(1, 343);
    target.DictPut(Atom(N_TrimBox), crop);
  }
  if (hasArt && hasTrim) {
    doc->Report(1, 344);
    target.DictRemove(Atom(N_ArtBox));
  }
  if (!BoxInside(crop, media)) {
    doc->Report(1, 393);
    target.DictPut(Atom(N_MediaBox), crop);
  }
  if (!BoxInside(bleed, crop)) {
    doc->Report(1, 393);
    bleed = crop;
    target.DictPut(Atom(N_BleedBox), crop);
  }
  // A page with an ArtBox and no TrimBox is valid: its ArtBox stands for the trim.
  PDFOBJ trim = page.DictGet(Atom(N_TrimBox));
  PDFNAME* trimKey = Atom(N_TrimBox);
  if (!IsArray(trim) && hasArt && !hasTrim) {
    trim = page.DictGet(Atom(N_ArtBox));
    trimKey = Atom(N_ArtBox);
  }
  if (!BoxInside(trim, bleed)) {
    doc->Report(1, 393);
    target.DictPut(trimKey, bleed);
  }
}

namespace {

// An annotation colour recorded as a use (annotation_checks.cpp): such a pass is walked again.
constexpr int kUsageAnnotationColour = 0x400;

using WALKCOUNTS = COLORUSERECORD::WALKCOUNTS;
using KEPTPAGE = COLORUSERECORD::KEPTPAGE;

constexpr int64_t CONTENTTALLY::*kTallyFields[] = {
    &CONTENTTALLY::operators, &CONTENTTALLY::fills,   &CONTENTTALLY::strokes,      &CONTENTTALLY::clips,
    &CONTENTTALLY::images,    &CONTENTTALLY::shadings, &CONTENTTALLY::patternFills, &CONTENTTALLY::forms,
    &CONTENTTALLY::text,      &CONTENTTALLY::unknown, &CONTENTTALLY::skipped,      &CONTENTTALLY::formsSkipped,
    &CONTENTTALLY::damagedStreams};

WALKCOUNTS TakeWalkCounts(PDFDOC* doc) {
  const CONTENTSTATE& content = ContentState(doc);
  WALKCOUNTS counts;
  counts.checkPass = doc->checkPass;
  counts.clips = content.clipCounter;
  counts.markedContentOverflow = content.markedContentOverflow;
  counts.pageBoundEvents = content.pageBoundEvents;
  counts.detachedFontText = content.detachedFontText;
  counts.tally = content.tally;
  return counts;
}

// A walk from a0 to a1 moved the counts as one from b0 to b1.
bool SameWalk(const WALKCOUNTS& a0, const WALKCOUNTS& a1, const WALKCOUNTS& b0, const WALKCOUNTS& b1) {
  if (a1.checkPass - a0.checkPass != b1.checkPass - b0.checkPass || a1.clips - a0.clips != b1.clips - b0.clips ||
      a1.markedContentOverflow - a0.markedContentOverflow != b1.markedContentOverflow - b0.markedContentOverflow ||
      a1.pageBoundEvents - a0.pageBoundEvents != b1.pageBoundEvents - b0.pageBoundEvents ||
      a1.detachedFontText - a0.detachedFontText != b1.detachedFontText - b0.detachedFontText)
    return false;
  for (auto field : kTallyFields)
    if (a1.tally.*field - a0.tally.*field != b1.tally.*field - b0.tally.*field) return false;
  return true;
}

// The counts moved as the kept page moved them.
void AddWalk(PDFDOC* doc, const WALKCOUNTS& from, const WALKCOUNTS& to) {
  CONTENTSTATE& content = ContentState(doc);
  doc->checkPass += to.checkPass - from.checkPass;
  content.clipCounter += to.clips - from.clips;
  content.markedContentOverflow += to.markedContentOverflow - from.markedContentOverflow;
  content.pageBoundEvents += to.pageBoundEvents - from.pageBoundEvents;
  content.detachedFontText += to.detachedFontText - from.detachedFontText;
  for (auto field : kTallyFields)
    content.tally.*field = SaturatingAdd(content.tally.*field, to.tally.*field - from.tally.*field);
}

// The page counts a page pass builds from zero, page by page.
bool SamePageCounts(const PAGECHECKSTATE& a, const PAGECHECKSTATE& b) {
  return a.fontResources == b.fontResources && a.imageResources == b.imageResources &&
         a.multiLinkPages == b.multiLinkPages && a.signatureFields == b.signatureFields &&
         a.pageUsesTransparency == b.pageUsesTransparency;
}

void SetPageCounts(PAGECHECKSTATE& pages, const PAGECHECKSTATE& kept) {
  pages.fontResources = kept.fontResources;
  pages.imageResources = kept.imageResources;
  pages.multiLinkPages = kept.multiLinkPages;
  pages.signatureFields = kept.signatureFields;
  pages.pageUsesTransparency = kept.pageUsesTransparency;
}

// The same use at the same place, as a finding's key tells places apart (outside an element the
// item numbers and position do not count).
bool SameUse(const COLORUSEEVENT& a, const COLORUSEEVENT& b) {
  auto item = [](const REPORTPOS& p) {
    const bool inElement = p.itemIndex >= 0 && p.itemKind >= 1;
    return std::make_tuple(inElement ? p.itemIndex : -1, inElement ? p.itemKind : -1, inElement ? p.itemPosition : -1);
  };
  const REPORTPOS& p = a.position;
  const REPORTPOS& q = b.position;
  return a.kind == b.kind && a.family == b.family && a.bits == b.bits && a.repeats == b.repeats &&
         p.pageIndex == q.pageIndex && p.objectNumber == q.objectNumber && p.generation == q.generation &&
         item(p) == item(q);
}

// How a page pass is kept or replayed.
//  kKeep: each page's uncovered colour uses, counts and edits are kept (the first pass).
//  kReplay: the pages up to the last one whose walk in the kept pass changed a value or read a
//  font or CMap for the first time are walked, keeping their uses again; when that walk met the
//  same uses at the same places and moved the counts as the kept pass did, changing nothing, the
//  rest of the pages are the kept ones: their uses reported, their counts added.
struct PASSKEEPING {
  enum MODE { kKeep, kReplay } mode = kKeep;
  COLORUSERECORD* record = nullptr;
  int lastChangedPage = -1;
  std::vector<COLORUSEEVENT> walked;  // kReplay: the uses of the pages walked
  WALKCOUNTS walkBefore;              // kReplay: the counts when the pass began
  uint64_t serialBefore = 0;  // kReplay: FontFactsSerial, less the reports' own edits, when the pass began
  bool replaying = false;
  bool refused = false;
};

// kReplay: the walk up to the page before pageIndex met what the kept pass met there.
bool WalkMatched(PDFDOC* doc, PASSKEEPING& keeping, int pageIndex) {
  COLORUSERECORD& record = *keeping.record;
  CONFORMANCESTATE& state = ConformanceState(doc);
  if (state.colors.keptUsesCut || FontFactsSerial(doc) - state.colors.reportEdits != keeping.serialBefore) return false;
  if (pageIndex == 0) return true;
  const KEPTPAGE& kept = record.pages[static_cast<size_t>(pageIndex - 1)];
  if (keeping.walked.size() != kept.eventsEnd) return false;
  for (size_t i = 0; i < kept.eventsEnd; ++i)
    if (!SameUse(keeping.walked[i], record.events[i])) return false;
  return SameWalk(keeping.walkBefore, TakeWalkCounts(doc), record.countsBefore, kept.counts) &&
         SamePageCounts(state.pages, kept.pages);
}

// kReplay: true when the kept page stands in for the page's walk.
bool ReplayKeptPage(PDFDOC* doc, PASSKEEPING& keeping, int pageIndex) {
  if (keeping.refused || pageIndex <= keeping.lastChangedPage) return false;
  COLORUSERECORD& record = *keeping.record;
  if (static_cast<size_t>(pageIndex) >= record.pages.size()) return false;
  CONFORMANCESTATE& state = ConformanceState(doc);
  if (!keeping.replaying) {
    state.colors.keptUses = nullptr;
    if (!WalkMatched(doc, keeping, pageIndex)) {
      keeping.refused = true;
      return false;
    }
    keeping.replaying = true;
  }
  const KEPTPAGE& kept = record.pages[static_cast<size_t>(pageIndex)];
  const size_t first = pageIndex == 0 ? 0 : record.pages[static_cast<size_t>(pageIndex - 1)].eventsEnd;
  for (size_t i = first; i < kept.eventsEnd; ++i) ReplayColorUse(doc, record.events[i]);
  AddWalk(doc, pageIndex == 0 ? record.countsBefore : record.pages[static_cast<size_t>(pageIndex - 1)].counts,
          kept.counts);
  SetPageCounts(state.pages, kept.pages);
  doc->reportPos = kept.position;
  return true;
}

void CheckOnePage(PDFDOC* doc, PDFOBJ& page, int pageIndex) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  PAGECHECKSTATE& pages = ConformanceState(doc).pages;
  CONTENTSTATE& content = ContentState(doc);
  ++doc->checkPass;
  pages.pageUsesTransparency = 0;
  PDFOBJ resources = GetInherited(page, Atom(N_Resources));
  PDFOBJPAIR saved;
  EnterResourceScope(doc, saved, resources, page);
  doc->fallbackResources = resources;
  CheckResources(doc, resources);
  if (profile.pdfX) CheckPageBoxes(doc, page);
  ResetGraphicsState(doc);
  doc->reportPos.itemKind = doc->reportPos.itemIndex = -1;
  if (profile.checkTags) LoadParentTreeEntry(doc, page);
  StartPageContent(doc);
  InterpretContents(doc, page);
  content.parentTree.Clear();
  doc->reportPos.itemKind = doc->reportPos.itemIndex = -1;
  CheckStackEmpty(doc);
  CheckPageAnnotations(doc, page);
  InterpretPageAppearances(doc, page);
  NoteWalkedContent(doc, page);
  if (profile.checkTags) CheckAnnotationTags(doc, page);
  CheckPageGroupSpace(doc, page, pageIndex);
  if (profile.noTransparency && HasEntry(page, Atom(N_Group))) {
    if (profile.reportOnly) {
      doc->Report(4, 169);
    } else {
      doc->Report(3, 169);
      page.DictRemove(Atom(N_Group));
    }
  }
  LeaveResourceScope(doc, saved);
  saved.Release();
  if (profile.pdfA) RemovePageKey(doc, page, Atom(N_AA), 241);
  if (profile.pdfA23) RemovePageKey(doc, page, Atom(N_PresSteps), 243);
  if (profile.pdfA3) CheckPageAssociatedFiles(doc, page);
  if (profile.pdf20) RemovePageKey(doc, page, Atom(N_SeparationInfo), 445);
}

void RunPagePass(PDFDOC* doc, PASSKEEPING* keeping) {
  PAGECHECKSTATE& pages = ConformanceState(doc).pages;
  ++pages.pagePasses;
  pages.imagesPainted = pages.fontResources = pages.imageResources = 0;
  pages.multiLinkPages = pages.signatureFields = 0;
  if (pages.progressBase >= doc->progressTotal) doc->progressTotal += doc->pageCount;
  CONTENTSTATE& content = ContentState(doc);
  const int64_t imagesBefore = content.tally.images;
  int pageIndex = 0;
  for (;; ++pageIndex) {
    doc->reportPos.pageIndex = pageIndex;
    PDFOBJ page = doc->GetPage(pageIndex);
    if (page.Deref() != OBJ_DICT) break;
    if (g_hooks.progress) g_hooks.progress(pages.progressBase + pageIndex, doc->progressTotal);
    if (keeping && keeping->mode == PASSKEEPING::kReplay && ReplayKeptPage(doc, *keeping, pageIndex)) continue;
    const uint64_t serialBefore = keeping ? FontFactsSerial(doc) : 0;
    CheckOnePage(doc, page, pageIndex);
    if (keeping && keeping->mode == PASSKEEPING::kKeep && !ConformanceState(doc).colors.keptUsesCut) {
      COLORUSERECORD& record = *keeping->record;
      if (record.pages.size() >= kMaxKeptPassPages) {
        ConformanceState(doc).colors.keptUses = nullptr;
        ConformanceState(doc).colors.keptUsesCut = true;
        continue;
      }
      if (FontFactsSerial(doc) != serialBefore) keeping->lastChangedPage = pageIndex;
      KEPTPAGE kept;
      kept.eventsEnd = record.events.size();
      kept.counts = TakeWalkCounts(doc);
      kept.pages = pages;
      kept.position = doc->reportPos;
      kept.serial = FontFactsSerial(doc);
      record.pages.push_back(kept);
    }
  }
  if (keeping) ConformanceState(doc).colors.keptUses = nullptr;
  RecompressOfferedImages(doc);
  pages.imagesPainted = static_cast<int>(std::min<int64_t>(content.tally.images - imagesBefore, INT32_MAX));
  doc->fallbackResources.SetInt(0);
  pages.progressBase += doc->pageCount;
  doc->reportPos.pageIndex = -1;
  CheckDocumentCounts(doc);
}

}  // namespace

void CheckPages(PDFDOC* doc) { RunPagePass(doc, nullptr); }

void CheckPagesKeepingColorUses(PDFDOC* doc) {
  COLORCHECKSTATE& colors = ConformanceState(doc).colors;
  COLORUSERECORD& record = colors.useRecord;
  record.Clear();
  // The tag checks keep page-pass records of their own; their passes are walked.
  if (doc->profile.checkTags || !CanKeepColorUses(doc->colorUsage)) {
    CheckPages(doc);
    return;
  }
  PASSKEEPING keeping;
  keeping.record = &record;
  record.countsBefore = TakeWalkCounts(doc);
  colors.keptUses = &record.events;
  colors.keptUsesCut = false;
  RunPagePass(doc, &keeping);
  const size_t pageUses = record.pages.empty() ? 0 : record.pages.back().eventsEnd;
  record.replayable = !colors.keptUsesCut && record.events.size() == pageUses &&
                      !(doc->colorUsage.rgbUse & kUsageAnnotationColour);
  if (!record.replayable) {
    record.Clear();
    return;
  }
  // The pages up to the last one whose walk changed a value or read a font first met what the
  // later ones did not: the reporting pass walks them.
  record.lastChangedPage = keeping.lastChangedPage;
}

void CheckPagesReportingColorUses(PDFDOC* doc) {
  COLORCHECKSTATE& colors = ConformanceState(doc).colors;
  COLORUSERECORD& record = colors.useRecord;
  const COLORUSAGE& usage = doc->colorUsage;
  // Nothing read since the kept pass may have changed, nor a font been read first.
  const uint64_t serialAfterKept = record.pages.empty() ? 0 : record.pages.back().serial;
  if (!record.replayable || usage.insertDefaultRgb != 0 || usage.cmykProfileChoice != 0 ||
      FontFactsSerial(doc) != serialAfterKept) {
    record.Clear();
    CheckPages(doc);
    return;
  }
  PASSKEEPING keeping;
  keeping.mode = PASSKEEPING::kReplay;
  keeping.record = &record;
  // The first page is walked whatever the kept pass changed: what the passes before left in the
  // walk's state shows there.
  keeping.lastChangedPage = std::max(record.lastChangedPage, 0);
  keeping.walkBefore = TakeWalkCounts(doc);
  keeping.serialBefore = FontFactsSerial(doc) - colors.reportEdits;
  colors.keptUses = &keeping.walked;
  colors.keptUsesCut = false;
  RunPagePass(doc, &keeping);
  record.Clear();
}

void PassPageContents(PDFDOC* doc) {
  CONFORMANCEPROFILE& profile = doc->profile;
  PAGECHECKSTATE& pages = ConformanceState(doc).pages;
  profile.noTransparency = doc->options.maxVersion <= 3 ? 1 : 0;
  pages.imagesPainted = pages.fontResources = pages.imageResources = 0;
  if (WalkOnlyInforms(doc)) return;
  // Without a profile, tagging or font subsetting a form's walk leaves nothing per page: one
  // walk per save does.
  CONTENTSTATE& content = ContentState(doc);
  content.savedForms.clear();
  content.formsPerSave = !UnderAnyProfile(profile) && !doc->options.subsetFonts;
  for (int pageIndex = 0;; ++pageIndex) {
    pages.pageUsesTransparency = 0;
    if (!InterpretPageContents(doc, pageIndex)) break;
    if (doc->options.subsetFonts) {
      PDFOBJ page = doc->GetPage(pageIndex);
      InterpretPageAppearances(doc, page);
      NoteWalkedContent(doc, page);
    }
  }
  RecompressOfferedImages(doc);
  doc->fallbackResources.SetInt(0);
  content.formsPerSave = false;
  content.savedForms.clear();
  profile.noTransparency = 0;
  doc->reportPos.pageIndex = -1;
}
