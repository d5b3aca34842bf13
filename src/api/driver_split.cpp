// The split driver: one document, written as linearized parts OUTBASE.0001.pdf, ... by page list,
// page count and byte size.
#include <climits>
#include <cstdio>
#include <new>
#include <string>

#include "api/drivers.h"
#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/api_save_target.h"
#include "engine/filter.h"
#include "engine/linearizer.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/splitter.h"
#include "engine/writer.h"
#include "engine/xref.h"

namespace {

// Writes of one part beyond the first while its size settles; then the part shrinks to one page.
constexpr int kMaxFitAttempts = 4;

// Digits at the cursor as a number, saturating at INT_MAX.
int ReadNumber(const char*& cursor) {
  int64_t value = 0;
  while (*cursor >= '0' && *cursor <= '9') {
    value = value * 10 + (*cursor - '0');
    if (value > INT_MAX) value = INT_MAX;
    ++cursor;
  }
  return static_cast<int>(value);
}

std::string PartFileName(const char* base, int partNumber) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%04d.pdf", partNumber);
  return std::string(base) + suffix;
}

// The first number handed out after the option edits, and the sections that can hold numbers
// handed out from there on: the part's page tree and the linearizer's objects are dropped by
// winding back to it, the edits' objects stay.
struct NEWOBJECTMARK {
  int number = 0;
  XREFSECTION* section = nullptr;  // the new-object section holding the number
  XREFSECTION* tail = nullptr;     // the last section at the mark; later ones are the parts'
};

NEWOBJECTMARK MarkNewObjects(PDFDOC& doc) {
  NEWOBJECTMARK mark;
  int32_t number = 0;
  XREFENTRY* entry = doc.NewObjectNumber(number);
  entry->generation = kFreeGeneration;  // handed straight back: only its place is wanted
  doc.nextNewObject = number;
  mark.number = number;
  mark.section = doc.newObjectSection;
  mark.tail = doc.sections.tail;
  return mark;
}

void WindBackNewObjects(PDFDOC& doc, const NEWOBJECTMARK& mark) {
  auto release = [&](XREFSECTION* section) {
    for (int32_t i = 0; i < section->count; ++i) {
      XREFENTRY& entry = section->entries[i];
      if (entry.generation != 0 || entry.objectNumber < mark.number || entry.objectNumber >= doc.nextNewObject)
        continue;
      entry.SetKind(XREF_FREE);
      entry.generation = kFreeGeneration;
    }
  };
  release(mark.section);
  for (XREFSECTION* section = mark.tail->next; section; section = section->next) release(section);
  doc.newObjectSection = mark.section;
  doc.nextNewObject = mark.number;
}

// The writer's passes that change the shared document in place (RunInPlacePasses: tags, colours,
// inline images, LZW streams, page contents and images, fonts) run once over the whole document
// before the first part; while the parts are written their slots are empty, so a later part
// neither loses the glyphs of a font subset for an earlier one nor recompresses an image twice.
class INPLACEPASSES {
 public:
  explicit INPLACEPASSES(PDFDOC& doc) : saved_(g_writerPasses) {
    RunInPlacePasses(doc, INPLACEWRITER::kLinearized);
    WRITERPASSES parts;
    parts.writeXmpPacket = saved_.writeXmpPacket;
    g_writerPasses = parts;
  }
  ~INPLACEPASSES() { g_writerPasses = saved_; }
  INPLACEPASSES(const INPLACEPASSES&) = delete;
  INPLACEPASSES& operator=(const INPLACEPASSES&) = delete;

 private:
  WRITERPASSES saved_;
};

// The length of the file at the path, or -1.
int64_t WrittenLength(const std::string& path) {
  FILTER* file = FILTER::OpenRead(path.c_str());
  if (!file) return -1;
  int64_t length = -1;
  try {
    length = file->Length();
    file->Close();
  } catch (ZARVOL_RETURN_CODE) {
    length = -1;
  }
  delete file;
  return length;
}

// Writes pages first..last as one part file; its length in bytes.
int64_t WritePart(PDFDOC& doc, SPLITTER& split, const std::string& path, int first, int last,
                  const NEWOBJECTMARK& mark) {
  BuildPartPageTree(doc, split, first, last);
  RebasePageLabels(doc, split, first, last);
  CheckOwnerRights(&doc);
  SaveTarget target(path.c_str());
  FILTER* output = target.Open();
  if (!output) ThrowIoError();
  WriteLinearizedDocument(doc, output);
  if (target.Commit() != 0) ThrowIoError();
  WindBackNewObjects(doc, mark);
  return WrittenLength(path);
}

}  // namespace

int SplitDocument(const char* inputPath, const char* outputBase, const char* password, int maxBytes, int maxPages,
                  const char* pageList, const SAVEOPTIONS* record) {
  PDFDOC* doc = nullptr;
  auto Fail = [&](ZARVOL_RETURN_CODE code) {
    LogPrintf("Exception: %s\n", ReturnCodeName(code));
    PDFDOC::Delete(doc);
    OPSTACK::Clear();
    return static_cast<int>(code);
  };
  int overLimitParts = 0;  // one-page parts that stayed above the byte limit
  try {
    FILTER* input = FILTER::OpenRead(inputPath);
    if (!input) return 3;
    doc = PDFDOC::OpenFile(input, password, 0xDF);
    if (record) {
      doc->options = *record;
      ApplyDocumentOptions(doc->options, doc);
    }
    SPLITTER split;
    CollectPageLabels(*doc, split);
    const INPLACEPASSES passes(*doc);
    const NEWOBJECTMARK mark = MarkNewObjects(*doc);
    const int pageCount = static_cast<int>(split.pageRefs.size());
    if (maxBytes > 0) EstimatePageSizes(*doc, split);
    const std::string base = outputBase ? outputBase : "";
    int partNumber = 1;
    int64_t correction = 0;

    const char* cursor = pageList ? pageList : "1-";
    while (*cursor) {
      int first = 1;
      if (*cursor >= '0' && *cursor <= '9') first = ReadNumber(cursor);
      int last = first;
      if (*cursor == '-') {
        ++cursor;
        last = (*cursor >= '0' && *cursor <= '9') ? ReadNumber(cursor) : pageCount;
      }
      if (*cursor) ++cursor;
      if (first < 1) first = 1;
      if (last > pageCount) last = pageCount;

      while (first <= last) {
        const std::string path = PartFileName(base.c_str(), partNumber++);
        int end = last;
        if (maxPages > 0 && last - first >= maxPages) end = first + maxPages - 1;
        int partEnd = end;
        for (int attempt = 0;; ++attempt) {
          int64_t estimate = split.baseSize + correction;
          int64_t overflow = 0;
          if (maxBytes > 0) {
            for (int i = first; i <= end && i <= partEnd; ++i) {
              const int64_t size = split.pageSizes[static_cast<size_t>(i - 1)];
              estimate += size;
              overflow = size;
              if (estimate > maxBytes) {
                if (i > first) {
                  estimate -= size;
                  partEnd = i - 1;
                } else {
                  partEnd = first;
                }
                break;
              }
              overflow = 0;
            }
          }
          if (attempt >= kMaxFitAttempts) partEnd = first;  // the size did not settle
          const int64_t written = WritePart(*doc, split, path, first, partEnd, mark);
          if (maxBytes <= 0) break;
          if (written < 0) ThrowIoError();
          correction += written - estimate;
          if (written > maxBytes && first < partEnd) {
            // Fewer pages, at least one fewer, in proportion to the excess.
            const int64_t pages = partEnd - first + 1;
            int64_t fitting = pages * maxBytes / written;
            if (fitting >= pages) fitting = pages - 1;
            if (fitting < 1) fitting = 1;
            end = partEnd = first + static_cast<int>(fitting) - 1;
            continue;
          }
          if (written > maxBytes) {
            ++overLimitParts;
            break;
          }
          if (partEnd < end && overflow + written <= maxBytes && attempt + 1 < kMaxFitAttempts) {
            partEnd = end;
            continue;
          }
          break;
        }
        first = partEnd + 1;
      }
    }
    PDFDOC::Delete(doc);
    return overLimitParts ? -1 : 0;
  } catch (ZARVOL_RETURN_CODE code) {
    return Fail(code);
  } catch (const std::bad_alloc&) {
    return Fail(LIMITCHECK);
  }
}
