// The re-tagger's lexer, its token writer and the parse of waiting operands.
#include "image/tag_content.h"

#include <cstring>

#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/lexer.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "fonts/content_interpreter.h"
#include "fonts/text_showing.h"
#include "image/image_limits.h"

namespace {

// Longest decoded name and keyword the lexer keeps; longer ones are error tokens.
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxKeywordBytes = 127;

// PeekByte and GetByte give -1 at the end of the content. The test for it keeps that value out of
// LexClassOf and makes SkipWhitespace stop there.
bool IsWhitespace(int c) { return c >= 0 && LexClassOf(c) == kLexWhitespace; }
bool EndsToken(int c) { return c < 0 || LexClassOf(c) != kLexRegular; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

CONTENTTAGGER::CONTENTTAGGER(PDFDOC* doc, TAGPAGE* page, TAGGINGRUN& run, const PDFOBJ& font)
    : doc_(doc), page_(page), run_(run), font_(font) {}

CONTENTTAGGER::~CONTENTTAGGER() = default;

// Tokens wait in spans_ as offsets into bytes until an operator decides whether they are copied,
// replaced or dropped, so bytes must stay valid for the whole call. The font and the stack of open
// sequences are not reset here; they start with the object.
bool CONTENTTAGGER::Rewrite(const uint8_t* bytes, int64_t size, PDFOSTREAM* out) {
  bytes_ = bytes;
  size_ = size;
  readPos_ = copyPos_ = 0;
  output_ = out;
  lineCount_ = 0;
  needSpace_ = regular_ = 0;
  spans_.clear();
  inlineOpen_ = false;
  changed_ = page_ != nullptr;
  for (;;) {
    // Decided from the token before, then cleared by ReadToken when the new token brings its own
    // delimiter. In "[1 2]" the bracket clears regular_, so 1 needs no space, while 2 follows a
    // number and does.
    needSpace_ = lineCount_ != 0 && regular_ ? 1 : 0;
    SkipWhitespace();
    TOKENSPAN span{readPos_, 0, 0, 0, 0};
    const int kind = ReadToken();
    if (kind == 0) break;
    span.end = readPos_;
    span.kind = kind;
    span.needSpace = needSpace_;
    span.regular = regular_;
    spans_.push_back(span);
    if (kind == 6) {
      DoOperator();
    } else {
      // A waiting token counts as if it were already on the line, or the next number would look
      // like the first on an empty one. Only zero or not zero matters in lineCount_.
      ++lineCount_;
    }
    // Bounds the memory that a long run of operands takes. Operands flushed here are already
    // written when their operator comes, and it finds only the later ones in spans_.
    if (spans_.size() >= size_t(kMaxTaggerWaitingTokens)) {
      FlushTokens();
      NewLine();
    }
  }
  // Operands that no operator takes keep their bytes.
  if (!spans_.empty()) {
    FlushTokens();
    NewLine();
  }
  output_ = nullptr;
  return changed_;
}

PDFOSTREAM* CONTENTTAGGER::RewriteChanged(const std::vector<uint8_t>& content) {
  auto* out = new PDFOSTREAM;
  bool changed = false;
  try {
    changed = Rewrite(content.data(), int64_t(content.size()), out);
  } catch (...) {
    // Rewrite never owns the stream, so it has to be deleted here before the exception goes on.
    delete out;
    throw;
  }
  if (changed) return out;
  delete out;
  return nullptr;
}

void CONTENTTAGGER::SkipWhitespace() {
  for (;;) {
    const int c = PeekByte(0);
    if (IsWhitespace(c)) {
      // White space and comments lie outside the spans, so they are not copied; FlushTokens and
      // NewLine put in the separators the output needs.
      ++readPos_;
    } else if (c == '%') {
      while (readPos_ < size_ && bytes_[readPos_] != '\n' && bytes_[readPos_] != '\r') ++readPos_;
    } else {
      return;
    }
  }
}

int CONTENTTAGGER::ReadToken() {
  const int c = GetByte();
  switch (c) {
    case -1:
      return 0;
    case '(':
      regular_ = needSpace_ = 0;
      return ReadString();
    case '/':
      return ReadName();
    case '<':
      regular_ = needSpace_ = 0;
      if (PeekByte(0) == '<') {
        ++readPos_;
        // "<<" shares its class with "[", which lets ParseSpans count both with one depth.
        return 11;
      }
      return ReadHexString();
    case '>':
      regular_ = needSpace_ = 0;
      if (PeekByte(0) == '>') {
        ++readPos_;
        return 10;
      }
      return -1;
    case '[':
      regular_ = needSpace_ = 0;
      return 11;
    case ']':
      regular_ = needSpace_ = 0;
      return 8;
    case ')':
    case '{':
    case '}':
      return -1;
    default:
      if (c == '+' || c == '-' || c == '.' || IsDigit(c)) return ReadNumber(c);
      return ReadKeyword(c);
  }
}

int CONTENTTAGGER::ReadString() {
  // The opening parenthesis is already read. In "(a(b)c)" the depth goes 1, 2, 1, 0, and only the
  // last ")" ends the string.
  int depth = 1;
  for (;;) {
    const int c = GetByte();
    if (c < 0) return -1;
    if (c == '\\') {
      // Whatever follows a backslash (an escape, an octal digit, a line end) cannot end the string.
      if (GetByte() < 0) return -1;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return 9;
    }
  }
}

int CONTENTTAGGER::ReadNumber(int first) {
  regular_ = 1;
  // A point anywhere makes the number a real: "12" gives 2, "5." and "-.5" give 4. A second point
  // makes it an error.
  bool point = first == '.';
  for (;;) {
    const int c = PeekByte(0);
    if (EndsToken(c)) return point ? 4 : 2;
    ++readPos_;
    if (IsDigit(c)) continue;
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    // The byte that breaks the number belongs to the error token.
    return -1;
  }
}

int CONTENTTAGGER::ReadName() {
  regular_ = 1;
  // The slash separates a name from what stands before it, so "1 /A" can be written as "1/A". What
  // follows the name may still need a space, hence regular_ stays 1.
  needSpace_ = 0;
  nameText_.clear();
  bool tooLong = false;
  for (;;) {
    int c = PeekByte(0);
    if (EndsToken(c)) break;
    ++readPos_;
    // "#" and two hex digits are one byte, as the document's lexer reads them.
    if (c == '#') {
      // "#42" becomes the byte 0x42. With one digit, as in "#4G", the byte is 0x40 and G is read
      // as the next character; a "#" without a hex digit stays itself.
      const int high = LexHexValue(PeekByte(0));
      if (high >= 0) {
        ++readPos_;
        const int low = LexHexValue(PeekByte(0));
        if (low >= 0) {
          ++readPos_;
          c = high << 4 | low;
        } else {
          c = high << 4;
        }
      }
    }
    if (nameText_.size() < kMaxNameBytes) {
      nameText_ += static_cast<char>(c);
    } else {
      // Reading goes on to the end of the token although the text is full, so the span covers the
      // whole name and its tail is not taken for another token.
      tooLong = true;
    }
  }
  return tooLong ? -2 : 7;
}

int CONTENTTAGGER::ReadHexString() {
  for (;;) {
    const int c = GetByte();
    if (c < 0) return -1;
    if (c == '>') return 9;
    if (LexHexValue(c) < 0 && !IsWhitespace(c)) return -1;
  }
}

int CONTENTTAGGER::ReadKeyword(int first) {
  regular_ = 1;
  keywordText_.assign(1, static_cast<char>(first));
  bool tooLong = false;
  for (;;) {
    const int c = PeekByte(0);
    if (EndsToken(c)) break;
    ++readPos_;
    if (keywordText_.size() < kMaxKeywordBytes) {
      keywordText_ += static_cast<char>(c);
    } else {
      tooLong = true;
    }
  }
  return tooLong ? -2 : 6;
}

void CONTENTTAGGER::CopyTo(int64_t position) {
  if (position > copyPos_) {
    output_->Write(bytes_ + copyPos_, position - copyPos_);
    lineCount_ += position - copyPos_;
  }
  // Set even when nothing was written. InlineImage relies on it: after FlushTokens it points just
  // behind "ID", from where the image data is copied on.
  copyPos_ = position;
}

void CONTENTTAGGER::Write(const char* text) {
  const size_t length = std::strlen(text);
  output_->Write(text, int64_t(length));
  lineCount_ += int64_t(length);
}

void CONTENTTAGGER::FlushTokens() {
  for (size_t k = 0; k < spans_.size(); ++k) {
    const TOKENSPAN& span = spans_[k];
    // Both flags must agree: "/F1 12 Tf" keeps its two spaces, while "1 [" loses its space because
    // the bracket does not ask for one.
    if (k > 0 && spans_[k - 1].regular && span.needSpace) {
      output_->PutByte(' ');
      ++lineCount_;
    }
    copyPos_ = span.start;
    CopyTo(span.end);
  }
  spans_.clear();
  // inlineStart_ is an index into spans_, so it means nothing once they are cleared.
  inlineOpen_ = false;
}

void CONTENTTAGGER::NewLine() {
  output_->PutByte('\n');
  needSpace_ = 0;
  lineCount_ = 0;
}

bool CONTENTTAGGER::WaitingIsKeyword(size_t index, const char* text) const {
  if (index >= spans_.size() || spans_[index].kind != 6) return false;
  const TOKENSPAN& span = spans_[index];
  const size_t length = std::strlen(text);
  return size_t(span.end - span.start) == length && std::memcmp(bytes_ + span.start, text, length) == 0;
}

bool CONTENTTAGGER::ParseSpans(size_t first, size_t last) {
  // Set before the first return, so that PopOperands pops nothing when a caller runs it after a
  // failed parse.
  operandBase_ = opp;
  // The spans must close what they open: a stray "]" or ">>" would otherwise reach below the
  // operands, into whatever the stack holds under them.
  int depth = 0;
  parseText_.clear();
  for (size_t i = first; i < last && i < spans_.size(); ++i) {
    const TOKENSPAN& span = spans_[i];
    if (span.kind < 0) return false;
    if (span.kind == 11) ++depth;
    if ((span.kind == 8 || span.kind == 10) && --depth < 0) return false;
    // The spans lost the white space between them; without this space "1 2" would be parsed as 12.
    if (!parseText_.empty()) parseText_ += ' ';
    parseText_.append(reinterpret_cast<const char*>(bytes_ + span.start), size_t(span.end - span.start));
  }
  if (depth != 0) return false;
  MEMSTREAM text(reinterpret_cast<uint8_t*>(parseText_.data()), int64_t(parseText_.size()));
  FILTER* const enclosingInput = doc_->currentInput;
  doc_->currentInput = &text;
  try {
    while (doc_->NextToken()) {
    }
  } catch (ZARVOL_RETURN_CODE) {
    // text is local to this call, so the enclosing input has to come back on the failing path as
    // well as on the normal one.
    doc_->currentInput = enclosingInput;
    PopOperands();
    return false;
  }
  doc_->currentInput = enclosingInput;
  return true;
}

void CONTENTTAGGER::PopOperands() {
  if (opp > operandBase_) OPSTACK::PopN(opp - operandBase_);
}

bool DecodeContentStream(PDFDOC* doc, const PDFOBJ& stream, std::vector<uint8_t>& out) {
  // What is no stream (a missing object among /Contents) shows nothing.
  if (!Resolved(stream).IsStream()) return true;
  const size_t before = out.size();
  FILTER* chain = nullptr;
  try {
    chain = OpenStream(1, stream);
    if (!chain) return true;
    uint8_t block[16384];
    for (;;) {
      const int64_t got = chain->Read(block, sizeof block);
      if (got <= 0) break;
      // The limit holds for all that out has gathered, including the bytes of streams appended
      // before this one.
      if (int64_t(out.size()) + got > kMaxDecodedBytes) ThrowLimitCheck();
      out.insert(out.end(), block, block + got);
    }
    CloseAndDeleteFilter(&chain);
    return true;
  } catch (ZARVOL_RETURN_CODE code) {
    if (chain) {
      chain->fd = -1;
      delete chain;
    }
    // Drops what was decoded before the error, so a broken stream adds nothing and the earlier
    // ones stay whole.
    out.resize(before);
    ContentInfo(doc, "Content stream %s cannot be decoded (%s); left unchanged", stream.DebugText(),
                ReturnCodeName(code));
    return false;
  }
}
