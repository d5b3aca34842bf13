// Validation of a read packet against the schema tables of the PDF/A part (or PDF/E): every
// top-level property known or declared by the packet, every value of the shape and form its
// type asks for. Obvious repairs (a text where a language alternative belongs, one value where
// a container belongs, a URI without a scheme) change the store with a kind-1 finding.
#include <cctype>
#include <cstring>
#include <string>

#include "conformance/conformance_state.h"
#include "conformance/xmp_dates.h"
#include "conformance/xmp_processor.h"

namespace {

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Only the text is folded, so the prefix has to be given in lower case. A text shorter than the
// prefix ends the loop at its terminating zero, which differs from the prefix character.
bool StartsWithCaseless(const char* text, const char* prefix) {
  for (; *prefix; ++prefix, ++text)
    if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) return false;
  return true;
}

bool IsChoiceForm(const char* type) { return StartsWithCaseless(type, "open ") || StartsWithCaseless(type, "closed "); }

// The text forms of the XMP number and truth types: an Integer is [+-]digits, a Real
// [+-]digits[.digits] (or [+-].digits), a Boolean "True" or "False". Other simple types take any text.
bool HasFormOfType(const char* type, const char* value) {
  const bool integer = std::strcmp(type, "Integer") == 0;
  if (std::strcmp(type, "Boolean") == 0) return std::strcmp(value, "True") == 0 || std::strcmp(value, "False") == 0;
  if (!integer && std::strcmp(type, "Real") != 0) return true;
  // Skips one sign at most. For an empty value the sum is zero, the pointer stays on the
  // terminating zero and the digit count below makes the result false.
  const char* at = value + (*value == '+' || *value == '-');
  size_t digits = 0, fraction = 0;
  while (std::isdigit(static_cast<unsigned char>(*at))) ++at, ++digits;
  if (!integer && *at == '.')
    for (++at; std::isdigit(static_cast<unsigned char>(*at)); ++at) ++fraction;
  // The whole value must be used up and hold at least one digit: "-.5" is a Real, "+" is not, and
  // "1.5" fails as an Integer because reading stops at the point.
  return *at == '\0' && digits + fraction > 0;
}

}  // namespace

int XMPPROCESSOR::ValueGroup(const char* valueType) const {
  auto group = valueGroups_.find(valueType);
  return group == valueGroups_.end() ? kXmpTypeUnknown : group->second;
}

// A predefined type wins over one the packet declares for the same name. A null result means that
// the property is unknown.
const char* XMPPROCESSOR::PropertyType(const char* predicate) const {
  auto builtin = builtinProperties_[edition].find(predicate);
  if (builtin != builtinProperties_[edition].end()) return builtin->second;
  auto declared = declaredProperties_.find(predicate);
  return declared == declaredProperties_.end() ? nullptr : declared->second;
}

// Goes from the narrowest source to the widest: the field within its structure, the field by name
// alone, then the packet's declarations. A null structType skips the first step.
const char* XMPPROCESSOR::StructFieldType(const char* structType, const char* field) const {
  if (structType) {
    auto owned = builtinOwnedFields_[edition].find(KEY(structType, field));
    if (owned != builtinOwnedFields_[edition].end()) return owned->second;
  }
  auto builtin = builtinFields_[edition].find(field);
  if (builtin != builtinFields_[edition].end()) return builtin->second;
  auto declared = declaredFields_.find(field);
  return declared == declaredFields_.end() ? nullptr : declared->second;
}

void XMPPROCESSOR::ReadPdfaIdentification() {
  statedPart = statedLevel = 0;
  // Both sets must start empty: a node left in checkedNodes_ from an earlier run would be passed
  // over unchecked.
  valuePath_.clear();
  checkedNodes_.clear();
  XMPCURSOR cursor;
  cursor.subject = kXmpTopSubject;
  while (XMPTRIPLE* triple = NextTripleOfSubject(cursor)) {
    const char* value = triple->object;
    if (triple->predicate == vocabulary.pdfaidPart) {
      if (value[0] >= '1' && value[0] <= '3' && !value[1])
        statedPart = value[0] - '0';
      else
        Finding(3, 94, value);
    } else if (triple->predicate == vocabulary.pdfaidConformance) {
      if ((value[0] == 'A' || value[0] == 'B' || value[0] == 'U') && !value[1])
        statedLevel = value[0];
      else
        Finding(3, 93, value);
    }
    CheckKnownProperty(triple);
  }
  if (statedPart == 0) statedLevel = 0;
  // Level U came with PDF/A-2, so part 1 with U is a contradiction, and both values are cleared.
  // The test has to wait until the walk is over, because the two properties can come in either
  // order.
  if (statedPart == 1 && statedLevel == 'U') {
    Finding(3, 93, "U");
    statedPart = statedLevel = 0;
  }
  // k copies of one property: k - 1 findings, counted by predicate.
  std::unordered_map<const char*, int64_t> seen;
  // A second walk from the start, after the checks have taken out the unknown properties, so that
  // those are not counted as duplicates.
  cursor = XMPCURSOR();
  cursor.subject = kXmpTopSubject;
  while (XMPTRIPLE* triple = NextTripleOfSubject(cursor))
    if (++seen[triple->predicate] > 1) Finding(4, 322, triple->predicate);
  CloseGaps();
}

// Returns 1 if the property may stay and 0 if it was unknown and has been taken out.
int XMPPROCESSOR::CheckKnownProperty(XMPTRIPLE* triple) {
  if (checkMode == 0) return 1;
  const char* predicate = triple->predicate;
  if (const char* type = PropertyType(predicate)) {
    CheckValue(type, triple);
    return 1;
  }
  if (StartsWith(predicate, "exif:")) return 1;
  if (checkMode == 2 && predicate == vocabulary.pdfeVersion) {
    CheckValue(Intern("Text"), triple);
    return 1;
  }
  Finding(3, 99, predicate);
  // One finding covers all copies of the property. The search starts afresh each time and ends
  // because TakeOut removes the triple just found.
  for (XMPTRIPLE* same = FindTriple(kXmpTopSubject, predicate); same; same = FindTriple(kXmpTopSubject, predicate)) {
    TakeOut(same);
    ++changeCount;
  }
  return 0;
}

void XMPPROCESSOR::CheckValue(const char* valueType, XMPTRIPLE* triple) {
  const bool node = triple->qualifier == vocabulary.blank || triple->qualifier == vocabulary.resource;
  if (StartsWith(valueType, "alt ")) return CheckContainerItems(vocabulary.rdfAlt, valueType, triple);
  if (StartsWith(valueType, "bag ")) return CheckContainerItems(vocabulary.rdfBag, valueType, triple);
  if (StartsWith(valueType, "seq ")) return CheckContainerItems(vocabulary.rdfSeq, valueType, triple);
  if (IsChoiceForm(valueType)) {
    if (node) Finding(4, 65, triple->predicate);
    return;
  }
  const int group = ValueGroup(valueType);
  // A qualified value (a node with rdf:value and qualifiers such as xmpidq:Scheme) is checked
  // by its rdf:value; the qualifiers need no type.
  if (node && (group == kXmpTypeSimple || group == kXmpTypeUri || group == kXmpTypeDate)) {
    if (XMPTRIPLE* value = FindTriple(triple->object, vocabulary.rdfValue)) {
      // The inner value must not be a node itself, so the call goes down one level only.
      if (value->qualifier != vocabulary.blank && value->qualifier != vocabulary.resource) return CheckValue(valueType, value);
    }
  }
  switch (group) {
    case kXmpTypeDate: {
      if (node) return Finding(4, 64, triple->predicate);
      XMPDATE date;
      if (date.ParseXmp(triple->object, true) == 0) Finding(4, 58, triple->predicate, triple->object);
      return;
    }
    case kXmpTypeLangAlt: {
      const XMPTRIPLE* first = FirstItem(triple);
      if (first && first->qualifier == vocabulary.xDefault) return;
      if (!node && triple->qualifier == vocabulary.textLang) {
        MakeOneItemContainer(triple, vocabulary.rdfAlt, vocabulary.xDefault);
        return Finding(1, 85, triple->predicate);
      }
      return Finding(4, 85, triple->predicate);
    }
    case kXmpTypeStruct:
      if (node) return CheckStructFields(triple, valueType);
      return Finding(4, 66, triple->predicate, triple->object);
    case kXmpTypeSimple:
    case kXmpTypeUri:
      // Runs before the form test because it may replace the object: an Integer given as a bag
      // whose first item is "5" becomes the text "5" and then passes.
      CheckSimpleValue(triple, group == kXmpTypeUri);
      if (!HasFormOfType(valueType, triple->object)) Finding(4, 73, triple->predicate, triple->object);
      return;
    case kXmpTypeSchema:
      return;
    default:
      break;
  }
  auto declared = declaredTypes_.find(valueType);
  if (declared == declaredTypes_.end()) return Finding(4, 108, triple->predicate, valueType);
  // A declared type whose entry is marked blank is treated as a structure with fields; other
  // declared types take text and refuse a node.
  if (declaredValueTypes.At(declared->second).second == vocabulary.blank) {
    if (node) return CheckStructFields(triple, valueType);
    return Finding(4, 66, triple->predicate, triple->object);
  }
  if (node) Finding(4, 65, triple->predicate);
}

void XMPPROCESSOR::CheckSimpleValue(XMPTRIPLE* triple, bool uri) {
  if (triple->qualifier == vocabulary.blank || triple->qualifier == vocabulary.resource) {
    // A simple value given as a node or container: its first item (a text), or the empty text.
    Finding(1, 65, triple->predicate);
    const XMPTRIPLE* first = FirstItem(triple);
    const bool literal = first && first != triple && first->qualifier != vocabulary.blank &&
                         first->qualifier != vocabulary.resource;
    triple->object = literal ? first->object : vocabulary.empty;
    triple->qualifier = vocabulary.textLang;
    return;
  }
  if (!uri) return;
  const char* value = triple->object;
  if (std::isalpha(static_cast<unsigned char>(value[0])) && std::strchr(value, ':')) return;
  Finding(1, 67, triple->predicate, value);
  std::string fixed = std::strchr(value, '.') ? "http://" : "uuid:";
  fixed += value;
  triple->object = Intern(fixed.c_str());
}

void XMPPROCESSOR::MakeOneItemContainer(XMPTRIPLE* triple, const char* container, const char* itemQualifier) {
  const char* node = NewBlankNodeId();
  // The text must be saved before the next line puts the node id in its place.
  const char* text = triple->object;
  triple->object = node;
  triple->qualifier = vocabulary.blank;
  NewTriple(node, vocabulary.rdfType, container, vocabulary.resource);
  NewTriple(node, ItemPredicate(1), text, itemQualifier);
}

void XMPPROCESSOR::CheckContainerItems(const char* container, const char* valueType, XMPTRIPLE* triple) {
  // Interned because the item type starts in the middle of another string, and the type lookups
  // expect interned names.
  const char* itemType = Intern(valueType + 4);
  const bool node = triple->qualifier == vocabulary.blank || triple->qualifier == vocabulary.resource;
  XMPTRIPLE* type = node ? TypeOf(triple->object) : nullptr;
  const bool isContainer =
      type && (type->object == vocabulary.rdfAlt || type->object == vocabulary.rdfBag || type->object == vocabulary.rdfSeq);
  if (isContainer) {
    const char* items = triple->object;
    // Items are numbered from 1 without gaps, and the first missing number ends the walk.
    for (int64_t n = 1;; ++n) {
      XMPTRIPLE* item = FindTriple(items, ItemPredicate(n));
      if (!item) break;
      // A wrong container kind is corrected once, at the first item, by changing the node's type;
      // the items keep their numbers.
      if (n == 1 && type->object != container) {
        Finding(1, 69, triple->predicate, type->object, container);
        type->object = container;
        ++changeCount;
      }
      CheckValue(itemType, item);
    }
    return;
  }
  if (!node && triple->qualifier == vocabulary.textLang) {
    MakeOneItemContainer(triple, container, vocabulary.textLang);
    return Finding(1, 68, triple->predicate, container);
  }
  Finding(4, 68, triple->predicate, container);
}

void XMPPROCESSOR::CheckStructFields(XMPTRIPLE* triple, const char* structType) {
  const char* node = triple->object;
  // A field leading back into the structures being checked, or deeper than the bound, cannot
  // be an XMP value: it is taken out as a field the structure cannot hold.
  if (valuePath_.count(node) || static_cast<int32_t>(valuePath_.size()) >= kMaxXmpValueDepth) {
    Finding(3, 99, triple->predicate);
    triple->subject = vocabulary.deleted;
    return;
  }
  if (!checkedNodes_.insert(node).second) return;  // shared by two values: checked once
  valuePath_.insert(node);
  XMPCURSOR cursor;
  cursor.subject = node;
  while (XMPTRIPLE* field = NextTripleOfSubject(cursor)) {
    if (const char* type = StructFieldType(structType, field->predicate)) {
      CheckValue(type, field);
    } else {
      Finding(3, 99, field->predicate);
      field->subject = vocabulary.deleted;
    }
  }
  // Removed on leaving, so that a sibling value may refer to the same node without looking like a
  // cycle.
  valuePath_.erase(node);
}

void XMPPROCESSOR::CheckDeclaredValueType(const char* name, const char* valueType) {
  if (checkMode != 1 && checkMode != 2) return;
  const char* type = valueType;
  while (StartsWith(type, "alt ") || StartsWith(type, "bag ") || StartsWith(type, "seq ")) type += 4;
  if (IsChoiceForm(type)) return;
  // After the container words are skipped the pointer lies inside valueType, so the lookups need
  // the interned copy.
  type = Intern(type);
  if (ValueGroup(type) != kXmpTypeUnknown || declaredTypes_.count(type)) return;
  Finding(4, 108, name, valueType);
}

void ReadStatedPdfaIdentification(PDFDOC* doc) {
  CONFORMANCESTATE& state = ConformanceState(doc);
  XMPPROCESSOR& xmp = state.xmp;
  // The edition has to be set first, since it selects the tables against which the next call
  // checks each property.
  xmp.edition = doc->profile.pdfA1 ? kXmp2004 : kXmp2005;
  xmp.ReadPdfaIdentification();
  state.statedPdfaPart = xmp.statedPart;
  state.statedPdfaLevel = static_cast<char>(xmp.statedLevel);
}
