// libFuzzer target: arbitrary bytes as a page's content stream in a small document opened under
// PDF/A-1b, its LZW inline images rewritten. Every input must end in a rewritten stream, the
// stream as it was or a return code, with the operand stack as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conformance/lzw_refilter.h"
#include "engine/api_host_hooks.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "zarvol.h"

namespace {

constexpr uint32_t kPdfA1B = 0x08;

// Objects 1 to 4, the content stream last, and a classic table.
std::string Document(const uint8_t* data, size_t size) {
  std::string text = "%PDF-1.4\n";
  int64_t offsets[5] = {};
  const std::string bodies[4] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(size) + " >>\nstream\n" + std::string(reinterpret_cast<const char*>(data), size) +
          "\nendstream",
  };
  for (int i = 0; i < 4; ++i) {
    offsets[i + 1] = static_cast<int64_t>(text.size());
    text += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t table = text.size();
  text += "xref\n0 5\n0000000000 65535 f \n";
  char row[32];
  for (int i = 1; i <= 4; ++i) {
    std::snprintf(row, sizeof row, "%010lld 00000 n \n", static_cast<long long>(offsets[i]));
    text += row;
  }
  text += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  InstallDefaultHostCallbacks();
  const std::string text = Document(data, size);
  // The document owns its input stream, and the stream its own copy of the bytes.
  FILTER* input = new MEMSTREAM(nullptr, static_cast<int64_t>(text.size()));
  std::memcpy(input->start, text.data(), text.size());
  PDFDOC* doc = nullptr;
  const int depth = opp;
  try {
    doc = PDFDOC::OpenFile(input, nullptr, kPdfA1B);
    PDFOBJ stream;
    stream.SetRef(4, 0, doc);
    stream.Deref();
    if (stream.IsStream()) {
      RewriteInlineLZWImages(doc, stream);
      // The rewrite catches its own failures and leaves the stack as it found it.
      if (opp != depth) std::abort();
    }
  } catch (ZARVOL_RETURN_CODE) {
  }
  PDFDOC::Delete(doc);
  OPSTACK::Clear();
  return 0;
}
