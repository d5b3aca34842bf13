#include "conformance/check_driver.h"

#include <cstdlib>

#include "conformance/check_log.h"
#include "conformance/check_passes.h"
#include "conformance/color_usage.h"
#include "conformance/conformance_state.h"
#include "conformance/object_pass.h"
#include "conformance/page_pass.h"
#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/linearizer.h"
#include "engine/pdfdoc.h"
#include "engine/pdfdoc_edits.h"
#include "engine/process_state.h"
#include "engine/writer.h"
#include "engine/xref.h"
#include "fonts/cmap_writer.h"

namespace {

constexpr int kPdfVersion20 = 10;
constexpr int kPermitCopy = 0x10;
constexpr int kPermitAccessibility = 0x200;

// The newest trailer read from a cross-reference stream becomes a plain trailer dictionary.
void MakeTrailerClassic(PDFDOC* doc) {
  if (!doc->sections.head) return;
  PDFOBJ& trailer = doc->sections.head->trailer;
  if (trailer.Deref() != OBJ_DICT) return;
  PDFDICT* body = trailer.DictBody();
  if (body->stream) {
    STREAMINFO::Release(body->stream);
    body->stream = nullptr;
  }
  for (PDFNAME* key : {Atom(N_Type), Atom(N_Index), Atom(N_W), Atom(N_Filter), Atom(N_DecodeParms), Atom(N_Length)})
    trailer.DictRemove(key);
}

// PDF 2.0: the version, and an encryption that must be AES-256 and keep copying or
// accessibility extraction allowed. A /P that is missing or no number allows neither.
void CheckPdf20(PDFDOC* doc) {
  if (doc->versionCode != kPdfVersion20) doc->Report(1, 426);
  PDFOBJ encrypt = doc->TrailerGet(Atom(N_Encrypt));
  if (encrypt.Deref() != OBJ_DICT) return;
  if (encrypt.DictGetInt(Atom(N_V), 0) != 5 || encrypt.DictGetInt(Atom(N_R), 0) != 6) doc->Report(4, 427);
  PDFOBJ permissions = encrypt.DictGet(Atom(N_P));
  const int type = permissions.Deref();
  const bool number = type == OBJ_INT || type == OBJ_REAL;
  const int64_t bits = number ? static_cast<int64_t>(permissions.GetReal() + (type == OBJ_REAL ? 0.5 : 0)) : 0;
  if ((bits & (kPermitCopy | kPermitAccessibility)) == 0) doc->Report(4, 446);
}

void CheckOutputIntentsOfProfile(PDFDOC* doc) {
  if (doc->profile.pdfX4p || doc->profile.pdfX5pg)
    CheckOutputIntentRefs(doc);
  else
    CheckOutputIntents(doc);
}

void RepairOutputIntent(PDFDOC* doc) {
  if (doc->profile.pdfA)
    EnsureOutputIntentPdfA(doc);
  else if (doc->profile.pdfX)
    EnsureOutputIntentPdfX(doc);
  else if (doc->profile.pdfE1)
    EnsureOutputIntentPdfE(doc);
}

// A page pass that reports the colour uses the output intent does not cover.
void CompareColorUse(PDFDOC* doc) {
  COLORUSAGE& usage = doc->colorUsage;
  const CONFORMANCEPROFILE& profile = doc->profile;
  usage.mismatchBits = 0;
  if (usage.rgbUse != 0 && usage.outputIntentModel != 3) usage.mismatchBits |= 2;
  if (usage.cmykUse != 0 && (usage.outputIntentModel & 0xF) != 4) usage.mismatchBits |= 4;
  if (usage.grayUse != 0 && usage.outputIntentModel < 1) usage.mismatchBits |= 1;
  if ((usage.specialUse != 0 && profile.pdfX1a) || (profile.pdfX3 && usage.outputIntentModel != 4))
    usage.mismatchBits |= 8;
  if (usage.mismatchBits == 0) {
    ConformanceState(doc).colors.useRecord.Clear();  // no pass to replay
    return;
  }
  doc->progressTotal += doc->pageCount;
  usage.specialUse = usage.grayUse = usage.cmykUse = usage.rgbUse = 0;
  CheckPagesReportingColorUses(doc);
  CheckAcroForm(doc);
  usage.mismatchBits = 0;
}

// DeviceRGB and DeviceCMYK both used: a default space or a CMYK profile choice, and one more
// page pass that applies it.
void ResolveMixedColorUse(PDFDOC* doc) {
  COLORUSAGE& usage = doc->colorUsage;
  const CONFORMANCEPROFILE& profile = doc->profile;
  if ((usage.outputIntentModel & 0xF) != 4) usage.rgbUse |= usage.cmykUse;
  const bool mixed = (usage.rgbUse & usage.cmykUse) != 0;
  // DeviceRGB left under a CMYK intent (one copied for PDF/A or PDF/E) needs /DefaultRGB too.
  const bool rgbUnderCmyk = (profile.pdfE1 || profile.pdfA) && (usage.outputIntentModel & 0xF) == 4 && usage.rgbUse != 0;
  if (!mixed && !rgbUnderCmyk) return;
  if (mixed) LogWarning(&doc->messages, "RGB & CMYK used");
  if (profile.pdfE1 || profile.pdfA) {
    if ((usage.rgbUse & 0x400) || !HasCmykIntentProfile(doc))
      usage.cmykProfileChoice = DefaultCmykKind(usage);
    else
      usage.insertDefaultRgb = 1;
  } else if (profile.pdfX) {
    usage.insertDefaultRgb = 1;
  }
  doc->progressTotal += doc->pageCount;
  usage.grayUse = usage.cmykUse = usage.rgbUse = 0;
  CheckPages(doc);
  CheckAcroForm(doc);
  CheckOutputIntentsOfProfile(doc);
}

void WriteClassic(PDFDOC* doc) {
  doc->SetupOutputEncryption();
  doc->NumberObjectsForWrite();
  doc->WriteHeaderAndObjects();
  doc->WriteXrefTable();
  FILTER* finished = doc->output;
  doc->output = nullptr;
  doc->outputTable.clear();
  doc->outputTable.shrink_to_fit();
  const int closed = finished->Close();
  delete finished;
  if (closed != 0) ThrowIoError();
}

}  // namespace

long FindingsLeft(PDFDOC* doc) {
  return static_cast<long>(doc->errorCount) + doc->repairedCount + ConformanceState(doc).xmp.errorCount;
}

int ConformanceResult(PDFDOC* doc) { return FindingsLeft(doc) == 0 ? 0 : -1; }

void RunChecks(PDFDOC* doc) {
  CONFORMANCESTATE& state = ConformanceState(doc);
  CONFORMANCEPROFILE& profile = doc->profile;
  // Without a page tree (no /Pages, or an action or other object in its place) there are no pages
  // to check or to keep: the document is refused rather than judged or saved as conforming.
  if (!doc->HasPageTree()) ThrowTypeCheck();
  PrepareObjectWalk(doc);

  // The first read of the packet counts its findings without reporting them.
  state.xmp.report = nullptr;
  CheckMetadataStream(doc, 0);
  ReadPdfaIdentification(doc);
  state.xmp.report = &PDFDOC::Report;

  if (doc->xrefIsStream) MakeTrailerClassic(doc);

  if (profile.deriveFromXmp) {
    const int code = ProfileCodeForStatedPdfA(state.statedPdfaPart, state.statedPdfaLevel);
    if (code >= 0) {
      const int wasPdfA23 = profile.pdfA23;
      doc->SetProfileFlags(code);
      if (state.statedPdfaPart == 1 && wasPdfA23) PrepareObjectWalk(doc);
    }
  }
  if (doc->xrefIsStream && (profile.reportOnly || profile.pdfA1)) doc->Report(1, 235);
  CheckTrailer(doc);
  if (profile.pdf20) CheckPdf20(doc);

  if (profile.autoTag || doc->options.removeTags) {
    if (profile.autoTag)
      doc->AutoTag();
    else
      doc->RemoveTagging();
    // The tagging pass announced its pages; the page pass counts on from them.
    state.pages.progressBase += doc->pageCount;
  }
  CheckCatalog(doc);
  if (profile.pdfUA1 || profile.accessibilityOnly) CheckUaDocument(doc);
  CheckAllObjects(doc, 1);
  CheckOutputIntentsOfProfile(doc);
  if (doc->options.convertToGray || (profile.pdfX1a && doc->saving)) {
    if (profile.pdfX1a) EnsureOutputIntentPdfX(doc);
    // The PDF/X-1a repair converts to the intent's CMYK: without a CMYK profile there is no
    // target, and the colour findings stay.
    if (doc->options.convertToGray || HasCmykIntentProfile(doc)) doc->ConvertColors();
  }
  if (profile.pdf20) doc->ConvertInlineImages();

  CheckPagesKeepingColorUses(doc);
  CheckAcroForm(doc);
  if (profile.pdfA3) CheckCatalogAF(doc);
  CompareColorUse(doc);
  RepairOutputIntent(doc);
  ResolveMixedColorUse(doc);

  if (profile.checkTags) CheckTags(doc);
  if (profile.accessibilityOnly && state.pages.usesJavaScript) doc->Report(4, 301);
  CheckIdentification(doc, 0);
  if (FontsAwaitEmbedding(doc)) {
    EmbedMissingFonts(doc);
    doc->progressTotal += doc->pageCount;
    CheckPages(doc);
  }
}

void AutofixAndWrite(PDFDOC* doc, FILTER* output) {
  if (doc->output) {
    doc->output->fd = -1;
    CloseAndDeleteFilter(&doc->output);
  }
  doc->output = output;
  if (!output) return;
  doc->keptId.Clear();
  doc->outputOffsets.clear();

  RunInPlacePasses(*doc, INPLACEWRITER::kPdfA);
  FixWidths(doc);
  WriteAllCIDSets(doc);
  ReleaseFontList(doc);
  WriteXmpMetadata(doc);

  const int firstErrors = doc->errorCount;
  CONFORMANCESTATE& state = ConformanceState(doc);
  state.colors.ClearSeparations();
  if (modeword & 0xFFFF) LogPrintf("Recheck after fix\n");
  doc->messages.pool.Clear();
  state.xmp.errorCount = 0;
  doc->errorCount = doc->repairedCount = 0;
  doc->reportPos.pageIndex = -1;
  doc->reportPos.objectNumber = doc->reportPos.generation = 0;

  CheckTrailer(doc);
  CheckCatalog(doc);
  CheckAllObjects(doc, 0);
  CheckOutputIntentsOfProfile(doc);
  CheckPages(doc);
  CheckAcroForm(doc);
  RepairOutputIntent(doc);
  if (doc->profile.levelA) CheckTags(doc);
  CheckIdentification(doc, 1);
  PrepareObjectWalk(doc);
  // The lexer judged these values when the first check loaded them; a check of the output lexes
  // them again, so what the passes left of them counts here too.
  CheckWrittenValues(doc);
  FixWidths(doc);

  if (firstErrors == 0 && (doc->errorCount != 0 || doc->repairedCount != 0))
    LogInfo(&doc->messages, "??? Autofix should work BUG: AFS=%d, ERR=%d, AFERR=%d", 1, doc->errorCount,
            doc->repairedCount);
  UpdateIdentification(doc, ConformanceResult(doc) == 0 ? 1 : 0);

  FILTER* out = doc->output;
  if (out->ownsBuffer) std::free(out->start);
  out->start = static_cast<uint8_t*>(std::malloc(kOutputBufferSize));
  if (!out->start) {
    out->ownsBuffer = 0;
    ThrowLimitCheck();
  }
  out->ownsBuffer = 1;
  out->get = out->put = out->start;
  out->end = out->start + kOutputBufferSize;

  if (doc->options.linearize) {
    doc->output = nullptr;
    if (doc->profile.levelA) doc->options.removeTags = 0;
    doc->options.reTag = 0;
    WriteFixedDocumentLinearized(*doc, out);
  } else {
    WriteClassic(doc);
  }
  if (g_hooks.progress) g_hooks.progress(doc->progressTotal, doc->progressTotal);
}
