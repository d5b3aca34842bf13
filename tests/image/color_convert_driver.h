// A test driver for the colour-space, function, shading and inline-image conversions: opens a
// PDF, sets the colour target (gray, or DeviceCMYK with the host's CMYK profile), converts every
// colour space, shading and shading pattern of the page and form resources, the colour spaces of
// the image XObjects and the inline images of the content, and writes the document.
#pragma once

#include <string>

#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/lexer.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "fonts/content_images.h"
#include "fonts/content_resources.h"
#include "image/color_shadings.h"
#include "image/color_spaces.h"
#include "image/image_state.h"
#include "image/inline_image_color.h"

namespace colordriver {

struct SETTINGS {
  bool cmyk = false;                // target DeviceCMYK instead of gray
  const char* cmykProfile = nullptr;  // the host's CMYK profile file (null: none)
  bool pdfX1a = false;
};

// The profile hook is a plain function pointer and cannot capture a setting, so the path is kept
// in a static. Only the pointer is stored, so the caller's string must outlive the conversion.
inline const char*& HostCmykPath() {
  static const char* path = nullptr;
  return path;
}
inline const char* AnswerProfile(int kind) { return kind == 1 ? HostCmykPath() : nullptr; }

// Every inline image of the stream converted; the stream's data replaced when it changed.
inline void ConvertInlineImages(PDFDOC* doc, const PDFOBJ& stream) {
  FILTER* data = OpenStream(1, stream);
  if (!data) return;
  PDFOSTREAM input;
  // Decoding into memory gives the scanner an input it can Tell and Seek on.
  while (input.CopyFrom(data, 1 << 16) > 0) {
  }
  CloseAndDeleteFilter(&data);
  const std::string before(reinterpret_cast<const char*>(input.Data()), size_t(input.Size()));
  input.Seek(0);
  auto* output = new PDFOSTREAM;
  // mark is the first input byte not yet carried to the output; start is where the current run of
  // operands or the current BI began.
  int64_t mark = 0, start = 0;
  auto copyTo = [&](int64_t end) {
    if (end > mark) output->Write(before.data() + mark, end - mark);
    mark = end;
  };
  OPSTACK::Clear();
  for (;;) {
    doc->currentInput = &input;
    doc->SkipWhitespace();
    const int64_t tokenStart = input.Tell();
    // start moves only while the stack is empty. In "q BI /W 1 ID" it becomes 2 at BI; the
    // dictionary mark then keeps the stack non-empty, so it is still 2 at ID.
    if (opp == 0) start = tokenStart;
    if (!doc->NextToken()) break;
    const PDFOBJ& token = opstack.ptr[opp - 1];
    if (token.type != OBJ_KEYWORD) continue;
    // Read before the pop, because token refers to the stack slot that the pop gives up.
    const int64_t serial = token.NameSerial();
    OPSTACK::PopN(1);
    if (serial == N_BI) {
      OPSTACK::PushDictMark();
      continue;
    }
    if (serial == N_ID) {
      ExpandInlineImageDict(doc);
      PDFOBJ dict;
      OPSTACK::PopInto(dict);
      // The bytes before BI go out first, so that the replacement lands in order. On success mark
      // jumps to the input position the conversion left; on failure it stays at BI, and a later
      // copyTo carries the original image over unchanged.
      copyTo(start);
      if (ConvertInlineImage(doc, dict, &input, output)) mark = input.Tell();
      SkipInlineImageData(&input);
    }
    // Every keyword except BI ends a run here, so the next token starts a new one with an empty
    // stack.
    OPSTACK::Clear();
  }
  copyTo(int64_t(before.size()));
  OPSTACK::Clear();
  const std::string after(reinterpret_cast<const char*>(output->Data()), size_t(output->Size()));
  // An unchanged stream keeps its own data and encoding. Otherwise output is handed over and is
  // not deleted here.
  if (after == before) {
    delete output;
    return;
  }
  FlateCompressStream(stream, output, 0);
}

// Declared early because it and ConvertContent call each other for nested forms.
inline void ConvertResources(PDFDOC* doc, const PDFOBJ& resourcesValue, int depth);

inline void ConvertContent(PDFDOC* doc, const PDFOBJ& stream, const PDFOBJ& resources, int depth) {
  PDFOBJPAIR saved;
  // The scope must be in force during the scan, since an inline image may name a colour space of
  // the resources.
  EnterResourceScope(doc, saved, resources, stream);
  ConvertInlineImages(doc, stream);
  LeaveResourceScope(doc, saved);
  ConvertResources(doc, resources, depth);
}

inline void ConvertResources(PDFDOC* doc, const PDFOBJ& resourcesValue, int depth) {
  PDFOBJ resources = resourcesValue;
  // Page resources have depth 0 and each form adds 1, so resources at depth 9 are not entered.
  // This ends the recursion for a form that lists itself among its own XObjects.
  if (depth > 8 || resources.Deref() != OBJ_DICT) return;
  auto each = [&](PredefinedName category, auto visit) {
    PDFOBJ entries = resources.DictGet(Atom(category));
    if (entries.Deref() != OBJ_DICT) return;
    for (int i = 0; i < entries.DictBody()->slotCount; ++i) {
      PDFOBJ value = entries.GetAt(i);
      if (value.type != OBJ_NULL) visit(value);
    }
  };
  each(N_ColorSpace, [&](const PDFOBJ& space) { ConvertColorSpace(doc, space); });
  each(N_Shading, [&](const PDFOBJ& shading) { ConvertShading(doc, shading); });
  each(N_Pattern, [&](const PDFOBJ& pattern) {
    if (pattern.DictGetInt(Atom(N_PatternType), 0) == 2) ConvertShading(doc, pattern.DictGet(Atom(N_Shading)));
  });
  each(N_XObject, [&](const PDFOBJ& xobject) {
    PDFOBJ subtype = xobject.DictGet(Atom(N_Subtype));
    if (PDFOBJ::IsName(subtype, Atom(N_Image))) ConvertColorSpace(doc, xobject.DictGet(Atom(N_ColorSpace)));
    if (PDFOBJ::IsName(subtype, Atom(N_Form))) ConvertContent(doc, xobject, xobject.DictGet(Atom(N_Resources)), depth + 1);
  });
}

// Converts input into output; 0 on success, else the code thrown.
inline int ConvertAndWrite(const std::string& input, const std::string& output, const SETTINGS& settings) {
  HostCmykPath() = settings.cmykProfile;
  const char* (*savedHook)(int) = g_hooks.getProfile;
  g_hooks.getProfile = AnswerProfile;
  FILTER* in = FILTER::OpenRead(input.c_str());
  if (!in) return 3;
  PDFDOC* doc = nullptr;
  int result = 0;
  try {
    doc = PDFDOC::OpenFile(in, nullptr, 0xDF);
    doc->profile.pdfX1a = settings.pdfX1a ? 1 : 0;
    COLORSTATE& state = ImageState(doc).imageColor;
    state.SetTarget(NameObject(Atom(settings.cmyk ? N_DeviceCMYK : N_DeviceGray)));
    ResetColorRecord(doc);
    for (int i = 0;; ++i) {
      PDFOBJ page = doc->GetPage(i);
      if (page.Deref() != OBJ_DICT) break;
      PDFOBJ resources = GetInherited(page, Atom(N_Resources));
      doc->fallbackResources = resources;
      PDFOBJ contents = page.DictGet(Atom(N_Contents));
      if (contents.Deref() == OBJ_ARRAY) {
        for (int k = 0; k < contents.Count(); ++k) ConvertContent(doc, contents.GetAt(k), resources, 0);
      } else if (contents.type == OBJ_DICT) {
        // The Deref above replaced the reference in contents, so the entry is read again to hand
        // on the value as the page stores it.
        ConvertContent(doc, page.DictGet(Atom(N_Contents)), resources, 0);
      }
      ConvertResources(doc, resources, 0);
    }
    doc->fallbackResources.Clear();
    doc->saving = 1;
    FILTER* out = FILTER::OpenWrite(output.c_str());
    if (!out) {
      result = 3;
    } else {
      doc->WriteDocument(out);
    }
  } catch (ZARVOL_RETURN_CODE code) {
    result = int(code);
  }
  if (doc) PDFDOC::Delete(doc);
  // A throw can leave operands behind, and the stack does not belong to the document just deleted.
  OPSTACK::Clear();
  g_hooks.getProfile = savedHook;
  return result;
}

}  // namespace colordriver
