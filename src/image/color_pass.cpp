// The colour conversion pass: mode, the walk's colour work, images at every placement, and the
// resource colour spaces after the content.
#include "image/color_pass.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/graphics_state.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "fonts/content_resources.h"
#include "image/color_rewriter.h"
#include "image/color_shadings.h"
#include "image/color_spaces.h"
#include "image/image_recompressor.h"
#include "image/image_state.h"

namespace {

// A conversion that meets a value it cannot read leaves that value as it is: the rest of the
// document still converts.
template <class CONVERT>
void Guarded(PDFDOC* doc, const char* what, const PDFOBJ& value, CONVERT convert) {
  // Only a ZARVOL_RETURN_CODE is caught; any other exception passes through. Callers wrap one
  // value at a time, so a failure costs that value's conversion and no more.
  try {
    convert();
  } catch (ZARVOL_RETURN_CODE code) {
    LogInfo(&doc->messages, "%s %s left as it is (%s)", what, value.DebugText(), ReturnCodeName(code));
  }
}

// The absolute determinant of the linear part, which is the area the unit square covers: {200, 0,
// 0, 100, 72, 72} gives 20000. Translation has no part in it, and a mirrored matrix gives the same
// positive value.
double Area(const double m[6]) { return std::fabs(m[0] * m[3] - m[1] * m[2]); }

// Under PDF/X-1a an ICCBased space becomes the device space of its component count.
bool RelabelIccBased(PDFOBJ& space) {
  // Works on a copy, so the caller's value stays as it was when the result is false.
  PDFOBJ array = space;
  if (array.Deref() != OBJ_ARRAY || !PDFOBJ::IsName(array.GetAt(0), Atom(N_ICCBased))) return false;
  // /N comes from the profile stream's dictionary. Counts other than 4 and 3, a missing /N (read
  // as 0) among them, give DeviceGray.
  const int n = array.GetAt(1).DictGetInt(Atom(N_N), 0);
  space = NameObject(Atom(n == 4 ? N_DeviceCMYK : n == 3 ? N_DeviceRGB : N_DeviceGray));
  return true;
}

}  // namespace

void COLORPASS::RewriteStream(const PDFOBJ& stream, STREAMKIND kind, const PDFOBJ&) {
  COLORREWRITER rewriter(doc, *this);
  if (!rewriter.Rewrite(stream) || rewriter.rewrites == 0) return;
  AddDefaultGray(kind);
}

void COLORPASS::AddDefaultGray(STREAMKIND kind) {
  if (doc->profile.pdfX1a || ColorTargetIsCmyk(doc)) return;
  // A missing /DefaultGray, or one naming a device space, calibrates the gray written. A form or
  // glyph procedure without resources draws with its page's: an empty dictionary of its own
  // would hide them.
  if (!FindResourceColorSpace(doc, Atom(N_DefaultGray)))
    PutResourceColorSpace(doc, Atom(N_DefaultGray), GrayTargetSpace(doc), kind == STREAMKIND::kPage);
}

void COLORPASS::StreamBegins(STREAMKIND kind, const PDFOBJ& stream) {
  // Streams other than forms push a null body, which stops the loop in OfferImage: an image inside
  // one is not recorded for a form further out. StreamEnds must pop exactly what is pushed here.
  open.push_back({kind == STREAMKIND::kForm ? stream.DictBody() : nullptr, Area(doc->gstate.ctm)});
}

void COLORPASS::StreamEnds(STREAMKIND) { open.pop_back(); }

void COLORPASS::OfferImage(const PDFOBJ& image, double area) {
  // Each form being drawn keeps the largest placement relative to its own, for its later drawings.
  for (auto it = open.rbegin(); it != open.rend() && it->form; ++it) {
    // An image covering 5000 in a form covering 20000 is kept as 0.25; if the form is later drawn
    // covering 80000, FormDrawnAgain offers the image at 20000. The lower bound keeps a form with
    // a degenerate matrix from dividing by zero.
    const double relative = area / std::max(it->area, kMinDeterminant);
    PLACEDIMAGE& placed = formImages[it->form][image.DictBody()];
    // An entry just created by the lookup has a null image and is filled even when the relative
    // area is 0.
    if (placed.image.type == OBJ_NULL || relative > placed.area) {
      placed.image = image;
      placed.area = relative;
    }
  }
  GSTATEREC& state = doc->gstate;
  const double inverse = state.inverseDeterminant;
  state.inverseDeterminant = 1 / std::max(area, kMinDeterminant);
  OptimizeImage(doc, image, true);
  state.inverseDeterminant = inverse;
}

void COLORPASS::ConvertImage(const PDFOBJ& value) {
  PDFOBJ image = value;
  if (image.Deref() != OBJ_DICT || !image.IsStream()) return;
  PDFOBJ space = image.DictGet(Atom(N_ColorSpace));
  // PDF/X-1a and X-3 allow device CMYK and gray images as they are.
  if (doc->profile.reportOnly && ColorTargetIsCmyk(doc) &&
      (PDFOBJ::IsName(space, Atom(N_DeviceCMYK)) || PDFOBJ::IsName(space, Atom(N_DeviceGray))))
    return;
  // The space is converted before the image is offered. A failure is logged and the image is still
  // offered, with its space as it was.
  Guarded(doc, "Image colour space", space, [&] { ConvertColorSpace(doc, space); });
  OfferImage(image, Area(doc->gstate.ctm));
  PDFOBJ converted = image.DictGet(Atom(N_ColorSpace));
  if (doc->profile.pdfX1a && RelabelIccBased(converted)) image.DictPut(Atom(N_ColorSpace), converted);
}

void COLORPASS::FormDrawnAgain(const PDFOBJ& form) {
  auto found = formImages.find(form.DictBody());
  if (found == formImages.end()) return;
  double matrix[6] = {1, 0, 0, 1, 0, 0};
  ReadNumbers(form.DictGet(Atom(N_Matrix)), 6, matrix);
  // The CTM here is still that of the drawer, so the form's own /Matrix is multiplied in;
  // determinants multiply, so the areas do too. Without a /Matrix the identity set above gives a
  // factor of 1.
  const double entry = Area(doc->gstate.ctm) * Area(matrix);
  std::vector<PLACEDIMAGE> images;
  // Copied first because OfferImage can insert into formImages for the forms now open, which could
  // invalidate the iterator. Those insertions also let an outer form, when drawn again, offer the
  // images of forms nested in it.
  for (const auto& placed : found->second) images.push_back(placed.second);
  for (const PLACEDIMAGE& placed : images) OfferImage(placed.image, placed.area * entry);
}

void COLORPASS::ConvertShadingOnce(const PDFOBJ& shading) {
  Guarded(doc, "Shading", shading, [&] { ConvertShading(doc, shading); });
}

void COLORPASS::AnnotationDone(const PDFOBJ& annotation) {
  for (PredefinedName key : {N_C, N_IC})
    Guarded(doc, "Annotation colour of", annotation, [&] { GrayRgbColorEntry(annotation, Atom(key)); });
}

void COLORPASS::ResourcesMet(const PDFOBJ& resources) { resourceDictionaries.push_back(resources); }

void COLORPASS::OtherPattern(const PDFOBJ& pattern) {
  if (pattern.DictGetInt(Atom(N_PatternType), 0) == 2) ConvertShadingOnce(pattern.DictGet(Atom(N_Shading)));
}

void COLORPASS::ConvertResourceSpaces() {
  std::unordered_set<const PDFDICT*> done;
  for (const PDFOBJ& resources : resourceDictionaries) {
    PDFOBJ spaces = resources.DictGet(Atom(N_ColorSpace));
    // Several resource dictionaries can share one /ColorSpace dictionary; the set of bodies lets
    // each be handled once.
    if (spaces.Deref() != OBJ_DICT || !done.insert(spaces.u.dict).second) continue;
    if (doc->profile.pdfX1a) {
      // Removed before the slots are walked, so no work goes into converting defaults that are to
      // disappear.
      for (PredefinedName key : {N_DefaultGray, N_DefaultRGB, N_DefaultCMYK}) spaces.DictRemove(Atom(key));
    }
    const PDFDICT* body = spaces.u.dict;
    for (int slot = 0; slot < body->slotCount; ++slot) {
      PDFNAME* key = body->slots[slot].key;
      if (!key) continue;
      PDFOBJ space = spaces.GetAt(slot);
      if (space.ResolvedType() != OBJ_ARRAY) continue;
      Guarded(doc, "Colour space", space, [&] { ConvertColorSpace(doc, space); });
      if (doc->profile.pdfX1a && RelabelIccBased(space)) spaces.DictPut(key, space);
    }
  }
}

void ConvertColors(PDFDOC* doc) {
  COLORSTATE& state = ImageState(doc).imageColor;
  const bool gray = doc->options.convertToGray != 0;
  if (gray) {
    state.SetTarget(NameObject(Atom(N_DeviceGray)));
  } else {
    PDFOBJ profile = doc->outputProfile;
    if (profile.Deref() != OBJ_DICT || !profile.IsStream() || profile.DictGetInt(Atom(N_N), 0) != 4) {
      LogInfo(&doc->messages, "No CMYK output-intent profile: colours are not converted");
      return;
    }
    // SetTarget's outcome is judged by the ColorTargetIsCmyk test that follows. Both early returns
    // come before the image flags are set, so a run that cannot convert leaves the recompressor's
    // options alone.
    state.SetTarget(doc->outputProfile);
    if (!ColorTargetIsCmyk(doc)) {
      LogInfo(&doc->messages, "The output-intent profile cannot be used: colours are not converted");
      return;
    }
  }
  ResetColorRecord(doc);
  if (gray) {
    doc->options.imagesToGray = 1;
  } else {
    doc->options.imagesToCmyk = 1;
  }
  COLORPASS pass(doc);
  pass.WalkPages();
  pass.ConvertResourceSpaces();
}
