// The XML lexer of XMP packets: decoded characters in, tokens out. The packet is in memory
// (BeginRead); its characters are decoded from UTF-8, UTF-16 or UTF-32 as they are read, and a
// character XML does not allow (a control character, a malformed sequence, a lone surrogate)
// is finding 57 and ends the input there. Most syntax errors close the input, so a damaged
// packet gives a short list of findings and whatever was stored before the damage.
#include <cstdio>
#include <cstring>

#include "conformance/xmp_processor.h"
#include "engine/lexer.h"

namespace {

// Takes 64 bits so that a UTF-32 unit above 0x7FFFFFFF arrives as a large positive number and is
// refused, not wrapped to a negative one.
bool IsXmlChar(int64_t c) {
  return c == 9 || c == 10 || c == 13 || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsAsciiLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The characters ScanName takes before it checks them.
bool IsNameRunChar(int c) {
  // Deliberately wider than IsNameChar above 0x7F: U+00D7 is taken into the run here and then
  // refused by ScanName. The end of input, -1, stops the run.
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-' || c >= 0x80;
}

int DigitValue(int c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void FormatCodePoint(char (&text)[16], int64_t code) {
  // The mask turns -1, the end of input, into "#FFFFFFFF"; smaller codes are padded, so 0x1F reads
  // "#001F". The longest form, nine characters and the null, fits the buffer.
  std::snprintf(text, sizeof text, "#%04llX", static_cast<unsigned long long>(code & 0xFFFFFFFF));
}

}  // namespace

// The colon is not included, because ScanQualifiedName takes it as the separator of prefix and
// local name. CustomPropertyName uses the same set to decide what a key may keep unescaped.
bool IsNameStartChar(int32_t c) {
  return IsAsciiLetter(c) || c == '_' || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) ||
         (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
         (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(int32_t c) {
  return IsNameStartChar(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

// The -1 lets a decoder return this call directly, so its caller sees a bad character just as it
// sees the end of input.
int XMPPROCESSOR::BadCharacter(int32_t code) {
  char text[16];
  FormatCodePoint(text, code);
  Finding(3, 57, text);
  CloseInput();
  return -1;
}

int XMPPROCESSOR::DecodeNextChar() {
  if (!input) return -1;
  // Decoding works on a copy of the read position, and input->get moves only once the character
  // has been accepted.
  const uint8_t* p = input->get;
  const uint8_t* end = input->put;
  if (p >= end) return -1;
  int64_t c;
  switch (encoding) {
    case kXmpUtf8:
      c = DecodeUtf8(p, end);
      if (c < 0) return BadCharacter(*p);
      break;
    case kXmpUtf16LE:
    case kXmpUtf16BE: {
      const bool little = encoding == kXmpUtf16LE;
      auto unit = [little](const uint8_t* q) { return little ? q[0] | q[1] << 8 : q[0] << 8 | q[1]; };
      // A single byte left over cannot form a UTF-16 unit.
      if (end - p < 2) return BadCharacter(*p);
      c = unit(p);
      p += 2;
      // A low surrogate is valid only after a high one, and that pair is consumed together below.
      if (c >= 0xDC00 && c <= 0xDFFF) return BadCharacter(static_cast<int32_t>(c));
      if (c >= 0xD800 && c <= 0xDBFF) {
        const int low = end - p >= 2 ? unit(p) : -1;
        if (low < 0xDC00 || low > 0xDFFF) return BadCharacter(static_cast<int32_t>(c));
        // For example, D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        p += 2;
      }
      break;
    }
    default: {
      if (end - p < 4) return BadCharacter(*p);
      // Each byte is widened to unsigned before the shift, since shifting a set top bit by 24
      // would overflow a signed int.
      c = encoding == kXmpUtf32LE ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                                  : uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24;
      p += 4;
      break;
    }
  }
  if (!IsXmlChar(c)) return BadCharacter(static_cast<int32_t>(c));
  input->get = const_cast<uint8_t*>(p);
  return static_cast<int>(c);
}

int XMPPROCESSOR::ReadChar() {
  // Characters put back come before the input, the last one put back first.
  if (pushedCount > 0) return pushedBack[--pushedCount];
  if (input && encoding == kXmpUtf8 && input->get < input->put) {
    const int byte = *input->get;
    // A shortcut for plain ASCII, which needs neither decoding nor a check. Control characters are
    // left to DecodeNextChar, which refuses all but tab, line feed and carriage return.
    if (byte >= 0x20 && byte < 0x80) {
      ++input->get;
      return byte;
    }
  }
  return DecodeNextChar();
}

void XMPPROCESSOR::PushBack(int c) {
  // The end of input is ignored, so callers can put back whatever ReadChar gave them. A character
  // beyond the array's size is dropped silently; ReadXmlDecl puts back up to five in a row.
  if (c >= 0 && pushedCount < static_cast<int32_t>(sizeof pushedBack / sizeof pushedBack[0]))
    pushedBack[pushedCount++] = c;
}

// On a mismatch the characters read so far, the differing one included, are gone. It therefore
// suits only places where a mismatch is an error.
int XMPPROCESSOR::MatchText(const char* text) {
  for (const char* p = text; *p; ++p)
    if (ReadChar() != static_cast<unsigned char>(*p)) return 0;
  return 1;
}

int XMPPROCESSOR::MatchTextCaseless(const char* text) {
  for (const char* p = text; *p; ++p) {
    const int c = ReadChar();
    const int want = static_cast<unsigned char>(*p);
    // The pattern has to be in lower case: "utf" accepts "UTF", but a capital in the pattern would
    // match only itself.
    if (c != want && !(want >= 'a' && want <= 'z' && c == want - 'a' + 'A')) return 0;
  }
  return 1;
}

// The result says whether there was any space, which ReadXmlDecl needs where at least one is
// required.
int XMPPROCESSOR::SkipSpace() {
  int skipped = 0;
  int c = ReadChar();
  while (IsXmlSpace(c)) {
    skipped = 1;
    c = ReadChar();
  }
  PushBack(c);
  return skipped;
}

int XMPPROCESSOR::ReadEquals() {
  SkipSpace();
  const int c = ReadChar();
  if (c != '=') {
    PushBack(c);
    return 0;
  }
  SkipSpace();
  return 1;
}

// Returns 1 after a complete declaration and also when the packet starts with other markup, which
// is then put back unread. It returns 0 when the first character is not "<" or the declaration is
// malformed.
int XMPPROCESSOR::ReadXmlDecl() {
  int c = ReadChar();
  if (c == 0xFEFF) c = ReadChar();  // the byte-order mark, in whichever form the packet has
  if (c != '<') {
    PushBack(c);
    return 0;
  }
  static const char kDecl[] = "?xml";
  int read[4];
  for (int i = 0; i < 4; ++i) {
    read[i] = ReadChar();
    if (read[i] != kDecl[i]) {
      // No declaration: what was read after "<" goes back, "<" first.
      for (int k = i; k >= 0; --k) PushBack(read[k]);
      PushBack('<');
      return 1;
    }
  }
  if (!SkipSpace() || !MatchText("version") || !ReadEquals()) return 0;
  int quote = ReadChar();
  if ((quote != '\'' && quote != '"') || !MatchText("1.0") || ReadChar() != quote) return 0;
  SkipSpace();
  c = ReadChar();
  if (c == 'e') {
    if (!MatchText("ncoding") || !ReadEquals()) return 0;
    quote = ReadChar();
    // The encoding name is only checked for the form utf-8 or utf-16 in either case; the
    // characters go on being decoded by the encoding already set.
    if ((quote != '\'' && quote != '"') || !MatchTextCaseless("utf") || ReadChar() != '-') return 0;
    c = ReadChar();
    if (c == '1') {
      if (ReadChar() != '6') return 0;
    } else if (c != '8') {
      return 0;
    }
    if (ReadChar() != quote) return 0;
    SkipSpace();
    // From here c is the next unread part of the declaration whether or not an encoding was given,
    // so the tests for "standalone" and "?>" work in both cases.
    c = ReadChar();
  }
  if (c == 's') {
    if (!MatchText("tandalone") || !ReadEquals()) return 0;
    quote = ReadChar();
    if (quote != '\'' && quote != '"') return 0;
    c = ReadChar();
    if (c == 'n' || c == 'N') {
      if (!MatchTextCaseless("o")) return 0;
    } else if (c == 'y' || c == 'Y') {
      if (!MatchTextCaseless("es")) return 0;
    } else {
      return 0;
    }
    if (ReadChar() != quote) return 0;
    SkipSpace();
    c = ReadChar();
  }
  return c == '?' && ReadChar() == '>' ? 1 : 0;
}

int XMPPROCESSOR::ScanName(const char** name) {
  int c = ReadChar();
  if (c < 0) return 0;
  // An ASCII character that cannot begin a name is refused at once; one from 0x80 up is collected
  // first and judged with the rest of the run.
  if (!IsAsciiLetter(c) && c != '_' && c < 0x80) {
    BadCharacter(c);
    return 0;
  }
  // The shared buffer is reused here, so a caller must have interned anything it was building
  // there.
  scratch.Reset();
  // Holds the first character that breaks the name rules, or -1. The run is read to its end before
  // that one is reported.
  int32_t bad = IsNameStartChar(c) ? -1 : c;
  scratch.AppendCodePoint(static_cast<uint32_t>(c));
  for (c = ReadChar(); IsNameRunChar(c); c = ReadChar()) {
    if (bad < 0 && !IsNameChar(c)) bad = c;
    scratch.AppendCodePoint(static_cast<uint32_t>(c));
  }
  PushBack(c);
  const char* text = Intern(scratch.Terminate());
  if (bad >= 0) {
    BadCharacter(bad);
    return 0;
  }
  *name = text;
  return 1;
}

// Returns 1 for a full name, 0 when there is none and -1 when a prefix has no valid local name
// after it. Without a colon the prefix is not written, so callers set it to null beforehand.
int XMPPROCESSOR::ScanQualifiedName(const char** prefix, const char** local) {
  const char* first = nullptr;
  if (!ScanName(&first)) return 0;
  *local = first;
  const int c = ReadChar();
  if (c != ':') {
    PushBack(c);
    return 1;
  }
  *prefix = first;
  return ScanName(local) ? 1 : -1;
}

// After "&": one of the five entities or a character reference, appended. Anything else is
// finding 56 and closes the input; so is a reference to a character XML does not allow.
int XMPPROCESSOR::ScanReference() {
  int c = ReadChar();
  if (c == '#') {
    c = ReadChar();
    const bool hex = c == 'x';
    if (hex) c = ReadChar();
    int64_t value = 0;
    int digits = 0;
    for (int digit = DigitValue(c, hex); digit >= 0; digit = DigitValue(c, hex)) {
      // Growth stops once the value passes 0x10FFFF, so a long row of digits cannot overflow, and
      // IsXmlChar still refuses the result.
      if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + digit;  // beyond: stays invalid
      ++digits;
      c = ReadChar();
    }
    if (c == ';' && digits > 0 && IsXmlChar(value)) {
      scratch.AppendCodePoint(static_cast<uint32_t>(value));
      // A referenced space does not count as text, so an "&#32;" between two tags still yields a
      // whitespace token.
      if (!IsXmlSpace(static_cast<int>(value))) charDataHasText = 1;
      return 1;
    }
  } else {
    static const struct {
      const char* name;
      char character;
    } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''}, {"quot", '"'}};
    char name[6];
    int length = 0;
    // The longest entity name has four letters. Stopping at five keeps the null within name[6],
    // and a longer word matches nothing.
    while (IsAsciiLetter(c) && length < 5) {
      name[length++] = static_cast<char>(c);
      c = ReadChar();
    }
    name[length] = 0;
    if (c == ';') {
      for (const auto& entity : kEntities) {
        if (std::strcmp(entity.name, name) != 0) continue;
        scratch.AppendByte(entity.character);
        charDataHasText = 1;
        return 1;
      }
    }
  }
  // If a bad character has already closed the input, its own finding stands and no second one is
  // added.
  if (input) Finding(3, 56);
  CloseInput();
  return 0;
}

// Appends to scratch and only ever sets charDataHasText, so the caller resets both first. It
// serves text, ended by "<", and attribute values, ended by their quote; the terminator is
// consumed but not stored.
int XMPPROCESSOR::ScanCharData(int terminator) {
  for (;;) {
    const int c = ReadChar();
    if (c < 0) return -1;
    if (c == terminator) return terminator;
    if (c == '&') {
      if (!ScanReference()) return -1;
      continue;
    }
    if (!IsXmlSpace(c)) charDataHasText = 1;
    scratch.AppendCodePoint(static_cast<uint32_t>(c));
  }
}

void XMPPROCESSOR::PushNamespace(const char* prefix, const char* uri) {
  if (namespaceCount >= kMaxXmpNamespaces) {
    CloseInput();
    return;
  }
  XMPNAMESPACE& entry = namespaceStack.At(namespaceCount++);
  // The slot may hold a declaration that PopNamespaces released, so it is cleared before use.
  entry = XMPNAMESPACE();
  entry.declaredPrefix = prefix;
  entry.declaredUri = uri;
  // ScanStartTag raises depth only after the attributes, so this is the depth outside the element.
  // PopNamespaces relies on that when the element closes.
  entry.depth = depth;
  if (!prefix || !*prefix) return;  // a default namespace: no URI in force for attributes
  entry.uriInForce = uri;
  const int row = KnownNamespaceRow(uri);
  if (row >= 0) {
    entry.preferredPrefix = knownNamespaces[row].second;
    // A known URI under an unusual prefix is reported only for the rows up to the last PDF/A
    // schema; other known namespaces may use any prefix.
    if (prefix != entry.preferredPrefix && row <= kXmpRowLastPdfaSchema) {
      if (row == kXmpRowPdfaid)
        Finding(1, 75, prefix);
      else
        Finding(1, 74, prefix, entry.preferredPrefix);
    }
    return;
  }
  int pdfaRow = -1;
  for (int i = 0; i <= kXmpRowLastPdfaSchema; ++i)
    if (knownNamespaces[i].second == prefix) pdfaRow = i;
  // A PDF/A schema prefix bound to another URI keeps the standard URI for its attributes; the
  // pair is reported the first time it is declared.
  const bool first = undeclaredSet_.insert(KEY(uri, prefix)).second;
  if (first) {
    if (pdfaRow >= 0) Finding(1, pdfaRow == kXmpRowPdfaid ? 76 : 77, prefix);
    XMPPAIR& pair = undeclaredNamespaces.At(undeclaredCount++);
    pair.first = uri;
    pair.second = prefix;
  }
  // Only attributes follow this change. ScanStartTag gives an element the declaredUri and an
  // attribute the uriInForce.
  if (pdfaRow >= 0) entry.uriInForce = knownNamespaces[pdfaRow].first;
}

// Must run after depth has been lowered. An element opened at depth 2 recorded its declarations
// with 2, and when depth is 2 again they go while those of outer elements stay.
void XMPPROCESSOR::PopNamespaces() {
  while (namespaceCount > 0 && namespaceStack.At(namespaceCount - 1).depth >= depth) --namespaceCount;
}

const XMPNAMESPACE* XMPPROCESSOR::FindNamespace(const char* prefix) const {
  // Searched from the innermost declaration outward, so a redeclared prefix hides the outer one. A
  // null prefix finds the default namespace, and prefixes are compared as interned pointers.
  for (int32_t i = namespaceCount - 1; i >= 0; --i)
    if (namespaceStack.ptr[i].declaredPrefix == prefix) return &namespaceStack.ptr[i];
  return nullptr;
}

int XMPPROCESSOR::KnownNamespaceRow(const char* uri) const {
  auto row = namespaceRows_.find(uri);
  return row == namespaceRows_.end() ? -1 : row->second;
}

// After "<!-", "<![CDATA[" or "<?": the text up to the first "-->", "]]>" or "?>".
int XMPPROCESSOR::ScanSection(int32_t kind) {
  scratch.Reset();
  // The two characters before the current one. Starting at -1, they keep the ">" of "<!-->" from
  // closing a comment whose opening dashes were read earlier.
  int before1 = -1, before2 = -1;
  for (;;) {
    const int c = ReadChar();
    if (c < 0) {
      // An instruction that runs into the end of input gets no finding here, unlike a comment or
      // CDATA section.
      if (kind == kXmpInstruction) return 0;
      Finding(3, 78);
      CloseInput();
      return 0;
    }
    const bool closes = c == '>' && (kind == kXmpInstruction ? before1 == '?'
                                                               : before1 == before2 && before1 == (kind == kXmpComment ? '-' : ']'));
    if (closes) {
      // The closing characters before ">" are already in the buffer and are cut off again, one
      // byte each. A CDATA section ending in "a]]]>" therefore yields "a]".
      scratch.used -= kind == kXmpInstruction ? 1 : 2;
      break;
    }
    scratch.AppendCodePoint(static_cast<uint32_t>(c));
    before2 = before1;
    before1 = c;
  }
  XMPTOKEN& token = tokens.At(tokenBase);
  token.kind = kind;
  token.text = Intern(scratch.Terminate());
  return 1;
}

int XMPPROCESSOR::ScanEndTag() {
  if (depth == 0) {
    Finding(3, 105);
    CloseInput();
    return 0;
  }
  const char* prefix = nullptr;
  const char* local = vocabulary.empty;
  // The result is not needed: a failed name either closed the input or leaves names that do not
  // match the start tag.
  ScanQualifiedName(&prefix, &local);
  SkipSpace();
  const int close = ReadChar();
  depth -= 1;
  tokenDepth = depth;
  // Going back to the level's base finds the start tag's token, still intact because the element's
  // content was stored after it.
  tokenBase = elementStack.At(depth).tokenBase;
  XMPTOKEN& start = tokens.At(tokenBase);
  if (close != '>') {
    if (input) Finding(3, 87);
    CloseInput();
    return -1;
  }
  // Names are compared as written, prefix included, not by namespace. The start token then becomes
  // the end token and keeps its resolved namespace.
  if (start.prefix == prefix && start.localName == local) {
    start.kind = kXmpEndTag;
    PopNamespaces();
    return 1;
  }
  Finding(3, 63, prefix, local, start.prefix, start.localName);
  CloseInput();
  return -1;
}

int XMPPROCESSOR::ScanStartTag(int first) {
  // The caller had to read this character to tell the tag's kind, so it goes back for the name
  // scan.
  PushBack(first);
  const char* prefix = nullptr;
  const char* local = vocabulary.empty;
  ScanQualifiedName(&prefix, &local);
  {
    XMPTOKEN& tag = tokens.At(tokenBase);
    tag.kind = kXmpStartTag;
    tag.prefix = prefix;
    tag.localName = local;
  }
  elementStack.At(depth).localName = local;
  // The language of the enclosing level is inherited unless an xml:lang below replaces it.
  const char* language = elementStack.At(depth).language;

  int32_t count = 0;
  while (input) {
    SkipSpace();
    int c = ReadChar();
    if (c < 0 || c == '>') break;
    if (c == '/') {
      if (ReadChar() == '>') {
        selfClosing = 1;
      } else {
        Finding(3, 78);
        CloseInput();
      }
      break;
    }
    PushBack(c);
    const char* attributePrefix = nullptr;
    const char* attributeLocal = vocabulary.empty;
    if (ScanQualifiedName(&attributePrefix, &attributeLocal) != 1) break;
    if (!ReadEquals()) {
      Finding(3, 54);
      CloseInput();
      return 0;
    }
    const int quote = ReadChar();
    if (quote != '\'' && quote != '"') {
      char text[16];
      FormatCodePoint(text, quote);
      Finding(3, 55, text);
      CloseInput();
      break;
    }
    scratch.Reset();
    charDataHasText = 0;
    const int ended = ScanCharData(quote);
    const char* value = Intern(scratch.Terminate());
    const bool closed = ended == quote;
    if (!closed && input) {
      Finding(3, 107);
      CloseInput();
    }
    // Namespace declarations and xml:lang take effect here and are not stored, so FindAttribute
    // will not return them.
    if (attributePrefix == vocabulary.xmlns) {
      PushNamespace(attributeLocal, value);
    } else if (!attributePrefix && attributeLocal == vocabulary.xmlns) {
      PushNamespace(nullptr, value);
    } else if (attributePrefix == vocabulary.xml && attributeLocal == vocabulary.lang) {
      language = value;
    } else if (count >= kMaxXmpAttributes) {
      CloseInput();
    } else {
      // Attributes follow the tag's own token directly, the first at tokenBase + 1.
      XMPTOKEN& attribute = tokens.At(tokenBase + 1 + count);
      attribute = XMPTOKEN();
      attribute.kind = kXmpStartTag;
      attribute.prefix = attributePrefix;
      attribute.localName = attributeLocal;
      attribute.text = value;
      ++count;
    }
    if (!closed) break;
  }
  attributeCount = count;

  XMPTOKEN& tag = tokens.At(tokenBase);
  // Prefixes are resolved only after the whole tag has been read, since a declaration may stand
  // after the names that use it. An element without a prefix needs a default namespace, or finding
  // 81 ends the input.
  if (const XMPNAMESPACE* space = FindNamespace(prefix)) {
    tag.nameSpace = space->declaredUri;
    tag.preferredPrefix = space->preferredPrefix;
  } else {
    Finding(3, 81);
    CloseInput();
  }
  bool undeclared = false;
  for (int32_t i = 1; i <= count; ++i) {
    XMPTOKEN& attribute = tokens.At(tokenBase + i);
    if (!attribute.prefix) {
      // An attribute without a prefix is read as an RDF one, so a bare "about" matches rdf:about.
      attribute.nameSpace = knownNamespaces[kXmpRowRdf].first;
      continue;
    }
    if (attribute.prefix == vocabulary.xml || attribute.prefix == vocabulary.xmlns) continue;
    const XMPNAMESPACE* space = FindNamespace(attribute.prefix);
    if (space) {
      attribute.nameSpace = space->uriInForce;
      attribute.preferredPrefix = space->preferredPrefix;
    } else if (!undeclared) {
      undeclared = true;
      Finding(4, 80);
      CloseInput();
    }
  }
  // At the depth limit the input is closed, but the level is still entered, so depth stays in step
  // with the start tag being returned.
  if (depth >= kMaxXmpDepth) CloseInput();
  depth += 1;
  XMPELEMENT& inner = elementStack.At(depth);
  // Content is stored behind the tag and its attributes: with a base of 4 and two attributes, the
  // next level starts at 7. This keeps the start token alive until ScanEndTag needs it.
  inner.tokenBase = tokenBase + 1 + count;
  inner.itemCounter = 0;
  inner.localName = nullptr;
  inner.language = language;
  return 1;
}

// Returns 1 with a token at tokenBase, 0 when no token could be read and -1 for a faulty end tag.
int XMPPROCESSOR::ScanToken() {
  tokenDepth = depth;
  tokenOffset = 0;
  attributeCount = 0;
  selfClosing = 0;
  tokenBase = elementStack.At(depth).tokenBase;
  tokens.At(tokenBase) = XMPTOKEN();
  elementStack.At(depth).localName = nullptr;
  scratch.Reset();
  charDataHasText = 0;
  int c = ScanCharData('<');
  if (scratch.used > 0) {
    // Text before a tag is delivered first. The "<" goes back, so the next call finds no text and
    // reads the markup.
    if (c == '<') PushBack(c);
    XMPTOKEN& token = tokens.At(tokenBase);
    token.kind = charDataHasText ? kXmpText : kXmpWhitespace;
    token.text = Intern(scratch.Terminate());
    return 1;
  }
  if (c < 0) return 0;
  c = ReadChar();
  if (c == '!') {
    c = ReadChar();
    if (c == '-') {
      if (ReadChar() == '-') return ScanSection(kXmpComment);
    } else if (c == '[') {
      if (MatchText("CDATA[")) return ScanSection(kXmpCData);
    } else if (c >= 0) {
      char text[16];
      // A document type declaration ends here: "<!DOCTYPE" is reported with "#0044", its D.
      FormatCodePoint(text, c);
      Finding(3, 86, text);
      CloseInput();
      return 0;
    }
    if (input) Finding(3, 78);
    CloseInput();
    return 0;
  }
  if (c == '?') return ScanSection(kXmpInstruction);
  if (c == '/') return ScanEndTag();
  if (c < 0) return 0;
  return ScanStartTag(c);
}

int XMPPROCESSOR::NextToken() {
  attributeCount = 0;
  tokens.At(tokenBase).kind = kXmpEndOfInput;
  // After an error every further call returns it again without reading.
  if (tokenKind < 0) return tokenKind;
  // A self-closing tag gives two tokens. "<a/>" was delivered as a start tag and raised depth;
  // this call lowers it again and turns the same token into the end tag.
  if (pendingKind >= 0) {
    pendingKind = -1;
    tokens.At(tokenBase).kind = kXmpEndTag;
    depth -= 1;
    tokenDepth = depth;
    tokenBase = elementStack.At(depth).tokenBase;
    PopNamespaces();
    return tokenKind = kXmpEndTag;
  }
  const int scanned = ScanToken();
  if (scanned == 1) {
    tokenKind = tokens.At(tokenBase).kind;
    if (tokenKind == kXmpStartTag && selfClosing) pendingKind = kXmpEndTag;
    return tokenKind;
  }
  tokenKind = scanned == 0 ? kXmpEndOfInput : -1;
  // Elements still open when the tokens stop are reported once with their number; the reset to
  // zero keeps a later call from reporting them again.
  if (tokenDepth > 0) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", tokenDepth);
    Finding(3, 106, text);
    depth = tokenDepth = tokenBase = 0;
  }
  CloseInput();
  return tokenKind;
}

int XMPPROCESSOR::NextSignificantToken() {
  int kind = NextToken();
  while (kind == kXmpWhitespace || kind == kXmpComment || (kind == kXmpInstruction && tokenDepth > 0)) kind = NextToken();
  return kind;
}

void XMPPROCESSOR::LeaveElement() {
  // Steps on only when the current token really is an end tag, so after an error or at another
  // token the position is unchanged.
  if (tokens.At(tokenBase).kind == kXmpEndTag) NextSignificantToken();
}

const XMPTOKEN* XMPPROCESSOR::FindAttribute(const XMPTOKEN& token) {
  // Reads the attribute tokens stored behind the current start tag. NextToken resets
  // attributeCount, so the lookup works only until the next token is read.
  for (int32_t i = 1; i <= attributeCount; ++i) {
    const XMPTOKEN& attribute = tokens.At(tokenBase + i);
    if (XMPTOKEN::Matches(attribute, token)) return &attribute;
  }
  return nullptr;
}

// Uses the prefix as written in the packet, whereas TokenName prefers the standard one. Both build
// in scratch and return an interned text that outlives its next use.
const char* XMPPROCESSOR::QualifiedName(const XMPTOKEN& token) {
  if (!token.prefix) return token.localName;
  scratch.Reset();
  scratch.AppendText(token.prefix);
  scratch.AppendByte(':');
  scratch.AppendText(token.localName);
  return Intern(scratch.Terminate());
}

const char* XMPPROCESSOR::TokenName(const XMPTOKEN& token) {
  switch (token.kind) {
    case kXmpWhitespace: return "<WHITESPACE>";
    case kXmpInstruction: return "<PROCESSINGINSTRUCTION>";
    case kXmpComment: return "<COMMENT>";
    case kXmpCData: return "<CDATA>";
    case kXmpText: return "<TEXT>";
    case kXmpEndOfInput: return "<EOF>";
    // Start and end tags have no fixed label and are named below.
    default: break;
  }
  const char* prefix = token.preferredPrefix ? token.preferredPrefix : token.prefix;
  if (!prefix) return token.localName;
  scratch.Reset();
  scratch.AppendText(prefix);
  scratch.AppendByte(':');
  scratch.AppendText(token.localName);
  return Intern(scratch.Terminate());
}
