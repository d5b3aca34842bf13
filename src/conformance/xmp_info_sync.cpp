// The information dictionary and the XMP packet kept in step: the checking direction writes
// Info values into XMP and reports each difference; the save-time merge lets the newer side (by
// date) fill the other and carries the custom Info keys as "pdfx:" properties.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "conformance/metadata_stream.h"
#include "conformance/xmp_dates.h"
#include "conformance/xmp_processor.h"
#include "engine/api_log.h"
#include "engine/lexer.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"

namespace {

// U+2182, which stands before the four hexadecimal digits of an escaped key character.
constexpr char kEscapeMark[] = "\xE2\x86\x82";
// The mark's length in UTF-8 without the terminating null, which sizeof kEscapeMark would count as
// a fourth byte. CopyCustomToInfo compares and steps over exactly this many bytes.
constexpr size_t kEscapeMarkBytes = 3;

// Tells a reference to a node from a literal by the qualifier alone. For a node, object is not a
// text and must not be compared with or copied to an Info value.
bool IsNode(const XMPPROCESSOR& xmp, const XMPTRIPLE* triple) {
  return triple->qualifier == xmp.vocabulary.blank || triple->qualifier == xmp.vocabulary.resource;
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A processor without an owner counts as not report-only, so missing properties are added there.
bool ReportOnly(const XMPPROCESSOR& xmp) { return xmp.owner && xmp.owner->profile.reportOnly; }

// A top-level value replaced by a text (a container given as text loses its node).
void SetText(XMPPROCESSOR& xmp, XMPTRIPLE* triple, const char* text) {
  triple->object = text;
  // A literal keeps the qualifier it had. A former node has to change, or IsNode would go on
  // taking the new text for a node and LiteralText would return null for it.
  if (IsNode(xmp, triple)) triple->qualifier = xmp.vocabulary.textLang;
}

// The text of a literal item or value, or null for a node.
const char* LiteralText(const XMPPROCESSOR& xmp, const XMPTRIPLE* triple) {
  // A null triple is accepted, so the result of a lookup that found nothing can be passed straight
  // in.
  return triple && !IsNode(xmp, triple) ? triple->object : nullptr;
}

// The key stands for the instant, whatever the notation, so it can be compared by == and < with
// one from XmpDateKey.
int64_t PdfDateKey(const char* date) {
  XMPDATE parsed;
  return parsed.ParsePdf(date, true);
}

int64_t XmpDateKey(const char* date) {
  XMPDATE parsed;
  return parsed.ParseXmp(date, true);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Digits are absent here although IsNameChar allows them, so CustomPropertyName escapes them: the
// key "Run2" becomes "pdfx:Run", the mark and "0032", which CopyCustomToInfo decodes back to
// "Run2".
bool IsKeptLater(int32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || c == 0x203F ||
         c == 0x2040;
}

}  // namespace

namespace {

// A text property against the Info text: a different one is the first finding and takes the text;
// a missing one is the second and is added, except under reportOnly where that is asked.
void SyncText(XMPPROCESSOR& xmp, const char* property, const char* text, int changed, int added,
              bool reportOnlyAddsNothing) {
  if (XMPTRIPLE* triple = xmp.FindTriple(kXmpTopSubject, property)) {
    // This compares pointers, not characters. Equal texts share an address only when both are
    // interned, so a caller has to pass an interned text or an equal value would be reported as
    // different.
    if (triple->object == text) return;
    // Reported before the change, while object still holds the old text for the message.
    xmp.Finding(1, changed, triple->object, text);
    SetText(xmp, triple, text);
  } else if (!reportOnlyAddsNothing || !ReportOnly(xmp)) {
    xmp.Finding(1, added);
    xmp.SetTopLevelText(property, text);
  }
}

// An XMP date equal to the Info date at another zone offset (or precision) takes the Info's form:
// the two then read alike to a reader that compares their texts, not their instants.
void StateOneForm(XMPPROCESSOR& xmp, XMPTRIPLE* triple, const char* date) {
  const char* xmpForm = xmp.PdfDateToXmpDate(date, true);
  // An empty conversion result, a node or an identical text leaves the triple alone. For example,
  // 11:00 UTC in the packet and 12:00 at +01:00 in Info are one instant; the packet then takes the
  // second notation, without a finding.
  if (!*xmpForm || IsNode(xmp, triple) || std::strcmp(triple->object, xmpForm) == 0) return;
  SetText(xmp, triple, xmpForm);
}

}  // namespace

// The two numbers are the findings for a different and for a missing value. The final true keeps a
// missing property unreported and unadded under reportOnly; the keywords in SyncInfoToXmp pass
// false.
void XMPPROCESSOR::SetCreatorTool(const char* text) { SyncText(*this, vocabulary.xmpCreatorTool, text, 112, 113, true); }

void XMPPROCESSOR::SetProducer(const char* text) { SyncText(*this, vocabulary.pdfProducer, text, 97, 98, true); }

void XMPPROCESSOR::SetTitle(const char* text) {
  // The title text sits in an item of a container, so SyncText does not fit. The first item is
  // compared and changed in place; only when there is none is the property built anew.
  XMPTRIPLE* item = FirstItemDropRest(FindTriple(kXmpTopSubject, vocabulary.dcTitle));
  if (item) {
    if (item->object == text) return;
    Finding(1, 83, item->object, text);
    SetText(*this, item, text);
  } else if (!ReportOnly(*this)) {
    Finding(1, 84);
    SetLangAltProperty(vocabulary.dcTitle, text);
  }
}

void XMPPROCESSOR::SetCreateDate(const char* date) {
  XMPTRIPLE* triple = FindTriple(kXmpTopSubject, vocabulary.xmpCreateDate);
  if (triple) {
    // Dates are compared as instants, since the two notations differ in text even when they agree.
    if (PdfDateKey(date) == XmpDateKey(triple->object)) {
      StateOneForm(*this, triple, date);
      return;
    }
    Finding(1, 110, triple->object, date);
    SetText(*this, triple, PdfDateToXmpDate(date, true));
  } else if (!ReportOnly(*this)) {
    Finding(1, 111);
    SetTopLevelText(vocabulary.xmpCreateDate, PdfDateToXmpDate(date, true));
  }
}

void XMPPROCESSOR::SetModifyDate(const char* date) {
  // The converted form and the key are taken once, before any branch, because both ModifyDate and
  // MetadataDate below need them.
  const char* xmpForm = PdfDateToXmpDate(date, true);
  const int64_t key = PdfDateKey(date);
  if (XMPTRIPLE* triple = FindTriple(kXmpTopSubject, vocabulary.xmpModifyDate)) {
    if (XmpDateKey(triple->object) != key) {
      Finding(1, 115, triple->object, date);
      SetTopLevelText(vocabulary.xmpModifyDate, xmpForm);
    } else {
      StateOneForm(*this, triple, date);
    }
  } else if (ReportOnly(*this)) {
    // This also skips the MetadataDate test, so under reportOnly a packet without a ModifyDate
    // gets no finding 114.
    return;
  } else {
    Finding(1, 116);
    SetTopLevelText(vocabulary.xmpModifyDate, xmpForm);
  }
  if (owner && owner->profile.pdf20) return;
  XMPTRIPLE* metadataDate = FindTriple(kXmpTopSubject, vocabulary.xmpMetadataDate);
  // MetadataDate only moves forward: one equal to or later than the Info date stays, and a missing
  // one is not added.
  if (metadataDate && XmpDateKey(metadataDate->object) < key) {
    Finding(1, 114, metadataDate->object, date);
    SetText(*this, metadataDate, xmpForm);
  }
}

bool XMPPROCESSOR::HasTitle() {
  // An empty first item counts as no title, and so does a first item that is a node, for which
  // LiteralText gives null.
  const char* text = LiteralText(*this, FirstItem(FindTriple(kXmpTopSubject, vocabulary.dcTitle)));
  return text && *text;
}

const char* XMPPROCESSOR::GetInfoName(const PDFOBJ& info, PDFNAME* key) {
  PDFOBJ value = Resolved(info.DictGet(key));
  if (value.type != OBJ_NAME) return nullptr;
  const char* text = NameText(value);
  // An empty name becomes a visible placeholder, so a caller can tell it from the null returned
  // when the entry is missing or is not a name.
  return Intern(text && *text ? text : "(nullname)");
}

void XMPPROCESSOR::SyncInfoToXmp(PDFOBJ& info) {
  // Null means that Info has no text under the key. Each use below then skips the property, so a
  // value found only in XMP survives this direction.
  auto text = [&](PDFNAME* key) {
    PDFOBJ value = info.DictGet(key);
    return PdfTextToUtf8(value);
  };
  if (const char* title = text(Atom(N_Title))) SetTitle(title);
  // Author and Subject: the first item of dc:creator and dc:description.
  struct LISTPAIR {
    PDFNAME* key;
    const char* property;
    int changed;
    int added;
  };
  const LISTPAIR lists[] = {{Atom(N_Author), vocabulary.dcCreator, 59, 60},
                            {Atom(N_Subject), vocabulary.dcDescription, 61, 62}};
  for (const LISTPAIR& pair : lists) {
    const char* value = text(pair.key);
    if (!value) continue;
    XMPTRIPLE* item = FirstItemDropRest(FindTriple(kXmpTopSubject, pair.property));
    if (item) {
      // Again a pointer comparison of interned texts, as in SyncText.
      if (item->object == value) continue;
      Finding(1, pair.changed, item->object, value);
      SetText(*this, item, value);
    } else {
      Finding(1, pair.added);
      // The two properties have different containers in XMP: dc:creator is an ordered list of
      // names, dc:description a set of language alternatives.
      if (pair.property == vocabulary.dcCreator)
        SetContainerProperty(pair.property, value, vocabulary.rdfSeq);
      else
        SetLangAltProperty(pair.property, value);
    }
  }
  if (const char* keywords = text(Atom(N_Keywords))) SyncText(*this, vocabulary.pdfKeywords, keywords, 95, 96, false);
  if (const char* creator = text(Atom(N_Creator))) SetCreatorTool(creator);
  if (const char* producer = text(Atom(N_Producer))) SetProducer(producer);
  // NormalizeInfoDate returning null leaves the XMP date as it is, so the date setters run only
  // with a date to compare.
  if (const char* created = NormalizeInfoDate(info, Atom(N_CreationDate))) SetCreateDate(created);
  if (const char* modified = NormalizeInfoDate(info, Atom(N_ModDate))) SetModifyDate(modified);
}

void XMPPROCESSOR::UpdateOnSave() {
  // The packet is read only while the store is empty and unchanged; otherwise the merge works on
  // what an earlier read or change left there.
  if (changeCount == 0 && tripleCount == 0 && owner) {
    // The merge is part of a save, not a check: what the read finds is counted, not reported.
    const ReportRoutine routine = report;
    report = nullptr;
    CheckCatalogMetadata(owner, 0);
    report = routine;
  }
  // The merge needs checkMode 0 and a document with at least one section, whose trailer leads to
  // Info.
  if (checkMode != 0 || !owner || !owner->sections.head) return;
  PDFOBJ info = Resolved(owner->sections.head->trailer.DictGet(Atom(N_Info)));
  if (info.type != OBJ_DICT) return;
  const XMPTRIPLE* metadataDate = FindTriple(kXmpTopSubject, vocabulary.xmpMetadataDate);
  const char* modified = NormalizeInfoDate(info, Atom(N_ModDate));
  bool overwrite = false;
  // Info wins when the packet has no MetadataDate or an older one. On equal dates, or without a
  // usable ModDate, overwrite stays false and Info only fills gaps.
  if (modified) overwrite = !metadataDate || XmpDateKey(metadataDate->object) < PdfDateKey(modified);
  // The order matters. With overwrite set, the packet takes the Info values first, so the copy
  // back finds them equal; without it, existing packet values stay and the second call carries
  // them into Info. Reversed, stale packet values would replace newer Info entries.
  CopyInfoToXmp(overwrite, info);
  CopyXmpToInfo(info);
}

void XMPPROCESSOR::CopyInfoToXmp(bool overwrite, PDFOBJ& info) {
  if (info.type != OBJ_DICT) return;
  // Under overwrite every property counts as missing, so one test serves both filling and
  // replacing.
  auto missing = [&](const char* property) { return overwrite || !FindTriple(kXmpTopSubject, property); };
  PDFDICT* body = info.u.dict;
  for (int32_t slot = 0; slot < body->slotCount; ++slot) {
    PDFNAME* key = body->slots[slot].key;
    // A slot of the table may be unused and then has a null key.
    if (!key) continue;
    PDFOBJ value = body->slots[slot].value;
    const char* text = PdfTextToUtf8(value);
    if (!text) continue;
    if (key == Atom(N_Author)) {
      if (missing(vocabulary.dcCreator)) SetContainerProperty(vocabulary.dcCreator, text, vocabulary.rdfSeq);
    } else if (key == Atom(N_Title) || key == Atom(N_Subject)) {
      const char* property = key == Atom(N_Title) ? vocabulary.dcTitle : vocabulary.dcDescription;
      if (missing(property)) SetLangAltProperty(property, text);
    } else if (key == Atom(N_Creator) || key == Atom(N_Keywords) || key == Atom(N_Producer)) {
      const char* property = key == Atom(N_Creator)    ? vocabulary.xmpCreatorTool
                             : key == Atom(N_Keywords) ? vocabulary.pdfKeywords
                                                       : vocabulary.pdfProducer;
      if (missing(property)) SetTopLevelText(property, text);
    } else if (key == Atom(N_CreationDate)) {
      if (missing(vocabulary.xmpCreateDate)) SetTopLevelText(vocabulary.xmpCreateDate, PdfDateToXmpDate(text, false));
    } else if (key == Atom(N_ModDate)) {
      const char* date = PdfDateToXmpDate(text, false);
      if (missing(vocabulary.xmpModifyDate)) SetTopLevelText(vocabulary.xmpModifyDate, date);
      // ModDate also feeds MetadataDate, the date UpdateOnSave compares with ModDate to pick the
      // newer side.
      if (missing(vocabulary.xmpMetadataDate)) SetTopLevelText(vocabulary.xmpMetadataDate, date);
    } else if (overwrite && *text) {
      if (const char* name = CustomPropertyName(key->text)) SetTopLevelText(name, text);
    }
  }
}

namespace {

// The entry takes the text unless it holds it already.
void CopyToInfo(XMPPROCESSOR& xmp, PDFNAME* key, const char* text, PDFOBJ& info) {
  // A property that the packet lacks, or holds as a node, never clears the Info entry.
  if (!text) return;
  PDFOBJ entry = info.DictGet(key);
  if (xmp.PdfTextToUtf8(entry) != text) SetInfoText(info, key, text);
}

}  // namespace

void XMPPROCESSOR::CopyFirstItemToInfo(PDFNAME* key, const char* property, PDFOBJ& info) {
  // The first item only: the save keeps the other items (co-authors, other languages) as the
  // packet has them.
  CopyToInfo(*this, key, LiteralText(*this, FirstItem(FindTriple(kXmpTopSubject, property))), info);
}

void XMPPROCESSOR::CopyTextToInfo(PDFNAME* key, const char* property, PDFOBJ& info) {
  CopyToInfo(*this, key, LiteralText(*this, FindTriple(kXmpTopSubject, property)), info);
}

void XMPPROCESSOR::CopyDateToInfo(PDFNAME* key, const char* property, PDFOBJ& info) {
  const char* text = LiteralText(*this, FindTriple(kXmpTopSubject, property));
  // Unlike the plain texts, a date has to be parsed and rewritten in the PDF notation before it
  // goes into Info.
  if (!text) return;
  PDFOBJ entry = info.DictGet(key);
  if (PdfTextToUtf8(entry) == text) return;
  XMPDATE date;
  // A value that is no date leaves the entry: Info would get a date the packet never stated.
  if (date.ParseXmp(text, false) == 0) return;
  char pdfForm[kXmpDateTextSize];
  date.FormatPdf(pdfForm);
  PDFOBJ value;
  value.InitString(pdfForm);
  info.DictPut(key, value);
}

void XMPPROCESSOR::CopyCustomToInfo(const char* prefix, PDFOBJ& info) {
  const size_t prefixLength = std::strlen(prefix);
  // The rows are taken first: setting Info entries changes nothing in the store, but the walk
  // should not depend on that.
  XMPCURSOR cursor;
  cursor.subject = kXmpTopSubject;
  std::vector<XMPTRIPLE> rows;
  while (const XMPTRIPLE* triple = NextTripleOfSubject(cursor)) {
    if (triple->qualifier != vocabulary.textLang || !StartsWith(triple->predicate, prefix)) continue;
    // Producer and Keywords have their own copies in CopyXmpToInfo, and Trapped is left out of
    // Info altogether.
    if (triple->predicate == vocabulary.pdfProducer || triple->predicate == vocabulary.pdfKeywords ||
        triple->predicate == vocabulary.pdfTrapped)
      continue;
    rows.push_back(*triple);
  }
  for (const XMPTRIPLE& row : rows) {
    const char* rest = row.predicate + prefixLength;
    // A bare prefix with nothing after it would give an empty key.
    if (!*rest) continue;
    std::string key;
    bool valid = true;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(rest);
    const uint8_t* end = p + std::strlen(rest);
    uint32_t pendingHigh = 0;  // a character above U+FFFF comes as two escaped surrogates
    while (p < end && valid) {
      // The mark is tested before ordinary decoding, because it is itself a valid UTF-8 character
      // and would otherwise be copied into the key.
      if (static_cast<size_t>(end - p) >= kEscapeMarkBytes && std::memcmp(p, kEscapeMark, kEscapeMarkBytes) == 0) {
        p += kEscapeMarkBytes;
        uint32_t code = 0;
        // Exactly four digits belong to an escape. Fewer, or a character that is no hexadecimal
        // digit, reject the whole key.
        for (int i = 0; i < 4 && valid; ++i) {
          const int digit = p < end ? HexDigit(static_cast<char>(*p)) : -1;
          if (digit < 0) {
            valid = false;
            break;
          }
          LogPrintf("*s: %X\n", static_cast<unsigned>(digit));
          code = code << 4 | static_cast<uint32_t>(digit);
          ++p;
        }
        if (!valid) break;
        LogPrintf("code: %X\n", code);
        if (pendingHigh) {
          if (code < 0xDC00 || code > 0xDFFF) {
            valid = false;
            break;
          }
          // For example, DB80 then DC00 gives 0x10000 + (0x380 << 10) + 0 = 0xF0000, the reverse
          // of the split in CustomPropertyName.
          code = 0x10000 + ((pendingHigh - 0xD800) << 10) + (code - 0xDC00);
          pendingHigh = 0;
        } else if (code >= 0xD800 && code <= 0xDBFF) {
          pendingHigh = code;
          continue;
        }
        // A low surrogate without its high half is no character, and a zero would end the key
        // early wherever it is read as a C string.
        if ((code >= 0xD800 && code <= 0xDFFF) || code == 0) {
          valid = false;
          break;
        }
        scratch.Reset();
        scratch.AppendCodePoint(code);
        key += scratch.Terminate();
        continue;
      }
      const uint8_t* at = p;
      // A waiting high surrogate must be followed directly by another escape, so a plain character
      // here makes the key invalid. DecodeUtf8 moves p, which is why the start was kept in at.
      if (pendingHigh || DecodeUtf8(p, end) < 0) {
        valid = false;
        break;
      }
      key.append(reinterpret_cast<const char*>(at), static_cast<size_t>(p - at));
    }
    // A name that ends on a high surrogate is dropped too. Only this row is skipped; the others
    // still reach Info.
    if (!valid || pendingHigh || key.empty()) continue;
    SetInfoText(info, PDFNAME::InternBytes(key.data(), key.size()), row.object);
  }
}

void XMPPROCESSOR::CopyXmpToInfo(PDFOBJ& info) {
  if (info.ResolvedType() != OBJ_DICT) return;
  // Custom properties go first, so a standard one has the last word: "pdfx:Title" sets Title, then
  // dc:title replaces it if the packet has one. Likewise "pdfx:" overrides "pdf:" for the same
  // key.
  CopyCustomToInfo("pdf:", info);
  CopyCustomToInfo("pdfx:", info);
  CopyFirstItemToInfo(Atom(N_Title), vocabulary.dcTitle, info);
  CopyFirstItemToInfo(Atom(N_Author), vocabulary.dcCreator, info);
  CopyFirstItemToInfo(Atom(N_Subject), vocabulary.dcDescription, info);
  CopyTextToInfo(Atom(N_Keywords), vocabulary.pdfKeywords, info);
  CopyTextToInfo(Atom(N_Creator), vocabulary.xmpCreatorTool, info);
  CopyTextToInfo(Atom(N_Producer), vocabulary.pdfProducer, info);
  CopyDateToInfo(Atom(N_CreationDate), vocabulary.xmpCreateDate, info);
  CopyDateToInfo(Atom(N_ModDate), vocabulary.xmpModifyDate, info);
}

// Builds an XML name from an Info key. For example "My Key" becomes "pdfx:My", the mark, "0020"
// and "Key". Null is returned for an empty key or one that is not valid UTF-8, and CopyInfoToXmp
// then skips the entry.
const char* XMPPROCESSOR::CustomPropertyName(const char* key) {
  if (!key || !*key) return nullptr;
  std::string name = "pdfx:";
  const uint8_t* p = reinterpret_cast<const uint8_t*>(key);
  const uint8_t* end = p + std::strlen(key);
  char escape[16];
  auto escapeUnit = [&](uint32_t unit) {
    std::snprintf(escape, sizeof escape, "%04X", unit);
    name += kEscapeMark;
    name += escape;
  };
  for (bool first = true; p < end; first = false) {
    const uint8_t* at = p;
    const int32_t c = DecodeUtf8(p, end);
    if (c < 0) return nullptr;
    // The first character has the stricter test, since "-", "." and combining marks may not begin
    // a name.
    if (first ? IsNameStartChar(c) : IsKeptLater(c)) {
      name.append(reinterpret_cast<const char*>(at), static_cast<size_t>(p - at));
    } else if (c >= 0x10000) {
      // IsNameStartChar accepts characters up to 0xEFFFF, so only those from 0xF0000 reach this
      // split. 0xF0000 itself gives DB80 and DC00, each fitting the four digits of an escape.
      escapeUnit(0xD800 + ((c - 0x10000) >> 10));
      escapeUnit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      escapeUnit(static_cast<uint32_t>(c));
    }
  }
  return Intern(name.c_str());
}
