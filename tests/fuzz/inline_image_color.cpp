// libFuzzer target: arbitrary bytes as an inline image, a dictionary's text up to the first "ID"
// and the data after it, converted to gray (and, for odd first bytes, to CMYK without a CMYK
// profile). Every input must end in a converted image, nothing written or a return code, with
// no read past the content and nothing written on false.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/api_host_hooks.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "image/image_state.h"
#include "image/inline_image_color.h"
#include "zarvol.h"

namespace {

const char kDocument[] =
    "%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n"
    "trailer\n<</Root 1 0 R/Size 3>>\n%%EOF\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t id = bytes.find("ID");
  if (id == std::string::npos) return 0;
  InstallDefaultHostCallbacks();
  FILTER* input = new MEMSTREAM(nullptr, static_cast<int64_t>(sizeof kDocument - 1));
  std::memcpy(input->start, kDocument, sizeof kDocument - 1);
  PDFDOC* doc = nullptr;
  try {
    doc = PDFDOC::OpenFile(input, nullptr, 0xDF);
    ImageState(doc).imageColor.SetTarget(NameObject(Atom(data[0] & 1 ? N_DeviceCMYK : N_DeviceGray)));
    const std::string dictionary = "<<" + bytes.substr(0, id) + ">>";
    doc->ParseText(dictionary.c_str());
    PDFOBJ dict;
    OPSTACK::PopInto(dict);
    // The data in a block of its own, so a read past it shows.
    std::string rest = bytes.substr(id + 2);
    auto* block = new uint8_t[rest.empty() ? 1 : rest.size()];
    std::memcpy(block, rest.data(), rest.size());
    MEMSTREAM content(block, static_cast<int64_t>(rest.size()));
    PDFOSTREAM out;
    try {
      if (!ConvertInlineImage(doc, dict, &content, &out) && out.Size() != 0) __builtin_trap();
    } catch (ZARVOL_RETURN_CODE) {
    }
    if (content.Tell() > static_cast<int64_t>(rest.size())) __builtin_trap();
    content.Close();
    delete[] block;
  } catch (ZARVOL_RETURN_CODE) {
  }
  PDFDOC::Delete(doc);
  OPSTACK::Clear();
  return 0;
}
