// XMPPROCESSOR: the XMP metadata of one document, held in its CONFORMANCESTATE. A packet is read
// by the lexer (xmp_lexer.cpp) and the RDF reader (xmp_reader.cpp) into a flat store of triples
// (xmp_store.cpp), checked against the schema tables of the PDF/A part (xmp_schemas.cpp,
// xmp_schema_tables.cpp, xmp_extension.cpp); dates and PDF text strings are converted in
// xmp_dates.cpp and xmp_text.cpp.
//
// Every text the processor keeps is pooled, so texts compare by identity; the one exception is
// the document's own subject kXmpTopSubject, a fixed text compared by identity as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "conformance/xmp_limits.h"
#include "engine/filter.h"
#include "engine/growarray.h"
#include "engine/stringpool.h"

class PDFDOC;
class PDFOBJ;
struct PDFNAME;

// The subject of the document's own description.
extern const char kXmpTopSubject[];

// One statement of the store; texts are pooled, compared by identity.
// qualifier: the xml:lang in force ("text-lang" when none), the rdf:datatype of an empty
// property element, "blank" for a nested node, "resource" for rdf:resource, a nested rdf:about,
// parseType Resource and a typed node's "rdf:type", "type" for an rdf:type attribute.
struct XMPTRIPLE {
  const char* subject = nullptr;
  const char* predicate = nullptr;
  const char* object = nullptr;
  const char* qualifier = nullptr;
};

struct XMPPAIR {
  const char* first = nullptr;
  const char* second = nullptr;
};

// The scratch buffer shared by the lexer, the reader and the name builders: a text built here
// lives until the next Reset, so callers intern it at once.
class XMPBUFFER {
 public:
  void Reset() { used = 0; }
  void AppendByte(int byte) { bytes.At(static_cast<int64_t>(used++)) = static_cast<char>(byte); }
  // UTF-8 of the code point (at most U+10FFFF).
  void AppendCodePoint(uint32_t codePoint);
  // The bytes of the text; a null text appends nothing.
  void AppendText(const char* text);
  // Appends a NUL and returns the start of the text.
  const char* Terminate();

  size_t used = 0;

 private:
  GROWARRAY<char> bytes;
};

enum XMPTOKENKIND : int32_t {
  kXmpWhitespace = 0,
  kXmpStartTag = 1,  // also an attribute of the start tag before it
  kXmpEndTag = 2,    // also a self-closed element
  kXmpInstruction = 3,
  kXmpComment = 4,
  kXmpCData = 5,
  kXmpText = 6,
  kXmpEndOfInput = 7,
};

struct XMPTOKEN {
  int32_t kind = kXmpEndOfInput;
  const char* prefix = nullptr;           // as written, or null
  const char* preferredPrefix = nullptr;  // of the namespace in the known table, or null
  const char* nameSpace = nullptr;
  const char* localName = nullptr;
  const char* text = nullptr;  // attribute value, character data, instruction, comment, CDATA

  // Equal kinds; tags by namespace and local name, the other kinds by text.
  static bool Matches(const XMPTOKEN& a, const XMPTOKEN& b);
  static bool Differs(const XMPTOKEN& a, const XMPTOKEN& b) { return !Matches(a, b); }
};

struct XMPNAMESPACE {
  const char* declaredPrefix = nullptr;   // null for a default-namespace declaration
  const char* preferredPrefix = nullptr;  // of the declared URI in the known table, or null
  const char* declaredUri = nullptr;
  const char* uriInForce = nullptr;  // the standard URI for a misbound PDF/A schema prefix
  int32_t depth = 0;
};

struct XMPELEMENT {
  int32_t tokenBase = 0;
  int32_t itemCounter = 0;             // rdf:li children met at this level
  const char* localName = nullptr;     // of the element started at this level
  const char* language = nullptr;      // xml:lang in force at this level
};

// A walk over the triples of one subject (NextTripleOfSubject).
struct XMPCURSOR {
  const char* subject = nullptr;
  int64_t index = -1;
};

// The start tags the reader recognises, prebuilt with their namespaces.
enum XMPSYNTAXTOKEN {
  kXmpRdfDescription,
  kXmpRdfID,
  kXmpRdfRDF,
  kXmpRdfAbout,
  kXmpRdfAboutEach,
  kXmpRdfAboutEachPrefix,
  kXmpRdfBagID,
  kXmpRdfDatatype,
  kXmpRdfLi,
  kXmpRdfNodeID,
  kXmpRdfParseType,
  kXmpRdfResource,
  kXmpRdfType,
  kXmpXapmeta,
  kXmpXmpmeta,
  kXmpXmlLang,
  kXmpSyntaxTokenCount
};

// The byte form the packet's characters come in (from its byte-order mark or first bytes).
enum XMPENCODING : int32_t { kXmpUtf8, kXmpUtf16LE, kXmpUtf16BE, kXmpUtf32LE, kXmpUtf32BE };

// Which edition of XMP the built-in schema tables follow: 2004 for PDF/A-1, 2005 for
// PDF/A-2 and 3 and PDF/E.
enum XMPEDITION : int32_t { kXmp2004 = 0, kXmp2005 = 1, kXmpEditionCount = 2 };

// The checks a value type gets (XMPPROCESSOR::CheckValue).
enum XMPVALUEGROUP : int {
  kXmpTypeUnknown,  // neither built in nor a form: a declared type, or finding 108
  kXmpTypeSimple,
  kXmpTypeUri,  // URI and URL: a simple type whose text needs a scheme
  kXmpTypeDate,
  kXmpTypeLangAlt,
  kXmpTypeStruct,
  kXmpTypeSchema,
};

// Rows of the known-namespace table with a meaning of their own.
constexpr int kXmpRowPdfaid = 0;
constexpr int kXmpRowLastPdfaSchema = 5;  // rows 1 to 5: the extension-schema namespaces
constexpr int kXmpRowRdf = 24;
constexpr int kXmpRowXml = 25;
constexpr int kXmpKnownNamespaceCount = 35;

// Pooled texts the processor compares with.
struct XMPVOCABULARY {
  const char* xml;
  const char* xmlns;
  const char* lang;
  const char* resourceParseType;  // "Resource"
  const char* rdfType;
  const char* rdfAlt;
  const char* rdfBag;
  const char* rdfSeq;
  const char* rdfValue;
  const char* blank;
  const char* resource;
  const char* type;
  const char* xDefault;
  const char* textLang;
  const char* empty;
  const char* deleted;  // "?deleted?"
  const char* extensionSchemas;
  const char* schemaPrefix;
  const char* schemaSchema;
  const char* schemaNamespaceUri;
  const char* schemaProperty;
  const char* schemaValueType;
  const char* propertyCategory;
  const char* propertyDescription;
  const char* propertyName;
  const char* propertyValueType;
  const char* typePrefix;
  const char* typeDescription;
  const char* typeField;
  const char* typeType;
  const char* typeNamespaceUri;
  const char* fieldName;
  const char* fieldValueType;
  const char* fieldDescription;
  const char* pdfaidConformance;
  const char* pdfaidPart;
  const char* dcTitle;
  const char* dcCreator;
  const char* dcDescription;
  const char* pdfKeywords;
  const char* xmpCreatorTool;
  const char* pdfProducer;
  const char* xmpCreateDate;
  const char* xmpModifyDate;
  const char* xmpMetadataDate;
  const char* pdfTrapped;
  const char* pdfeVersion;
};

class XMPPROCESSOR {
 public:
  // The routine findings go to (PDFDOC::Report); null switches the reports off.
  typedef int (PDFDOC::*ReportRoutine)(int kind, int code, const char* text1, const char* text2,
                                       const char* text3, const char* text4);

  XMPPROCESSOR();
  ~XMPPROCESSOR();
  XMPPROCESSOR(const XMPPROCESSOR&) = delete;
  XMPPROCESSOR& operator=(const XMPPROCESSOR&) = delete;

  // Whether the store holds any property.
  bool HasProperties() const { return tripleCount > 0; }
  // The pooled copy of a text.
  const char* Intern(const char* text) { return pool.Intern(text); }

  // ---- Findings (xmp_processor.cpp). Kind 4 adds to the error count, kinds 1 and 3 to the
  // change count; the hook, when set, receives it as well.
  void Finding(int kind, int code, const char* text1 = nullptr, const char* text2 = nullptr,
               const char* text3 = nullptr, const char* text4 = nullptr);

  // ---- Reading a packet.
  // Starts a read of the decoded packet, which the processor takes and deletes: the reading
  // state is reset, the packet loaded into memory and its encoding recognised. A packet larger
  // than kMaxXmpPacketBytes is finding 122 and leaves no input. Then ReadXmlDecl,
  // NextSignificantToken and Parse read it, or ReadPacket does all three.
  void BeginRead(FILTER* packet);
  void ReadPacket();
  // Drops the input: every following token is the end of input.
  void CloseInput();

  // ---- Lexer (xmp_lexer.cpp).
  int ReadChar();
  void PushBack(int c);
  int MatchText(const char* text);
  int MatchTextCaseless(const char* text);
  int SkipSpace();
  int ReadEquals();
  int ReadXmlDecl();
  int ScanName(const char** name);
  int ScanCharData(int terminator);
  void PushNamespace(const char* prefix, const char* uri);
  void PopNamespaces();
  int ScanToken();
  int NextToken();
  int NextSignificantToken();
  XMPTOKEN& CurrentToken() { return tokens.At(tokenBase); }
  void LeaveElement();
  const XMPTOKEN* FindAttribute(const XMPTOKEN& token);
  const char* QualifiedName(const XMPTOKEN& token);
  const char* TokenName(const XMPTOKEN& token);
  // xml:lang in force inside the element whose start tag is current.
  const char* LanguageInForce() { return elementStack.At(depth).language; }

  // ---- RDF reader (xmp_reader.cpp).
  void Parse();
  void ReadXpacketPI();
  void ParseRdfRoot();
  void ParseNodeElement(bool topLevel);
  void ParsePropertyElements(const char* subject);
  void ParsePropertyElement(const char* subject);
  bool IsPropertyAttribute(const XMPTOKEN& token) const;

  // ---- Triple store (xmp_store.cpp). Lookups return the first match in store order.
  void AppendTriple(const char* subject, const char* predicate, const char* object, const char* qualifier);
  void SetTriple(const char* subject, const char* predicate, const char* object, const char* qualifier);
  XMPTRIPLE* FindTriple(const char* subject, const char* predicate);
  XMPTRIPLE* NextTripleOfSubject(XMPCURSOR& cursor);
  XMPTRIPLE* FirstItem(XMPTRIPLE* triple);
  XMPTRIPLE* FirstItemDropRest(XMPTRIPLE* triple);
  void RemoveTopLevelProperty(const char* name);
  void SetTopLevelText(const char* name, const char* value);
  void SetTopLevelValue(const char* name, const char* value);
  void SetLangAltProperty(const char* name, const char* text);
  void SetContainerProperty(const char* name, const char* text, const char* containerType);
  const char* NewBlankNodeId();
  // The pooled container item predicate 'rdf:_N'.
  const char* ItemPredicate(int64_t n);
  // The triple of an rdf:type of the node, or null when it is no container or typed node.
  XMPTRIPLE* TypeOf(const char* node) { return FindTriple(node, vocabulary.rdfType); }
  // Takes a triple out of every lookup; RemoveTopLevelProperty and the end of a validation
  // close the gaps, which moves the triples after them (pointers and cursors go stale).
  void TakeOut(XMPTRIPLE* triple);
  void CloseGaps();
  // The blank-node id the next NewBlankNodeId gives.
  const char* PeekBlankNodeId();

  // ---- Schemas and validation (xmp_schemas.cpp, xmp_extension.cpp).
  void ReadExtensionSchemas();
  void ReadPdfaIdentification();
  int CheckKnownProperty(XMPTRIPLE* triple);
  void CheckValue(const char* valueType, XMPTRIPLE* triple);
  void CheckContainerItems(const char* container, const char* valueType, XMPTRIPLE* triple);
  // structType: the structure the node is a value of, for fields whose type depends on it.
  void CheckStructFields(XMPTRIPLE* triple, const char* structType = nullptr);
  void CheckDeclaredValueType(const char* name, const char* valueType);
  const char* AddSchemaDescription(const char* prefix, const char* description);
  const char* AddPropertyDescription(const char* schema, const char* name, const char* valueType,
                                     const char* description);
  // The type of a top-level property in the built-in tables and the packet's declarations, or
  // null; the check group of a value type.
  const char* PropertyType(const char* predicate) const;
  int ValueGroup(const char* valueType) const;
  // The built-in type names and the structure fields of an edition, for the tests of the tables.
  const std::unordered_map<const char*, const char*>& BuiltinFields(XMPEDITION which) const {
    return builtinFields_[which];
  }

  // ---- Dates and PDF text (xmp_dates.cpp, xmp_text.cpp).
  const char* PdfDateToXmpDate(const char* text, bool strict);
  // The PDF text string (a reference is resolved) as pooled UTF-8, or null for anything but a
  // string. Normalises the string itself: FF FE order becomes FE FF, control characters "?".
  const char* PdfTextToUtf8(PDFOBJ& value);
  const char* NormalizeInfoDate(PDFOBJ& info, PDFNAME* key);
  const char* SetInfoDateNow(PDFOBJ& info, PDFNAME* key);

  // ---- State, in the order of the design; what a read resets is said in BeginRead.
  FILTER* input = nullptr;  // the packet being read, owned; null when none or after a lexer stop
  XMPBUFFER scratch;
  STRINGPOOL pool;
  GROWARRAY<XMPNAMESPACE> namespaceStack;
  GROWARRAY<XMPTOKEN> tokens;
  GROWARRAY<XMPELEMENT> elementStack;
  std::deque<XMPTRIPLE> triples;  // appends keep pointers to earlier triples valid
  XMPPAIR knownNamespaces[kXmpKnownNamespaceCount];  // {URI, preferred prefix}
  GROWARRAY<XMPPAIR> undeclaredNamespaces;           // {URI, prefix}
  GROWARRAY<XMPPAIR> propertyRows;        // declared by the packet: {name, value type}
  GROWARRAY<XMPPAIR> structFieldRows;     // declared by the packet: {name, value type}
  GROWARRAY<XMPPAIR> declaredValueTypes;  // {type name, "Text" or "blank"}; kept across reads
  int32_t depth = 0;
  int32_t tokenDepth = 0;
  int32_t namespaceCount = 0;
  int32_t selfClosing = 0;
  int32_t tokenOffset = 0;
  int32_t attributeCount = 0;
  int32_t tokenBase = 0;
  int64_t tripleCount = 0;
  int64_t undeclaredCount = 0;
  int64_t propertyRowCount = 0;
  int64_t structFieldRowCount = 0;
  int64_t declaredValueTypeCount = 0;
  int32_t checkMode = 0;  // 0 none, 1 PDF/A, 2 PDF/E
  int32_t tokenKind = -1;
  int32_t pendingKind = -1;
  XMPTOKEN syntaxTokens[kXmpSyntaxTokenCount];
  XMPVOCABULARY vocabulary{};
  int32_t blankNodeCounter = 0;
  int32_t packetFlags = 0;  // bit 0: xpacket begin read, bit 1: xpacket end read, bit 2: refused
  int32_t statedLevel = 0;  // 'A', 'B', 'U' or 0
  int32_t statedPart = 0;   // 1, 2, 3 or 0
  int changeCount = 0;
  PDFOSTREAM output;  // the packet being written
  PDFDOC* owner = nullptr;
  ReportRoutine report = nullptr;
  int errorCount = 0;

  // Characters given back to the input (ReadXmlDecl gives back up to four), newest last.
  int32_t pushedBack[8] = {};
  int32_t pushedCount = 0;
  XMPENCODING encoding = kXmpUtf8;
  int32_t charDataHasText = 0;  // ScanCharData met a character other than white space
  int32_t traceTriples = 0;
  XMPEDITION edition = kXmp2005;

 private:
  struct CHAIN {
    int64_t head = -1;
    int64_t tail = -1;
  };
  struct LINKS {
    int64_t nextOfSubject = -1;
    int64_t nextOfKey = -1;
  };
  struct PAIRHASH {
    size_t operator()(const std::pair<const char*, const char*>& key) const {
      return std::hash<const void*>()(key.first) * 31 + std::hash<const void*>()(key.second);
    }
  };
  typedef std::pair<const char*, const char*> KEY;

  void InternTables();
  void ResetReadState();
  int DecodeNextChar();
  int BadCharacter(int32_t code);
  int ScanReference();
  int ScanStartTag(int first);
  int ScanEndTag();
  int ScanSection(int32_t kind);
  const XMPNAMESPACE* FindNamespace(const char* prefix) const;
  int KnownNamespaceRow(const char* uri) const;
  void LinkTriple(int64_t index);
  void RebuildIndex();
  XMPTRIPLE* NewTriple(const char* subject, const char* predicate, const char* object, const char* qualifier);
  const char* StructFieldType(const char* structType, const char* field) const;
  void CheckSimpleValue(XMPTRIPLE* triple, bool uri);
  void MakeOneItemContainer(XMPTRIPLE* triple, const char* container, const char* itemQualifier);
  void AddDeclaredType(const char* name, const char* shape);
  // The list node under (node, key), made with its container type when missing; the item of a
  // list whose first key triple has the value, or null and the first missing item number.
  const char* DescriptionList(const char* node, const char* key, const char* containerType);
  const char* FindListItem(const char* list, const char* key, const char* value, int64_t* missing);
  // prefix:local or local; 0 when the first name fails, -1 when the local name after ":" does
  // (the first name is then the local name too).
  int ScanQualifiedName(const char** prefix, const char** local);

  std::deque<LINKS> links_;
  std::unordered_map<const char*, CHAIN> subjectChains_;
  std::unordered_map<KEY, CHAIN, PAIRHASH> keyChains_;
  int64_t removedCount_ = 0;
  std::unordered_map<const char*, int> namespaceRows_;  // known URI -> row
  std::unordered_set<KEY, PAIRHASH> undeclaredSet_;
  // Built-in tables of each edition: property -> type, (structure, field) -> type, field -> type.
  std::unordered_map<const char*, const char*> builtinProperties_[kXmpEditionCount];
  std::unordered_map<KEY, const char*, PAIRHASH> builtinOwnedFields_[kXmpEditionCount];
  std::unordered_map<const char*, const char*> builtinFields_[kXmpEditionCount];
  std::unordered_map<const char*, int> valueGroups_;  // built-in value type -> group
  std::unordered_map<const char*, const char*> declaredProperties_;  // first row of a name
  std::unordered_map<const char*, const char*> declaredFields_;
  std::unordered_map<const char*, int64_t> declaredTypes_;  // type name -> row
  // The structures on the path validation is in, and the nodes it has checked.
  std::unordered_set<const char*> valuePath_;
  std::unordered_set<const char*> checkedNodes_;
};

// The identification reader of the check driver (g_checkPasses.readPdfaIdentification): reads
// the stated PDF/A part and level of the document's store into its CONFORMANCESTATE, validating
// the store under the profile's check mode.
void ReadStatedPdfaIdentification(PDFDOC* doc);

// XML white space: tab, LF, CR, space.
inline bool IsXmlSpace(int c) { return c == 9 || c == 10 || c == 13 || c == 32; }
// NameStartChar of XML 1.0 (fifth edition) without the colon, and NameChar.
bool IsNameStartChar(int32_t c);
bool IsNameChar(int32_t c);
