// Reachability, dense output numbering and the output version.
#include <algorithm>

#include "engine/lexer.h"
#include "engine/pdfdoc.h"
#include "engine/writer.h"
#include "engine/xref.h"

int CompareOutputOrder(const XREFENTRY* a, const XREFENTRY* b) {
  const int32_t keysA[4] = {static_cast<int32_t>(a->ownerKey), static_cast<int32_t>(a->markKey),
                            static_cast<int32_t>(a->sequence), static_cast<int32_t>(a->outputIndex)};
  const int32_t keysB[4] = {static_cast<int32_t>(b->ownerKey), static_cast<int32_t>(b->markKey),
                            static_cast<int32_t>(b->sequence), static_cast<int32_t>(b->outputIndex)};
  for (int i = 0; i < 4; ++i) {
    if (keysA[i] != keysB[i]) return keysA[i] < keysB[i] ? -1 : 1;
  }
  return 0;
}

void PDFDOC::MarkReachable(PDFOBJ* root) {
  const uint32_t stamp = passStampCounter;
  const bool pdfA1 = profile.pdfA1 != 0;
  const bool pdfA23 = profile.pdfA23 != 0;
  WalkGraph(
      *this, root, stamp,
      [this](XREFENTRY* entry) {
        entry->ownerKey = ownerKeyCounter;
        entry->markKey = kMarkReached;
        entry->sequence = ++sequenceCounter;
      },
      [this, pdfA1, pdfA23](const PDFOBJ& value) {
        // The implementation limits of the profile, on every value the walk reaches.
        if (pdfA1 && value.type == OBJ_ARRAY && value.u.array->count > kMaxPdfA1ArrayElements) Report(4, 161);
        if (pdfA1 && value.type == OBJ_DICT && value.u.dict->Used() > kMaxPdfA1DictPairs) Report(4, 162);
        if (pdfA23 && value.type == OBJ_STRING && value.u.string->length > kMaxPdfA23StringBytes) Report(4, 244);
      });
}

void PDFDOC::NumberObjectsForWrite() {
  ++passStampCounter;
  ownerKeyCounter = kOwnerReached;
  PDFOBJ root = rootAsRead;
  MarkReachable(&root);
  if (sections.head && sections.head->trailer.type == OBJ_DICT) {
    PDFOBJ& trailer = sections.head->trailer;
    MarkReachable(&trailer);
    const int slot = trailer.u.dict->Find(Atom(N_Encrypt));
    if (slot >= 0 && trailer.u.dict->slots[slot].value.type == OBJ_REF) {
      if (XREFENTRY* entry = trailer.u.dict->slots[slot].value.LoadReferenced()) {
        entry->ownerKey = kOwnerFreeHead;
        entry->markKey = kMarkEncryption;
      }
    }
  }
  AssignOutputNumbers(0);
}

void PDFDOC::AssignOutputNumbers(int linearized) {
  outputTable.clear();
  outputTable.reserve(static_cast<size_t>(pageCount) + static_cast<size_t>(sections.totalEntries) +
                      static_cast<size_t>(sections.totalEntries / 100) + 16);
  bool freeHeadSeen = false;
  uint32_t position = 0;
  const uint32_t freeHeadOwner = linearized ? kOwnerFreeHeadLinearized : kOwnerFreeHead;
  auto addFreeHead = [&](XREFENTRY* entry) {
    entry->ownerKey = freeHeadOwner;
    entry->markKey = 0;
    entry->sequence = 0;
    entry->outputIndex = position++;
    outputTable.push_back(entry);
    freeHeadSeen = true;
  };
  for (XREFSECTION* section = sections.head; section; section = section->next) {
    for (int32_t i = 0; i < section->count; ++i) {
      XREFENTRY* entry = &section->entries[i];
      entry->objectNumber = section->first + i;
      if (entry->ownerKey == 0 || entry->generation >= kFreeGeneration) {
        if (!freeHeadSeen && entry->objectNumber == 0) {
          addFreeHead(entry);
        } else {
          entry->ownerKey = kOwnerExcluded;
          entry->sequence = position;
          entry->outputIndex = static_cast<uint32_t>(-1);
        }
        continue;
      }
      if (entry->ownerKey < kOwnerLimit) {
        entry->outputIndex = position++;
        outputTable.push_back(entry);
      } else {
        // Never leave an index that another written entry also holds.
        entry->outputIndex = static_cast<uint32_t>(-1);
      }
    }
  }
  if (!freeHeadSeen) {
    XREFSECTION* section = AppendSection(0, 1);
    section->entries[0].generation = kFreeGeneration;
    section->entries[0].objectNumber = 0;
    addFreeHead(&section->entries[0]);
  }
  std::sort(outputTable.begin(), outputTable.end(),
            [](const XREFENTRY* a, const XREFENTRY* b) { return CompareOutputOrder(a, b) < 0; });
  int firstPage = 0;
  for (size_t i = 0; i < outputTable.size(); ++i) {
    outputTable[i]->outputIndex = static_cast<uint32_t>(i);
    if (outputTable[i]->ownerKey == kOwnerFreeHead) ++firstPage;
  }
  mainCount = static_cast<int>(outputTable.size()) - firstPage;
  firstPageCount = firstPage;
  if (!linearized) {
    mainCount += firstPageCount;
    firstPageCount = 0;
  }
}

int PDFDOC::OutputNumber(int outputIndex) {
  if (outputIndex < 0) return -1;
  if (outputTable.empty()) return outputIndex;
  if (outputIndex < firstPageCount) return outputIndex + mainCount;
  if (outputIndex < firstPageCount + mainCount) return outputIndex - firstPageCount;
  return -1;
}

void PDFDOC::ChooseOutputVersion() {
  int version = std::max(versionCode, 3);
  version = std::max(version, options.minVersion);
  version = std::min(version, options.maxVersion);
  // The least version each feature of the output needs, raised only within the maximum.
  int needed = 0;
  switch (options.security) {
    case 3:
      needed = 4;
      break;
    case 4:
      needed = 6;
      break;
    case 5:
    case 6:
      needed = 7;
      break;
    default:
      break;
  }
  if (options.xrefStream || options.compressObjects) needed = std::max(needed, 5);
  if (version < needed && needed <= options.maxVersion) version = needed;
  versionCode = version;
}
