// Running the content interpreter over every page of a file, and the independent counts that
// mutool trace and pdfimages give for the same pages.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/opstack.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/content_interpreter.h"
#include "fonts/content_state.h"

namespace contenttest {

struct PageCounts {
  int64_t images = 0;
  int64_t fills = 0;
  int64_t strokes = 0;
  int64_t clips = 0;
  int64_t forms = 0;         // ours only: forms drawn
  int64_t patternFills = 0;  // ours only: fills with a pattern colour
  bool operator==(const PageCounts& o) const {
    return images == o.images && fills == o.fills && strokes == o.strokes && clips == o.clips;
  }
};

inline std::ostream& operator<<(std::ostream& out, const PageCounts& c) {
  return out << "{images " << c.images << ", fills " << c.fills << ", strokes " << c.strokes << ", clips "
             << c.clips << "}";
}

// The INFO lines a document sends while this lives.
struct InfoLines {
  static std::string& Text() {
    static std::string text;
    return text;
  }
  static int Sink(const char* line) {
    Text() += line;
    return 0;
  }
  InfoLines() { Text().clear(); }
};

struct FileRun {
  int code = 0;  // the open's thrown code, or a code that escaped the interpreter
  std::vector<PageCounts> pages;
  CONTENTTALLY total;
  int stackLeftOnPages = 0;  // pages after which the operand stack was not empty
};

// Every page of an opened document, in order.
inline void RunPages(PDFDOC* doc, FileRun& run) {
  CONTENTSTATE& content = ContentState(doc);
  for (int index = 0;; ++index) {
    const CONTENTTALLY before = content.tally;
    int more = 0;
    try {
      more = InterpretPageContents(doc, index);
    } catch (ZARVOL_RETURN_CODE code) {
      run.code = code;
      OPSTACK::PopN(opp);
      break;
    }
    if (!more) break;
    if (opp != 0) ++run.stackLeftOnPages;
    PageCounts page;
    page.images = content.tally.images - before.images;
    page.fills = content.tally.fills - before.fills;
    page.strokes = content.tally.strokes - before.strokes;
    page.clips = content.tally.clips - before.clips;
    page.forms = content.tally.forms - before.forms;
    page.patternFills = content.tally.patternFills - before.patternFills;
    run.pages.push_back(page);
  }
  run.total = content.tally;
}

inline FileRun RunFile(const std::string& path, uint32_t mode = 0xDF) {
  FileRun run;
  std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
  pdftest::OpenedDoc opened(std::string(bytes.begin(), bytes.end()), mode);
  run.code = opened.code;
  if (!opened.doc) return run;
  opened.doc->messages.lineSink = InfoLines::Sink;
  RunPages(opened.doc, run);
  return run;
}

// Elements <name ...>...</name> of the trace that hold a path (an empty path paints nothing).
inline int64_t CountOf(const std::string& text, const std::string& name) {
  int64_t n = 0;
  const std::string open = "<" + name + " ";
  const std::string close = "</" + name + ">";
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    const size_t end = text.find(close, at);
    const size_t moveto = text.find("<moveto", at);
    if (moveto != std::string::npos && (end == std::string::npos || moveto < end)) ++n;
  }
  return n;
}

// Our counts as mutool trace shows them: every form draw and every pattern fill is a clip there
// (the form's box, the filled area), and a pattern fill is a tile or shade, not a fill_path.
inline PageCounts AsMutoolTraces(const PageCounts& ours) {
  PageCounts view = ours;
  view.fills = ours.fills - ours.patternFills;
  view.clips = ours.clips + ours.forms + ours.patternFills;
  return view;
}

// Fill, stroke and clip elements of `mutool trace`, per page.
inline std::vector<PageCounts> MutoolCounts(const std::string& path) {
  const std::string trace = testsupport::Run("mutool trace " + testsupport::ShellQuote(path) + " 2>/dev/null").output;
  std::vector<PageCounts> pages;
  size_t at = trace.find("<page ");
  while (at != std::string::npos) {
    const size_t next = trace.find("<page ", at + 1);
    const std::string page = trace.substr(at, next == std::string::npos ? std::string::npos : next - at);
    PageCounts counts;
    counts.fills = CountOf(page, "fill_path");
    counts.strokes = CountOf(page, "stroke_path");
    counts.clips = CountOf(page, "clip_path");
    pages.push_back(counts);
    at = next;
  }
  return pages;
}

// Image rows of `pdfimages -list` per page (smask rows left out).
inline std::vector<int64_t> PdfimagesCounts(const std::string& path, size_t pageCount) {
  std::vector<int64_t> counts(pageCount, 0);
  std::istringstream lines(testsupport::Run("pdfimages -list " + testsupport::ShellQuote(path) + " 2>/dev/null").output);
  std::string line;
  int row = 0;
  while (std::getline(lines, line)) {
    if (row++ < 2) continue;  // header and rule
    std::istringstream fields(line);
    size_t page = 0;
    int number = 0;
    std::string type;
    if (!(fields >> page >> number >> type)) continue;
    if (type == "smask") continue;
    if (page >= 1 && page <= pageCount) ++counts[page - 1];
  }
  return counts;
}

}  // namespace contenttest
