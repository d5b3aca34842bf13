// Layout of a linearized file, written in one pass with placeholders: header, linearization
// dictionary, first-page cross-reference section, first-page objects, the other objects and the
// main cross-reference section. The hint stream (with the first-page cross-reference stream in the
// stream layout) is then built in memory from the recorded positions and spliced in at its place;
// every later position moves by its length, and the parts that hold positions are written again in
// their reserved room.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/pdfdoc_edits.h"
#include "engine/filter.h"
#include "engine/linearizer.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/api_return_codes.h"
#include "engine/writer_serializer.h"
#include "engine/writer.h"
#include "engine/xref.h"

namespace {

constexpr int64_t kPlaceholder = 10000000;
// Room behind the linearization dictionary: enough for every value to grow to 20 digits.
constexpr int64_t kDictionaryReserve = 9 + 7 * 12;
// Room behind the first-page trailer for /Prev to grow.
constexpr int64_t kTrailerReserve = 49;
// Bytes moved per step of the splice.
constexpr int64_t kSpliceStep = 1 << 20;

// Blanks and a line end so that the output ends exactly at the position; IOERROR when it is
// already past it (the rewritten text did not fit its room).
void PadOutputTo(FILTER* out, int64_t position) {
  const int64_t here = out->Tell();
  if (here > position) ThrowIoError();
  if (here == position) return;
  for (int64_t i = here; i < position - 1; ++i) out->PutByte(' ');
  out->PutByte('\n');
}

// Inserts the bytes at the position of the written file that ends at end. The tail moves forward
// in steps, each read back before the bytes ahead of it overwrite it.
void SpliceIntoOutput(FILTER* out, int64_t at, int64_t end, const uint8_t* bytes, int64_t length) {
  out->Flush();
  std::vector<uint8_t> carry(bytes, bytes + length);
  std::vector<uint8_t> block;
  for (int64_t position = at; position < end;) {
    const int64_t step = std::min(kSpliceStep, end - position);
    block.resize(static_cast<size_t>(step));
    out->Seek(position);
    // An output that cannot be read back cannot take the splice.
    if (out->Read(block.data(), step) != step) ThrowIoError();
    out->Seek(position);
    carry.insert(carry.end(), block.begin(), block.end());
    out->Write(carry.data(), step);
    carry.erase(carry.begin(), carry.begin() + step);
    position += step;
  }
  out->Seek(end);
  out->Write(carry.data(), static_cast<int64_t>(carry.size()));
  out->Flush();
}

class LAYOUT {
 public:
  LAYOUT(PDFDOC& doc, LINEARIZATION& lin) : doc_(doc), lin_(lin), out_(doc.output) {}

  void Classic();
  void WithXrefStreams();

 private:
  size_t F() const { return static_cast<size_t>(doc_.firstPageCount); }
  size_t M() const { return static_cast<size_t>(doc_.mainCount); }
  int64_t& Offset(const XREFENTRY* entry) { return doc_.outputOffsets[entry->outputIndex]; }

  void WriteHeader();
  void WriteFirstPageXref();
  void WriteMainXref();
  // Writes the objects of table indices first..first+count-1 that stand by themselves.
  void WriteObjectRange(size_t first, size_t count);
  void ShiftOffsets(int64_t n);
  void CheckLength() const {
    if (lin_.fileLength > kMaxLinearizedLength) ThrowLimitCheck();
  }

  PDFDOC& doc_;
  LINEARIZATION& lin_;
  FILTER* out_;
};

void LAYOUT::WriteHeader() {
  doc_.ChooseOutputVersion();
  out_->Seek(0);
  out_->Printf("%%PDF-%d.%d\n%%", doc_.versionCode / 10 + 1, doc_.versionCode % 10);
  static const uint8_t kBinaryMarker[4] = {0xC2, 0x98, 0xDF, 0x96};
  out_->Write(kBinaryMarker, 4);
  out_->PutByte('\n');
  if (doc_.magicComment) {
    out_->PutByte('%');
    int written = 0;
    for (const char* p = doc_.magicComment; *p && written < kMagicCommentMax; ++p) {
      if (*p == '\r' || *p == '\n') continue;
      out_->PutByte(static_cast<uint8_t>(*p));
      ++written;
    }
    out_->PutByte('\n');
  }
  lin_.dictionaryPosition = out_->Tell();
  PDFOBJ& dict = lin_.linearizationDict->value;
  dict.InitDict(8);
  PDFOBJ value;
  value.SetInt(1);
  dict.DictPut(Atom(N_Linearized), value);
  value.SetInt(lin_.fileLength);
  dict.DictPut(Atom(N_L), value);
  PDFOBJ hint;
  hint.InitArray(2);
  hint.u.array->elements[0].SetInt(lin_.hintOffset);
  hint.u.array->elements[1].SetInt(lin_.hintLength);
  dict.DictPut(Atom(N_H), hint);
  value.SetInt(lin_.firstPageObject);
  dict.DictPut(Atom(N_O), value);
  value.SetInt(lin_.firstPageEnd);
  dict.DictPut(Atom(N_E), value);
  value.SetInt(static_cast<int64_t>(lin_.pageEntries.size()));
  dict.DictPut(Atom(N_N), value);
  value.SetInt(lin_.mainXrefEntryPosition);
  dict.DictPut(Atom(N_T), value);
  doc_.WriteIndirectObject(lin_.linearizationDict, out_, 1);
  out_->Flush();
}

void LAYOUT::WriteFirstPageXref() {
  out_->Printf("xref\n%d %d\n", doc_.mainCount, doc_.firstPageCount);
  for (size_t i = 0; i < F(); ++i) {
    const XREFENTRY* entry = doc_.outputTable[i];
    if (entry->generation < kFreeGeneration) {
      out_->Printf("%010" PRId64 " %05d %c\r\n", doc_.outputOffsets[i], 0, 'n');
    } else {
      out_->Printf("%010d %05d %c\r\n", 0, 65535, 'f');
    }
  }
  out_->WriteString("trailer\n");
  PDFOBJ trailer;
  trailer.InitDict(8);
  PDFOBJ value;
  value.SetInt(doc_.mainCount + doc_.firstPageCount);
  trailer.DictPut(Atom(N_Size), value);
  trailer.DictPut(Atom(N_Root), doc_.rootAsRead);
  trailer.DictPut(Atom(N_ID), doc_.keptId);
  value.SetInt(lin_.mainXrefPosition);
  trailer.DictPut(Atom(N_Prev), value);
  const PDFOBJ encrypt = doc_.TrailerGet(Atom(N_Encrypt));
  if (encrypt.type != OBJ_NULL) trailer.DictPut(Atom(N_Encrypt), encrypt);
  const PDFOBJ info = doc_.TrailerGet(Atom(N_Info));
  if (info.type != OBJ_NULL) trailer.DictPut(Atom(N_Info), info);
  doc_.streamCryptObject = doc_.stringCryptObject = 0;
  doc_.separatorOwed = 0;
  doc_.WriteObjectValue(trailer, out_, 1);
  out_->WriteString("\nstartxref\n0\n%%EOF\n");
  out_->Flush();
}

void LAYOUT::WriteMainXref() {
  out_->Seek(lin_.mainXrefPosition);
  out_->Printf("xref\n0 %d\n", doc_.mainCount);
  lin_.mainXrefEntryPosition = out_->Tell();
  out_->Printf("%010d %05d %c\r\n", 0, 65535, 'f');
  for (size_t i = 1; i < M(); ++i) {
    const size_t index = F() + i;
    const XREFENTRY* entry = doc_.outputTable[index];
    if (entry->generation < kFreeGeneration) {
      out_->Printf("%010" PRId64 " %05d %c\r\n", doc_.outputOffsets[index], 0, 'n');
    } else {
      out_->Printf("%010d %05d %c\r\n", 0, 65535, 'f');
    }
  }
  out_->WriteString("trailer\n");
  PDFOBJ trailer;
  trailer.InitDict(4);
  PDFOBJ value;
  value.SetInt(doc_.mainCount);
  trailer.DictPut(Atom(N_Size), value);
  trailer.DictPut(Atom(N_ID), doc_.keptId);
  doc_.streamCryptObject = doc_.stringCryptObject = 0;
  doc_.separatorOwed = 0;
  doc_.WriteObjectValue(trailer, out_, 1);
  out_->Printf("\nstartxref\n%" PRId64 "\n%%%%EOF\n", lin_.firstPageXrefPosition);
  out_->Flush();
  lin_.fileLength = out_->Tell();
}

void LAYOUT::WriteObjectRange(size_t first, size_t count) {
  for (size_t index = first; index < first + count && index < doc_.outputTable.size(); ++index) {
    XREFENTRY* entry = doc_.outputTable[index];
    if (entry == lin_.linearizationDict || entry == lin_.hintStream || entry == lin_.firstPageXref ||
        entry == lin_.mainXref || entry->generation >= kFreeGeneration) {
      continue;
    }
    if (entry->sequence >= kSequencePacked || entry->outputIndex != index) continue;
    if (doc_.OutputNumber(static_cast<int>(index)) == 1) lin_.firstPageEnd = out_->Tell();
    doc_.WriteIndirectObject(entry, out_, 1);
  }
}

void LAYOUT::ShiftOffsets(int64_t n) {
  if (n == 0) return;
  lin_.mainXrefPosition += n;
  for (int64_t& offset : doc_.outputOffsets) {
    if (offset >= lin_.hintOffset) offset += n;
  }
  Offset(lin_.hintStream) = lin_.hintOffset;
  lin_.firstPageEnd += n;
}

void LAYOUT::Classic() {
  lin_.firstPageObject = doc_.mainCount;
  WriteHeader();
  lin_.firstPageXrefPosition = out_->Tell() + kDictionaryReserve;
  PadOutputTo(out_, lin_.firstPageXrefPosition);
  WriteFirstPageXref();
  PadOutputTo(out_, out_->Tell() + kTrailerReserve);
  lin_.hintOffset = out_->Tell();
  WriteObjectRange(1, F() - 1);
  Offset(lin_.hintStream) = out_->Tell();
  WriteObjectRange(F() + 1, M() - 1);
  lin_.mainXrefPosition = out_->Tell();
  WriteMainXref();
  CheckLength();

  lin_.hintAdjustment = 0;
  auto hint = std::make_unique<PDFOSTREAM>();
  WriteHintStream(doc_, lin_, hint.get());
  lin_.hintLength = hint->Size();
  SpliceIntoOutput(out_, lin_.hintOffset, lin_.fileLength, hint->Data(), lin_.hintLength);
  ShiftOffsets(lin_.hintLength);
  WriteMainXref();
  CheckLength();
  WriteHeader();
  PadOutputTo(out_, lin_.firstPageXrefPosition);
  WriteFirstPageXref();
  PadOutputTo(out_, lin_.hintOffset);
  out_->Flush();
}

void LAYOUT::WithXrefStreams() {
  int32_t number = 0;
  lin_.firstPageXref = doc_.NewObjectNumber(number);
  lin_.mainXref = doc_.NewObjectNumber(number);
  XREFENTRY* x1 = lin_.firstPageXref;
  XREFENTRY* x2 = lin_.mainXref;
  x1->ownerKey = kOwnerFirstPage;
  x1->markKey = kMarkXref;
  x1->sequence = 0;
  x1->value.SetInt(1);
  x2->ownerKey = kOwnerMainXref;
  x2->markKey = kMarkXref;
  x2->sequence = 0;
  x2->value.SetInt(2);
  doc_.AssignOutputNumbers(1);
  if (doc_.options.compressObjects) {
    doc_.PackObjectStreams(1);
  } else {
    doc_.outputOffsets.assign(doc_.outputTable.size(), 0);
  }
  doc_.newObjectSection = nullptr;

  lin_.firstPageObject = doc_.mainCount;
  WriteHeader();
  lin_.firstPageXrefPosition = out_->Tell() + kDictionaryReserve;
  PadOutputTo(out_, lin_.firstPageXrefPosition);
  const int64_t p0 = lin_.firstPageXrefPosition;
  WriteObjectRange(1, F() - 1);
  WriteObjectRange(F() + 1, M() - 1);
  lin_.mainXrefPosition = out_->Tell();
  lin_.fileLength = out_->Tell();
  CheckLength();

  // The first-page cross-reference stream and the hint stream go in together at P0; their sizes
  // settle after a few tries, each laid out for the room the previous one needed.
  lin_.hintOffset = p0;
  int64_t reservedXref = 0;
  int64_t reservedTotal = 0;
  int64_t shifted = 0;
  std::unique_ptr<PDFOSTREAM> inserted;
  const PDFOBJ info = doc_.TrailerGet(Atom(N_Info));
  for (;;) {
    ShiftOffsets(reservedTotal - shifted);
    shifted = reservedTotal;
    Offset(x2) = lin_.mainXrefPosition;
    Offset(lin_.hintStream) = p0 + reservedXref;
    inserted = std::make_unique<PDFOSTREAM>();
    doc_.WriteXrefStream(x1, 0, doc_.firstPageCount, p0, lin_.mainXrefPosition);
    if (info.type != OBJ_NULL) x1->value.DictPut(Atom(N_Info), info);
    doc_.WriteIndirectObject(x1, inserted.get(), 1);
    Offset(x1) = p0;
    const int64_t xrefBytes = inserted->Tell();
    if (reservedXref > xrefBytes) PadOutputTo(inserted.get(), reservedXref);
    lin_.hintAdjustment = reservedTotal - reservedXref;
    WriteHintStream(doc_, lin_, inserted.get());
    if (reservedTotal > inserted->Tell()) PadOutputTo(inserted.get(), reservedTotal);
    const int64_t total = inserted->Tell();
    const bool grew = xrefBytes > reservedXref || total > reservedTotal;
    reservedXref = std::max(reservedXref, xrefBytes);
    reservedTotal = std::max(reservedTotal, total);
    if (!grew) break;
  }
  SpliceIntoOutput(out_, p0, lin_.fileLength, inserted->Data(), inserted->Size());
  inserted.reset();
  lin_.hintOffset = p0 + reservedXref;
  lin_.hintLength = reservedTotal - reservedXref;

  out_->Seek(lin_.mainXrefPosition);
  lin_.mainXrefEntryPosition = lin_.mainXrefPosition;
  Offset(x2) = lin_.mainXrefPosition;
  doc_.WriteXrefStream(x2, doc_.firstPageCount, doc_.mainCount, lin_.mainXrefPosition, 0);
  doc_.WriteIndirectObject(x2, out_, 1);
  out_->Printf("startxref\n%" PRId64 "\n%%%%EOF\n", p0);
  out_->Flush();
  lin_.fileLength = out_->Tell();
  CheckLength();
  WriteHeader();
  PadOutputTo(out_, p0);
  out_->Flush();
}

// The output becomes the document's, with a buffer of its own; false without one.
bool TakeOutput(PDFDOC& doc, FILTER* out) {
  if (doc.output) CloseAndDeleteFilter(&doc.output);
  doc.output = out;
  if (!out) return false;
  doc.keptId.Clear();
  doc.outputOffsets.clear();
  if (!out->start) {
    out->start = static_cast<uint8_t*>(malloc(kOutputBufferSize));
    if (!out->start) ThrowLimitCheck();
    out->ownsBuffer = 1;
    out->get = out->put = out->start;
    out->end = out->start + kOutputBufferSize;
  }
  return true;
}

// Encryption, grouping, the two-pass layout and the close, over a document whose passes have run.
void WriteLinearizedLayout(PDFDOC& doc) {
  doc.SetupOutputEncryption();

  LINEARIZATION lin;
  lin.fileLength = lin.hintOffset = lin.firstPageEnd = kPlaceholder;
  lin.mainXrefPosition = lin.mainXrefEntryPosition = kPlaceholder;
  GroupObjectsForLinearization(doc, lin);
  // Both trailers carry the document's identifier.
  PDFOBJ id = doc.fileId;
  id.Deref();
  if (IsValidIdArray(id)) {
    doc.keptId = id;
  } else {
    doc.MakeFileId();
    OPSTACK::PopN(2);
  }
  LAYOUT layout(doc, lin);
  if (doc.options.xrefStream || doc.options.compressObjects) {
    layout.WithXrefStreams();
  } else {
    doc.newObjectSection = nullptr;
    doc.outputOffsets.assign(doc.outputTable.size(), 0);
    layout.Classic();
  }
  FILTER* finished = doc.output;
  doc.output = nullptr;
  doc.outputTable.clear();
  doc.outputTable.shrink_to_fit();
  doc.mainCount = doc.firstPageCount = 0;
  const int closed = finished->Close();
  delete finished;
  if (closed != 0) ThrowIoError();
}

}  // namespace

void WriteLinearizedDocument(PDFDOC& doc, FILTER* out) {
  if (!TakeOutput(doc, out)) return;
  RunInPlacePasses(doc, INPLACEWRITER::kLinearized);
  if (doc.options.conformance == 0) WriteXmpMetadata(&doc);
  WriteLinearizedLayout(doc);
}

void WriteFixedDocumentLinearized(PDFDOC& doc, FILTER* out) {
  if (!TakeOutput(doc, out)) return;
  // The fix loop's recheck walked the graph; the grouping starts from no writer state.
  doc.ClearWriterState();
  WriteLinearizedLayout(doc);
}
