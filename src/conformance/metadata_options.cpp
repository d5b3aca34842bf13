/*
 * Applies one option text to the document's XMP store and its Info dictionary, and leaves the
 * result as the catalogue's metadata stream. Adding and removing share a path: the text is split
 * into key and value, the key's prefix picks the custom or the standard branch, the store and Info
 * are changed, and RebuildMetadataStream writes the store out. Replacing goes round the store: the
 * text itself becomes the stream, and the store is then started empty.
 */
#include "conformance/metadata_options.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "conformance/conformance_state.h"
#include "conformance/metadata_stream.h"
#include "conformance/xmp_dates.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/xref.h"

namespace {

constexpr size_t kMaxMetaKeyBytes = 127;
constexpr char kCustomPrefix[] = "pdfx:";

// The key is the text before its second colon, the value the text after it; a text with fewer
// than two colons is all key.
std::string SplitKey(const char* text, const char** value) {
  // With "dc:title:Part 1: Intro" the second colon is at offset 8, so the key is "dc:title" and
  // the value "Part 1: Intro"; later colons stay in the value.
  const char* first = std::strchr(text, ':');
  const char* second = first ? std::strchr(first + 1, ':') : nullptr;
  const size_t length = second ? static_cast<size_t>(second - text) : std::strlen(text);
  *value = second ? second + 1 : "";
  // Cutting a long key does not move the value, which still starts after the second colon and
  // points into the caller's text.
  return std::string(text, std::min(length, kMaxMetaKeyBytes));
}

bool IsCustomKey(const std::string& key) { return key.compare(0, std::strlen(kCustomPrefix), kCustomPrefix) == 0; }

PDFOBJ InfoDictionary(PDFDOC* doc) {
  if (!doc->sections.head) return PDFOBJ();
  return Resolved(doc->sections.head->trailer.DictGet(Atom(N_Info)));
}

// The Info key of a standard property, or null.
PDFNAME* StandardInfoKey(const XMPPROCESSOR& xmp, const char* property) {
  const XMPVOCABULARY& v = xmp.vocabulary;
  const struct {
    const char* property;
    PredefinedName key;
  } kPairs[] = {{v.dcTitle, N_Title},          {v.dcCreator, N_Author},         {v.dcDescription, N_Subject},
                {v.pdfKeywords, N_Keywords},   {v.xmpCreatorTool, N_Creator},   {v.pdfProducer, N_Producer},
                {v.xmpCreateDate, N_CreationDate}, {v.xmpModifyDate, N_ModDate}};
  // The match is by address, not by spelling, so the property must be a pointer interned by this
  // same processor.
  for (const auto& pair : kPairs)
    if (pair.property == property) return Atom(pair.key);
  return nullptr;
}

}  // namespace

void MetaAdd(PDFDOC* doc, const char* text) {
  XMPPROCESSOR& xmp = ConformanceState(doc).xmp;
  const char* valueText = nullptr;
  const std::string key = SplitKey(text, &valueText);
  PDFOBJ info = InfoDictionary(doc);
  if (IsCustomKey(key)) {
    xmp.UpdateOnSave();
    const std::string rest = key.substr(std::strlen(kCustomPrefix));
    const char* value = xmp.Intern(valueText);
    // A null name leaves the store as it is, yet Info below still gets the entry unless the name
    // part is empty.
    if (const char* name = xmp.CustomPropertyName(rest.c_str())) xmp.SetTopLevelText(name, value);
    if (info.type == OBJ_DICT && !rest.empty()) SetInfoText(info, PDFNAME::InternBytes(rest.data(), rest.size()), value);
  } else {
    xmp.UpdateOnSave();
    // Such a key would make a packet that is not well-formed; the save ends before any output.
    if (!xmp.IsWritableName(key.c_str())) ThrowRangeCheck();
    // Interned so that the pointer comparisons below can pick the form: language alternative,
    // ordered container or plain text.
    const char* name = xmp.Intern(key.c_str());
    const char* value = xmp.Intern(valueText);
    if (name == xmp.vocabulary.dcTitle || name == xmp.vocabulary.dcDescription)
      xmp.SetLangAltProperty(name, value);
    else if (name == xmp.vocabulary.dcCreator)
      xmp.SetContainerProperty(name, value, xmp.vocabulary.rdfSeq);
    else
      xmp.SetTopLevelText(name, value);
    // Standard keys reach Info by way of the store; just custom keys are put there directly.
    if (info.type == OBJ_DICT) xmp.CopyXmpToInfo(info);
  }
  RebuildMetadataStream(doc);
}

void MetaRemove(PDFDOC* doc, const char* text) {
  XMPPROCESSOR& xmp = ConformanceState(doc).xmp;
  xmp.UpdateOnSave();
  const char* ignored = nullptr;
  const std::string key = SplitKey(text, &ignored);
  PDFOBJ info = InfoDictionary(doc);
  if (IsCustomKey(key)) {
    const std::string rest = key.substr(std::strlen(kCustomPrefix));
    if (const char* name = xmp.CustomPropertyName(rest.c_str())) xmp.RemoveTopLevelProperty(name);
    if (info.type == OBJ_DICT && !rest.empty()) info.DictRemove(PDFNAME::InternBytes(rest.data(), rest.size()));
  } else {
    const char* name = xmp.Intern(key.c_str());
    xmp.RemoveTopLevelProperty(name);
    // Null for a property outside the table; then only the packet loses it.
    PDFNAME* infoKey = StandardInfoKey(xmp, name);
    if (infoKey && info.type == OBJ_DICT) info.DictRemove(infoKey);
  }
  RebuildMetadataStream(doc);
}

void MetaReplace(PDFDOC* doc, const char* text) {
  auto data = std::make_unique<PDFOSTREAM>();
  data->Write(text, static_cast<int64_t>(std::strlen(text)));
  // Ownership passes with release(), so the buffer must not be used or freed here afterwards.
  StoreMetadataStream(doc, data.release());
  // An empty store with no change: the next merge or check reads the new packet.
  ConformanceState(doc).xmp.BeginRead(nullptr);
}
