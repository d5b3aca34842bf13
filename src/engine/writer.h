// The plain writer's ordering keys and helpers. The passes themselves are PDFDOC operations
// declared in pdfdoc.h (writer_walk.cpp, writer_prepare.cpp, writer_numbering.cpp,
// writer_layout.cpp).
#pragma once

#include <cstdint>

struct XREFENTRY;

// Owner keys of the output order (the first ordering key of an entry).
constexpr uint32_t kOwnerFreeHead = 1;          // object 0 and the encryption dictionary
constexpr uint32_t kOwnerFreeHeadLinearized = 2;
constexpr uint32_t kOwnerReached = 900000000;   // reached by the plain writer's walk
constexpr uint32_t kOwnerXrefStream = 900000001;
constexpr uint32_t kOwnerInlined = 990000001;   // written inline by the claiming walk
constexpr uint32_t kOwnerExcluded = 999999999;
constexpr uint32_t kOwnerLimit = 990000000;     // entries below are written
// Mark keys (the second ordering key).
constexpr uint32_t kMarkEncryption = 2;
constexpr uint32_t kMarkReached = 13;
constexpr uint32_t kMarkXrefStream = 15;
// Added to the sequence of an object packed into an object stream.
constexpr uint32_t kSequencePacked = 450000000;
// The output buffer of a write.
constexpr int kOutputBufferSize = 65536;
// Longest magic comment written; longer text is cut.
constexpr int kMagicCommentMax = 1000;

// Output order: owner key, mark key, sequence, then the place in the section lists (all signed,
// ascending); the place is the output index the numbering gave before sorting. <0, 0 or >0.
int CompareOutputOrder(const XREFENTRY* a, const XREFENTRY* b);

// Object streams and the cross-reference stream (writer_object_streams.cpp,
// writer_xref_stream.cpp; PDFDOC::PackObjectStreams and PDFDOC::WriteXrefStream).
constexpr int kObjectsPerStream = 100;
constexpr uint32_t kMarkFirstPagePacked = 18;  // first-page objects packed by the linearizer
constexpr uint32_t kOwnerPackedTail = 900000002;  // other objects packed by the linearizer
constexpr int kMaxXrefRow = 10;                // type, at most 8 bytes of field 2, field 3

class FILTER;
class PDFDOC;

// The writers whose in-place passes differ. The linearized writer (also the splitter's, which
// runs the list once before its parts) never auto-tags; the PDF/A writer's check driver has run
// the profile's tags, colours, inline images, LZW streams and page walk, so it runs what follows.
enum class INPLACEWRITER { kPlain, kLinearized, kPdfA };

// The passes every writer runs over the document in place before it numbers objects, in this one
// order: profile reset; ReTag (plain writer) or RemoveTags; ConvertToGray; the inline-image pass
// for PDF 2.0 output; writer state; reachability and stream statistics; LZW streams and the page
// walk (images); font resources.
void RunInPlacePasses(PDFDOC& doc, INPLACEWRITER writer);

// Bytes of the big-endian form of the largest field-2 value: at least 1.
int XrefFieldWidth(int64_t largest);

// Writes cross-reference rows under the PNG Up predictor: each row is the tag byte 2 and its
// bytes less those of the row before (all zero before the first).
struct XREFROWPREDICTOR {
  explicit XREFROWPREDICTOR(int fieldWidth) : width(fieldWidth) {}
  void Put(FILTER* out, int type, int64_t field2, int field3);
  int width;
  uint8_t previous[kMaxXrefRow] = {};
};

#include "engine/pdfdoc.h"
#include "engine/xref.h"

// Walks the graph from root with the document's walk stack: every entry reached for the first
// time under the stamp is stamped, given to onEntry, then walked. References are collapsed on
// the way (PDFDOC::CollapseReference). onValue sees each non-empty array and dictionary and each
// string once per time the walk meets it, before its elements.
template <class OnEntry, class OnValue>
void WalkGraph(PDFDOC& doc, PDFOBJ* root, uint32_t stamp, OnEntry onEntry, OnValue onValue) {
  doc.walkValue = root;
  doc.WalkStackPush();
  while (doc.WalkStackNext()) {
    PDFOBJ* value = doc.walkValue;
    PDFOBJ* child = nullptr;
    if (value->type == OBJ_ARRAY) {
      if (doc.walkIndex == 0) onValue(*value);
      child = &value->u.array->elements[doc.walkIndex];
    } else if (value->type == OBJ_DICT) {
      if (doc.walkIndex == 0) onValue(*value);
      DICTENTRY& slot = value->u.dict->slots[doc.walkIndex];
      if (slot.key) child = &slot.value;
    } else if (value->type == OBJ_STRING) {
      onValue(*value);
    } else if (value->type == OBJ_REF) {
      XREFENTRY* entry = doc.CollapseReference(value);
      if (!entry || entry->passStamp == stamp) continue;
      entry->passStamp = stamp;
      onEntry(entry);
      child = &entry->value;
    }
    if (child) {
      doc.walkValue = child;
      doc.WalkStackPush();
    }
  }
}

template <class OnEntry>
void WalkGraph(PDFDOC& doc, PDFOBJ* root, uint32_t stamp, OnEntry onEntry) {
  WalkGraph(doc, root, stamp, onEntry, [](const PDFOBJ&) {});
}
