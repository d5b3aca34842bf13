// The packet writer: the store as one XMP packet. Everything the reader stores comes back as the
// same RDF graph: literals with their language or datatype, nested and typed nodes, containers,
// rdf:resource and rdf:about URIs. The document's own properties go into one
// rdf:Description rdf:about="", and every namespace is declared once, on rdf:RDF.
#include <cstring>

#include "conformance/xmp_processor.h"
#include "engine/lexer.h"

namespace {

constexpr char kPacketHeader[] = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
constexpr char kPacketTrailer[] = "\r\n<?xpacket end=\"w\"?>\r\n";
constexpr int kPaddingRuns = 16;
constexpr int kPaddingRun = 128;
// Nesting the writer leaves room for: a node is written inside its property only while the
// elements it opens stay within what the reader reads back.
constexpr int32_t kNodeLevels = 3;

bool IsLanguageTag(const char* qualifier) { return !std::strchr(qualifier, ':'); }

}  // namespace

void XMPPROCESSOR::CollectPrefixUris() {
  // RDF's own syntax names are neither properties nor node types: a store the reader made of a
  // damaged packet may hold them as such, and they are not written.
  static const XMPSYNTAXTOKEN kSyntaxTerms[] = {kXmpRdfDescription, kXmpRdfID,         kXmpRdfRDF,    kXmpRdfAbout,
                                                kXmpRdfAboutEach,   kXmpRdfAboutEachPrefix, kXmpRdfBagID, kXmpRdfDatatype,
                                                kXmpRdfLi,          kXmpRdfNodeID,     kXmpRdfParseType, kXmpRdfResource};
  syntaxNames_.clear();
  for (XMPSYNTAXTOKEN term : kSyntaxTerms) syntaxNames_.insert(TokenName(syntaxTokens[term]));
  prefixUris_.clear();
  for (int64_t i = undeclaredCount - 1; i >= 0; --i) {
    const XMPPAIR& pair = undeclaredNamespaces.At(i);
    prefixUris_[pair.second] = pair.first;  // the first binding of a prefix wins
  }
  for (const XMPPAIR& row : knownNamespaces) prefixUris_[row.second] = row.first;
}

bool XMPPROCESSOR::TokenForName(XMPTOKEN& token, const char* name) {
  const char* colon = std::strchr(name, ':');
  if (!colon || colon == name || !colon[1]) return false;
  scratch.Reset();
  for (const char* p = name; p < colon; ++p) scratch.AppendByte(static_cast<unsigned char>(*p));
  const char* prefix = Intern(scratch.Terminate());
  // xml: and xmlns: name no properties (an xml: attribute other than xml:lang is none in RDF).
  if (prefix == vocabulary.xml || prefix == vocabulary.xmlns || syntaxNames_.count(Intern(name))) return false;
  auto uri = prefixUris_.find(prefix);
  if (uri == prefixUris_.end()) return false;
  token = XMPTOKEN();
  token.kind = kXmpStartTag;
  token.prefix = token.preferredPrefix = prefix;
  token.nameSpace = uri->second;
  token.localName = Intern(colon + 1);
  return true;
}

bool XMPPROCESSOR::IsWritableName(const char* name) {
  CollectPrefixUris();
  XMPTOKEN token;
  if (!TokenForName(token, name)) return false;
  auto isName = [](const char* text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p + std::strlen(text);
    for (bool first = true; p < end; first = false) {
      const int32_t c = DecodeUtf8(p, end);
      if (c < 0 || !(first ? IsNameStartChar(c) : IsNameChar(c))) return false;
    }
    return true;
  };
  return isName(token.prefix) && isName(token.localName);
}

void XMPPROCESSOR::WriteIndent() {
  output.WriteString("\r\n");
  for (int32_t i = 0; i < depth; ++i) output.WriteString("  ");
}

void XMPPROCESSOR::CloseStartTag() {
  if (depth == 0) return;
  XMPTOKEN& element = tokens.At(depth - 1);
  if (element.kind != kXmpStartTag) return;
  output.PutByte('>');
  element.kind = kXmpEndTag;
}

void XMPPROCESSOR::DeclareNamespace(const XMPTOKEN& token, int32_t level) {
  if (!token.prefix || token.prefix == vocabulary.xml || declaredPrefixes_.count(token.prefix)) return;
  // A declaration goes into a start tag that is still open.
  if (level < 0 || level >= depth || tokens.At(level).kind != kXmpStartTag) return;
  XMPNAMESPACE& entry = namespaceStack.At(namespaceCount++);
  entry = XMPNAMESPACE();
  entry.declaredPrefix = entry.preferredPrefix = token.prefix;
  entry.declaredUri = entry.uriInForce = token.nameSpace;
  entry.depth = level;
  declaredPrefixes_.insert(token.prefix);
  output.WriteString(" xmlns:");
  output.WriteString(token.prefix);
  output.WriteString("=\"");
  WriteEscaped(token.nameSpace);
  output.PutByte('"');
}

void XMPPROCESSOR::StartElement(const XMPTOKEN& token) {
  CloseStartTag();
  WriteIndent();
  output.PutByte('<');
  output.WriteString(QualifiedName(token));
  XMPTOKEN& element = tokens.At(depth);
  element = token;
  element.kind = kXmpStartTag;
  ++depth;
  DeclareNamespace(token, depth - 1);
  XMPTOKEN& inside = tokens.At(depth);
  inside = token;
  inside.kind = kXmpStartTag;
}

void XMPPROCESSOR::WriteAttribute(const XMPTOKEN& token, const char* value) {
  output.PutByte(' ');
  output.WriteString(QualifiedName(token));
  output.WriteString("=\"");
  WriteEscaped(value);
  output.PutByte('"');
}

void XMPPROCESSOR::EndElement() {
  if (depth == 0) return;
  const int32_t lastInside = tokens.At(depth).kind;
  --depth;
  XMPTOKEN& element = tokens.At(depth);
  if (element.kind == kXmpEndTag) {
    if (lastInside == kXmpEndTag) WriteIndent();
    output.WriteString("</");
    output.WriteString(QualifiedName(element));
  } else {
    output.WriteString(" /");
  }
  output.PutByte('>');
  element.kind = kXmpEndTag;
  while (namespaceCount > 0 && namespaceStack.At(namespaceCount - 1).depth >= depth) {
    declaredPrefixes_.erase(namespaceStack.At(namespaceCount - 1).declaredPrefix);
    --namespaceCount;
  }
}

void XMPPROCESSOR::WriteEscaped(const char* text) {
  if (!text) return;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* end = p + std::strlen(text);
  char reference[16];
  while (p < end) {
    const uint8_t* at = p;
    int32_t c = DecodeUtf8(p, end);
    if (c < 0) c = *p++;  // no UTF-8 here: the byte as Latin-1
    switch (c) {
      case '\t':
      case '\n':
      case '\r':
        std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(c));
        output.WriteString(reference);
        continue;
      case '"': output.WriteString("&quot;"); continue;
      case '&': output.WriteString("&amp;"); continue;
      case '<': output.WriteString("&lt;"); continue;
      case '>': output.WriteString("&gt;"); continue;  // "]]>" may not stand in text
      default: break;
    }
    // Characters XML does not allow become "?", so the packet stays well-formed.
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
      output.PutByte('?');
    } else if (p - at == 1 && c < 0x80) {
      output.PutByte(c);
    } else if (c < 0x800) {
      output.PutByte(0xC0 | (c >> 6));
      output.PutByte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      output.PutByte(0xE0 | (c >> 12));
      output.PutByte(0x80 | ((c >> 6) & 0x3F));
      output.PutByte(0x80 | (c & 0x3F));
    } else {
      output.PutByte(0xF0 | (c >> 18));
      output.PutByte(0x80 | ((c >> 12) & 0x3F));
      output.PutByte(0x80 | ((c >> 6) & 0x3F));
      output.PutByte(0x80 | (c & 0x3F));
    }
  }
}

bool XMPPROCESSOR::HasTriples(const char* subject) {
  XMPCURSOR cursor;
  cursor.subject = subject;
  return NextTripleOfSubject(cursor) != nullptr;
}

void XMPPROCESSOR::WriteNode(const XMPTOKEN& element, const char* node, bool blank) {
  const XMPTOKEN& rdfAbout = syntaxTokens[kXmpRdfAbout];
  StartElement(element);
  const bool room = depth + kNodeLevels < kMaxXmpDepth;
  if (!blank && (!room || writtenNodes_.count(node) || !HasTriples(node))) {
    // A URI the packet says nothing more about, or one written already.
    WriteAttribute(syntaxTokens[kXmpRdfResource], node);
    return EndElement();
  }
  if (!room || !writtenNodes_.insert(node).second) {
    WriteAttribute(syntaxTokens[kXmpRdfParseType], vocabulary.resourceParseType);
    return EndElement();
  }

  // A container or typed node is written as its type's element; any other node in a
  // rdf:Description when it has a URI, else as the property's own content.
  XMPTOKEN type;
  const bool typed = NodeType(node, &type) != nullptr;
  if (typed) {
    StartElement(type);
    if (!blank) WriteAttribute(rdfAbout, node);
  } else if (!blank) {
    StartElement(syntaxTokens[kXmpRdfDescription]);
    WriteAttribute(rdfAbout, node);
  } else {
    WriteAttribute(syntaxTokens[kXmpRdfParseType], vocabulary.resourceParseType);
  }
  WriteProperties(node);
  if (typed || !blank) EndElement();
  EndElement();
}

void XMPPROCESSOR::WritePropertyElement(const XMPTRIPLE& triple, int64_t& item) {
  XMPTOKEN element;
  if (triple.predicate == ItemPredicate(item)) {
    element = syntaxTokens[kXmpRdfLi];
    ++item;
  } else if (!TokenForName(element, triple.predicate)) {
    return;  // no namespace to write it in
  }
  const char* qualifier = triple.qualifier;
  if (qualifier == vocabulary.blank || qualifier == vocabulary.resource) {
    const bool blank = qualifier == vocabulary.blank || blankNodes_.count(triple.object) > 0;
    return WriteNode(element, triple.object, blank);
  }
  StartElement(element);
  if (qualifier == vocabulary.type) {
    WriteAttribute(syntaxTokens[kXmpRdfResource], triple.object);
    return EndElement();
  }
  if (qualifier != vocabulary.textLang) {
    WriteAttribute(syntaxTokens[IsLanguageTag(qualifier) ? kXmpXmlLang : kXmpRdfDatatype], qualifier);
  }
  CloseStartTag();
  tokens.At(depth).kind = kXmpText;
  WriteEscaped(triple.object);
  EndElement();
}

const XMPTRIPLE* XMPPROCESSOR::NodeType(const char* node, XMPTOKEN* type) {
  XMPTRIPLE* found = FindTriple(node, vocabulary.rdfType);
  if (!found || found->qualifier != vocabulary.resource) return nullptr;
  XMPTOKEN token;
  if (!TokenForName(token, found->object)) return nullptr;  // a URI: an rdf:type property
  if (type) *type = token;
  return found;
}

void XMPPROCESSOR::WriteProperties(const char* subject) {
  // The type of a container or typed node is its element, written by WriteNode.
  const XMPTRIPLE* type = NodeType(subject, nullptr);
  int64_t item = 1;
  XMPCURSOR cursor;
  cursor.subject = subject;
  while (const XMPTRIPLE* triple = NextTripleOfSubject(cursor)) {
    if (triple == type) continue;
    // The walk may look further triples up (items, types): a copy keeps the row in hand.
    const XMPTRIPLE row = *triple;
    WritePropertyElement(row, item);
  }
}

void XMPPROCESSOR::WritePacket(FILTER* out) {
  output.put = output.start;  // the room stays: get marks its end while writing
  namespaceCount = 0;
  depth = 0;
  declaredPrefixes_.clear();
  writtenNodes_.clear();
  CollectPrefixUris();

  XMPTOKEN token;
  StartElement(syntaxTokens[kXmpXmpmeta]);
  StartElement(syntaxTokens[kXmpRdfRDF]);
  for (int64_t i = 0; i < tripleCount; ++i) {
    const XMPTRIPLE& triple = triples[i];
    if (!triple.subject || triple.subject == vocabulary.deleted) continue;
    if (TokenForName(token, triple.predicate)) DeclareNamespace(token, depth - 1);
    if (triple.predicate == vocabulary.rdfType && triple.qualifier == vocabulary.resource &&
        TokenForName(token, triple.object))
      DeclareNamespace(token, depth - 1);
  }
  StartElement(syntaxTokens[kXmpRdfDescription]);
  WriteAttribute(syntaxTokens[kXmpRdfAbout], vocabulary.empty);
  writtenNodes_.insert(kXmpTopSubject);
  WriteProperties(kXmpTopSubject);
  while (depth > 0) EndElement();

  out->Write(kPacketHeader, static_cast<int64_t>(sizeof kPacketHeader - 1));
  out->Write(output.Data(), output.Size());
  char padding[2 + kPaddingRun];
  padding[0] = '\r';
  padding[1] = '\n';
  std::memset(padding + 2, ' ', kPaddingRun);
  for (int run = 0; run < kPaddingRuns; ++run) out->Write(padding, static_cast<int64_t>(sizeof padding));
  out->Write(kPacketTrailer, static_cast<int64_t>(sizeof kPacketTrailer - 1));
}
