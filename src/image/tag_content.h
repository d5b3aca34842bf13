// CONTENTTAGGER: re-writes decoded page or form content token by token, so that single operators
// can be dropped, wrapped or split while every other token keeps its bytes.
//
// Its own lexer only classifies tokens; the operands waiting for an operator are parsed by the
// document's lexer only when the operator needs their values. Without a TAGPAGE (removal) it drops
// the marked content that carries an MCID or marks an artifact; with one it also wraps each shown
// string in /P sequences with MCIDs (split at the host's fragments) or as an artifact, each image
// as a /Figure or an artifact, and re-writes the forms the content draws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/pdfobj.h"

class PDFDOC;
class PDFOSTREAM;
class TEXTFONT;
struct FRAGMENT;
struct TAGPAGE;

// What one tagging or removal run keeps across pages: the forms re-written so far, each with the
// shown strings and images its drawing counted, and the chain of forms being re-written.
struct TAGGINGRUN {
  struct FORMRECORD {
    int32_t texts = 0;
    int32_t images = 0;
  };
  std::unordered_map<const PDFDICT*, FORMRECORD> forms;
  std::vector<const PDFDICT*> formsInProgress;
};

// One token read from the content: its bytes [start, end), the lexer's class (0 end, 2 integer,
// 4 real, 6 keyword, 7 name, 8 "]", 9 string, 10 ">>", 11 "[" or "<<", -1 and -2 errors) and the
// spacing flags it was read with.
struct TOKENSPAN {
  int64_t start;
  int64_t end;
  int32_t kind;
  int32_t needSpace;  // a number or keyword after a regular token on a non-empty line
  int32_t regular;    // a number, name or keyword: a following number or keyword needs a space
};

class CONTENTTAGGER {
 public:
  // page null: removal. font: the font in force where the content is drawn (a form inherits it).
  CONTENTTAGGER(PDFDOC* doc, TAGPAGE* page, TAGGINGRUN& run, const PDFOBJ& font = PDFOBJ());
  ~CONTENTTAGGER();
  CONTENTTAGGER(const CONTENTTAGGER&) = delete;
  CONTENTTAGGER& operator=(const CONTENTTAGGER&) = delete;

  // Re-writes the decoded content into out (the current resource scope names its resources).
  // True when out marks differently from the input: with a page always, in removal when a
  // sequence was dropped or an MCID taken out of one.
  bool Rewrite(const uint8_t* bytes, int64_t size, PDFOSTREAM* out);
  // The same into a new stream: the caller's when it marks differently, else null.
  PDFOSTREAM* RewriteChanged(const std::vector<uint8_t>& content);

  // The lexer, over the content being re-written.
  int GetByte() { return readPos_ < size_ ? bytes_[readPos_++] : -1; }
  int PeekByte(int64_t offset) const {
    const int64_t at = readPos_ + offset;
    return at >= 0 && at < size_ ? bytes_[at] : -1;
  }
  // The next token's class, readPos past it; nameText and keywordText filled for names and keywords.
  int ReadToken();

 private:
  // Operators (tag_content_ops.cpp).
  void DoOperator();
  void MarkedContentOperator(bool withProperties);
  void EndMarkedContent();
  void TagTextOperator(bool array, bool lineMove, bool spacing);
  void SplitText(const PDFOBJ& shown, bool lineMove, bool spacing);
  void SplitString(const PDFSTRING& string, const FRAGMENT*& current);
  void FlushTextPiece(bool openArray);
  void EndTextPiece();
  void CopyUnparsed();
  void SetFont();
  void BeginImage();
  void EndImage();
  void InlineImage();
  void DoXObject();
  void TagForm(const PDFOBJ& form);
  TEXTFONT* ShownFont();

  // Lexer and writer (tag_content.cpp).
  int ReadString();
  int ReadNumber(int first);
  int ReadName();
  int ReadHexString();
  int ReadKeyword(int first);
  void SkipWhitespace();
  void CopyTo(int64_t position);
  void Write(const char* text);
  void FlushTokens();
  void NewLine();
  // The waiting spans [first, last) parsed onto the operand stack above operandBase_; false (and
  // the stack as it was) when they do not parse as values.
  bool ParseSpans(size_t first, size_t last);
  // Every waiting span but the operator.
  bool ParseOperands() { return ParseSpans(0, spans_.size() - 1); }
  void PopOperands();
  bool WaitingIsKeyword(size_t index, const char* text) const;

  PDFDOC* doc_;
  TAGPAGE* page_;
  TAGGINGRUN& run_;
  const uint8_t* bytes_ = nullptr;
  int64_t size_ = 0;
  int64_t readPos_ = 0;
  int64_t copyPos_ = 0;
  PDFOSTREAM* output_ = nullptr;
  int64_t lineCount_ = 0;
  int needSpace_ = 0;
  int regular_ = 0;
  std::vector<TOKENSPAN> spans_;
  std::vector<uint8_t> keepStack_;  // per open BDC/BMC: 1 written, 0 dropped
  size_t inlineStart_ = 0;          // the waiting "BI" span, when inlineOpen_
  bool inlineOpen_ = false;
  bool changed_ = false;
  int operandBase_ = 0;
  std::string nameText_;
  std::string keywordText_;
  std::string parseText_;  // the waiting operands' bytes for the document's lexer

  // Text state.
  PDFOBJ font_;
  std::vector<PDFOBJ> savedFonts_;
  int unsavedFonts_ = 0;  // q beyond kMaxTaggerSavedFonts
  std::unique_ptr<TEXTFONT> shownFont_;
  bool shownFontRead_ = false;
  std::vector<uint8_t> piece_;
  const char* pieceOperator_ = "Tj";
  bool arrayOpen_ = false;
};

// The decoded data of a content stream into out (appended; nothing for a value that is no stream);
// false, out as it was, when the stream cannot be decoded (an INFO line says so).
bool DecodeContentStream(PDFDOC* doc, const PDFOBJ& stream, std::vector<uint8_t>& out);
