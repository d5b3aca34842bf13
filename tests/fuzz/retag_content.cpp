// libFuzzer target: arbitrary bytes as the content of a page and of a form it may draw (itself
// drawing the form again), re-written by tag removal and by automatic tagging with a host array
// taken from the first bytes. Every input must end in re-written content or a return code, with
// the operand stack as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api_host_hooks.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "image/tag_document.h"
#include "zarvol.h"

namespace {

constexpr size_t kMaxHostValues = 48;

// Objects 1 to 7: the page's resources name a simple font, an Identity-H font, an image and the
// form; the page and the form both hold the bytes.
std::string Document(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string bodies[7] = {
      "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot << /Type /StructTreeRoot >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R /Contents 4 0 R /StructParents 0 "
      "/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /StructParent 1 >>] >>",
      "<< /Length " + std::to_string(size) + " >>\nstream\n" + bytes + "\nendstream",
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F2 << /Type /Font /Subtype /Type0"
      " /BaseFont /X /Encoding /Identity-H >> >> /XObject << /Im1 6 0 R /Fm1 7 0 R >>"
      " /Properties << /MC0 << /MCID 0 /ActualText (a) >> >> >>",
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >>"
      "\nstream\n\x80\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources 5 0 R /StructParents 2 /Length " +
          std::to_string(size) + " >>\nstream\n" + bytes + "\nendstream",
  };
  std::string text = "%PDF-1.7\n";
  int64_t offsets[8] = {};
  for (int i = 0; i < 7; ++i) {
    offsets[i + 1] = static_cast<int64_t>(text.size());
    text += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t table = text.size();
  text += "xref\n0 8\n0000000000 65535 f \n";
  char row[32];
  for (int i = 1; i <= 7; ++i) {
    std::snprintf(row, sizeof row, "%010lld 00000 n \n", static_cast<long long>(offsets[i]));
    text += row;
  }
  text += "trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  return text;
}

// The host's array: small values, negatives among them, from the first bytes.
std::vector<int32_t> g_host;
int PageStructure(int pageIndex, void* out) {
  if (pageIndex < 0 || !out) return 0;
  *static_cast<const int32_t**>(out) = g_host.data();
  return static_cast<int>(g_host.size());
}

void RunPass(const std::string& text, bool tag) {
  // The document owns its input stream, and the stream its own copy of the bytes.
  FILTER* input = new MEMSTREAM(nullptr, static_cast<int64_t>(text.size()));
  std::memcpy(input->start, text.data(), text.size());
  PDFDOC* doc = nullptr;
  const int depth = opp;
  try {
    doc = PDFDOC::OpenFile(input, nullptr, 0xDF);
    if (tag) {
      AutoTag(doc);
    } else {
      RemoveTagging(doc);
    }
    if (opp != depth) std::abort();
  } catch (ZARVOL_RETURN_CODE) {
  }
  PDFDOC::Delete(doc);
  OPSTACK::Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 18)) return 0;
  InstallDefaultHostCallbacks();
  g_host.clear();
  const size_t count = size > 0 ? data[0] % kMaxHostValues : 0;
  for (size_t i = 1; i <= count && i < size; ++i) g_host.push_back(static_cast<int8_t>(data[i]) / 8);
  const std::string text = Document(data, size);
  RunPass(text, false);
  g_hooks.pageStructure = PageStructure;
  RunPass(text, true);
  return 0;
}
