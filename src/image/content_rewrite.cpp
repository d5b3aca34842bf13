// The copy-mark stream rewriter and the document walk of the content passes.
#include "image/content_rewrite.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter_decode.h"
#include "engine/graphics_state.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "fonts/content_graphics.h"
#include "fonts/content_images.h"
#include "fonts/content_resources.h"
#include "fonts/content_state.h"

namespace {

// Rewrites content streams by copying input bytes up to a mark while a subclass replaces operators
// on the way, and walks a document so that resource scope and graphics state match the stream at
// hand. WalkPages enters a page's scope, hands its streams to RewriteStream, then visits
// annotations, patterns and Type 3 fonts through RunStream, which nests scopes and skips streams
// already rewritten. Both parts work on the document's operand stack, lexer input, graphics state
// and saved-state stack, so a nested rewrite has to put these back before its drawer goes on.
bool IsWhite(uint8_t byte) {
  return byte == 0 || byte == 9 || byte == 10 || byte == 12 || byte == 13 || byte == 32;
}

// Keeps the lexer's input, the graphics state and the saved-state stack of the drawer while a
// stream of its own is rewritten.
struct DRAWERSTATE {
  PDFDOC* doc;
  FILTER* input;
  GSTATEREC state;
  // The stack top at entry, which is also where the destructor stops unwinding.
  GSTATEREC* saved;

  explicit DRAWERSTATE(PDFDOC* document) : doc(document), input(document->currentInput), saved(document->savedState) {
    state.Assign(doc->gstate);
  }
  // A stream with more "q" than "Q" leaves states above the entry level; these are popped first,
  // and the drawer's own state is assigned last so that the pops cannot overwrite it.
  ~DRAWERSTATE() {
    while (doc->savedState > saved) RestoreGState(doc);
    doc->savedState = saved;
    doc->gstate.Assign(state);
    doc->currentInput = input;
  }
};

}  // namespace

STREAMREWRITER::~STREAMREWRITER() { delete output; }

// Counted from base, not from the bottom of the stack, so the operands of an outer rewrite stay
// out of sight.
int STREAMREWRITER::Operands() const { return opp - base; }

// Grows by at least doubling. The returned reference is valid only until a later call that resizes
// the vector.
STREAMREWRITER::SPAN& STREAMREWRITER::Span(int depth) {
  if (size_t(depth) >= spans.size()) spans.resize(std::max(size_t(depth) + 1, spans.size() * 2));
  return spans[size_t(depth)];
}

// A position at or before the mark writes nothing and leaves the mark alone, so bytes already
// copied or skipped are not written twice.
void STREAMREWRITER::CopyTo(int64_t position) {
  if (position > mark) output->Write(input.Data() + mark, position - mark);
  if (position > mark) mark = position;
}

// To replace an operation, a subclass copies up to its start, writes the new text to output and
// skips to its end; the loop's CopyPending then goes on from there.
void STREAMREWRITER::SkipTo(int64_t position) { mark = position; }

void STREAMREWRITER::BeginInlineImage() {
  // Stray operands before "BI" are still uncopied here; they must go out before they are popped.
  // The mark then rests on "BI" itself, so the whole inline image can still be replaced.
  CopyTo(operatorStart);
  if (Operands() > 0) OPSTACK::PopN(Operands());
  // The dictionary mark takes depth 0, so its span is set by hand to that of "BI"; keys and values
  // follow from depth 1.
  Span(0) = SPAN{operatorStart, operatorEnd};
  OPSTACK::PushDictMark();
}

bool STREAMREWRITER::InInlineImage() const { return Operands() >= 1 && opstack.ptr[base].type == OBJ_MARK; }

PDFOBJ STREAMREWRITER::TakeInlineDictionary() {
  ExpandInlineImageDictUnreported(doc);
  PDFOBJ dict;
  OPSTACK::PopInto(dict);
  return dict;
}

PDFOBJ STREAMREWRITER::TakeResource(int category) {
  PDFOBJ resource;
  if (Operands() < 1) return resource;
  LookupResource(doc, category);
  resource = opstack.ptr[opp - 1];
  // The result is taken from the top slot before the pop, which also drops surplus operands below
  // the name.
  OPSTACK::PopN(Operands());
  return resource;
}

int STREAMREWRITER::InlineValueDepth(PDFNAME* shortKey, PDFNAME* longKey) const {
  // With the mark at depth 0, "/W 8 /H 4" gives five operands: keys at 1 and 3, values at 2 and 4,
  // so /H returns 4. A last key without a value fails the bound and is not matched; of duplicate
  // keys the first wins.
  for (int depth = 1; depth + 1 < Operands(); depth += 2) {
    const PDFOBJ& key = opstack.ptr[base + depth];
    if (key.type == OBJ_NAME && (key.u.atom == shortKey || key.u.atom == longKey)) return depth + 1;
  }
  return -1;
}

void STREAMREWRITER::Loop() {
  for (;;) {
    // A form rewritten from here reads its own input: the lexer is pointed back at every token.
    doc->currentInput = &input;
    doc->SkipWhitespace();
    // With no operands waiting, the white space just passed goes out now, which puts the mark at
    // the start of the next operation.
    if (Operands() <= 0) CopyPending();
    const int depth = Operands();
    // The start is stored under the depth before the token and the end under the depth after it. A
    // token that reduces several operands to one therefore gets a span from the first of them to
    // its own end.
    Span(depth).start = input.Tell();
    if (!doc->NextToken()) break;
    const int top = Operands() - 1;
    if (top < 0) ThrowStackUnderflow();
    SPAN& span = Span(top);
    // The lexer may have consumed white space behind the token; the loop below trims it so that
    // the span covers the token alone.
    span.end = input.Tell();
    while (span.end > span.start && IsWhite(input.Data()[span.end - 1])) --span.end;
    // Operands stay on the stack and their bytes stay uncopied until an operator decides what
    // becomes of them.
    if (doc->currentToken.type != OBJ_KEYWORD) continue;
    const int64_t serial = doc->currentToken.NameSerial();
    operatorStart = span.start;
    operatorEnd = span.end;
    // The operator leaves the stack before dispatch, so Operands() counts just what it was given.
    OPSTACK::PopN(1);
    if (serial == N_BI) {
      BeginInlineImage();
      continue;
    }
    // A lone "-" changes nothing: the operands wait for their operator.
    if (serial == N_minus) continue;
    if (serial != N_endstream) Operator(serial);
    // Operands the handler left are dropped here, so the next operation starts at depth 0 again.
    if (Operands() > 0) OPSTACK::PopN(Operands());
    CopyPending();
    if (serial == N_endstream) break;
  }
  // Data that ends in the middle of an operation still has uncopied bytes from the mark on. The
  // subclass sees them first, then the final copy writes what it did not skip.
  if (Operands() > 0) {
    Leftover(mark, input.Size());
    OPSTACK::PopN(Operands());
  }
  CopyTo(input.Size());
}

// Use one object per stream: input, output and mark are not reset here. The source stream is
// changed only after the loop has succeeded, so a failure part way leaves it whole.
bool STREAMREWRITER::Rewrite(const PDFOBJ& streamValue) {
  PDFOBJ stream = streamValue;
  if (stream.Deref() != OBJ_DICT || !stream.IsStream()) return false;
  // A rewrite started from inside another one's operator begins above the outer operands, and the
  // failure path pops back to this depth.
  base = opp;
  FILTER* const drawerInput = doc->currentInput;
  try {
    FILTER* data = OpenStream(1, stream);
    struct Closer {
      FILTER*& data;
      ~Closer() { CloseAndDeleteFilter(&data); }
    } closer{data};
    if (!data) return false;
    // The decoded data is read in full, 64 KB at a time, before any token, so spans can be plain
    // offsets into one buffer.
    while (input.CopyFrom(data, int64_t{1} << 16) > 0) {
    }
  } catch (ZARVOL_RETURN_CODE code) {
    LogInfo(&doc->messages, "Content stream %s cannot be decoded (%s); left as it is", stream.DebugText(),
            ReturnCodeName(code));
    return false;
  }
  input.Seek(0);
  output = new PDFOSTREAM();
  try {
    Loop();
  } catch (ZARVOL_RETURN_CODE code) {
    // The lexer must leave this object's input before the object goes away; the drawer then reads
    // on from its own.
    doc->currentInput = drawerInput;
    if (opp > base) OPSTACK::PopN(opp - base);
    LogInfo(&doc->messages, "Content stream %s cannot be rewritten (%s); left as it is", stream.DebugText(),
            ReturnCodeName(code));
    return false;
  }
  doc->currentInput = drawerInput;
  if (output->Size() == input.Size() && std::equal(output->Data(), output->Data() + output->Size(), input.Data()))
    return false;
  PDFOSTREAM* data = output;
  // Cleared first, so that the destructor does not delete the buffer passed on below.
  output = nullptr;
  FlateCompressStream(stream, data, 0);
  return true;
}

void AppearanceMatrix(const PDFOBJ& annotation, const PDFOBJ& appearance, double out[6]) {
  double matrix[6] = {1, 0, 0, 1, 0, 0};
  ReadNumbers(appearance.DictGet(Atom(N_Matrix)), 6, matrix);
  // The result is preset to the plain /Matrix, which is what the caller gets when the return below
  // is taken.
  for (int i = 0; i < 6; ++i) out[i] = matrix[i];
  double box[4], rect[4];
  if (!ReadRect(box, appearance.DictGet(Atom(N_BBox))) || !ReadRect(rect, annotation.DictGet(Atom(N_Rect)))) return;
  // The box's corners through the matrix, and their bounds.
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  // Bit 0 of the counter picks the x side and bit 1 the y side. All four corners are needed
  // because a rotation or skew can put the extremes on any of them.
  for (int corner = 0; corner < 4; ++corner) {
    const double x = box[corner & 1 ? 2 : 0], y = box[corner & 2 ? 3 : 1];
    const double tx = matrix[0] * x + matrix[2] * y + matrix[4];
    const double ty = matrix[1] * x + matrix[3] * y + matrix[5];
    x0 = std::min(x0, tx);
    x1 = std::max(x1, tx);
    y0 = std::min(y0, ty);
    y1 = std::max(y1, ty);
  }
  // A box without width or height keeps scale 1 instead of dividing by zero. Example with an
  // identity matrix: box 5 5 15 25 on rectangle 100 200 120 220 gives sx = 20/10 = 2 and sy =
  // 20/20 = 1.
  const double sx = x1 > x0 ? (rect[2] - rect[0]) / (x1 - x0) : 1;
  const double sy = y1 > y0 ? (rect[3] - rect[1]) / (y1 - y0) : 1;
  // The matrix, then the box scaled and moved onto the rectangle.
  out[0] = matrix[0] * sx;
  out[1] = matrix[1] * sy;
  out[2] = matrix[2] * sx;
  out[3] = matrix[3] * sy;
  // In the same example the x offset is 0 + 100 - 2*5 = 90, so the box's left edge 5 lands on 2*5
  // + 90 = 100.
  out[4] = matrix[4] * sx + rect[0] - sx * x0;
  out[5] = matrix[5] * sy + rect[1] - sy * y0;
}

void CONTENTWALK::SaveState() {
  // savedState points at the next free slot, so the state is stored first and the pointer moves
  // after it.
  if (doc->savedState < doc->savedStates + kMaxSavedStates) {
    doc->savedState->Assign(doc->gstate);
    ++doc->savedState;
  } else if (unsavedStates < INT32_MAX) {
    ++unsavedStates;
  }
}

void CONTENTWALK::RestoreState() {
  // States that found no slot are the innermost ones, so their "Q" comes first and must only count
  // down. With a full stack, "q q Q Q" restores nothing and a third "Q" pops the last stored
  // state.
  if (unsavedStates > 0) {
    --unsavedStates;
  } else if (doc->savedState > stateFloor) {
    RestoreGState(doc);
  }
}

bool CONTENTWALK::FirstTime(const PDFOBJ& value) {
  PDFOBJ resolved = value;
  const int type = resolved.Deref();
  if (type != OBJ_DICT && type != OBJ_ARRAY) return false;
  // Identity is the address of the resolved body, so two references to one dictionary count as the
  // same. Other types return false, as if seen before.
  const void* body = type == OBJ_DICT ? static_cast<const void*>(resolved.u.dict) : resolved.u.array;
  return visited.insert(body).second;
}

void CONTENTWALK::WalkPages() {
  for (int index = 0;; ++index) {
    doc->reportPos.pageIndex = index;
    doc->reportPos.itemIndex = -1;
    PDFOBJ page = doc->GetPage(index);
    // The walk ends at the first index that yields no page dictionary; no page count is needed.
    if (page.Deref() != OBJ_DICT) break;
    PDFOBJ resources = GetInherited(page, Atom(N_Resources));
    doc->fallbackResources = resources;
    PDFOBJPAIR saved;
    EnterResourceScope(doc, saved, resources, page);
    // Done once per page and not per stream: the parts of a /Contents array continue each other's
    // graphics state.
    ResetGraphicsState(doc);
    stateFloor = doc->savedStates;
    unsavedStates = 0;
    PDFOBJ contents = page.DictGet(Atom(N_Contents));
    const int type = contents.Deref();
    const int count = type == OBJ_ARRAY ? contents.Count() : type == OBJ_DICT ? 1 : 0;
    for (int i = 0; i < count; ++i) {
      PDFOBJ stream = type == OBJ_ARRAY ? contents.GetAt(i) : page.DictGet(Atom(N_Contents));
      // A stream shared by several pages is rewritten at its first page only.
      if (stream.Deref() != OBJ_DICT || !stream.IsStream() || !rewritten.insert(stream.u.dict).second) continue;
      RewriteStream(stream, STREAMKIND::kPage, page);
    }
    WalkAnnotations(page);
    // Has to run before the scope is left, because it reads the resources from the document's
    // current scope.
    WalkResources();
    LeaveResourceScope(doc, saved);
    saved.Release();
  }
  doc->reportPos.pageIndex = -1;
  doc->fallbackResources.SetInt(0);
}

void CONTENTWALK::DrawForm(const PDFOBJ& formValue) {
  PDFOBJ form = formValue;
  if (form.Deref() != OBJ_DICT || !form.IsStream()) return;
  // A refused form was not rewritten earlier, so it does not count as drawn again.
  if (RunStream(form, STREAMKIND::kForm, form.DictGet(Atom(N_Resources)), form, nullptr) == RUN::kSeenBefore)
    FormDrawnAgain(form);
}

CONTENTWALK::RUN CONTENTWALK::RunStream(const PDFOBJ& stream, STREAMKIND kind, const PDFOBJ& resources, const PDFOBJ& owner,
                            const double* matrix) {
  PDFDICT* body = stream.u.dict;
  // Must come before the test of the rewritten set: a stream being drawn is already in that set
  // and would otherwise pass for a harmless repeat.
  if (std::find(drawing.begin(), drawing.end(), body) != drawing.end()) {
    LogInfo(&doc->messages, "Content stream %s draws itself; not drawn again", stream.DebugText());
    return RUN::kRefused;
  }
  // The stream is not entered in the rewritten set here, so a later drawing at a lower depth can
  // still rewrite it.
  if (drawing.size() >= size_t(kMaxFormNesting)) {
    LogInfo(&doc->messages, "Content nested deeper than %d streams; %s not rewritten", kMaxFormNesting,
            stream.DebugText());
    return RUN::kRefused;
  }
  if (rewritten.count(body)) return RUN::kSeenBefore;
  rewritten.insert(body);

  DRAWERSTATE drawer(doc);
  GSTATEREC* const floor = stateFloor;
  const int unsaved = unsavedStates;
  // From here "Q" stops at the drawer's level, and the count of unsaved states starts afresh for
  // this stream.
  stateFloor = doc->savedState;
  unsavedStates = 0;
  GSTATEREC& state = doc->gstate;
  if (matrix) {
    // A stream of its own drawing: fresh colours, the given CTM.
    state.Reset();
    state.fill.space.SetName(Atom(N_DeviceGray));
    state.stroke.space.SetName(Atom(N_DeviceGray));
    state.ConcatMatrix(matrix);
  } else {
    double formMatrix[6];
    // A form keeps the drawer's colours and CTM and adds its own /Matrix in front.
    if (ReadNumbers(stream.DictGet(Atom(N_Matrix)), 6, formMatrix)) state.ConcatMatrix(formMatrix);
  }
  drawing.push_back(body);
  PDFOBJPAIR saved;
  // Glyph procedures take their scope from the font that owns them, the other kinds from the
  // stream itself.
  EnterResourceScope(doc, saved, resources, kind == STREAMKIND::kGlyph ? owner : stream);
  struct Back {
    CONTENTWALK& walk;
    PDFOBJPAIR& saved;
    GSTATEREC* floor;
    int unsaved;
    STREAMKIND kind;
    // Runs on return and on exceptions, before the drawer's destructor since it was declared
    // later. StreamEnds comes first, while the stream's scope and graphics state are still in
    // place.
    ~Back() {
      walk.StreamEnds(kind);
      LeaveResourceScope(walk.doc, saved);
      saved.Release();
      walk.drawing.pop_back();
      walk.stateFloor = floor;
      walk.unsavedStates = unsaved;
    }
  } back{*this, saved, floor, unsaved, kind};
  StreamBegins(kind, stream);
  RewriteStream(stream, kind, owner);
  // Patterns and fonts named by this stream's resources are walked while its scope is still open.
  WalkResources();
  return RUN::kRewritten;
}

void CONTENTWALK::WalkAnnotations(const PDFOBJ& page) {
  PDFOBJ annotations = page.DictGet(Atom(N_Annots));
  if (annotations.Deref() != OBJ_ARRAY) return;
  const int count = annotations.Count();
  for (int i = 0; i < count; ++i) {
    PDFOBJ annotation = annotations.GetAt(i);
    if (annotation.Deref() != OBJ_DICT) continue;
    PDFOBJ appearances = annotation.DictGet(Atom(N_AP));
    if (appearances.Deref() == OBJ_DICT) {
      // Every entry whatever its key, and the streams of an entry of appearance states.
      auto draw = [&](PDFOBJ appearance) {
        // Slots whose value is no stream are passed over. A stream shared by several annotations
        // is rewritten with the matrix of the first one.
        if (appearance.Deref() != OBJ_DICT || !appearance.IsStream()) return;
        double matrix[6];
        AppearanceMatrix(annotation, appearance, matrix);
        RunStream(appearance, STREAMKIND::kAppearance, appearance.DictGet(Atom(N_Resources)), appearance, matrix);
      };
      const int slots = appearances.DictBody()->slotCount;
      for (int slot = 0; slot < slots; ++slot) {
        PDFOBJ entry = appearances.GetAt(slot);
        if (entry.Deref() != OBJ_DICT) continue;
        if (entry.IsStream()) {
          draw(entry);
          continue;
        }
        const int states = entry.DictBody()->slotCount;
        for (int s = 0; s < states; ++s) draw(entry.GetAt(s));
      }
    }
    // Called for annotations without appearances too.
    AnnotationDone(annotation);
  }
}

void CONTENTWALK::WalkResources() {
  PDFOBJ resources = doc->resources;
  // This check also ends the recursion when a pattern's or font's resources lead back to a
  // dictionary already being walked.
  if (resources.Deref() != OBJ_DICT || !FirstTime(resources)) return;
  ResourcesMet(resources);
  PDFOBJ patterns = resources.DictGet(Atom(N_Pattern));
  // Tested separately, since different resource dictionaries may share one category dictionary.
  if (patterns.Deref() == OBJ_DICT && FirstTime(patterns)) {
    const int slots = patterns.DictBody()->slotCount;
    for (int slot = 0; slot < slots; ++slot) {
      PDFOBJ pattern = patterns.GetAt(slot);
      if (pattern.Deref() != OBJ_DICT) continue;
      if (pattern.DictGetInt(Atom(N_PatternType), 0) == 1 && pattern.IsStream()) {
        double matrix[6] = {1, 0, 0, 1, 0, 0};
        ReadNumbers(pattern.DictGet(Atom(N_Matrix)), 6, matrix);
        // The pattern starts from its own /Matrix, not from the CTM of the content that paints
        // with it.
        RunStream(pattern, STREAMKIND::kPattern, pattern.DictGet(Atom(N_Resources)), pattern, matrix);
      } else {
        OtherPattern(pattern);
      }
    }
  }
  PDFOBJ fonts = resources.DictGet(Atom(N_Font));
  if (fonts.Deref() == OBJ_DICT && FirstTime(fonts)) {
    const int slots = fonts.DictBody()->slotCount;
    for (int slot = 0; slot < slots; ++slot) {
      PDFOBJ font = fonts.GetAt(slot);
      if (font.Deref() == OBJ_DICT && PDFOBJ::IsName(font.DictGet(Atom(N_Subtype)), Atom(N_Type3)) && FirstTime(font))
        WalkType3Font(font);
    }
  }
}

void CONTENTWALK::WalkType3Font(const PDFOBJ& font) {
  PDFOBJ procedures = font.DictGet(Atom(N_CharProcs));
  if (procedures.Deref() != OBJ_DICT) return;
  const REPORTPOS position = doc->reportPos;
  // Glyph procedures have no item number of their own, so reports made inside them use the
  // unnumbered index until the position is put back.
  doc->reportPos.itemIndex = kUnnumberedItemIndex;
  const PDFOBJ resources = font.DictGet(Atom(N_Resources));
  static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
  const int slots = procedures.DictBody()->slotCount;
  for (int slot = 0; slot < slots; ++slot) {
    PDFOBJ glyph = procedures.GetAt(slot);
    if (glyph.Deref() == OBJ_DICT && glyph.IsStream()) RunStream(glyph, STREAMKIND::kGlyph, resources, font, kIdentity);
  }
  doc->reportPos = position;
  // The glyphs' own resources, in the font's scope.
  PDFOBJPAIR saved;
  // RunStream closed its scope after each glyph, so the font's is opened again. A dictionary the
  // glyph runs have already walked is stopped by FirstTime.
  EnterResourceScope(doc, saved, resources, font);
  WalkResources();
  LeaveResourceScope(doc, saved);
  saved.Release();
}
