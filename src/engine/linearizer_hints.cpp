// The primary hint stream of a linearized file: the page offset, shared object and thumbnail hint
// tables and the generic tables of the outlines, named destinations, information dictionary and
// page labels, each run padded to a byte.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "engine/filter.h"
#include "engine/linearizer.h"
#include "engine/pdfdoc.h"
#include "engine/api_return_codes.h"
#include "engine/security_output.h"
#include "engine/writer_serializer.h"
#include "engine/writer.h"
#include "engine/xref.h"

// Turns the recorded output positions into bit-packed hint tables and appends them to the given
// output as one compressed stream object. WriteHintStream drives a HINTWRITER in a fixed order:
// PageOffsets comes first because it finds the index ranges that SharedObjects, Thumbnails and
// Group read later, directly or through EndBefore. All of them share one bit writer over one
// memory stream, so a table offset taken from Tell holds only while no partial byte is pending.
// Bits go out most significant first: 5 bits 10110 with 6 already pending complete that byte with
// 10 and leave 110 pending.
void BitWriterPut(BITWRITER& writer, int n, int32_t value) {
  // Going through uint32_t keeps a value with its top bit set from being sign-extended, so the
  // right shifts below bring in zeros.
  const int64_t wide = static_cast<int64_t>(static_cast<uint32_t>(value));
  while (n > 0) {
    const int k = std::min(n, 8 - writer.count);
    const uint32_t chunk = static_cast<uint32_t>(wide >> (n - k));
    n -= k;
    // A chunk of 8 means that nothing was pending, so the byte can bypass the accumulator.
    if (k == 8) {
      writer.out->PutByte(static_cast<int>(chunk & 0xFF));
      continue;
    }
    writer.pending = (writer.pending << k) | (chunk & ((1u << k) - 1));
    writer.count += k;
    if (writer.count == 8) {
      writer.out->PutByte(static_cast<int>(writer.pending & 0xFF));
      writer.pending = 0;
      writer.count = 0;
    }
  }
}

// Fills the open byte with zero bits. On a byte boundary it writes nothing, so a repeated call is
// harmless.
void BitWriterAlign(BITWRITER& writer) {
  if (writer.count) BitWriterPut(writer, 8 - writer.count, 0);
}

namespace {

// Significant bits of a range: 0 for 0, at most 32.
int BitCount(int64_t range) {
  // A negative range counts as 0, 255 gives 8 and 256 gives 9. A width of 0 is usable as it
  // stands: BitWriterPut then writes nothing, and equal values cost no space in a column.
  int bits = 0;
  for (uint64_t v = static_cast<uint64_t>(std::max<int64_t>(range, 0)); v; v >>= 1) ++bits;
  return std::min(bits, 32);
}

// Works in indices of the output table throughout; they become object numbers only through
// OutputNumber when a header field is written.
class HINTWRITER {
 public:
  HINTWRITER(PDFDOC& doc, LINEARIZATION& lin, FILTER* data)
      : doc_(doc), lin_(lin), table_(doc.outputTable), offsets_(doc.outputOffsets), bits_{data}, data_(data) {}

  void PageOffsets();
  void SharedObjects();
  void Thumbnails(PDFOBJ& dict);
  void Group(uint32_t owner, uint32_t mark, PDFOBJ& dict, PDFNAME* key);

 private:
  // Takes the room set aside for the hint stream back out of an offset that already includes it:
  // offset 5000 with an adjustment of 800 is written as 4200. The adjustment is 0 while the
  // offsets still predate the splice.
  int64_t Position(size_t index) const { return offsets_[index] - lin_.hintAdjustment; }
  // An offset of 0 means not written and a negative one means packed in an object stream, so
  // neither has a position of its own.
  bool Written(size_t index) const {
    return index < table_.size() && offsets_[index] > 0 && table_[index]->sequence < kSequencePacked &&
           table_[index]->generation < kFreeGeneration;
  }
  // Where the objects from the index on start: the first written entry at or after it.
  int64_t StartOf(size_t index) const {
    for (size_t i = index; i < table_.size(); ++i) {
      if (Written(i)) return Position(i);
    }
    // Nothing written follows, so the group reaches up to the main cross-reference section.
    return lin_.mainXrefPosition - lin_.hintAdjustment;
  }
  // End of a group that runs up to (not including) the index: /E for the first-page block.
  int64_t EndBefore(size_t index) const {
    // With firstGroupsEnd_ 12 and firstPageCount 14, index 11 gives its own position, 12 to 14
    // give the end of the first page, and 15 goes to StartOf. Index 14 belongs here because the
    // limit is exclusive: it closes a group ending at entry 13.
    if (index <= static_cast<size_t>(doc_.firstPageCount)) {
      if (index < firstGroupsEnd_) return Position(index);
      return lin_.firstPageEnd - lin_.hintAdjustment;
    }
    return StartOf(index);
  }
  void Put(int n, int64_t value) { BitWriterPut(bits_, n, static_cast<int32_t>(static_cast<uint32_t>(value))); }

  PDFDOC& doc_;
  LINEARIZATION& lin_;
  const std::vector<XREFENTRY*>& table_;
  const std::vector<int64_t>& offsets_;
  BITWRITER bits_;
  FILTER* data_;
  std::vector<size_t> pageIndex_;
  // Index of the first entry in the first-page block marked kMarkXref or higher, or firstPageCount
  // if there is none.
  size_t firstGroupsEnd_ = 0;
  size_t firstPageIndex_ = 0;
  // Number of entries from the first page's dictionary up to firstGroupsEnd_. They take the shared
  // ids 0 to q_ - 1, and the shared section continues from q_.
  size_t q_ = 0;
  size_t sharedStart_ = 0;
  size_t sharedCount_ = 0;
};

// Splits the table into ranges, measures every page, then writes a header of minimums and bit
// widths followed by one column per quantity. The table must already be ordered by owner key,
// pages before shared objects before thumbnails, since the ranges are found by walking forward.
void HINTWRITER::PageOffsets() {
  const size_t pages = lin_.pageEntries.size();
  const size_t firstCount = static_cast<size_t>(doc_.firstPageCount);
  firstGroupsEnd_ = firstCount;
  size_t i = 0;
  for (; i < table_.size() && table_[i]->ownerKey < kOwnerSharedBase; ++i) {
    if (table_[i]->markKey == kMarkPage) pageIndex_.push_back(i);
    if (i < firstCount && table_[i]->markKey >= kMarkXref && firstGroupsEnd_ == firstCount) firstGroupsEnd_ = i;
  }
  sharedStart_ = i;
  while (i < table_.size() && table_[i]->ownerKey < kOwnerThumbnailBase) ++i;
  sharedCount_ = i - sharedStart_;
  // Every page dictionary opens one record, in page order.
  if (pageIndex_.size() != pages) ThrowUndefinedResult();
  for (size_t p = 0; p < pages; ++p) {
    if (table_[pageIndex_[p]] != lin_.pageEntries[p]) ThrowUndefinedResult();
  }
  firstPageIndex_ = pageIndex_[0];
  // Keeps the subtraction below from wrapping and makes q_ at least 1, so SharedObjects has at
  // least one length to take a minimum of.
  if (firstPageIndex_ >= firstGroupsEnd_) ThrowUndefinedResult();
  q_ = firstGroupsEnd_ - firstPageIndex_;
  // Replaces the provisional number; the linearization dictionary picks it up when the header is
  // written again.
  lin_.firstPageObject = doc_.OutputNumber(static_cast<int>(firstPageIndex_));

  std::vector<int64_t> objects(pages), lengths(pages);
  std::vector<std::vector<std::pair<int, int>>> shared(pages);
  for (size_t p = 0; p < pages; ++p) {
    const size_t own = pageIndex_[p];
    // The first page is measured as a block, and its list of shared references stays empty.
    if (p == 0) {
      objects[p] = static_cast<int64_t>(q_);
      lengths[p] = EndBefore(firstGroupsEnd_) - Position(own);
      continue;
    }
    const size_t next = p + 1 < pages ? pageIndex_[p + 1] : sharedStart_;
    objects[p] = static_cast<int64_t>(next - own);
    lengths[p] = StartOf(next) - Position(own);
    std::unordered_set<size_t> seen;
    for (const SHAREDUSE& use : lin_.sharedUses[p]) {
      const XREFENTRY* target = use.entry;
      size_t index = target->outputIndex;
      if (index >= offsets_.size()) continue;
      // The stream number sits above the low 8 bits of the negated offset. For -1789 the shift
      // rounds down to -7, which names object stream 7.
      if (offsets_[index] < 0) {
        // A packed object is fetched with its object stream.
        const XREFENTRY* stream = doc_.FindXrefEntry(static_cast<int32_t>(-(offsets_[index] >> 8)), 0);
        if (!stream) continue;
        index = stream->outputIndex;
      }
      // With q_ 10, sharedStart_ 40 and firstPageIndex_ 2, entry 43 gets id 13 and entry 5 gets id
      // 3.
      int id = -1;
      if (index >= sharedStart_ && index < sharedStart_ + sharedCount_) {
        id = static_cast<int>(q_ + index - sharedStart_);
      } else if (index >= firstPageIndex_ && index < firstPageIndex_ + q_) {
        id = static_cast<int>(index - firstPageIndex_);
      }
      // Drops targets outside both ranges, the first page's dictionary (id 0) and repeats. Several
      // packed objects can lead to the same stream, which is listed once with the numerator of its
      // first use.
      if (id <= 0 || !seen.insert(index).second) continue;
      shared[p].emplace_back(id, use.numerator);
    }
  }
  const int64_t leastObjects = *std::min_element(objects.begin(), objects.end());
  const int64_t mostObjects = *std::max_element(objects.begin(), objects.end());
  const int64_t leastLength = *std::min_element(lengths.begin(), lengths.end());
  const int64_t mostLength = *std::max_element(lengths.begin(), lengths.end());
  size_t mostShared = 0;
  int greatestId = 0;
  for (const auto& list : shared) {
    mostShared = std::max(mostShared, list.size());
    for (const auto& item : list) greatestId = std::max(greatestId, item.first);
  }
  // Columns hold differences from the minimum: counts 3, 5 and 9 have a range of 6, so they are
  // written as 0, 2 and 6 in 3 bits each.
  const int objectBits = BitCount(mostObjects - leastObjects);
  const int lengthBits = BitCount(mostLength - leastLength);
  const int sharedCountBits = BitCount(static_cast<int64_t>(mostShared));
  const int idBits = BitCount(greatestId);
  Put(32, leastObjects);
  Put(32, Position(firstPageIndex_));
  Put(16, objectBits);
  Put(32, leastLength);
  Put(16, lengthBits);
  // A zero base with a zero width describes a column of zeros, so no bits for it follow below.
  Put(32, 0);
  Put(16, 0);
  Put(32, 0);
  Put(16, lengthBits);
  Put(16, sharedCountBits);
  Put(16, idBits);
  Put(16, 4);
  Put(16, 8);
  for (int64_t n : objects) Put(objectBits, n - leastObjects);
  BitWriterAlign(bits_);
  for (int64_t n : lengths) Put(lengthBits, n - leastLength);
  BitWriterAlign(bits_);
  for (const auto& list : shared) Put(sharedCountBits, static_cast<int64_t>(list.size()));
  BitWriterAlign(bits_);
  // Ids of all pages run together without padding between pages; the counts written before tell
  // where each page's list ends.
  for (const auto& list : shared) {
    for (const auto& item : list) Put(idBits, item.first);
  }
  BitWriterAlign(bits_);
  for (const auto& list : shared) {
    for (const auto& item : list) Put(4, item.second);
  }
  BitWriterAlign(bits_);
  for (int64_t n : lengths) Put(lengthBits, n - leastLength);
  BitWriterAlign(bits_);
}

// Lists one length per entry in the order of the ids given out by PageOffsets: first-page entries,
// then the shared section. Changing either order alone would make the page records point at the
// wrong groups.
void HINTWRITER::SharedObjects() {
  std::vector<int64_t> lengths;
  for (size_t i = firstPageIndex_; i < firstGroupsEnd_; ++i) lengths.push_back(EndBefore(i + 1) - Position(i));
  const size_t sharedEnd = sharedStart_ + sharedCount_;
  for (size_t i = sharedStart_; i < sharedEnd; ++i) {
    lengths.push_back((i + 1 < sharedEnd ? Position(i + 1) : StartOf(sharedEnd)) - Position(i));
  }
  const int64_t least = *std::min_element(lengths.begin(), lengths.end());
  const int64_t most = *std::max_element(lengths.begin(), lengths.end());
  const int lengthBits = BitCount(most - least);
  Put(32, doc_.OutputNumber(static_cast<int>(sharedStart_)));
  Put(32, sharedCount_ ? Position(sharedStart_) : StartOf(sharedStart_));
  Put(32, static_cast<int64_t>(q_));
  Put(32, static_cast<int64_t>(q_ + sharedCount_));
  // Each group is a single object, so the field for further objects in a group needs no bits.
  Put(16, 0);
  Put(32, least);
  Put(16, lengthBits);
  for (int64_t n : lengths) Put(lengthBits, n - least);
  // The flags below take one bit per group and go out as whole bytes, so the lengths must end on a
  // boundary first; 10 groups need 2 bytes.
  BitWriterAlign(bits_);
  // No group carries an MD5 signature.
  for (size_t i = 0; i < (lengths.size() + 7) / 8; ++i) Put(8, 0);
}

void HINTWRITER::Thumbnails(PDFOBJ& dict) {
  size_t first = table_.size();
  size_t end = 0;
  size_t sharedFirst = table_.size();
  size_t sharedEnd = 0;
  for (size_t i = 0; i < table_.size(); ++i) {
    const uint32_t owner = table_[i]->ownerKey;
    if (owner >= kOwnerThumbnailBase && owner < kOwnerThumbnailShared) {
      first = std::min(first, i);
      end = i + 1;
    } else if (owner == kOwnerThumbnailShared) {
      sharedFirst = std::min(sharedFirst, i);
      sharedEnd = i + 1;
    }
  }
  // No thumbnail entry was found, so neither a table nor its dictionary key is written.
  if (first >= end) return;
  PDFOBJ offset;
  offset.SetInt(data_->Tell());
  dict.DictPut(Atom(N_T), offset);
  // A page's thumbnail group is every entry of its owner key.
  std::vector<int64_t> objects, lengths;
  for (size_t i = first; i < end;) {
    size_t j = i;
    while (j < end && table_[j]->ownerKey == table_[i]->ownerKey) ++j;
    objects.push_back(static_cast<int64_t>(j - i));
    lengths.push_back(StartOf(j) - Position(i));
    i = j;
  }
  int withThumb = 0;
  int longestGap = 0;
  std::vector<int> gaps;
  int gap = 0;
  // Each gap counts the pages without a thumbnail before one that has it: flags 0 0 1 1 0 1 give
  // gaps 2, 0 and 1. Trailing pages without one add no gap, though they can widen the field.
  for (uint8_t flag : lin_.hasThumb) {
    if (flag) {
      ++withThumb;
      gaps.push_back(gap);
      gap = 0;
    } else {
      longestGap = std::max(longestGap, ++gap);
    }
  }
  const int64_t leastObjects = *std::min_element(objects.begin(), objects.end());
  const int64_t mostObjects = *std::max_element(objects.begin(), objects.end());
  const int64_t leastLength = *std::min_element(lengths.begin(), lengths.end());
  const int64_t mostLength = *std::max_element(lengths.begin(), lengths.end());
  const int gapBits = BitCount(longestGap);
  const int objectBits = BitCount(mostObjects - leastObjects);
  const int lengthBits = BitCount(mostLength - leastLength);
  Put(32, doc_.OutputNumber(static_cast<int>(first)));
  Put(32, Position(first));
  Put(32, withThumb);
  Put(16, gapBits);
  Put(32, leastLength);
  Put(16, lengthBits);
  Put(32, leastObjects);
  Put(16, objectBits);
  const bool anyShared = sharedFirst < sharedEnd;
  Put(32, anyShared ? doc_.OutputNumber(static_cast<int>(sharedFirst)) : 0);
  Put(32, anyShared ? Position(sharedFirst) : 0);
  Put(32, anyShared ? static_cast<int64_t>(sharedEnd - sharedFirst) : 0);
  Put(32, anyShared ? StartOf(sharedEnd) - Position(sharedFirst) : 0);
  for (int g : gaps) Put(gapBits, g);
  BitWriterAlign(bits_);
  for (int64_t n : objects) Put(objectBits, n - leastObjects);
  BitWriterAlign(bits_);
  for (int64_t n : lengths) Put(lengthBits, n - leastLength);
  BitWriterAlign(bits_);
}

// Writes four 32-bit fields, which keeps the stream byte aligned for the next table. The count
// spans everything from the first match to the last, so a group's entries must be adjacent in the
// table.
void HINTWRITER::Group(uint32_t owner, uint32_t mark, PDFOBJ& dict, PDFNAME* key) {
  size_t first = table_.size();
  size_t last = 0;
  for (size_t i = 0; i < table_.size(); ++i) {
    if (table_[i]->ownerKey == owner && table_[i]->markKey == mark && Written(i)) {
      first = std::min(first, i);
      last = i;
    }
  }
  if (first > last) return;
  PDFOBJ offset;
  offset.SetInt(data_->Tell());
  dict.DictPut(key, offset);
  Put(32, doc_.OutputNumber(static_cast<int>(first)));
  Put(32, Position(first));
  Put(32, static_cast<int64_t>(last - first + 1));
  Put(32, EndBefore(last + 1) - Position(first));
}

}  // namespace

void WriteHintStream(PDFDOC& doc, LINEARIZATION& lin, FILTER* out) {
  // The hint writer indexes offsets by table index, so both must cover the same range; added
  // entries get 0 and count as not written.
  if (doc.outputOffsets.size() < doc.outputTable.size()) doc.outputOffsets.resize(doc.outputTable.size(), 0);
  auto* data = new PDFOSTREAM;
  PDFOBJ dict;
  try {
    dict.InitDict(8);
    HINTWRITER hints(doc, lin, data);
    hints.PageOffsets();
    PDFOBJ offset;
    // The page offset table starts at 0 and needs no key; its length is where the shared object
    // table begins.
    offset.SetInt(data->Tell());
    dict.DictPut(Atom(N_S), offset);
    hints.SharedObjects();
    hints.Thumbnails(dict);
    // Outlines can be filed under the first page or under their own owner key. Both calls use the
    // same dictionary key, and a call that finds nothing leaves the dictionary as it is.
    hints.Group(kOwnerFirstPage, kMarkOutline, dict, Atom(N_O));
    hints.Group(kOwnerOutlines, kMarkOutline, dict, Atom(N_O));
    hints.Group(kOwnerNames, kMarkOther, dict, Atom(N_E));
    hints.Group(kOwnerInfo, kMarkOther, dict, Atom(N_I));
    hints.Group(kOwnerPageLabels, kMarkOther, dict, Atom(N_L));
  } catch (...) {
    delete data;
    throw;
  }
  FlateCompressStream(dict, data, 0);
  // The number must be known before encryption, which receives it, and must match the one printed
  // in the object header.
  const int number = doc.OutputNumber(static_cast<int>(lin.hintStream->outputIndex));
  lin.hintObjectNumber = number;
  EncryptStreamForOutput(doc, dict, number);
  out->Printf("%d 0 obj\n", number);
  doc.separatorOwed = 0;
  doc.streamCryptObject = doc.stringCryptObject = 0;
  doc.WriteObjectValue(dict, out, 1);
  out->WriteString("endobj\n");
}
