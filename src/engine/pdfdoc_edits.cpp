// Document edits by option, the flat name-tree insertion and the Info part of the metadata
// write-back.
#include "engine/pdfdoc_edits.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/lexer.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "engine/xref.h"
#include "engine/pdfobj_helpers.h"

namespace {

// Unicode of the PDFDocEncoding bytes that differ from Latin-1 (0x18-0x1F and 0x80-0xA0); 0
// for the undefined 0x9F.
constexpr uint16_t kDocEncodingLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr uint16_t kDocEncodingHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000, 0x20AC};

bool IsUtf16Text(const PDFOBJ& value) {
  return value.type == OBJ_STRING && value.u.string->length >= 2 && value.u.string->length % 2 == 0 &&
         static_cast<uint8_t>(value.u.string->bytes[0]) == 0xFE &&
         static_cast<uint8_t>(value.u.string->bytes[1]) == 0xFF;
}

PDFOBJ NameValue(const std::string& text) {
  PDFOBJ value;
  value.SetName(PDFNAME::Intern(text.c_str()));
  return value;
}


}  // namespace

uint16_t DocEncodingUnit(uint8_t byte) {
  uint16_t unit = 0;
  if (byte >= 0x18 && byte <= 0x1F) unit = kDocEncodingLow[byte - 0x18];
  if (byte >= 0x80 && byte <= 0xA0) unit = kDocEncodingHigh[byte - 0x80];
  // Bytes outside those ranges, and the undefined ones, keep their Latin-1 meaning.
  return unit ? unit : byte;
}

PDFOBJ Utf8ToUtf16Text(const char* text, size_t length) {
  std::string units = "\xFE\xFF";
  auto addUnit = [&units](uint32_t unit) {
    units.push_back(static_cast<char>(unit >> 8));
    units.push_back(static_cast<char>(unit & 0xFF));
  };
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* end = p + length;
  while (p < end) {
    int32_t code = DecodeUtf8(p, end);
    if (code < 0) code = *p++;  // not UTF-8: the byte as Latin-1
    if (code >= 0x10000) {
      addUnit(0xD800 | ((code - 0x10000) >> 10));
      addUnit(0xDC00 | ((code - 0x10000) & 0x3FF));
    } else {
      addUnit(static_cast<uint32_t>(code));
    }
  }
  PDFOBJ result;
  result.InitString(units.data(), units.size());
  return result;
}

PDFOBJ PDFDOC::MakeUtf16Text(const PDFOBJ& value) {
  if (value.type != OBJ_STRING) return value;
  std::string units = "\xFE\xFF";
  for (int i = 0; i < value.u.string->length; ++i) {
    const uint16_t unit = DocEncodingUnit(static_cast<uint8_t>(value.u.string->bytes[i]));
    units.push_back(static_cast<char>(unit >> 8));
    units.push_back(static_cast<char>(unit & 0xFF));
  }
  PDFOBJ result;
  result.InitString(units.data(), units.size());
  return result;
}

void CollectNameTreeEntries(std::vector<NAMETREEPAIR>& pairs, const PDFOBJ& node) {
  // Depth-first with an explicit stack. A node's /Names wait below its kids; a node met again
  // (a cycle or a shared kid) is skipped.
  struct PENDING {
    PDFOBJ value;
    bool isNames;
  };
  std::vector<PENDING> pending;
  pending.push_back({Resolved(node), false});
  std::unordered_set<const void*> seen;
  while (!pending.empty()) {
    PENDING current = pending.back();
    pending.pop_back();
    if (current.isNames) {
      const PDFARRAY* names = current.value.u.array;
      for (int i = 0; i + 1 < names->count; i += 2) {
        pairs.push_back({Resolved(names->elements[i]), names->elements[i + 1]});
      }
      continue;
    }
    if (current.value.type != OBJ_DICT || !seen.insert(current.value.u.dict).second) continue;
    PDFOBJ names = Resolved(current.value.DictGet(Atom(N_Names)));
    if (names.type == OBJ_ARRAY) pending.push_back({names, true});
    PDFOBJ kids = Resolved(current.value.DictGet(Atom(N_Kids)));
    if (kids.type == OBJ_ARRAY) {
      for (int i = kids.u.array->count - 1; i >= 0; --i) pending.push_back({Resolved(kids.u.array->elements[i]), false});
    }
  }
}

int CompareNameTreeKeys(const PDFOBJ& a, const PDFOBJ& b) {
  if (a.type != b.type) return a.type < b.type ? -1 : 1;
  if (a.type != OBJ_STRING) return 0;
  const int common = std::min(a.u.string->length, b.u.string->length);
  const int bytes = std::memcmp(a.u.string->bytes, b.u.string->bytes, static_cast<size_t>(common));
  if (bytes != 0) return bytes < 0 ? -1 : 1;
  if (a.u.string->length != b.u.string->length) return a.u.string->length < b.u.string->length ? -1 : 1;
  return 0;
}

PDFOBJ PDFDOC::InsertNameTreeEntry(const PDFOBJ& tree, const PDFOBJ& key, const PDFOBJ& value) {
  std::vector<NAMETREEPAIR> pairs;
  CollectNameTreeEntries(pairs, tree);
  LogPrintf("num: %d\n", static_cast<int>(pairs.size() * 2));
  pairs.push_back({key, value});
  size_t wide = 0;
  for (const NAMETREEPAIR& pair : pairs) wide += IsUtf16Text(pair.key) ? 1 : 0;
  if (wide > 0 && wide < pairs.size()) {
    for (NAMETREEPAIR& pair : pairs) {
      if (!IsUtf16Text(pair.key)) pair.key = MakeUtf16Text(pair.key);
    }
  }
  // The new pair replaces an old one with the same key rather than adding a duplicate key.
  const PDFOBJ newKey = pairs.back().key;
  for (size_t i = 0; i + 1 < pairs.size(); ++i) {
    if (CompareNameTreeKeys(pairs[i].key, newKey) == 0) {
      pairs[i].value = value;
      pairs.pop_back();
      break;
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const NAMETREEPAIR& a, const NAMETREEPAIR& b) {
    return CompareNameTreeKeys(a.key, b.key) < 0;
  });
  PDFOBJ names;
  names.InitArray(static_cast<int>(pairs.size() * 2));
  for (size_t i = 0; i < pairs.size(); ++i) {
    names.u.array->elements[2 * i] = pairs[i].key;
    names.u.array->elements[2 * i + 1] = pairs[i].value;
  }
  PDFOBJ root;
  root.InitDict(3);
  root.DictPut(Atom(N_Names), names);
  return root;
}

void PDFDOC::BuildEmptyCatalog() {
  pdffile = nullptr;
  PDFOBJ pages;
  pages.InitDict(3);
  PDFOBJ typeName;
  typeName.SetName(Atom(N_Pages));
  pages.DictPut(Atom(N_Type), typeName);
  PDFOBJ kids;
  kids.InitArray(0);
  pages.DictPut(Atom(N_Kids), kids);
  PDFOBJ zero;
  zero.SetInt(0);
  pages.DictPut(Atom(N_Count), zero);
  PDFOBJ pagesRef;
  NewIndirectObject(pagesRef, pages);
  PDFOBJ root;
  root.InitDict(2);
  typeName.SetName(Atom(N_Catalog));
  root.DictPut(Atom(N_Type), typeName);
  root.DictPut(Atom(N_Pages), pagesRef);
  PDFOBJ rootRef;
  NewIndirectObject(rootRef, root);
  rootAsRead = rootRef;
  catalog = root;
  PDFOBJ trailer;
  trailer.InitDict(2);
  trailer.DictPut(Atom(N_Root), rootRef);
  sections.head->trailer = trailer;
  pageCount = 0;
}

PDFDOC* NewDocument(const char* password, int mode) {
  PDFDOC* doc = new PDFDOC;
  try {
    if (password) {
      const size_t length = std::min(std::strlen(password), static_cast<size_t>(kPasswordTextMax));
      std::memcpy(doc->password, password, length);
      doc->password[length] = '\0';
    }
    doc->messages.lineSink = g_hooks.lineSink;
    doc->BuildEmptyCatalog();
    doc->SetProfileFlags(mode & 0xFF);
    doc->profile.autoTag = (mode & 0x20) ? 1 : 0;
    doc->messages.pool.Clear();
  } catch (...) {
    delete doc;
    throw;
  }
  return doc;
}

PDFOSTREAM* ReadFileForDocument(PDFDOC* doc, const char* path) {
  FILTER* input = FILTER::OpenRead(path);
  if (!input) {
    // Asked for and not possible: the save fails rather than write a file without it.
    doc->Report(4, 34, path);
    ThrowIoError();
  }
  auto* data = new PDFOSTREAM;
  try {
    data->CopyFrom(input, INT64_MAX);
  } catch (...) {
    delete data;
    CloseAndDeleteFilter(&input);
    throw;
  }
  CloseAndDeleteFilter(&input);
  return data;
}

void AttachFileToDocument(PDFDOC* doc, const char* value) {
  std::string fields[3];
  const char* rest = value;
  const size_t limits[3] = {kRelationshipNameMax, kSubtypeNameMax, kAttachedFileNameMax};
  for (int i = 0; i < 3; ++i) {
    const char* colon = std::strchr(rest, ':');
    const size_t length = colon ? static_cast<size_t>(colon - rest) : std::strlen(rest);
    fields[i].assign(rest, std::min(length, limits[i]));
    rest = colon ? colon + 1 : rest + length;
  }
  const char* path = rest;
  LogPrintf("Attach file: %s\n", path);
  PDFOBJ fileName;
  fileName.InitString(fields[2].data(), fields[2].size());

  PDFOSTREAM* data = ReadFileForDocument(doc, path);

  PDFOBJ embedded;
  embedded.InitDict(4);
  if (!fields[1].empty()) embedded.DictPut(Atom(N_Subtype), NameValue(fields[1]));
  PDFOBJ embeddedRef;
  doc->NewIndirectObject(embeddedRef, embedded);
  FlateCompressStream(embedded, data, 0);

  PDFOBJ filespec;
  filespec.InitDict(6);
  PDFOBJ typeName;
  typeName.SetName(Atom(N_Filespec));
  filespec.DictPut(Atom(N_Type), typeName);
  if (!fields[0].empty()) filespec.DictPut(Atom(N_AFRelationship), NameValue(fields[0]));
  PDFOBJ ef;
  ef.InitDict(1);
  ef.DictPut(Atom(N_F), embeddedRef);
  filespec.DictPut(Atom(N_EF), ef);
  filespec.DictPut(Atom(N_F), fileName);
  filespec.DictPut(Atom(N_UF), Utf8ToUtf16Text(fields[2].data(), fields[2].size()));
  PDFOBJ filespecRef;
  doc->NewIndirectObject(filespecRef, filespec);

  PDFOBJ& catalog = doc->catalog;
  PDFOBJ oldAf = Resolved(catalog.DictGet(Atom(N_AF)));
  const int oldCount = oldAf.type == OBJ_ARRAY ? oldAf.u.array->count : 0;
  PDFOBJ af;
  af.InitArray(oldCount + 1);
  for (int i = 0; i < oldCount; ++i) af.u.array->elements[i] = oldAf.u.array->elements[i];
  af.u.array->elements[oldCount] = filespecRef;
  PDFOBJ afRef;
  doc->NewIndirectObject(afRef, af);
  catalog.DictPut(Atom(N_AF), afRef);

  PDFOBJ names = Resolved(catalog.DictGet(Atom(N_Names)));
  if (names.type != OBJ_DICT) {
    names.InitDict(1);
    PDFOBJ namesRef;
    doc->NewIndirectObject(namesRef, names);
    catalog.DictPut(Atom(N_Names), namesRef);
  }
  PDFOBJ tree = doc->InsertNameTreeEntry(names.DictGet(Atom(N_EmbeddedFiles)), fileName, filespecRef);
  PDFOBJ treeRef;
  doc->NewIndirectObject(treeRef, tree);
  names.DictPut(Atom(N_EmbeddedFiles), treeRef);
}

void MetaEdit(PDFDOC*, const char*) {
  // The metadata processor's edits come with the XMP subsystem; until then they fail visibly.
  ThrowUndefined();
}

void SetOwnerPassword(PDFDOC* doc, const char* value) {
  const size_t length = std::min(std::strlen(value), static_cast<size_t>(kPasswordTextMax));
  std::memcpy(doc->ownerPassword, value, length);
  doc->ownerPassword[length] = '\0';
}

void SetMagicComment(PDFDOC* doc, const char* value) { doc->magicComment = value; }

int64_t SaveTime() {
  // SOURCE_DATE_EPOCH fixes the save time, so two builds can be compared byte for byte.
  const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
  if (fixed && *fixed) return std::strtoll(fixed, nullptr, 10);
  return static_cast<int64_t>(std::time(nullptr));
}

void FormatPdfDate(int64_t seconds, char out[kPdfDateSize]) {
  const time_t when = static_cast<time_t>(seconds);
  struct tm local = {};
  localtime_r(&when, &local);
  const long offset = local.tm_gmtoff;
  const long magnitude = offset < 0 ? -offset : offset;
  if (offset == 0) {
    std::snprintf(out, kPdfDateSize, "D:%04d%02d%02d%02d%02d%02dZ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
  } else {
    std::snprintf(out, kPdfDateSize, "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                  magnitude / 3600, magnitude / 60 % 60);
  }
}

void WriteXmpMetadata(PDFDOC* doc) {
  // The XMP packet itself is the XMP subsystem's (g_writerPasses); the Info dictionary's date is
  // set here.
  if (!doc->sections.head || !doc->saving) return;
  if (g_writerPasses.writeXmpPacket) g_writerPasses.writeXmpPacket(doc);
  PDFOBJ info = Resolved(doc->sections.head->trailer.DictGet(Atom(N_Info)));
  if (info.type != OBJ_DICT) info.InitDict(7);
  char date[kPdfDateSize];
  FormatPdfDate(SaveTime(), date);
  PDFOBJ dateText;
  dateText.InitString(date);
  info.DictPut(Atom(N_ModDate), dateText);
  doc->saving = 0;
}
