// PDF/A extension schemas: the declarations a packet makes of its own properties, value types
// and structure fields (read after every parse, in every check mode), and the descriptions the
// identification work adds for the properties it writes.
#include "conformance/xmp_processor.h"

namespace {

// One level of the declaration tree: its node, its values so far, and whether a description
// has begun that is not complete yet.
template <int N>
struct DESCRIPTION {
  // Subject whose triples belong to this level; null until the first item is met.
  const char* node = nullptr;
  // Null means not given yet; both Complete and the duplicate test rely on it.
  const char* values[N] = {};
  bool open = false;

  void Begin(const char* item) {
    node = item;
    Clear();
    open = true;
  }
  // Leaves node and open alone, so later triples of the same node are still recognised.
  void Clear() {
    for (const char*& value : values) value = nullptr;
  }
  // With a count only the leading values are required, so an optional value has to come last in
  // the enum of its level.
  bool Complete(int count = N) const {
    for (int i = 0; i < count; ++i)
      if (!values[i]) return false;
    return true;
  }
};

}  // namespace

// The row index is taken before the count grows, and the lookup stores that index rather than the
// pair, so a shape changed later in the row is seen through it.
void XMPPROCESSOR::AddDeclaredType(const char* name, const char* shape) {
  const int64_t row = declaredValueTypeCount++;
  XMPPAIR& pair = declaredValueTypes.At(row);
  pair.first = name;
  pair.second = shape;
  declaredTypes_.emplace(name, row);
}

// Walks the triples once, in packet order, and keeps only the current description of each level. A
// list must therefore be named before its items, and an item before its own triples. Names are
// compared as pointers, which holds only while triples and vocabulary share interned texts.
void XMPPROCESSOR::ReadExtensionSchemas() {
  const XMPVOCABULARY& v = vocabulary;
  // The enumerators index the values of a level and must keep the order of the keys array in its
  // branch, here and in the three enums below.
  enum { kPrefix, kSchema, kUri, kProperties, kValueTypes };
  enum { kCategory, kPropertyDescription, kPropertyName, kPropertyType };
  enum { kTypePrefix, kTypeDescription, kTypeName, kTypeUri, kFields };
  enum { kFieldName, kFieldType, kFieldDescription };
  const char* schemaList = nullptr;
  DESCRIPTION<5> schema;
  DESCRIPTION<4> property;
  DESCRIPTION<5> type;
  DESCRIPTION<3> field;
  const char* fieldPrefix = nullptr;  // of the type whose fields are being declared
  int64_t typeRow = -1;               // the row that type takes among the declared types
  bool typeHasFields = false;

  // Sets one value of a description; a key given twice is finding 79.
  auto set = [this](const char*& slot, const char* value) {
    if (slot)
      Finding(4, 79);
    else
      slot = value;
  };
  // Builds "prefix:name" in the shared scratch buffer; interning it at once frees the buffer for
  // the next name.
  auto joined = [this](const char* prefix, const char* name) {
    scratch.Reset();
    scratch.AppendText(prefix);
    scratch.AppendByte(':');
    scratch.AppendText(name);
    return Intern(scratch.Terminate());
  };
  // A list of descriptions: its type must be the given container, other triples are its items.
  auto listTriple = [&](const XMPTRIPLE& triple, const char* container, int code, auto& level) {
    if (triple.predicate == v.rdfType) {
      // A wrong container is only reported; its items are read all the same.
      if (triple.object != container) Finding(4, code);
    } else {
      level.Begin(triple.object);
    }
  };

  for (int64_t i = 0; i < tripleCount; ++i) {
    const XMPTRIPLE triple = triples[i];
    if (!triple.subject) continue;
    if (triple.subject == kXmpTopSubject) {
      if (triple.predicate == v.extensionSchemas) schemaList = triple.object;
    } else if (schemaList && triple.subject == schemaList) {
      listTriple(triple, v.rdfBag, 92, schema);
    } else if (schema.node && triple.subject == schema.node) {
      const char* const keys[] = {v.schemaPrefix, v.schemaSchema, v.schemaNamespaceUri, v.schemaProperty, v.schemaValueType};
      for (int k = 0; k < 5; ++k)
        if (triple.predicate == keys[k]) set(schema.values[k], triple.object);
    } else if (schema.values[kProperties] && triple.subject == schema.values[kProperties]) {
      // A further triple of the list while a description is open means that the previous one never
      // got all its values. Clearing the flag keeps it from being reported twice.
      if (property.open) Finding(4, 71);
      property.open = false;
      listTriple(triple, v.rdfSeq, 109, property);
    } else if (property.node && triple.subject == property.node) {
      const char* const keys[] = {v.propertyCategory, v.propertyDescription, v.propertyName, v.propertyValueType};
      for (int k = 0; k < 4; ++k)
        if (triple.predicate == keys[k]) set(property.values[k], triple.object);
      if (property.Complete()) {
        // The row takes the preferred prefix of a namespace the table knows, as predicates do.
        const int row = schema.values[kUri] ? KnownNamespaceRow(schema.values[kUri]) : -1;
        // The schema's URI counts only if it came before this point; without it the declared
        // prefix is used.
        const char* prefix = row >= 0 ? knownNamespaces[row].second : schema.values[kPrefix];
        const char* name = joined(prefix, property.values[kPropertyName]);
        XMPPAIR& pair = propertyRows.At(propertyRowCount++);
        pair.first = name;
        pair.second = property.values[kPropertyType];
        declaredProperties_.emplace(name, pair.second);
        // With the four values still set, another triple of this node would pass the test again
        // and add a second row.
        property.Clear();
        property.open = false;
      }
    } else if (schema.values[kValueTypes] && triple.subject == schema.values[kValueTypes]) {
      if (type.open) Finding(4, 72);
      type.open = false;
      listTriple(triple, v.rdfSeq, 109, type);
      // Only a new item starts a new type; the container's own rdf:type triple must not reset the
      // state.
      if (triple.predicate != v.rdfType) {
        typeHasFields = false;
        typeRow = -1;
        fieldPrefix = nullptr;
      }
    } else if (type.node && triple.subject == type.node) {
      const char* const keys[] = {v.typePrefix, v.typeDescription, v.typeType, v.typeNamespaceUri, v.typeField};
      for (int k = 0; k < 5; ++k)
        if (triple.predicate == keys[k]) set(type.values[k], triple.object);
      if (triple.predicate == v.typePrefix) {
        fieldPrefix = triple.object;
        // With two types declared this is row 2. If fields complete first, 2 < 2 fails and
        // typeHasFields makes the type a structure when it is added; if the type completes first,
        // the count is 3 and the field changes row 2 directly.
        typeRow = declaredValueTypeCount;
      }
      // The field list is left out of the four, since a type may have none. Such a type stays
      // "Text".
      if (type.Complete(4)) {
        AddDeclaredType(type.values[kTypeName], typeHasFields ? v.blank : Intern("Text"));
        const char* fields = type.values[kFields];
        type.Clear();
        // Field triples may follow the completed type and are recognised by this list, so it has
        // to outlive the Clear.
        type.values[kFields] = fields;
        type.open = false;
      }
    } else if (type.values[kFields] && triple.subject == type.values[kFields]) {
      if (field.open) Finding(4, 70);
      field.open = false;
      listTriple(triple, v.rdfSeq, 109, field);
    } else if (field.node && triple.subject == field.node) {
      const char* const keys[] = {v.fieldName, v.fieldValueType, v.fieldDescription};
      for (int k = 0; k < 3; ++k)
        if (triple.predicate == keys[k]) set(field.values[k], triple.object);
      if (field.Complete()) {
        const char* name = joined(fieldPrefix, field.values[kFieldName]);
        XMPPAIR& pair = structFieldRows.At(structFieldRowCount++);
        pair.first = name;
        pair.second = field.values[kFieldType];
        declaredFields_.emplace(name, pair.second);
        // Its type is a structure: at once when the type is declared already, else when it is.
        if (typeRow >= 0 && typeRow < declaredValueTypeCount)
          declaredValueTypes.At(typeRow).second = v.blank;
        else
          typeHasFields = true;
        field.Clear();
        field.open = false;
      }
    }
  }
  // The last description of each level has no later list triple to expose it, so it is tested
  // here.
  if (property.open) Finding(4, 71);
  if (type.open) Finding(4, 72);
  if (field.open) Finding(4, 70);
  // Runs after the walk because a field may name a type that is declared further on.
  for (int64_t row = 0; row < structFieldRowCount; ++row)
    CheckDeclaredValueType(structFieldRows.At(row).first, structFieldRows.At(row).second);
}

// Returns the list node under the key, or makes a blank node and types it as the container. A list
// that exists is used as it stands, whatever its type.
const char* XMPPROCESSOR::DescriptionList(const char* node, const char* key, const char* containerType) {
  if (const XMPTRIPLE* list = FindTriple(node, key)) return list->object;
  const char* list = NewBlankNodeId();
  SetTriple(node, key, list, vocabulary.blank);
  SetTriple(list, vocabulary.rdfType, containerType, vocabulary.resource);
  return list;
}

// Tries items 1, 2, 3 and so on up to the first gap. With two items and no match, missing becomes
// 3, the place for a new item; on a match it is not written. The value is compared as a pointer
// and must be interned.
const char* XMPPROCESSOR::FindListItem(const char* list, const char* key, const char* value, int64_t* missing) {
  for (int64_t i = 1;; ++i) {
    const XMPTRIPLE* item = FindTriple(list, ItemPredicate(i));
    if (!item) {
      *missing = i;
      return nullptr;
    }
    const XMPTRIPLE* named = FindTriple(item->object, key);
    if (named && named->object == value) return item->object;
  }
}

const char* XMPPROCESSOR::AddSchemaDescription(const char* prefix, const char* description) {
  const XMPVOCABULARY& v = vocabulary;
  prefix = Intern(prefix);
  const char* list = DescriptionList(kXmpTopSubject, v.extensionSchemas, v.rdfBag);
  const char* uri = v.empty;
  // The loop has no early exit, so the last row with this prefix decides.
  for (const XMPPAIR& row : knownNamespaces)
    if (row.second == prefix) uri = row.first;
  int64_t next = 0;
  // One description per namespace: a repeated call returns the existing node and does not touch
  // its texts.
  if (const char* found = FindListItem(list, v.schemaNamespaceUri, uri, &next)) return found;
  const char* node = NewBlankNodeId();
  SetTriple(list, ItemPredicate(next), node, v.resource);
  SetTriple(node, v.schemaPrefix, prefix, v.textLang);
  SetTriple(node, v.schemaSchema, description, v.textLang);
  SetTriple(node, v.schemaNamespaceUri, uri, v.textLang);
  return node;
}

const char* XMPPROCESSOR::AddPropertyDescription(const char* schema, const char* name, const char* valueType,
                                                 const char* description) {
  const XMPVOCABULARY& v = vocabulary;
  // FindListItem compares pointers, so the name has to be interned before the search.
  name = Intern(name);
  const char* list = DescriptionList(schema, v.schemaProperty, v.rdfSeq);
  int64_t next = 0;
  // A property already described keeps its type and description, even if the arguments differ.
  if (const char* found = FindListItem(list, v.propertyName, name, &next)) return found;
  const char* node = NewBlankNodeId();
  SetTriple(list, ItemPredicate(next), node, v.resource);
  SetTriple(node, v.propertyCategory, "internal", v.textLang);
  SetTriple(node, v.propertyDescription, description, v.textLang);
  SetTriple(node, v.propertyName, name, v.textLang);
  SetTriple(node, v.propertyValueType, valueType, v.textLang);
  return node;
}
