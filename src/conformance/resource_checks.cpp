// Resource, graphics-state, XObject, image and rendering-intent checks; see resource_checks.h.
//
// A save without a profile changes nothing here unless its output version cannot carry
// transparency: it then loses soft masks, constant alpha, blend modes, graphics-state soft masks
// and form groups, each kind with a WARNING line. Keys the profiles remove for good measure
// (/Name, image /OPI) stay on such a save, so its output is what it was without these checks,
// and it does not interpret appearance forms apart from the page (the page draws them).
#include "conformance/resource_checks.h"

#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "conformance/check_log.h"
#include "conformance/conformance_state.h"
#include "conformance/jpx_boxes.h"
#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "fonts/content_checks.h"
#include "fonts/content_graphics.h"
#include "fonts/content_interpreter.h"
#include "fonts/content_resources.h"
#include "fonts/content_state.h"
#include "fonts/font_checks.h"
#include "image/image_masks.h"
#include "image/image_recompressor.h"
#include "image/value_utils.h"

namespace {

constexpr uint32_t kTraceResources = 0x10;
constexpr uint32_t kTraceJpx = 0x40;
constexpr int kUsageImage = 2;
constexpr int kUsageFormGroup = 0x2000;

bool Has(const PDFOBJ& dict, PredefinedName key) { return dict.DictGet(Atom(key)).ResolvedType() != OBJ_NULL; }

bool IsNumber(const PDFOBJ& value) {
  const int type = value.ResolvedType();
  return type == OBJ_INT || type == OBJ_INT2 || type == OBJ_REAL;
}

// Under a profile (PDF 2.0 included); a plain save has none.
bool UnderProfile(const PDFDOC* doc) { return doc->profile.anyConformance || doc->profile.pdf20; }

// The slot values of a dictionary, copied so that the checks may change the dictionary.
std::vector<PDFOBJ> Entries(const PDFOBJ& dict) {
  std::vector<PDFOBJ> values;
  if (dict.type != OBJ_DICT) return values;
  const PDFDICT* body = dict.u.dict;
  values.reserve(static_cast<size_t>(body->slotCount));
  for (int32_t slot = 0; slot < body->slotCount; ++slot)
    if (body->slots[slot].key) values.push_back(body->slots[slot].value);
  return values;
}

void RemoveReported(PDFDOC* doc, PDFOBJ& dict, PredefinedName key, int code) {
  if (!Has(dict, key)) return;
  doc->Report(3, code);
  dict.DictRemove(Atom(key));
}

// A save without a profile strips what its output version cannot show; the host hears of it.
void WarnStripped(PDFDOC* doc, const char* what) {
  if (!UnderProfile(doc)) LogWarning(&doc->messages, "Transparency removed for PDF 1.3 output: %s", what);
}

// Transparency in the key: counted for the page when the profile allows it, else refused
// (reportOnly keeps it with a kind 4 finding).
void Transparency(PDFDOC* doc, PDFOBJ& dict, PredefinedName key, int code, int reportOnlyCode, const char* what) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  if (!profile.noTransparency) {
    ++ConformanceState(doc).pages.pageUsesTransparency;
    return;
  }
  if (profile.reportOnly) {
    doc->Report(4, reportOnlyCode);
    return;
  }
  doc->Report(3, code);
  dict.DictRemove(Atom(key));
  WarnStripped(doc, what);
}

bool IsKnownIntent(const PDFOBJ& intent) {
  return PDFOBJ::IsName(intent, Atom(N_RelativeColorimetric)) || PDFOBJ::IsName(intent, Atom(N_AbsoluteColorimetric)) ||
         PDFOBJ::IsName(intent, Atom(N_Perceptual)) || PDFOBJ::IsName(intent, Atom(N_Saturation));
}

bool IsPair(const PDFOBJ& value, double first, double second) {
  PDFOBJ array = Resolved(value);
  if (array.type != OBJ_ARRAY || array.Count() != 2) return false;
  PDFOBJ a = array.GetAt(0);
  PDFOBJ b = array.GetAt(1);
  return IsNumber(a) && IsNumber(b) && a.GetReal() == first && b.GetReal() == second;
}

void CheckHalftone(PDFDOC* doc, PDFOBJ& gs) {
  PDFOBJ halftone = Resolved(gs.DictGet(Atom(N_HT)));
  if (halftone.type != OBJ_DICT) return;
  RemoveReported(doc, halftone, N_HalftoneName, 281);
  const int type = halftone.DictGetInt(Atom(N_HalftoneType), 0);
  if (type == 1) {
    RemoveReported(doc, halftone, N_TransferFunction, 282);
  } else if (type != 5) {
    doc->Report(3, 283);
    gs.DictRemove(Atom(N_HT));
  }
}

void CheckExtGState(PDFDOC* doc, PDFOBJ& gs) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  RemoveReported(doc, gs, N_TR, 172);
  if (profile.pdfA23 || profile.pdfX) RemoveReported(doc, gs, N_HTP, 238);
  PDFOBJ transfer2 = gs.DictGet(Atom(N_TR2));
  if (transfer2.ResolvedType() != OBJ_NULL && (profile.reportOnly || !PDFOBJ::IsName(transfer2, Atom(N_Default)))) {
    doc->Report(3, 165);
    gs.DictRemove(Atom(N_TR2));
  }
  // A PDF real holds about five significant digits: 0.9999999 and 1.0000001 are 1.0.
  auto opaque = [](PDFOBJ& alpha) { return std::fabs(alpha.GetReal() - 1.0) < 1e-5; };
  PDFOBJ strokeAlpha = gs.DictGet(Atom(N_CA));
  if (IsNumber(strokeAlpha) && !opaque(strokeAlpha))
    Transparency(doc, gs, N_CA, 167, 167, "constant stroke alpha (/CA)");
  PDFOBJ fillAlpha = gs.DictGet(Atom(N_ca));
  if (IsNumber(fillAlpha) && !opaque(fillAlpha))
    Transparency(doc, gs, N_ca, 168, 167, "constant fill alpha (/ca)");
  PDFOBJ blend = gs.DictGet(Atom(N_BM));
  if (blend.ResolvedType() != OBJ_NULL && !PDFOBJ::IsName(blend, Atom(N_Normal)) &&
      !PDFOBJ::IsName(blend, Atom(N_Compatible)))
    Transparency(doc, gs, N_BM, 166, 166, "blend mode (/BM)");
  if (profile.pdf20) {
    PDFOBJ modes = Resolved(gs.DictGet(Atom(N_BM)));
    if (modes.type == OBJ_ARRAY) {
      doc->Report(1, 440);
      if (modes.Count() > 0)
        gs.DictPut(Atom(N_BM), modes.GetAt(0));
      else
        gs.DictRemove(Atom(N_BM));
    }
    if (PDFOBJ::IsName(gs.DictGet(Atom(N_BM)), Atom(N_Compatible))) {
      doc->Report(1, 441);
      gs.DictPut(Atom(N_BM), NameObject(Atom(N_Normal)));
    }
  }
  PDFOBJ softMask = gs.DictGet(Atom(N_SMask));
  if (softMask.ResolvedType() != OBJ_NULL && !PDFOBJ::IsName(softMask, Atom(N_None)))
    Transparency(doc, gs, N_SMask, 170, 170, "graphics-state soft mask (/SMask)");
  if (profile.pdfA23 || profile.pdfX) CheckHalftone(doc, gs);
}

void CheckFonts(PDFDOC* doc, const PDFOBJ& value) {
  PDFOBJ fonts = Resolved(value);
  for (const PDFOBJ& entry : Entries(fonts)) {
    if (AlreadyChecked(doc, entry)) continue;
    PDFOBJ font = Resolved(entry);
    if (font.type != OBJ_DICT) continue;
    ++ConformanceState(doc).pages.fontResources;
    SetCurrentObject(doc, entry);
    CheckFontResource(doc, font, 0);
  }
}

// Counts a nesting level for the life of the scope.
struct LEVEL {
  int& depth;
  explicit LEVEL(int& counter) : depth(++counter) {}
  ~LEVEL() { --depth; }
  LEVEL(const LEVEL&) = delete;
  LEVEL& operator=(const LEVEL&) = delete;
};

// What a check made in the middle of content must leave as it was: the enclosing content's
// graphics state and saved states, finding position, marked-content parent and drawing counts
// (a Type 3 font of a form's resources interprets its glyphs before the form is drawn).
struct ENCLOSINGCONTENT {
  PDFDOC* doc;
  CONTENTSTATE& content;
  REPORTPOS position;
  PDFOBJ parentTree;
  GSTATEREC gstate;
  std::unique_ptr<GSTATEREC[]> savedStates;
  int savedCount = 0;
  CONTENTTALLY tally;
  int imageCount = 0;

  explicit ENCLOSINGCONTENT(PDFDOC* owner)
      : doc(owner), content(ContentState(owner)), position(owner->reportPos), parentTree(content.parentTree),
        tally(content.tally), imageCount(owner->imageCount) {
    gstate.Assign(doc->gstate);
    savedCount = static_cast<int>(doc->savedState - doc->savedStates);
    if (savedCount > 0) {
      savedStates.reset(new GSTATEREC[savedCount]);
      for (int i = 0; i < savedCount; ++i) savedStates[i].Assign(doc->savedStates[i]);
    }
  }

  ~ENCLOSINGCONTENT() {
    content.tally = tally;
    doc->imageCount = imageCount;
    content.parentTree = parentTree;
    doc->reportPos = position;
    doc->gstate.Assign(gstate);
    for (int i = 0; i < savedCount; ++i) doc->savedStates[i].Assign(savedStates[i]);
    doc->savedState = doc->savedStates + savedCount;
  }

  ENCLOSINGCONTENT(const ENCLOSINGCONTENT&) = delete;
  ENCLOSINGCONTENT& operator=(const ENCLOSINGCONTENT&) = delete;
};

// Interpreting an appearance form apart from the page also leaves the forms in progress and
// the forms drawn in this pass as they were (the page draws the appearance where it draws it).
struct FORMCHECKSCOPE {
  ENCLOSINGCONTENT enclosing;
  PDFOBJPAIR resources;
  decltype(CONTENTSTATE::formMemo) formMemo;

  FORMCHECKSCOPE(PDFDOC* owner, const PDFOBJ& form, const PDFOBJ& formResources) : enclosing(owner) {
    PDFDOC* doc = enclosing.doc;
    CONTENTSTATE& content = enclosing.content;
    if (content.memoPass != doc->checkPass) {
      content.formMemo.clear();
      content.memoPass = doc->checkPass;
    }
    std::swap(formMemo, content.formMemo);
    content.formsInProgress.push_back(form.u.dict);
    EnterResourceScope(doc, resources, formResources, form);
  }

  ~FORMCHECKSCOPE() {
    LeaveResourceScope(enclosing.doc, resources);
    resources.Release();
    enclosing.content.formsInProgress.pop_back();
    enclosing.content.formMemo = std::move(formMemo);
  }

  FORMCHECKSCOPE(const FORMCHECKSCOPE&) = delete;
  FORMCHECKSCOPE& operator=(const FORMCHECKSCOPE&) = delete;
};

void InterpretForm(PDFDOC* doc, const PDFOBJ& form) {
  PDFOBJ formResources = form.DictGet(Atom(N_Resources));
  FORMCHECKSCOPE scope(doc, form, formResources);
  doc->reportPos.itemIndex = kUnnumberedItemIndex;
  if (doc->profile.checkTags) LoadParentTreeEntry(doc, form);
  ResetGraphicsState(doc);
  CheckContentStream(doc, form);
  CheckStackEmpty(doc);
}

}  // namespace

bool AlreadyChecked(PDFDOC* doc, const PDFOBJ& value) {
  if (value.type != OBJ_REF) return false;
  PDFOBJ target = Resolved(value);
  if (target.type != OBJ_DICT) return false;
  const uint32_t stamp = static_cast<uint32_t>(doc->checkPass);
  if (target.u.dict->checkStamp == stamp) return true;
  target.u.dict->checkStamp = stamp;
  return false;
}

void CheckResourceDictionary(PDFDOC* doc, const PDFOBJ& resources) {
  if (modeword & kTraceResources) LogPrintf("check_resources: %s\n", resources.DebugText());
  PDFOBJ dict = Resolved(resources);
  if (dict.type != OBJ_DICT) return;
  LEVEL level(ConformanceState(doc).resourceCheckDepth);
  CheckExtGStates(doc, dict.DictGet(Atom(N_ExtGState)));
  CheckXObjects(doc, dict.DictGet(Atom(N_XObject)));
  if (UnderProfile(doc)) CheckFonts(doc, dict.DictGet(Atom(N_Font)));
  if (doc->profile.pdf20) RemoveReported(doc, dict, N_ProcSet, 433);
  doc->reportPos.objectNumber = doc->reportPos.generation = 0;
}

void CheckExtGStates(PDFDOC* doc, const PDFOBJ& extGStates) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  if (!(profile.pdfAEOrX || profile.noTransparency || profile.pdf20)) return;
  for (const PDFOBJ& entry : Entries(Resolved(extGStates))) {
    PDFOBJ gs = Resolved(entry);
    if (gs.type == OBJ_DICT) CheckExtGState(doc, gs);
  }
}

void CheckXObjects(PDFDOC* doc, const PDFOBJ& xobjects) {
  if (AlreadyChecked(doc, xobjects)) return;
  const CONFORMANCEPROFILE& profile = doc->profile;
  for (const PDFOBJ& entry : Entries(Resolved(xobjects))) {
    PDFOBJ xobject = Resolved(entry);
    if (xobject.type != OBJ_DICT) continue;
    // A form is judged where content draws it (CheckDrawnFormXObject): a name in resources uses
    // nothing, and the form's stamp is left for the drawing.
    PDFOBJ subtype = xobject.DictGet(Atom(N_Subtype));
    if (PDFOBJ::IsName(subtype, Atom(N_Form))) continue;
    if (AlreadyChecked(doc, entry)) continue;
    SetCurrentObject(doc, entry);
    if (PDFOBJ::IsName(subtype, Atom(N_Image))) {
      ++ConformanceState(doc).pages.imageResources;
    } else if (PDFOBJ::IsName(subtype, Atom(N_PS)) && profile.pdfA) {
      doc->Report(4, 149);
    }
    if (profile.pdfA3) CheckAssociatedFiles(doc, xobject);
    CheckStackEmpty(doc);
  }
  doc->reportPos.objectNumber = doc->reportPos.generation = 0;
}

namespace {

// The form's keys and resources; interpret: its content too, apart from the enclosing content.
void CheckForm(PDFDOC* doc, const PDFOBJ& value, bool interpret) {
  if (modeword & kTraceResources) LogPrintf("check_form: %s\n", value.DebugText());
  PDFOBJ form = Resolved(value);
  if (form.type != OBJ_DICT) return;
  CONFORMANCESTATE& state = ConformanceState(doc);
  if (state.formCheckDepth >= kMaxFormCheckNesting) {
    ContentInfo(doc, "Form XObjects nested deeper than %d in resources; %s not checked", kMaxFormCheckNesting,
                value.DebugText());
    return;
  }
  LEVEL level(state.formCheckDepth);
  const CONFORMANCEPROFILE& profile = doc->profile;
  if (UnderProfile(doc)) form.DictRemove(Atom(N_Name));
  if (!PDFOBJ::IsName(form.DictGet(Atom(N_Subtype)), Atom(N_Form))) {
    doc->Report(1, 392);
    form.DictPut(Atom(N_Subtype), NameObject(Atom(N_Form)));
  }
  if (profile.pdf20) RemoveReported(doc, form, N_OPI, 36);
  if (profile.pdfAEOrX) {
    RemoveReported(doc, form, N_OPI, 36);
    RemoveReported(doc, form, N_Ref, 37);
    if (PDFOBJ::IsName(form.DictGet(Atom(N_Subtype2)), Atom(N_PS))) {
      doc->Report(3, 150);
      form.DictRemove(Atom(N_Subtype2));
      form.DictRemove(Atom(N_PS));
    }
  }
  if (Has(form, N_Group) && (profile.pdfAEOrX || profile.noTransparency)) {
    if (profile.noTransparency) {
      Transparency(doc, form, N_Group, 169, 169, "form transparency group (/Group)");
    } else {
      PDFOBJ space = form.DictGet(Atom(N_Group)).DictGet(Atom(N_CS));
      if (space.ResolvedType() != OBJ_NULL) CheckColorSpace(doc, space, kUsageFormGroup);
      ++state.pages.pageUsesTransparency;
    }
  }
  CheckResourceDictionary(doc, form.DictGet(Atom(N_Resources)));
  // Without a profile nothing judges the content here: the forms a page draws are interpreted
  // where it draws them, and interpreting them again would only cost time.
  if (interpret && form.IsStream() && UnderProfile(doc)) InterpretForm(doc, form);
}

}  // namespace

void CheckFormXObject(PDFDOC* doc, const PDFOBJ& value) { CheckForm(doc, value, true); }

void CheckDrawnFormXObject(PDFDOC* doc, const PDFOBJ& value) {
  if (AlreadyChecked(doc, value)) return;
  ENCLOSINGCONTENT enclosing(doc);
  doc->reportPos.itemIndex = doc->reportPos.itemKind = -1;
  SetCurrentObject(doc, value);
  CheckForm(doc, value, false);
  if (doc->profile.pdfA3) CheckAssociatedFiles(doc, Resolved(value));
}

void CheckPaintedImage(PDFDOC* doc, const PDFOBJ& value) {
  PDFOBJ image = Resolved(value);
  if (image.type != OBJ_DICT) return;
  const CONFORMANCEPROFILE& profile = doc->profile;
  CONFORMANCESTATE& state = ConformanceState(doc);
  if (UnderProfile(doc)) image.DictRemove(Atom(N_Name));
  // Inside a resource walk the graphics state is not where a page draws the image.
  OptimizeImage(doc, value, state.resourceCheckDepth == 0 && state.formCheckDepth == 0);

  if ((profile.pdfA || profile.noTransparency) && Has(image, N_SMask)) {
    if (!profile.noTransparency) {
      ++state.pages.pageUsesTransparency;
    } else {
      // A soft mask removed would paint the samples it hides: it becomes a stencil mask, exact
      // where the mask is, else at half coverage.
      ConvertSMaskToMask(image);
      if (Has(image, N_SMask) && !profile.reportOnly) SoftMaskToStencil(doc, image);
      if (!Has(image, N_SMask)) {
        doc->Report(1, 171);
        WarnStripped(doc, "image soft mask made a stencil mask");
      } else {
        doc->Report(4, 171);
        if (!profile.reportOnly) WarnStripped(doc, "image soft mask kept: its samples cannot be read");
      }
    }
  }
  if (profile.pdfA) RemoveReported(doc, image, N_Alternates, 40);
  if (profile.pdfE1 && Has(image, N_Alternates)) {
    CheckImageOC(doc, image);
    PDFOBJ alternates = Resolved(image.DictGet(Atom(N_Alternates)));
    const int count = alternates.type == OBJ_ARRAY ? alternates.Count() : 0;
    for (int i = 0; i < count; ++i)
      if (alternates.GetAt(i).DictGet(Atom(N_OC)).ResolvedType() != OBJ_DICT) doc->Report(4, 382);
  }
  if (UnderProfile(doc)) RemoveReported(doc, image, N_OPI, 43);
  if (profile.pdfAEOrX4) {
    if (IsTrue(image.DictGet(Atom(N_Interpolate)))) {
      doc->Report(3, 42);
      image.DictRemove(Atom(N_Interpolate));
    }
    PDFOBJ softMask = Resolved(image.DictGet(Atom(N_SMask)));
    if (softMask.type == OBJ_DICT && IsTrue(softMask.DictGet(Atom(N_Interpolate)))) {
      doc->Report(3, 42);
      softMask.DictRemove(Atom(N_Interpolate));
    }
    PDFOBJ intent = image.DictGet(Atom(N_Intent));
    if (intent.ResolvedType() != OBJ_NULL && !IsKnownIntent(intent)) {
      doc->Report(3, 41);
      image.DictRemove(Atom(N_Intent));
    }
  }
  if (PDFOBJ::IsName(image.DictGet(Atom(N_Filter)), Atom(N_JPXDecode))) {
    if (profile.pdfA23) CheckJpxData(doc, value, 0);
    if (profile.pdfX4Family) CheckJpxData(doc, value, 1);
  }
}

void CheckImageOC(PDFDOC* doc, const PDFOBJ& image) {
  if (image.DictGet(Atom(N_OC)).ResolvedType() != OBJ_DICT) doc->Report(4, 382);
}

void ConvertSMaskToMask(const PDFOBJ& image) {
  PDFOBJ maskValue = image.DictGet(Atom(N_SMask));
  PDFOBJ mask = Resolved(maskValue);
  if (mask.type != OBJ_DICT || !PDFOBJ::IsName(mask.DictGet(Atom(N_Subtype)), Atom(N_Image))) return;
  if (mask.DictGetInt(Atom(N_BitsPerComponent), 1) != 1) return;
  PDFOBJ target = image;
  if (!PDFOBJ::IsName(mask.DictGet(Atom(N_ColorSpace)), Atom(N_DeviceGray))) {
    if (IsTrue(mask.DictGet(Atom(N_ImageMask)))) {
      target.DictPut(Atom(N_Mask), maskValue);
      target.DictRemove(Atom(N_SMask));
    }
    return;
  }
  // A stencil paints where its sample is 0 unless /Decode says [1 0]: opaque soft-mask samples
  // (1 under the default decoding) must paint.
  PDFOBJ decode = mask.DictGet(Atom(N_Decode));
  if (IsPair(decode, 1, 0)) {
    mask.DictRemove(Atom(N_Decode));
  } else if (decode.ResolvedType() == OBJ_NULL || IsPair(decode, 0, 1)) {
    PDFOBJ inverted;
    inverted.InitArray(2);
    inverted.SetAt(0, IntObject(1));
    inverted.SetAt(1, IntObject(0));
    mask.DictPut(Atom(N_Decode), inverted);
  } else {
    return;
  }
  PDFOBJ stencil;
  stencil.SetBool(true);
  mask.DictPut(Atom(N_ImageMask), stencil);
  mask.DictRemove(Atom(N_ColorSpace));
  target.DictPut(Atom(N_Mask), maskValue);
  target.DictRemove(Atom(N_SMask));
}

void CheckJpxData(PDFDOC* doc, const PDFOBJ& image, int x4Rules) {
  if (!Resolved(image).IsStream()) return;
  MESSAGESINK* trace = (modeword & kTraceJpx) ? &doc->messages : nullptr;
  FILTER* data = nullptr;
  JPXBOXES found;
  try {
    data = OpenStream(0, image);
    found = ReadJpxBoxes(data, trace);
    CloseAndDeleteFilter(&data);
  } catch (ZARVOL_RETURN_CODE code) {
    if (data) {
      try {
        CloseAndDeleteFilter(&data);
      } catch (ZARVOL_RETURN_CODE) {
        // Already failed; the close adds nothing.
      }
    }
    ContentInfo(doc, "JPEG 2000 data of %s cannot be read (%s); not checked", image.DebugText(), ReturnCodeName(code));
    return;
  }
  if (found.rawCodestream) return;
  if (!found.signature) {
    doc->Report(4, 269);
    return;
  }
  if (found.acceptedColourSpecs == 0) doc->Report(4, 270);
  if (found.depth == kJpxPerComponentDepths) {
    doc->Report(4, 272);
  } else {
    const bool allowed = x4Rules ? (found.depth == 1 || found.depth == 8 || found.depth == 16)
                                 : (found.depth >= 1 && found.depth <= 38);
    if (!allowed) {
      if (trace) LogInfo(trace, "BAD PREC: %d", found.depth);
      doc->Report(4, 271);
    }
  }
  if (found.colourBoxes > 1) {
    if (found.approxOneBoxes > 1 || x4Rules) doc->Report(4, 273);
    if (found.approxOneBoxes == 0) doc->Report(4, 274);
  }
  if (found.cmyk) {
    if (trace) LogInfo(trace, "JPX uses DeviceCMYK");
    CheckColorSpace(doc, NameObject(Atom(N_DeviceCMYK)), kUsageImage);
  }
}

int AllowedRenderingIntent(PDFDOC* doc, const PDFOBJ& intent) {
  if (!doc->profile.pdfAEOrX4) return 1;
  if (intent.ResolvedType() == OBJ_NULL) return 1;
  return IsKnownIntent(intent) ? 1 : 0;
}
