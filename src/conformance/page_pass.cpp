#include "conformance/page_pass.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "conformance/check_log.h"
#include "conformance/check_passes.h"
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

void CheckPages(PDFDOC* doc) {
  PAGECHECKSTATE& pages = ConformanceState(doc).pages;
  ++pages.pagePasses;
  pages.imagesPainted = pages.fontResources = pages.imageResources = 0;
  pages.multiLinkPages = pages.signatureFields = 0;
  if (pages.progressBase >= doc->progressTotal) doc->progressTotal += doc->pageCount;
  const CONFORMANCEPROFILE& profile = doc->profile;
  CONTENTSTATE& content = ContentState(doc);
  const int64_t imagesBefore = content.tally.images;
  int pageIndex = 0;
  for (;; ++pageIndex) {
    doc->reportPos.pageIndex = pageIndex;
    PDFOBJ page = doc->GetPage(pageIndex);
    if (page.Deref() != OBJ_DICT) break;
    if (g_hooks.progress) g_hooks.progress(pages.progressBase + pageIndex, doc->progressTotal);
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
  RecompressOfferedImages(doc);
  pages.imagesPainted = static_cast<int>(std::min<int64_t>(content.tally.images - imagesBefore, INT32_MAX));
  doc->fallbackResources.SetInt(0);
  pages.progressBase += doc->pageCount;
  doc->reportPos.pageIndex = -1;
  CheckDocumentCounts(doc);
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
