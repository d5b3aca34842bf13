// The processor's life: construction, the finding hook and counters, the scratch buffer and the
// start of a read.
#include "conformance/xmp_processor.h"

#include <cstring>

#include "engine/pdfdoc.h"

const char kXmpTopSubject[] = "XMP rdf:about";

void XMPBUFFER::AppendCodePoint(uint32_t codePoint) {
  if (codePoint < 0x80) {
    AppendByte(static_cast<int>(codePoint));
  } else if (codePoint < 0x800) {
    AppendByte(0xC0 | (codePoint >> 6));
    AppendByte(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    AppendByte(0xE0 | (codePoint >> 12));
    AppendByte(0x80 | ((codePoint >> 6) & 0x3F));
    AppendByte(0x80 | (codePoint & 0x3F));
  } else {
    AppendByte(0xF0 | (codePoint >> 18));
    AppendByte(0x80 | ((codePoint >> 12) & 0x3F));
    AppendByte(0x80 | ((codePoint >> 6) & 0x3F));
    AppendByte(0x80 | (codePoint & 0x3F));
  }
}

void XMPBUFFER::AppendText(const char* text) {
  if (!text) return;
  for (const char* p = text; *p; ++p) AppendByte(static_cast<unsigned char>(*p));
}

const char* XMPBUFFER::Terminate() {
  AppendByte(0);
  --used;
  return bytes.ptr;
}

bool XMPTOKEN::Matches(const XMPTOKEN& a, const XMPTOKEN& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == kXmpStartTag || a.kind == kXmpEndTag) return a.nameSpace == b.nameSpace && a.localName == b.localName;
  if (a.kind == kXmpEndOfInput) return true;
  return a.text == b.text;
}

XMPPROCESSOR::XMPPROCESSOR() {
  elementStack.At(0).language = nullptr;
  InternTables();
  elementStack.At(0).language = vocabulary.textLang;
  PushNamespace(vocabulary.xml, vocabulary.xml);
}

XMPPROCESSOR::~XMPPROCESSOR() {
  delete input;
  input = nullptr;
}

void XMPPROCESSOR::Finding(int kind, int code, const char* text1, const char* text2, const char* text3,
                           const char* text4) {
  if (kind == 4)
    ++errorCount;
  else if (kind == 1 || kind == 3)
    ++changeCount;
  if (owner && report) (owner->*report)(kind, code, text1, text2, text3, text4);
}

void XMPPROCESSOR::ResetReadState() {
  CloseInput();
  pushedCount = 0;
  pendingKind = -1;
  tokenKind = kXmpEndOfInput;
  depth = tokenDepth = tokenBase = tokenOffset = attributeCount = selfClosing = 0;
  namespaceCount = 0;
  blankNodeCounter = 0;
  tripleCount = 0;
  triples.clear();
  links_.clear();
  removedCount_ = 0;
  subjectChains_.clear();
  keyChains_.clear();
  undeclaredCount = 0;
  undeclaredSet_.clear();
  packetFlags = statedLevel = statedPart = 0;
  changeCount = errorCount = 0;
  propertyRowCount = structFieldRowCount = 0;
  declaredProperties_.clear();
  declaredFields_.clear();
  encoding = kXmpUtf8;
  XMPELEMENT& top = elementStack.At(0);
  top.tokenBase = 0;
  top.itemCounter = 0;
  top.localName = nullptr;
  top.language = vocabulary.textLang;
}

void XMPPROCESSOR::CloseInput() {
  pushedCount = 0;  // nothing more is read, characters given back included
  if (!input) return;
  input->Close();
  delete input;
  input = nullptr;
}

void XMPPROCESSOR::BeginRead(FILTER* packet) {
  ResetReadState();
  if (!packet) return;
  // The packet comes into memory whole, so that its size is known before a byte is parsed and
  // the characters can be decoded in place.
  // A decoder that fails part way leaves what it decoded: the lexer reads that and reports the
  // elements left open.
  PDFOSTREAM* bytes = new PDFOSTREAM;
  try {
    bytes->CopyFrom(packet, kMaxXmpPacketBytes + 1);
  } catch (ZARVOL_RETURN_CODE) {
  } catch (...) {
    delete bytes;
    CloseAndDeleteFilter(&packet);
    throw;
  }
  CloseAndDeleteFilter(&packet);
  const int64_t length = bytes->Size();
  if (length > kMaxXmpPacketBytes) {
    delete bytes;
    packetFlags |= 4;
    Finding(4, 122);
    return;
  }
  bytes->Seek(0);
  input = bytes;
  const uint8_t* b = input->get;
  const int64_t n = input->put - input->get;
  // The byte-order mark, or the first "<" in each form (XML 1.0, appendix F).
  if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0)
    encoding = kXmpUtf32LE;
  else if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)
    encoding = kXmpUtf32BE;
  else if (n >= 4 && b[0] == '<' && b[1] == 0 && b[2] == 0 && b[3] == 0)
    encoding = kXmpUtf32LE;
  else if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == '<')
    encoding = kXmpUtf32BE;
  else if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == '<' && b[1] == 0)))
    encoding = kXmpUtf16LE;
  else if (n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0 && b[1] == '<')))
    encoding = kXmpUtf16BE;
}

void XMPPROCESSOR::ReadPacket() {
  ReadXmlDecl();
  NextSignificantToken();
  Parse();
}
