// The linearizer: grouping of objects by first page, later pages, shared objects, thumbnails and
// document-level parts (linearizer_grouping.cpp), the primary hint stream (linearizer_hints.cpp)
// and the two-pass layouts with classic or stream cross-reference sections (linearizer_layout.cpp).
#pragma once

#include <cstdint>
#include <vector>

class FILTER;
class PDFDOC;
struct XREFENTRY;

// Owner keys of the linearized order (the first ordering key; smaller comes first).
constexpr uint32_t kOwnerFirstPage = 1;
constexpr uint32_t kOwnerSharedBase = 100000000;     // + the last page (from 1) that uses it
constexpr uint32_t kOwnerThumbnailBase = 200000000;  // + the page index
constexpr uint32_t kOwnerThumbnailShared = 299999999;
constexpr uint32_t kOwnerOutlines = 400000001;
constexpr uint32_t kOwnerNames = 400000003;
constexpr uint32_t kOwnerInfo = 400000004;
constexpr uint32_t kOwnerPageLabels = 400000005;
constexpr uint32_t kOwnerStructTree = 400000006;
constexpr uint32_t kOwnerAcroForm = 400000010;
constexpr uint32_t kOwnerPageTree = 400000020;
constexpr uint32_t kOwnerMetadata = 400000030;
constexpr uint32_t kOwnerJobTicket = 400000040;
constexpr uint32_t kOwnerOther = 900000000;
constexpr uint32_t kOwnerMainXref = 900000001;
// Members of object streams go after the main cross-reference stream (kOwnerPackedTail) or, on
// the first page, after the hint stream (kMarkFirstPagePacked), so every packed row of a section
// follows its rows of objects written by themselves (writer.h).

// Mark keys (the second ordering key, the order inside an owner).
constexpr uint32_t kMarkLinearizationDict = 0;
constexpr uint32_t kMarkCatalog = 1;
constexpr uint32_t kMarkOpenDocument = 3;
constexpr uint32_t kMarkPage = 4;
constexpr uint32_t kMarkOutline = 6;
constexpr uint32_t kMarkContent = 9;
constexpr uint32_t kMarkImage = 10;
constexpr uint32_t kMarkThumbnail = 12;
constexpr uint32_t kMarkOther = 13;
constexpr uint32_t kMarkXref = 15;
constexpr uint32_t kMarkHintStream = 17;

// The hint fields are 32-bit: larger output is refused.
constexpr int64_t kMaxLinearizedLength = 0xFFFFFFFFLL;
// Reference chains followed while claiming.
constexpr int kMaxClaimChain = 4096;

// One shared object used by a page after the first, with its position numerator (0 to 9).
struct SHAREDUSE {
  XREFENTRY* entry;
  int numerator;
};

// The state of one linearized write, kept outside the document.
struct LINEARIZATION {
  std::vector<XREFENTRY*> pageEntries;              // the page dictionaries' entries, in order
  std::vector<std::vector<SHAREDUSE>> sharedUses;   // per page: first-page and shared objects used
  std::vector<uint8_t> hasThumb;                    // per page: /Thumb is a reference
  XREFENTRY* linearizationDict = nullptr;
  XREFENTRY* hintStream = nullptr;
  XREFENTRY* firstPageXref = nullptr;  // X1, cross-reference-stream layout only
  XREFENTRY* mainXref = nullptr;       // X2
  int hintObjectNumber = 0;

  int64_t fileLength = 0;
  int64_t hintOffset = 0;
  int64_t hintLength = 0;
  int firstPageObject = 0;
  int64_t firstPageEnd = 0;
  int64_t mainXrefPosition = 0;
  int64_t mainXrefEntryPosition = 0;
  int64_t dictionaryPosition = 0;
  int64_t firstPageXrefPosition = 0;  // P0
  int64_t hintAdjustment = 0;
};

// Stamps owner, mark and sequence keys on every entry to be written and numbers the output table
// (linearized numbering); fills the page entries, the shared uses and the thumbnail flags.
void GroupObjectsForLinearization(PDFDOC& doc, LINEARIZATION& lin);

// The complete hint stream object ("N 0 obj" ... "endobj") into the memory stream, from the
// recorded output positions less the hint adjustment.
void WriteHintStream(PDFDOC& doc, LINEARIZATION& lin, FILTER* out);

// Writes the document linearized into the output, which it takes over, closes and deletes.
void WriteLinearizedDocument(PDFDOC& doc, FILTER* out);
// The same for a document the conforming fix loop has prepared (its in-place passes, those of the
// PDF/A writer), fixed and rechecked: its profile stays and no pass runs again, so every fix and
// the identification are written as they stand.
void WriteFixedDocumentLinearized(PDFDOC& doc, FILTER* out);

// Bits packed most significant first into a stream.
struct BITWRITER {
  FILTER* out;
  uint32_t pending = 0;
  int count = 0;
};
// Appends the low n (0 to 32) bits of the value.
void BitWriterPut(BITWRITER& writer, int n, int32_t value);
// Zero bits up to the next byte boundary.
void BitWriterAlign(BITWRITER& writer);
