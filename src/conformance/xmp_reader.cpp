// The RDF reader: walks the lexer's tokens through the forms XMP packets use (the x:xmpmeta
// wrapper, rdf:RDF, top-level descriptions, property elements and attributes, containers,
// nested nodes, parseType Resource, rdf:resource, rdf:datatype, xml:lang) and stores triples.
// Every step consumes at least one token, and the lexer bounds the nesting, so the recursion
// ends on any packet.
#include <cstdio>
#include <cstring>
#include <string>

#include "conformance/xmp_processor.h"
#include "engine/lexer.h"
#include "engine/process_state.h"

namespace {

constexpr char kPacketId[] = "W5M0MpCehiHzreSzNTczkc9d";

// The begin value: empty, U+FEFF, or the mark's three bytes read through a single-byte code page
// and encoded again (packets converted twice carry "ï»¿" or "п»ї"): three characters, none ASCII.
bool IsByteOrderMark(const char* value, const char* end) {
  if (value == end) return true;
  if (end - value == 3 && std::memcmp(value, "\xEF\xBB\xBF", 3) == 0) return true;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(value);
  int characters = 0;
  while (p < reinterpret_cast<const uint8_t*>(end)) {
    if (DecodeUtf8(p, reinterpret_cast<const uint8_t*>(end)) < 0x80) return false;
    ++characters;
  }
  return characters == 3;
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool IsQuote(char c) { return c == '"' || c == '\''; }

const char* SkipToSpace(const char* p) {
  while (*p && *p != ' ') ++p;
  return p;
}

}  // namespace

bool XMPPROCESSOR::IsPropertyAttribute(const XMPTOKEN& token) const {
  static const XMPSYNTAXTOKEN kSyntaxTerms[] = {kXmpRdfRDF,       kXmpRdfID,         kXmpRdfAbout,     kXmpRdfParseType,
                                                kXmpRdfResource,  kXmpRdfNodeID,     kXmpRdfDatatype,  kXmpRdfDescription,
                                                kXmpRdfAboutEach, kXmpRdfAboutEachPrefix, kXmpRdfBagID};
  for (XMPSYNTAXTOKEN term : kSyntaxTerms)
    if (XMPTOKEN::Matches(token, syntaxTokens[term])) return false;
  return true;
}

void XMPPROCESSOR::Parse() {
  if (packetFlags & 4) return;  // refused by its size: reported once by BeginRead
  traceTriples = (modeword & 0x1) != 0;
  while (tokenKind == kXmpInstruction) {
    ReadXpacketPI();
    NextSignificantToken();
  }
  if (tokenKind == kXmpStartTag && (XMPTOKEN::Matches(CurrentToken(), syntaxTokens[kXmpXmpmeta]) ||
                                    XMPTOKEN::Matches(CurrentToken(), syntaxTokens[kXmpXapmeta]))) {
    NextSignificantToken();
    ParseRdfRoot();
    LeaveElement();
  } else if (tokenKind == kXmpStartTag && XMPTOKEN::Matches(CurrentToken(), syntaxTokens[kXmpRdfRDF])) {
    ParseRdfRoot();
  } else {
    Finding(4, 122);
  }
  while (tokenKind == kXmpInstruction) {
    ReadXpacketPI();
    NextSignificantToken();
  }
  // A lexer failure (kind -1) has been reported already; only real tokens are "after the root".
  if (tokenKind >= 0 && tokenKind != kXmpEndOfInput) {
    Finding(3, 104);
    while (tokenKind >= 0 && tokenKind != kXmpEndOfInput) NextSignificantToken();
  }
  // A packet without its xpacket header or trailer is still XMP (the wrapper is optional, and
  // conforming files go without the trailer): the writer adds the wrapper, nothing is reported.
  if ((packetFlags & 3) != 3) ++changeCount;
  ReadExtensionSchemas();
}

void XMPPROCESSOR::ReadXpacketPI() {
  const char* text = CurrentToken().text;
  if (!text || !StartsWith(text, "xpacket ")) return;
  const char* p = text + 8;
  while (*p) {
    if (*p == ' ') {
      ++p;
    } else if (StartsWith(p, "begin=")) {
      p += 6;
      if (packetFlags & 1) Finding(1, 88);
      const char quote = *p;
      if (!IsQuote(quote)) return Finding(1, 117);
      ++p;
      const char* end = std::strchr(p, quote);
      if (!end || !IsByteOrderMark(p, end)) return Finding(1, 117);
      p = end + 1;
      if (!StartsWith(p, " id=") || !IsQuote(p[4]) || !StartsWith(p + 5, kPacketId) ||
          p[5 + std::strlen(kPacketId)] != p[4])
        return Finding(1, 121);
      p += 6 + std::strlen(kPacketId);
      packetFlags |= 1;
    } else if (StartsWith(p, "end=")) {
      p += 4;
      if (packetFlags & 2) Finding(1, 88);
      if (!IsQuote(p[0]) || (p[1] != 'r' && p[1] != 'w') || p[2] != p[0]) return Finding(4, 120);
      p += 3;
      packetFlags |= 2;
    } else if (StartsWith(p, "bytes=")) {
      Finding(1, 118);
      p = SkipToSpace(p);
    } else if (StartsWith(p, "encoding=")) {
      Finding(1, 119);
      p = SkipToSpace(p);
    } else {
      Finding(1, 82, Intern(p));
      p = SkipToSpace(p);
    }
  }
}

void XMPPROCESSOR::ParseRdfRoot() {
  if (tokenKind != kXmpStartTag || !XMPTOKEN::Matches(CurrentToken(), syntaxTokens[kXmpRdfRDF])) {
    Finding(3, 102);
    return;
  }
  NextSignificantToken();
  while (tokenKind == kXmpStartTag && XMPTOKEN::Matches(CurrentToken(), syntaxTokens[kXmpRdfDescription]))
    ParseNodeElement(true);
  LeaveElement();
}

void XMPPROCESSOR::ParseNodeElement(bool topLevel) {
  const XMPTOKEN element = CurrentToken();
  const char* subject = kXmpTopSubject;
  if (!topLevel) {
    const XMPTOKEN* about = FindAttribute(syntaxTokens[kXmpRdfAbout]);
    subject = about ? about->text : NewBlankNodeId();
  }
  const char* language = LanguageInForce();
  if (!XMPTOKEN::Matches(element, syntaxTokens[kXmpRdfDescription]))
    AppendTriple(subject, vocabulary.rdfType, TokenName(element), vocabulary.resource);
  if (const XMPTOKEN* type = FindAttribute(syntaxTokens[kXmpRdfType]))
    AppendTriple(subject, vocabulary.rdfType, type->text, vocabulary.type);
  for (int32_t i = 1; i <= attributeCount; ++i) {
    const XMPTOKEN attribute = tokens.At(tokenBase + i);
    if (!IsPropertyAttribute(attribute) || XMPTOKEN::Matches(attribute, syntaxTokens[kXmpRdfLi]) ||
        XMPTOKEN::Matches(attribute, syntaxTokens[kXmpRdfType]))
      continue;
    AppendTriple(subject, TokenName(attribute), attribute.text, language);
  }
  NextSignificantToken();
  ParsePropertyElements(subject);
  if (tokens.At(tokenBase).kind == kXmpEndTag) NextSignificantToken();
}

void XMPPROCESSOR::ParsePropertyElements(const char* subject) {
  while (tokenKind == kXmpStartTag && IsPropertyAttribute(CurrentToken())) ParsePropertyElement(subject);
}

void XMPPROCESSOR::ParsePropertyElement(const char* subject) {
  XMPTOKEN element = CurrentToken();
  if (XMPTOKEN::Matches(element, syntaxTokens[kXmpRdfLi])) {
    char local[32];
    std::snprintf(local, sizeof local, "_%d", ++elementStack.At(depth - 1).itemCounter);
    element.localName = Intern(local);
  }
  const char* predicate = TokenName(element);
  const char* language = LanguageInForce();
  const XMPTOKEN* found = FindAttribute(syntaxTokens[kXmpRdfParseType]);
  const char* parseType = found ? found->text : nullptr;
  found = FindAttribute(syntaxTokens[kXmpRdfDatatype]);
  const char* datatype = found ? found->text : nullptr;
  found = FindAttribute(syntaxTokens[kXmpRdfResource]);
  const char* resource = found ? found->text : nullptr;

  bool valued = false;
  if (resource) {
    AppendTriple(subject, predicate, resource, vocabulary.resource);
    valued = true;
    if (datatype) Finding(4, 100);
    if (parseType) Finding(4, 101);
  }
  // Property attributes describe the value: a new blank node, or the resource.
  const char* valueNode = resource;
  for (int32_t i = 1; i <= attributeCount; ++i) {
    const XMPTOKEN attribute = tokens.At(tokenBase + i);
    if (!IsPropertyAttribute(attribute) || XMPTOKEN::Matches(attribute, syntaxTokens[kXmpRdfLi]) ||
        XMPTOKEN::Matches(attribute, syntaxTokens[kXmpRdfType]))
      continue;
    if (!valueNode) {
      valueNode = NewBlankNodeId();
      AppendTriple(subject, predicate, valueNode, vocabulary.blank);
    }
    AppendTriple(valueNode, TokenName(attribute), attribute.text, language);
    valued = true;
  }

  // White space, comments and instructions before the content; the white space is the value of
  // an empty element.
  std::string kept;
  int kind = NextToken();
  while (kind == kXmpWhitespace || kind == kXmpComment || kind == kXmpInstruction) {
    if (kind == kXmpWhitespace) kept += CurrentToken().text;
    kind = NextToken();
  }

  if (parseType) {
    if (parseType == vocabulary.resourceParseType) {
      const char* node = NewBlankNodeId();
      AppendTriple(subject, predicate, node, vocabulary.resource);
      ParsePropertyElements(node);
    } else {
      ParsePropertyElements(subject);
    }
  } else if (kind == kXmpStartTag) {
    const XMPTOKEN* about = FindAttribute(syntaxTokens[kXmpRdfAbout]);
    if (about)
      AppendTriple(subject, predicate, about->text, vocabulary.resource);
    else
      AppendTriple(subject, predicate, PeekBlankNodeId(), vocabulary.blank);
    ParseNodeElement(false);
  } else if (kind == kXmpEndTag) {
    if (datatype)
      AppendTriple(subject, predicate, kept.c_str(), datatype);
    else if (!valued)
      AppendTriple(subject, predicate, kept.c_str(), language);
  } else if (kind == kXmpText || kind == kXmpCData) {
    // Text and CDATA sections side by side are one value, as XML reads them.
    std::string value = kept + CurrentToken().text;
    kind = NextToken();
    while (kind == kXmpText || kind == kXmpCData || kind == kXmpWhitespace || kind == kXmpComment ||
           kind == kXmpInstruction) {
      if (kind != kXmpComment && kind != kXmpInstruction) value += CurrentToken().text;
      kind = NextToken();
    }
    AppendTriple(subject, predicate, value.c_str(), language);
  }
  if (tokens.At(tokenBase).kind == kXmpEndTag) NextSignificantToken();
}
