// File layout of a plain write: header, objects in output order, the classic cross-reference
// table and trailer, and the file identifier.
#include <cinttypes>

#include "engine/crypt.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/writer.h"
#include "engine/xref.h"

void PDFDOC::WriteHeaderAndObjects() {
  newObjectSection = nullptr;
  FILTER* out = output;
  out->Seek(0);
  ChooseOutputVersion();
  out->Printf("%%PDF-%d.%d\n%%", versionCode / 10 + 1, versionCode % 10);
  static const uint8_t kBinaryMarker[4] = {0xC2, 0x98, 0xDF, 0x96};
  out->Write(kBinaryMarker, 4);
  out->PutByte('\n');
  if (magicComment) {
    // One comment line: line ends would put bytes before the first object.
    out->PutByte('%');
    int written = 0;
    for (const char* p = magicComment; *p && written < kMagicCommentMax; ++p) {
      if (*p == '\r' || *p == '\n') continue;
      out->PutByte(static_cast<uint8_t>(*p));
      ++written;
    }
    out->PutByte('\n');
  }
  for (size_t place = 0; place < outputTable.size(); ++place) {
    XREFENTRY* entry = outputTable[place];
    if (entry->sequence < kSequencePacked && entry->outputIndex == place) WriteIndirectObject(entry, out, 1);
  }
}

void PDFDOC::WriteXrefTable() {
  FILTER* out = output;
  const int64_t tablePosition = out->Tell();
  const int count = static_cast<int>(outputTable.size());
  out->Printf("xref\n%d %d\n", 0, count);
  out->Printf("%010d %05d %c\r\n", 0, 65535, 'f');
  for (int i = 1; i < count; ++i) {
    const XREFENTRY* entry = outputTable[i];
    if (entry->generation < kFreeGeneration) {
      const int64_t offset = static_cast<size_t>(i) < outputOffsets.size() ? outputOffsets[static_cast<size_t>(i)] : 0;
      out->WriteInt(offset, 10);
      out->Write(" 00000 n\r\n", 10);
    } else {
      out->Printf("%010d %05d %c\r\n", 0, 65535, 'f');
    }
  }
  out->WriteString("trailer\n");
  PDFOBJ& trailer = sections.head->trailer;
  if (trailer.type != OBJ_DICT) trailer.InitDict(4);
  PDFOBJ size;
  size.SetInt(count);
  trailer.DictPut(Atom(N_Size), size);
  static const PredefinedName kDropped[] = {N_Prev, N_XRefStm, N_Filter, N_DecodeParms,
                                           N_Type, N_Index,   N_W,      N_Length};
  for (PredefinedName key : kDropped) trailer.DictRemove(Atom(key));
  if (trailer.u.dict->stream) {
    STREAMINFO::Release(trailer.u.dict->stream);
    trailer.u.dict->stream = nullptr;
  }
  MakeFileId();
  PDFOBJ id;
  OPSTACK::PopInto(id);
  OPSTACK::PopN(1);
  trailer.DictPut(Atom(N_ID), id);
  WriteObjectValue(trailer, out, 1);
  out->Printf("\nstartxref\n%" PRId64 "\n%%%%EOF\n", tablePosition);
  out->Flush();
}

void PDFDOC::MakeFileId() {
  OPSTACK::PushName(Atom(N_ID));
  if (keptId.type != OBJ_NULL) {
    OPSTACK::Push(keptId);
    return;
  }
  PDFOBJ documentId = fileId;
  documentId.Deref();
  if (!IsValidIdArray(documentId)) {
    ComputeDocumentId(fileId);
    keptId = fileId;
  } else {
    uint8_t digest[16];
    if (output) {
      output->WrittenDigest(digest);
    } else {
      MD5CTX empty;
      MD5Init(empty);
      MD5Final(digest, empty);
    }
    keptId.InitArray(2);
    keptId.u.array->elements[0] = documentId.u.array->elements[0];
    keptId.u.array->elements[1].InitString(digest, sizeof digest);
  }
  OPSTACK::Push(keptId);
}
