// CONTENTSTATE: the content interpreter's part of the fonts subsystem's document state, and the
// bounds it keeps on hostile content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/pdfobj.h"
#include "fonts/fonts_limits.h"

class PDFDOC;

// Item index of content inside tiling patterns and glyph procedures: not numbered.
constexpr int kUnnumberedItemIndex = -2000000000;

// What the interpreter did, counted for the page checks and the test driver.
struct CONTENTTALLY {
  int64_t operators = 0;  // operator keywords dispatched
  int64_t fills = 0;      // painted paths with a fill ("B" counts here and as a stroke)
  int64_t strokes = 0;
  int64_t clips = 0;     // "W" and "W*"
  int64_t images = 0;    // image XObjects and inline images drawn
  int64_t shadings = 0;  // "sh"
  int64_t patternFills = 0;  // painted paths filled with a pattern colour
  int64_t forms = 0;     // form XObjects drawn (replays included)
  int64_t text = 0;      // text-showing operators, left to the glyph checks
  int64_t unknown = 0;   // operators PDF does not define
  int64_t skipped = 0;   // operators skipped for bad operands, each with its INFO line
  int64_t formsSkipped = 0;   // cycles and nesting beyond kMaxFormNesting
  int64_t damagedStreams = 0; // streams that could not be decoded or lexed to their end
};

// One form drawn in a font: text the form shows before a font of its own marks the codes of the
// font it was drawn in, so a draw in another font is another walk.
struct FORMDRAW {
  const PDFDICT* form;
  const PDFDICT* font;  // the font of the graphics state at the "Do", or null
  bool operator==(const FORMDRAW& other) const { return form == other.form && font == other.font; }
};
struct FORMDRAWHASH {
  size_t operator()(const FORMDRAW& draw) const {
    return std::hash<const void*>()(draw.form) * 31 + std::hash<const void*>()(draw.font);
  }
};

// What one form added to the tally the first time it was drawn in a font in a pass.
struct FORMMEMO {
  PDFOBJ form;  // keep the bodies alive while they are the key
  PDFOBJ font;
  CONTENTTALLY added;
  bool pageBound = false;   // its walk took the page's resources or was cut short
  bool replayable = false;  // it left the font it was drawn in: a replay marks nothing it would not
};

// One token of a content stream as the lexer gave it, kept so that later readings of the same
// bytes push it again instead of lexing them.
struct CONTENTTOKEN {
  enum Kind : uint8_t { kNull, kBool, kInt, kReal, kName, kString, kArrayMark, kDictMark, kArrayEnd, kDictEnd,
                        kOperator, kEnd };
  Kind kind = kNull;
  int16_t terminator = 0;  // kOperator and kEnd: the lexer's terminator then (kEnd: kTerminatorLeft)
  int32_t whitespace = 0;  // kOperator and kEnd: the lexer's whitespaceRecord then
  union {
    int64_t integer;  // kBool (0 or 1), kInt
    double real;
    PDFNAME* atom;    // kName, kOperator: a reference held by CONTENTTOKENS
    struct {
      uint32_t offset;  // into CONTENTTOKENS::strings; each reading makes a string of its own
      uint32_t length;
    } string;
  } u{};
};
// kEnd's terminator when no regular token followed the last operator: the lexer leaves it as the
// operator's handler left it.
constexpr int16_t kTerminatorLeft = INT16_MIN;

// The tokens of a content stream read to its end with nothing reported or logged by the lexer,
// no inline image and no keyword inside an array or dictionary: giving them again is what lexing
// the same bytes under the same lexer flags gives.
struct CONTENTTOKENS {
  std::vector<CONTENTTOKEN> tokens;  // the last is kEnd
  std::vector<char> strings;         // the bytes of the string tokens
  int lexerProfile = 0;  // the profile flags the lexer's findings test, when they were read
  int64_t marks = 0;     // "[" and "<<" among them
  int64_t bytes = 0;     // counted against kMaxKeptTokenBytes

  CONTENTTOKENS() = default;
  CONTENTTOKENS(const CONTENTTOKENS&) = delete;
  CONTENTTOKENS& operator=(const CONTENTTOKENS&) = delete;
  ~CONTENTTOKENS() {
    for (const CONTENTTOKEN& token : tokens)
      if (token.kind == CONTENTTOKEN::kName || token.kind == CONTENTTOKEN::kOperator) ReleaseAtom(token.u.atom);
  }
};

struct CONTENTSTATE {
  // Every "W" and "W*" takes the next value as the clip serial; unsigned, so it wraps.
  uint32_t clipCounter = 0;
  int compatibilityDepth = 0;   // "BX" nesting
  int lzwInlineImages = 0;      // LZW inline images of the stream being interpreted
  int64_t markedContentOverflow = 0;  // entries opened beyond kMaxMarkedContentNesting
  int streamDepth = 0;          // content streams being interpreted, the page's included
  // Annotation appearances being walked: an annotation is tagged as a whole, so its appearance's
  // content is not checked for marked content.
  int appearanceDepth = 0;
  PDFOBJ parentTree;            // /ParentTree entry of the content being interpreted, or null
  CONTENTTALLY tally;
  int64_t pageOperatorsLeft = kMaxPageOperators;
  std::vector<PDFDICT*> formsInProgress;  // the chain of forms being drawn, outermost first
  // Forms drawn in the current pass (check-pass number memoPass), replayed by their tally when
  // drawn again in the same font.
  std::unordered_map<FORMDRAW, FORMMEMO, FORMDRAWHASH> formMemo;
  int memoPass = -1;
  // On a plain save, forms whose walk did not depend on the page drawing them, kept for the
  // whole save and replayed on every later page (set by the page pass, cleared after it).
  bool formsPerSave = false;
  std::unordered_map<FORMDRAW, FORMMEMO, FORMDRAWHASH> savedForms;
  int64_t pageBoundEvents = 0;  // page resources taken, forms or operators cut, in this walk
  // Content walked apart from where it is drawn (a tiling pattern once per pass for all its
  // paints, a soft-mask group at its "gs"): the font each began with, innermost last. Text such
  // content shows in that font is drawn in whatever font each paint has, which the walk cannot
  // know; it is counted.
  std::vector<const PDFDICT*> detachedFonts;
  int64_t detachedFontText = 0;
  // A drawn-before form that paints images is walked again, so that each image is offered at
  // every placement (set by the image recompressor when a placement can change its decision).
  bool reofferFormImages = false;
  // -1: not yet known; 1 when every page has the same resource dictionary.
  int pagesShareResources = -1;
  // In check pass resourcesPass: the owners the page's resources were put on, and the owners
  // already reported for using resources that were not their own.
  std::vector<const PDFDICT*> resourcesPutOn;
  std::vector<const PDFDICT*> resourcesReported;
  int resourcesPass = -1;
  // Content streams read from the file through FlateDecode alone, decoded whole, by body; each
  // serves while its stream is the one read (same place in the file) and no value has changed.
  // From its second reading on, its tokens are kept with it and given instead of lexing.
  struct DECODEDCONTENT {
    PDFOBJ stream;  // keeps the body alive while it is the key
    int64_t position = 0;
    int objectNumber = 0;
    uint64_t valueEdits = 0;
    std::vector<uint8_t> bytes;
    int readings = 0;     // readings served from this copy, the one that decoded it included
    int readers = 0;      // readings under way (a form drawn by its own stream): not dropped then
    std::shared_ptr<const CONTENTTOKENS> tokens;
    bool tokensRecording = false;  // a reading is keeping them
    bool tokensRefused = false;    // a reading showed that they cannot be given again
  };
  std::unordered_map<const PDFDICT*, DECODEDCONTENT> decodedContent;
  int64_t decodedContentBytes = 0;  // at most kMaxKeptContentBytes
  int64_t keptTokenBytes = 0;       // at most kMaxKeptTokenBytes
  int64_t replayedStreams = 0;      // readings given kept tokens

  void ResetForDocument(PDFDOC* doc);
};

// a + b, held at the largest int64 (replayed forms multiply their counts).
inline int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? (b > 0 ? INT64_MAX : INT64_MIN) : sum;
}

// The document's content state (inside the fonts block, made on first use).
CONTENTSTATE& ContentState(PDFDOC* doc);
