// libFuzzer target: arbitrary bytes as the content of a page and of a form it may draw (itself
// drawing itself), with an Indexed and a Pattern space, an annotation whose appearance is the
// form, run through the colour conversion pass and the inline-image length pass, twice each.
// Every input must end in rewritten streams or streams left as they were, never a crash.
#include <cstdint>
#include <string>

#include "engine/api_host_hooks.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "image/color_pass.h"
#include "image/inline_image_length.h"
#include "zarvol.h"

namespace {

std::string Object(int number, const std::string& body) {
  return std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
}

std::string Stream(const std::string& dictionary, const std::string& data) {
  return "<<" + dictionary + "/Length " + std::to_string(data.size()) + ">>stream\n" + data + "\nendstream";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  const size_t cut = 1 + (size - 1) * data[0] / 256;
  const std::string page(reinterpret_cast<const char*>(data) + 1, cut - 1);
  const std::string form(reinterpret_cast<const char*>(data) + cut, size - cut);
  const std::string document =
      "%PDF-1.4\n" + Object(1, "<</Type/Catalog/Pages 2 0 R>>") + Object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>") +
      Object(3,
             "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Contents 4 0 R"
             "/Resources<</XObject<</Fm1 5 0 R>>/ColorSpace<</CS0[/Indexed/DeviceRGB 1<FF000000FF00>]"
             "/P0[/Pattern/DeviceRGB]>>/Pattern<</Pat 6 0 R>>>>"
             "/Annots[<</Subtype/Square/Rect[0 0 10 10]/C[1 0 0]/IC[0 1]/AP<</N 5 0 R>>>>]>>") +
      Object(4, Stream("", page)) +
      Object(5, Stream("/Type/XObject/Subtype/Form/BBox[0 0 10 10]/Matrix[2 0 0 2 1 1]"
                       "/Resources<</XObject<</Fm1 5 0 R>>>>",
                       form)) +
      Object(6, Stream("/PatternType 1/PaintType 2/TilingType 1/BBox[0 0 5 5]/XStep 5/YStep 5", form)) +
      "trailer\n<</Root 1 0 R/Size 7>>\n%%EOF\n";
  InstallDefaultHostCallbacks();
  FILTER* input = new MEMSTREAM(nullptr, static_cast<int64_t>(document.size()));
  document.copy(reinterpret_cast<char*>(input->start), document.size());
  PDFDOC* doc = nullptr;
  try {
    doc = PDFDOC::OpenFile(input, nullptr, 0xDF);
    doc->options.convertToGray = 1;
    for (int round = 0; round < 2; ++round) {
      ConvertColors(doc);
      ConvertInlineImages(doc);
      if (opp != 0) __builtin_trap();
    }
  } catch (ZARVOL_RETURN_CODE) {
  }
  PDFDOC::Delete(doc);
  OPSTACK::Clear();
  return 0;
}
