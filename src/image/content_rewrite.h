// Content rewriting shared by the colour conversion pass and the inline-image length pass: the
// copy-mark rewriter of one content stream, and the walk over every content stream of a document.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/filter.h"
#include "engine/pdfobj.h"

class PDFDOC;
struct GSTATEREC;

// One content stream rewritten by copy-mark: the decoded stream is read token by token from an
// in-memory copy, the bytes between rewritten operations are copied unchanged, and the stream's
// data is replaced (FlateCompressStream: deflated when that saves more than 20 bytes) only when
// the result differs from the input, so a stream nothing touched keeps its filters and /Length.
// Operands wait on the document's operand stack above the depth the rewrite started at; each
// token's span in the input is kept by its depth above that base.
class STREAMREWRITER {
 public:
  explicit STREAMREWRITER(PDFDOC* document) : doc(document) {}
  virtual ~STREAMREWRITER();
  STREAMREWRITER(const STREAMREWRITER&) = delete;
  STREAMREWRITER& operator=(const STREAMREWRITER&) = delete;

  // Rewrites the stream; true when its data was replaced. A stream that cannot be decoded, or
  // that fails while it is read, keeps its data, with an INFO line.
  bool Rewrite(const PDFOBJ& stream);

  int rewrites = 0;  // operations and inline images rewritten

 protected:
  // Any operator but "BI", "-" and "endstream" (which the loop itself takes), already popped from
  // the stack, its operands above base; they are dropped after it, and the pending input goes out.
  virtual void Operator(int64_t serial) = 0;
  // Operands without an operator at the end of the data, at input bytes from..to; they are
  // copied after this.
  virtual void Leftover(int64_t from, int64_t to) {}

  int Operands() const;
  int64_t SpanStart(int depth) const { return spans[size_t(depth)].start; }
  int64_t SpanEnd(int depth) const { return spans[size_t(depth)].end; }
  // Writes the input from the copy mark up to the position, and moves the mark there.
  void CopyTo(int64_t position);
  void CopyPending() { CopyTo(input.Tell()); }
  // Moves the mark without writing: the input before the position is dropped.
  void SkipTo(int64_t position);
  const uint8_t* InputBytes() const { return input.Data(); }
  // "ID" after "BI": true when depth 0 holds the inline dictionary's mark.
  bool InInlineImage() const;
  // The inline dictionary above the mark with its abbreviations expanded, popped with the mark.
  // Its filters are not reported again: the content walk reports them.
  PDFOBJ TakeInlineDictionary();
  // The top operand looked up in the resource category ("Do", "sh"), and every operand popped;
  // null without operands.
  PDFOBJ TakeResource(int category);
  // The depth of the value of the inline dictionary's key (a key at 1, 3, 5 ... as the content
  // writes it, abbreviated or not), or -1.
  int InlineValueDepth(PDFNAME* shortKey, PDFNAME* longKey) const;

  PDFDOC* doc;
  PDFOSTREAM input;
  PDFOSTREAM* output = nullptr;
  int64_t mark = 0;
  int base = 0;
  int64_t operatorStart = 0;  // the span of the operator just read
  int64_t operatorEnd = 0;

 private:
  struct SPAN {
    int64_t start = 0;
    int64_t end = 0;
  };
  SPAN& Span(int depth);
  void Loop();
  // "BI": operands before it go out as they are and are dropped, the dictionary mark is pushed
  // at depth 0, and span 0 becomes the "BI" token's; the dictionary waits for "ID".
  void BeginInlineImage();

  std::vector<SPAN> spans;
};

// Who holds a content stream: its resource scope, its graphics state and where its images lie.
enum class STREAMKIND { kPage, kForm, kAppearance, kPattern, kGlyph };

// The walk both passes make: every page's content streams in the page's resource scope, its
// annotations' appearance streams, then its resources (tiling patterns and Type 3 glyph
// procedures, each resource dictionary and category once per pass); forms as the content draws
// them. Every stream is rewritten once per pass, at its first drawing; the graphics state follows
// the drawing (a form inside q/Q with its /Matrix, an appearance mapped onto its /Rect, a pattern
// in its /Matrix), so the CTM says where images are placed.
class CONTENTWALK {
 public:
  explicit CONTENTWALK(PDFDOC* document) : doc(document) {}
  virtual ~CONTENTWALK() = default;
  CONTENTWALK(const CONTENTWALK&) = delete;
  CONTENTWALK& operator=(const CONTENTWALK&) = delete;

  void WalkPages();
  // A form drawn by "Do": rewritten in its own scope unless it is being drawn already or nested
  // deeper than kMaxFormNesting (an INFO line) or was rewritten before (FormDrawnAgain).
  void DrawForm(const PDFOBJ& form);

  // "q" and "Q" of the content being rewritten; states beyond the document's saved-state stack
  // are counted, so their "Q" restores nothing, and a stream never restores states its drawer
  // saved.
  void SaveState();
  void RestoreState();

 protected:
  // One content stream in the current resource scope; owner is the page, the stream itself, or
  // the Type 3 font.
  virtual void RewriteStream(const PDFOBJ& stream, STREAMKIND kind, const PDFOBJ& owner) = 0;
  virtual void StreamBegins(STREAMKIND kind, const PDFOBJ& stream) {}
  virtual void StreamEnds(STREAMKIND kind) {}
  virtual void FormDrawnAgain(const PDFOBJ& form) {}
  virtual void AnnotationDone(const PDFOBJ& annotation) {}
  // A resource dictionary met for the first time, and a pattern that is no tiling pattern.
  virtual void ResourcesMet(const PDFOBJ& resources) {}
  virtual void OtherPattern(const PDFOBJ& pattern) {}

  PDFDOC* doc;

 private:
  enum class RUN { kRewritten, kSeenBefore, kRefused };
  // A stream of the kind in its own scope; matrix: the CTM it starts with (null: the current one
  // with the form's /Matrix).
  RUN RunStream(const PDFOBJ& stream, STREAMKIND kind, const PDFOBJ& resources, const PDFOBJ& owner,
                 const double* matrix);
  void WalkAnnotations(const PDFOBJ& page);
  void WalkResources();
  void WalkType3Font(const PDFOBJ& font);
  bool FirstTime(const PDFOBJ& value);

  std::unordered_set<const PDFDICT*> rewritten;  // streams rewritten in this pass
  std::vector<const PDFDICT*> drawing;           // the streams being rewritten, outermost first
  std::unordered_set<const void*> visited;       // resource dictionaries and categories
  GSTATEREC* stateFloor = nullptr;               // "Q" restores no state saved below this
  int unsavedStates = 0;                         // "q" beyond the saved-state stack
};

// The CTM of an appearance stream drawn for an annotation: its /Matrix, then the mapping of the
// transformed /BBox onto the annotation's /Rect (identity where either is no rectangle).
void AppearanceMatrix(const PDFOBJ& annotation, const PDFOBJ& appearance, double out[6]);
