// Packing of ordinary objects into object streams (/Type /ObjStm) before a save writes anything.
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/pdfdoc.h"
#include "engine/writer.h"
#include "engine/writer_serializer.h"
#include "engine/xref.h"

namespace {

// Whether the entry's value may be written inside an object stream.
bool IsPackable(const XREFENTRY& entry) {
  if (entry.passStamp == 0) return false;
  const PDFOBJ& value = entry.value;
  if (value.type == OBJ_ARRAY || value.type == OBJ_STRING) return true;
  if (value.type != OBJ_DICT || value.u.dict->stream || entry.markKey <= kMarkEncryption) return false;
  const PDFOBJ type = value.DictGet(Atom(N_Type));
  return !PDFOBJ::IsName(type, Atom(N_Page)) && !PDFOBJ::IsName(type, Atom(N_Catalog)) &&
         !PDFOBJ::IsName(type, Atom(N_ObjStm));
}

}  // namespace

// The builder of one PackObjectStreams call. The first phase gives every packed entry its
// stream (Assign); the second serializes each stream once from its collected members.
struct OBJSTMWRITER {
  PDFDOC& doc;
  int count = 0;
  int32_t streamObjectNumber = 0;
  XREFENTRY* currentStream = nullptr;
  bool linearized = false;
  struct OPENSTREAM {
    XREFENTRY* stream = nullptr;
    int32_t number = 0;
    int count = 0;
  };
  std::map<std::pair<uint32_t, uint32_t>, OPENSTREAM> openByPart;
  std::unique_ptr<PDFOSTREAM> indexText;
  std::unique_ptr<PDFOSTREAM> data;

  explicit OBJSTMWRITER(PDFDOC& owner) : doc(owner) {}

  void Assign(XREFENTRY* entry) {
    if (linearized) {
      // A linearized file keeps each part (owner and mark key) in streams of its own, each part
      // with its own stream open.
      OPENSTREAM& open = openByPart[{entry->ownerKey, entry->markKey}];
      currentStream = open.stream;
      streamObjectNumber = open.number;
      count = open.count;
      AssignToCurrent(entry);
      open = OPENSTREAM{currentStream, streamObjectNumber, count};
      return;
    }
    if (currentStream && currentStream->ownerKey != entry->ownerKey) currentStream = nullptr;
    AssignToCurrent(entry);
  }

  void AssignToCurrent(XREFENTRY* entry) {
    if (!currentStream) {
      currentStream = doc.NewObjectNumber(streamObjectNumber);
      PDFOBJ& dict = currentStream->value;
      dict.InitDict(3);
      PDFOBJ value;
      value.SetName(Atom(N_ObjStm));
      dict.DictPut(Atom(N_Type), value);
      value.SetInt(0);
      dict.DictPut(Atom(N_N), value);
      dict.DictPut(Atom(N_First), value);
      doc.sections.NoteValue(currentStream);
      currentStream->passStamp = doc.passStampCounter;
      currentStream->ownerKey = entry->ownerKey;
      // Linearized: the stream stands where its first member stood.
      currentStream->markKey = linearized ? entry->markKey : 0;
      currentStream->sequence = linearized ? entry->sequence : 0;
      count = 0;
    }
    entry->sequence = static_cast<uint32_t>(streamObjectNumber) + kSequencePacked;
    if (++count == kObjectsPerStream) currentStream = nullptr;
  }

  // Serializes the members of one stream, in order, into its data.
  void Build(XREFENTRY* stream, const std::vector<XREFENTRY*>& members) {
    indexText.reset(new PDFOSTREAM);
    data.reset(new PDFOSTREAM);
    currentStream = stream;
    streamObjectNumber = stream->objectNumber;
    count = 0;
    for (XREFENTRY* member : members) {
      const int number = doc.OutputNumber(static_cast<int32_t>(member->outputIndex));
      // Every packed entry is in the table: a missing number would corrupt the stream.
      if (number <= 0) ThrowUndefinedResult();
      indexText->Printf("%d %d ", number, static_cast<int>(static_cast<uint32_t>(data->Tell())));
      doc.WriteObjectValue(member->value, data.get(), 1);
      doc.outputOffsets[member->outputIndex] = -256 * static_cast<int64_t>(streamObjectNumber) + count;
      ++count;
    }
    Finish();
  }

  void Finish() {
    if (!currentStream) return;
    PDFOBJ& dict = currentStream->value;
    PDFOBJ value;
    value.SetInt(count);
    dict.DictPut(Atom(N_N), value);
    value.SetInt(indexText->Tell());
    dict.DictPut(Atom(N_First), value);
    indexText->Write(data->Data(), data->Size());
    FlateCompressStream(dict, indexText.release(), 0);
    data.reset();
    count = 0;
    currentStream = nullptr;
  }
};

void PDFDOC::PackObjectStreams(int linearized) {
  separatorOwed = 0;
  stringCryptObject = 0;
  streamCryptObject = 0;
  OBJSTMWRITER builder(*this);
  builder.linearized = linearized != 0;
  const std::vector<XREFENTRY*> table = outputTable;
  for (XREFENTRY* entry : table) {
    if (!entry->IsLoaded() || entry->value.type == OBJ_NULL || !IsPackable(*entry)) continue;
    if (linearized) {
      // Packed members follow every object written by itself in their cross-reference section.
      builder.Assign(entry);
      if (entry->ownerKey == 1) {
        entry->markKey = kMarkFirstPagePacked;
      } else {
        entry->ownerKey = kOwnerPackedTail;
      }
      continue;
    }
    if (entry->ownerKey < kSequencePacked) entry->ownerKey += kSequencePacked;
    builder.Assign(entry);
  }
  builder.currentStream = nullptr;
  AssignOutputNumbers(linearized);
  outputOffsets.assign(outputTable.size(), 0);
  // Members of each stream in the new table order: collected first so that a stream whose
  // members do not follow one another (mark keys within an owner) is still built once.
  std::vector<XREFENTRY*> streams;
  std::vector<std::vector<XREFENTRY*>> members;
  std::unordered_map<int32_t, size_t> slotOfStream;
  for (XREFENTRY* entry : outputTable) {
    if (entry->sequence < kSequencePacked) continue;
    const int32_t number = static_cast<int32_t>(entry->sequence - kSequencePacked);
    auto found = slotOfStream.find(number);
    if (found == slotOfStream.end()) {
      XREFENTRY* stream = FindXrefEntry(number, 0);
      if (!stream) ThrowUndefinedResult();
      found = slotOfStream.emplace(number, streams.size()).first;
      streams.push_back(stream);
      members.emplace_back();
    }
    members[found->second].push_back(entry);
  }
  for (size_t i = 0; i < streams.size(); ++i) builder.Build(streams[i], members[i]);
}
