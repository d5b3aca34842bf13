// The cross-reference stream of a save: binary rows /W [1 d 1] under the PNG Up predictor,
// always Flate-compressed.
#include <algorithm>
#include <cinttypes>
#include <memory>

#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/writer.h"
#include "engine/writer_serializer.h"
#include "engine/xref.h"

// Saves a document whose object offsets are listed in a compressed stream object instead of a
// classic table. WriteWithXrefStream drives the save: it reserves an entry for that stream,
// numbers and optionally packs the objects, writes them, and only then calls WriteXrefStream,
// because the rows need final offsets. WriteXrefStream reads outputTable and outputOffsets by the
// same index, sizes the offset field with XrefFieldWidth and feeds the rows to the predictor. The
// finished stream is left in the entry's value for WriteIndirectObject to put in the file.
int XrefFieldWidth(int64_t largest) {
  int width = 0;
  // Counts the bytes the value needs: 65535 gives 2, 65536 gives 3. Zero and negative input still
  // give 1.
  for (uint64_t value = static_cast<uint64_t>(largest < 0 ? 0 : largest); value != 0; value >>= 8) ++width;
  return width < 1 ? 1 : width;
}

void XREFROWPREDICTOR::Put(FILTER* out, int type, int64_t field2, int field3) {
  uint8_t row[kMaxXrefRow];
  const int columns = width + 2;
  row[0] = static_cast<uint8_t>(type);
  // High byte first: with width 3, offset 0x012345 becomes 01 23 45.
  for (int i = 0; i < width; ++i) row[1 + i] = static_cast<uint8_t>(static_cast<uint64_t>(field2) >> (8 * (width - 1 - i)));
  row[columns - 1] = static_cast<uint8_t>(field3);
  out->PutByte(2);
  for (int i = 0; i < columns; ++i) {
    // The difference wraps modulo 256: 0x05 below 0xFE is stored as 0x07. Since previous carries
    // over between calls, rows must be put in table order.
    out->PutByte(static_cast<uint8_t>(row[i] - previous[i]));
    previous[i] = row[i];
  }
}

void PDFDOC::WriteXrefStream(XREFENTRY* entry, int firstIndex, int count, int64_t position, int64_t previousPosition) {
  stringCryptObject = 0;
  streamCryptObject = 0;
  const int firstNumber = OutputNumber(firstIndex);
  const size_t tableEnd = static_cast<size_t>(firstIndex) + static_cast<size_t>(count);
  if (outputOffsets.size() < outputTable.size()) outputOffsets.resize(outputTable.size(), 0);
  if (tableEnd > outputTable.size() || firstNumber < 0) ThrowUndefinedResult();
  // Set before the rows are built, so that the stream's own row points at itself.
  outputOffsets[entry->outputIndex] = position;
  // Field 2 holds every offset of the rows (a section need not end with its largest) and object
  // numbers below /Size.
  int64_t largest = std::max<int64_t>(position, static_cast<int64_t>(firstNumber) + count);
  for (size_t index = static_cast<size_t>(firstIndex); index < tableEnd; ++index) {
    largest = std::max(largest, outputOffsets[index]);
  }
  const int width = XrefFieldWidth(largest);

  auto rows = std::make_unique<PDFOSTREAM>();
  XREFROWPREDICTOR predictor(width);
  const XREFENTRY* stream = nullptr;
  int streamNumber = 0;
  for (size_t index = static_cast<size_t>(firstIndex); index < tableEnd; ++index) {
    const XREFENTRY* row = outputTable[index];
    const int64_t offset = outputOffsets[index];
    if (row->sequence >= kSequencePacked) {
      // A packed object always has its place in a stream.
      if (offset >= 0) ThrowUndefinedResult();
      // A packed object's offset holds the stream number negated above the low 8 bits, which are
      // the index within the stream: -3067 is -12 * 256 + 5, so stream 12, index 5. The stream
      // number is the one before renumbering, hence the OutputNumber lookup.
      const int32_t streamObject = static_cast<int32_t>(-(offset >> 8));
      if (!stream || stream->objectNumber != streamObject) {
        stream = FindXrefEntry(streamObject, 0);
        streamNumber = stream ? OutputNumber(static_cast<int32_t>(stream->outputIndex)) : -1;
        // A packed object whose stream is not written would get a row pointing nowhere.
        if (streamNumber <= 0) ThrowUndefinedResult();
      }
      predictor.Put(rows.get(), 2, streamNumber, static_cast<int>(offset & 0xFF));
    } else if (offset <= 0 || row->generation >= kFreeGeneration || OutputNumber(static_cast<int>(index)) == 0) {
      // Offset 0 is also the fill value of the resize above, so an entry that received no offset
      // becomes a free row.
      predictor.Put(rows.get(), 0, 0, 0);
    } else {
      predictor.Put(rows.get(), 1, offset, 0);
    }
  }

  OPSTACK::PushDictMark();
  // Without /Index a reader assumes one range from 0 to /Size, which fits only when the first
  // number is 0.
  if (firstNumber != 0) {
    OPSTACK::PushName(Atom(N_Index));
    OPSTACK::PushArrayMark();
    OPSTACK::PushInt(firstNumber);
    OPSTACK::PushInt(count);
    OPSTACK::MakeArray();
  }
  OPSTACK::PushName(Atom(N_Size));
  OPSTACK::PushInt(firstNumber + count);
  OPSTACK::PushName(Atom(N_Root));
  OPSTACK::Push(rootAsRead);
  OPSTACK::PushName(Atom(N_Type));
  OPSTACK::PushName(Atom(N_XRef));
  if (previousPosition != 0) {
    PDFOBJ prev;
    prev.SetInt(previousPosition);
    OPSTACK::PushName(Atom(N_Prev));
    OPSTACK::Push(prev);
  }
  OPSTACK::PushName(Atom(N_W));
  OPSTACK::PushArrayMark();
  OPSTACK::PushInt(1);
  OPSTACK::PushInt(width);
  OPSTACK::PushInt(1);
  OPSTACK::MakeArray();
  output->Flush();
  MakeFileId();
  // The newest trailer carries /Encrypt exactly when the output is encrypted.
  const PDFOBJ encrypt = sections.head ? sections.head->trailer.DictGet(Atom(N_Encrypt)) : PDFOBJ();
  if (encrypt.type != OBJ_NULL) {
    OPSTACK::PushName(Atom(N_Encrypt));
    OPSTACK::Push(encrypt);
  }
  OPSTACK::PushName(Atom(N_DecodeParms));
  OPSTACK::PushDictMark();
  OPSTACK::PushName(Atom(N_Columns));
  // Must match the row built by Put: type, width bytes and the last field, without the leading
  // predictor byte.
  OPSTACK::PushInt(width + 2);
  OPSTACK::PushName(Atom(N_Predictor));
  OPSTACK::PushInt(12);
  OPSTACK::MakeDict(0);
  OPSTACK::MakeDict(2);
  OPSTACK::PopInto(entry->value);
  // The entry has a new dictionary body, which FindByBody would otherwise not find.
  sections.NoteValue(entry);
  FlateCompressStream(entry->value, rows.release(), 1);
}

void PDFDOC::WriteWithXrefStream() {
  int32_t number = 0;
  XREFENTRY* xrefEntry = NewObjectNumber(number);
  xrefEntry->ownerKey = kOwnerXrefStream;
  xrefEntry->markKey = kMarkXrefStream;
  xrefEntry->sequence = 0;
  // A placeholder that makes the entry count as loaded until WriteXrefStream stores the
  // dictionary.
  xrefEntry->value.SetInt(0);
  NumberObjectsForWrite();
  if (options.compressObjects) PackObjectStreams(0);
  xrefEntry->generation = kFreeGeneration;
  WriteHeaderAndObjects();
  // Must be reset before WriteXrefStream, which gives an entry with kFreeGeneration a free row.
  xrefEntry->generation = 0;
  // Both the stream's own row and startxref use this offset, so nothing may be written to the
  // output before WriteIndirectObject.
  const int64_t position = output->Tell();
  WriteXrefStream(xrefEntry, 0, mainCount, position, 0);
  WriteIndirectObject(xrefEntry, output, 1);
  output->Printf("startxref\n%" PRId64 "\n%%%%EOF\n", position);
  startxref = position;
  output->Flush();
}
