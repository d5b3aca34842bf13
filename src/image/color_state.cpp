// COLORSTATE: the current source space, the target and the 16-bit conversion between them.
#include <algorithm>
#include <cmath>

#include "engine/filter.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/api_return_codes.h"
#include "image/color_cache.h"
#include "image/image_state.h"
#include "engine/pdfobj_helpers.h"

namespace {

// The family name is the first element of an array or the value of a dictionary's first slot.
bool FamilyIsLab(const PDFOBJ& space) {
  PDFOBJ value = space;
  int type = value.Deref();
  if (type != OBJ_ARRAY && type != OBJ_DICT) return false;
  return PDFOBJ::IsName(value.GetAt(0), Atom(N_Lab));
}

int ChannelsOf(cmsUInt32Number format) { return static_cast<int>(T_CHANNELS(format)); }

uint16_t ToSample(double value) {
  // NaN and values outside 0..1 (1.2 0 0 rg is common) are clamped, never wrapped.
  if (!(value > 0)) return 0;
  if (value >= 1) return 65535;
  return static_cast<uint16_t>(value * 65535);
}

}  // namespace

COLORCACHE* ColorCacheOf(PDFDOC* doc) { return doc ? &ImageState(doc).colorCache : nullptr; }

void COLORSTATE::Reset() {
  transform = nullptr;
  space.Clear();
  target.Clear();
  std::fill(input, input + 4, 0.0);
  std::fill(output, output + 4, 0.0);
  inputChannels = outputChannels = 0;
  lab = 0;
}

void COLORSTATE::SetTarget(const PDFOBJ& value) {
  if (PDFOBJ::Equals(value, target)) return;
  transform = nullptr;
  inputChannels = outputChannels = 0;
  target = value;
  COLORCACHE* cache = ColorCacheOf(doc);
  if (!cache) return;

  PDFOBJ resolved = value;
  if (resolved.Deref() == OBJ_DICT && resolved.IsStream()) {
    // An output intent's profile stream: the device space of its /N becomes the target, and the
    // profile replaces that space's cached profile and every transform built from the old one.
    if (cache->intentTarget.type != OBJ_NULL && PDFOBJ::Equals(value, cache->intentStream)) {
      target = cache->intentTarget;
      return;
    }
    int n = resolved.DictGetInt(Atom(N_N), 0);
    PredefinedName device = n == 4 ? N_DeviceCMYK : n == 3 ? N_DeviceRGB : N_DeviceGray;
    if (n != 1 && n != 3 && n != 4) {
      if (!cache->FindEntry(value)) cache->AddProfile(value, nullptr);
      return;
    }
    PDFOBJ name = NameObject(Atom(device));
    cmsHPROFILE profile = cache->StreamDataProfile(resolved);
    target = name;
    if (cache->Usable(profile, n, true)) {
      cache->ReplaceProfile(name, profile);
      cache->intentStream = value;
      cache->intentTarget = name;
      return;
    }
    // An unusable intent profile leaves the device space's own profile in place.
    cache->ProfileOf(name);
    return;
  }
  cache->ProfileOf(value);
}

cmsHTRANSFORM COLORSTATE::SetSpace(const PDFOBJ& value) {
  if (transform && PDFOBJ::Equals(value, space)) return transform;
  if (target.type == OBJ_NULL) SetTarget(NameObject(Atom(N_DeviceGray)));
  space = value;
  lab = FamilyIsLab(value) ? 1 : 0;
  COLORCACHE* cache = ColorCacheOf(doc);
  transform = cache ? cache->GetTransform(space, target) : nullptr;
  if (transform) {
    inputChannels = ChannelsOf(cmsGetTransformInputFormat(transform));
    outputChannels = ChannelsOf(cmsGetTransformOutputFormat(transform));
  } else {
    inputChannels = outputChannels = 0;
  }
  return transform;
}

void COLORSTATE::Convert() {
  if (!transform) return;
  // Sized for any pixel format; only the components of the transform's formats are used.
  uint16_t in[cmsMAXCHANNELS] = {};
  uint16_t out[cmsMAXCHANNELS] = {};
  int inputs = std::min(inputChannels, 4);
  for (int i = 0; i < inputs; ++i) in[i] = ToSample(input[i]);
  cmsDoTransform(transform, in, out, 1);
  int outputs = std::min(outputChannels, 4);
  for (int i = 0; i < outputs; ++i) output[i] = out[i] / 65535.0;
}

void COLORSTATE::NormaliseLabInput() {
  if (!lab) return;
  input[0] /= 100;
  input[1] = (input[1] + 128) / 255;
  input[2] = (input[2] + 128) / 255;
}

void COLORSTATE::WriteConverted(FILTER* out, int skip) {
  int n = inputChannels;
  if (skip < 0 || opp < skip + n) return;
  int deepest = opp - skip - n;
  for (int i = 0; i < n && i < 4; ++i) {
    const PDFOBJ& operand = opstack.ptr[deepest + i];
    if (operand.type == OBJ_INT || operand.type == OBJ_INT2)
      input[i] = static_cast<double>(operand.u.integer);
    else if (operand.type == OBJ_REAL)
      input[i] = operand.u.real;
    else
      ThrowTypeCheck();
  }
  NormaliseLabInput();
  Convert();
  for (int i = 0; i < outputChannels && i < 4; ++i) {
    out->WriteReal(output[i]);
    out->PutByte(' ');
  }
}
