// libFuzzer target: the content interpreter and the font usage proof over a one-page document
// made from the input. After its first byte, the input's parts, split at each "\n%%\n": the page's
// content stream, more entries of the page dictionary (its /Resources, /Annots, ...), then the
// dictionary entries and data of stream objects 5, 6, ... (a part "ENTRIES\nstream\nDATA"), which
// the page may name (forms, patterns, soft-mask groups, font programs, appearances). The first
// byte's low bit picks the walk: a PDF/A-2b page pass with the appearances, else a plain
// SubsetFonts pre-pass; the font passes that cut (CMap subsets, CID conversion, subsetting, width
// fixing) follow. Every input must end in a result or a return code, with the operand stack empty.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/driver_passes.h"
#include "conformance/page_pass.h"
#include "engine/api_host_hooks.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/cid_conversion.h"
#include "fonts/cmap_writer.h"
#include "fonts/font_usage.h"
#include "fonts/font_widths.h"
#include "fonts/truetype_subset_pass.h"

namespace {

constexpr uint32_t kPdfA2B = 0x0D;
constexpr size_t kMaxStreams = 16;

std::vector<std::string> Parts(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find("\n%%\n", start)) != std::string::npos && parts.size() < kMaxStreams + 1;) {
    parts.push_back(text.substr(start, at - start));
    start = at + 4;
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string StreamObject(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Catalog, pages, page, content and the input's streams, with a classic table.
std::string Document(const std::vector<std::string>& parts) {
  const std::string entries = parts.size() > 1 ? parts[1] : "";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + entries + " >>",
      StreamObject("", parts[0]),
  };
  for (size_t i = 2; i < parts.size(); ++i) {
    const size_t split = parts[i].find("\nstream\n");
    bodies.push_back(split == std::string::npos ? StreamObject(parts[i], "")
                                                : StreamObject(parts[i].substr(0, split), parts[i].substr(split + 8)));
  }
  std::string text = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(text.size());
    text += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t table = text.size();
  text += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  char row[32];
  for (size_t offset : offsets) {
    std::snprintf(row, sizeof row, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
    text += row;
  }
  text += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(table) + "\n%%EOF\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  static const bool installed = (InstallDefaultHostCallbacks(), InstallSubsystemPasses(), true);
  (void)installed;
  const bool profile = data[0] & 1;
  const std::string text = Document(Parts(data + 1, size - 1));
  FILTER* input = new MEMSTREAM(nullptr, static_cast<int64_t>(text.size()));
  std::memcpy(input->start, text.data(), text.size());
  PDFDOC* doc = nullptr;
  try {
    doc = PDFDOC::OpenFile(input, nullptr, profile ? kPdfA2B : 0);
    doc->options.subsetFonts = 1;
    doc->saving = 1;
    if (profile) {
      CheckPages(doc);
    } else {
      PassPageContents(doc);
    }
    if (opp != 0) std::abort();
    SubsetCMapsAndAddToUnicode(doc);
    ConvertFontsToCID(doc);
    SubsetTrueTypeFonts(doc);
    FixQueuedWidths(doc);
  } catch (ZARVOL_RETURN_CODE) {
  }
  PDFDOC::Delete(doc);
  OPSTACK::Clear();
  return 0;
}
