/*
 * Walks the content streams of a page: operands gather on the operand stack until a keyword
 * arrives, and that operator then updates the graphics state, runs its checks and adds to the
 * tallies. InterpretPageContents sets up resources and graphics state, then hands each stream to
 * CheckContentStream, whose loop passes operators to Dispatch. The document's CONTENTSTATE is
 * shared by all these steps and carries the operator budget, nesting depths and kept data from
 * stream to stream. Plain Flate streams are decoded once and kept, and from the third reading
 * their tokens are recorded too, so that later readings skip the lexer. Errors travel as thrown
 * return codes, and small guard structs put the shared state back on the way out.
 */
#include "fonts/content_interpreter.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/lexer.h"
#include "engine/opstack.h"
#include "engine/pdfobj_helpers.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/content_checks.h"
#include "fonts/content_graphics.h"
#include "fonts/content_images.h"
#include "fonts/content_resources.h"
#include "fonts/content_text.h"
#include "fonts/font_bytes.h"
#include "fonts/font_state.h"

CONTENTSTATE& ContentState(PDFDOC* doc) { return FontState(doc).content; }

void CONTENTSTATE::ResetForDocument(PDFDOC* doc) {
  compatibilityDepth = 0;
  lzwInlineImages = 0;
  markedContentOverflow = 0;
  parentTree.Clear();
  tally = CONTENTTALLY();
  pageOperatorsLeft = kMaxPageOperators;
  formsInProgress.clear();
  formMemo.clear();
  memoPass = -1;
  formsPerSave = false;
  savedForms.clear();
  pageBoundEvents = 0;
  detachedFonts.clear();
  detachedFontText = 0;
  reofferFormImages = false;
  streamDepth = 0;
  pagesShareResources = -1;
  resourcesPutOn.clear();
  resourcesReported.clear();
  resourcesPass = -1;
  // The two byte counts go back to zero together with this map, because they total the sizes of
  // the data its entries hold and act as the budgets for keeping more.
  decodedContent.clear();
  decodedContentBytes = 0;
  keptTokenBytes = 0;
  replayedStreams = 0;
  doc->markedContentDepth = 0;
}

// The text is cut to 1023 characters and interned in the sink's pool. Only a text new to the pool
// is printed, so a message repeated for the same stream or page appears once. Without a line sink
// nothing is interned either.
void ContentInfo(PDFDOC* doc, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  MESSAGESINK& sink = doc->messages;
  if (!sink.lineSink) return;
  int added = 0;
  sink.pool.Intern(text, &added);
  if (!added) return;
  sink.lineSink("INFO:    '");
  sink.lineSink(text);
  sink.lineSink("'\n");
}

// Leftover operands are logged and dropped, not thrown as an error, so the next operator starts
// from an empty stack.
void CheckStackEmpty(PDFDOC* doc) {
  if (opp == 0) return;
  LogPrintf("Stack not empty (%d objects, last token: %s)\n", opp, doc->currentToken.DebugText());
  for (int i = 0; i < opp; ++i) LogPrintf("  STACK[%d] = %s\n", i, opstack.ptr[i].DebugText());
  OPSTACK::PopN(opp);
}

// The operands are listed from the top of the stack down, without popping them. Dictionary slots
// without a key are empty and are passed over.
void TraceOperands(PDFDOC* doc) {
  LogPrintf("%%[[ %s\n", doc->currentToken.DebugText());
  for (int i = opp - 1; i >= 0; --i) {
    const PDFOBJ& value = opstack.ptr[i];
    if (value.type == OBJ_DICT) {
      LogPrintf("  <<");
      const PDFDICT* body = value.u.dict;
      for (int slot = 0; slot < body->slotCount; ++slot) {
        if (!body->slots[slot].key) continue;
        LogPrintf("/%s %s", body->slots[slot].key->text, body->slots[slot].value.DebugText());
      }
      LogPrintf(" >>\n");
    } else {
      LogPrintf("  %s\n", value.DebugText());
    }
  }
  LogPrintf("%%]]\n");
}

namespace {

// Works on a copy, because Deref replaces the object it is called on and the stack slot has to
// stay as it was. Anything but an integer or a real throws TYPECHECK.
double NumberOf(const PDFOBJ& slot) {
  PDFOBJ value = slot;
  switch (value.Deref()) {
    case OBJ_INT:
    case OBJ_INT2:
      return static_cast<double>(value.u.integer);
    case OBJ_REAL:
      return value.u.real;
    default:
      ThrowTypeCheck();
  }
}

}  // namespace

// The operand is popped only after it has been converted, so a throw leaves both *out and the
// stack unchanged.
void PopNumber(double* out) {
  if (opp < 1) ThrowStackUnderflow();
  *out = NumberOf(opstack.ptr[opp - 1]);
  OPSTACK::PopN(1);
}

// Operands keep their written order: in "1 0 0 1 50 700 cm" the deepest one becomes out[0], 50
// becomes out[4] and 700 out[5]. All six are converted into a local array first, so a wrong type
// in the fifth leaves out untouched; "Tm" depends on this, since it passes the live text matrix.
void PopMatrix(double out[6]) {
  if (opp < 6) ThrowStackUnderflow();
  double m[6];
  for (int i = 0; i < 6; ++i) m[i] = NumberOf(opstack.ptr[opp - 6 + i]);
  for (int i = 0; i < 6; ++i) out[i] = m[i];
  OPSTACK::PopN(6);
}

void BeginElement(PDFDOC* doc, int kind) {
  REPORTPOS& pos = doc->reportPos;
  // The index is -1 at the start of a page, so the first element becomes number 0, and that one
  // prints the "Page" line in the trace below. It stops at INT32_MAX instead of wrapping.
  if (pos.itemIndex < INT32_MAX) ++pos.itemIndex;
  pos.itemKind = kind;
  pos.itemPosition = -1;
  if (!(modeword & 0x800) || pos.itemIndex < 0) return;
  if (pos.itemIndex == 0) LogPrintf("Page %d\n", pos.pageIndex);
  char tabs[64];
  // One tab at depth 0 and one more per level. The clamp to 0..63 keeps the closing zero inside
  // the 64 characters.
  int n = pos.depth + 1;
  if (n < 0) n = 0;
  if (n > 63) n = 63;
  for (int i = 0; i < n; ++i) tabs[i] = '\t';
  tabs[n] = '\0';
  const char* name = nullptr;
  switch (kind) {
    case 1: name = "Text"; break;
    case 2: name = "Path"; break;
    case 3: name = "Image"; break;
    case 6: name = "Form"; break;
    case 11: name = "Place"; break;
    case 12: name = "Container"; break;
    case 16: name = "Shading"; break;
    default: break;
  }
  if (name) {
    LogPrintf("%s%s (#%d)\n", tabs, name, pos.itemIndex);
  } else {
    LogPrintf("%stype %d (#%d)\n", tabs, kind, pos.itemIndex);
  }
}

void TrackMarkedContent(PDFDOC* doc, const PDFOBJ& tag, const PDFOBJ& properties) {
  const int depth = doc->markedContentDepth;
  CONTENTSTATE& content = ContentState(doc);
  // Past the nesting limit a sequence is only counted, not stored. The count has to be tested too:
  // while it is above zero the stored entries are not the innermost ones, and EndMarkedContent
  // must undo the counted ones first.
  if (depth >= kMaxMarkedContentNesting || content.markedContentOverflow > 0) {
    ++content.markedContentOverflow;
    BeginElement(doc, 12);
    if (doc->reportPos.depth < INT32_MAX) ++doc->reportPos.depth;
    return;
  }
  // A sequence without its own integer /MCID takes that of the sequence around it: a /Span inside
  // one with MCID 4 also gets 4. With nothing around it the value is -1, and the tag /Artifact
  // overrides either with -2.
  int mcid = depth > 0 ? doc->markedContent.At(depth - 1).mcid : -1;
  PDFOBJ props = properties;
  if (props.Deref() == OBJ_DICT) {
    PDFOBJ id = props.DictGet(Atom(N_MCID));
    if (id.Deref() == OBJ_INT) mcid = id.GetIntOr(mcid);
  }
  if (PDFOBJ::IsName(tag, Atom(N_Artifact))) mcid = -2;
  // Every field is written, because the slot can be left from a sequence that has ended:
  // EndMarkedContent clears its tag and properties but not its mcid or extra.
  MCENTRY& entry = doc->markedContent.Grow(depth);
  entry.tag = tag;
  entry.properties = properties;
  entry.mcid = mcid;
  entry.extra = 0;
  doc->markedContentDepth = depth + 1;
  BeginElement(doc, 12);
  if (doc->reportPos.depth < INT32_MAX) ++doc->reportPos.depth;
  if (doc->profile.pdfA3 && PDFOBJ::IsName(tag, Atom(N_AF))) CheckAssociatedFiles(doc, properties);
}

namespace {

// Reading the operand without a depth test is never done: too few operands is STACKUNDERFLOW.
void RequireOperands(int n) {
  if (opp < n) ThrowStackUnderflow();
}

// Positions count from 1 at the top of the stack, so 2 is the operand below it.
void RequireNameAt(int fromTop) {
  if (OPSTACK::ResolvedTypeAt(fromTop) != OBJ_NAME) ThrowTypeCheck();
}

// Bit 1 of flags strokes and bit 2 fills; the "*" operators add 8 and the path-closing ones 32. So
// "b*" passes 43 = 32 + 8 + 2 + 1 and counts as both a fill and a stroke. Without a current path
// nothing is numbered or tallied, but the mark check and RecordPaint still run.
void PaintPath(PDFDOC* doc, CONTENTSTATE& content, const char* text, int flags) {
  CheckStackEmpty(doc);
  if (doc->gstate.pathFlag) {
    BeginElement(doc, 2);
    if (flags & 2) content.tally.fills = SaturatingAdd(content.tally.fills, 1);
    if ((flags & 2) && doc->gstate.fill.IsPattern()) content.tally.patternFills = SaturatingAdd(content.tally.patternFills, 1);
    if (flags & 1) content.tally.strokes = SaturatingAdd(content.tally.strokes, 1);
  }
  CheckMarks(doc, text);
  RecordPaint(doc, flags);
}

// PDF/A asks every colour a content specifies to be device independent, whether or not anything
// is painted in it (a fill colour set before a stroke): the space set is judged as a painted one.
void CheckSpecifiedSpace(PDFDOC* doc, PAINTCOLOR& colour) {
  if (!doc->profile.pdfA) return;
  CheckColorSpace(doc, colour.space, 1);
  // The verdict is remembered with the resources and usage context it was reached under, since the
  // same device space can be judged differently where the resources define a default colour space.
  colour.judgedSpace = colour.space;
  colour.judgedResources = doc->resources;
  colour.judgedContext = doc->colorUsage.usageContext;
}

void SetDeviceColor(PDFDOC* doc, PAINTCOLOR& colour, PredefinedName space) {
  // The space is replaced before the operands are popped, so PopColorOperands already works with
  // the new one.
  colour.space.SetName(Atom(space));
  colour.PopColorOperands();
  CheckSpecifiedSpace(doc, colour);
}

void SetColor(PDFDOC* doc, PAINTCOLOR& colour) {
  // A name on top means a pattern: "/P0 scn" looks P0 up under /Pattern and makes the space
  // Pattern if no earlier "cs" did. Plain component values leave the space alone.
  if (opp > 0 && OPSTACK::ResolvedTypeAt(1) == OBJ_NAME) {
    LookupResource(doc, N_Pattern);
    if (!colour.IsPattern()) colour.space.SetName(Atom(N_Pattern));
  }
  colour.PopColorOperands();
}

void SetColorSpaceOperator(PDFDOC* doc, PAINTCOLOR& colour) {
  RequireOperands(1);
  LookupResource(doc, N_ColorSpace);
  colour.SetColorSpace();
  PDFOBJ space = colour.space;
  // The ICC check gets a copy of the space and runs whatever the profile; the check after it
  // returns at once unless the profile is PDF/A.
  CheckIccBasedSpace(doc, space);
  CheckSpecifiedSpace(doc, colour);
}

void MarkedContentOperator(PDFDOC* doc, int64_t serial) {
  const bool withProperties = serial == N_BDC || serial == N_DP;
  RequireOperands(withProperties ? 2 : 1);
  if (withProperties) {
    // Properties given by name are looked up while they are on top of the stack, with the tag just
    // below them.
    if (OPSTACK::ResolvedTypeAt(1) == OBJ_NAME) LookupResource(doc, N_Properties);
    RequireNameAt(2);
    // Properties that are no dictionary become null, so the sequence is still opened and simply
    // takes the MCID of the one around it.
    if (serial == N_BDC && OPSTACK::ResolvedTypeAt(1) != OBJ_DICT) opstack.ptr[opp - 1].Clear();
  } else {
    RequireNameAt(1);
  }
  if (serial == N_BMC) {
    PDFOBJ none;
    TrackMarkedContent(doc, opstack.ptr[opp - 1], none);
  } else if (serial == N_BDC) {
    TrackMarkedContent(doc, opstack.ptr[opp - 2], opstack.ptr[opp - 1]);
  }
  // Tracing comes before the pop, as it prints the operands from the stack. TrackMarkedContent
  // above also receives references into the stack, so it too needs them in place.
  if (modeword & 0x20) TraceOperands(doc);
  OPSTACK::PopN(withProperties ? 2 : 1);
  if (serial == N_MP || serial == N_DP) BeginElement(doc, 11);
}

// Undoes TrackMarkedContent in reverse order. With two sequences opened past the limit, the first
// two EMC only lower the overflow count and the third closes a stored entry. Clearing tag and
// properties lets go of the objects they refer to.
void EndMarkedContent(PDFDOC* doc) {
  CONTENTSTATE& content = ContentState(doc);
  if (content.markedContentOverflow > 0) {
    --content.markedContentOverflow;
  } else if (doc->markedContentDepth > 0) {
    MCENTRY& entry = doc->markedContent.At(--doc->markedContentDepth);
    entry.tag.Clear();
    entry.properties.Clear();
  }
  doc->reportPos.itemKind = -1;
  if (doc->reportPos.depth > INT32_MIN) --doc->reportPos.depth;
}

void DrawXObject(PDFDOC* doc, CONTENTSTATE& content) {
  RequireOperands(1);
  LookupResource(doc, N_XObject);
  const int64_t subtype = opstack.ptr[opp - 1].DictGet(Atom(N_Subtype)).NameSerial();
  if (subtype == N_Form) {
    BeginElement(doc, 6);
    ++doc->reportPos.depth;
    // A destructor lowers the depth again, so it is also restored when a check or the form's
    // content throws and CheckContentStream carries on with the next operator.
    struct DepthBack {
      PDFDOC* doc;
      ~DepthBack() { --doc->reportPos.depth; }
    } depthBack{doc};
    content.tally.forms = SaturatingAdd(content.tally.forms, 1);
    // Its dictionary is judged before its content, with the form off the stack: the checks may
    // interpret glyphs of its fonts.
    PDFOBJ form;
    OPSTACK::PopInto(form);
    CheckDrawnForm(doc, form);
    OPSTACK::Push(form);
    CheckFormDo(doc);
  } else if (subtype == N_Image) {
    BeginElement(doc, 3);
    if (doc->profile.pdfUA1 || doc->profile.accessibilityOnly) CheckMarkedFigureAlt(doc, "Image");
    if (doc->imageCount < INT32_MAX) ++doc->imageCount;
    content.tally.images = SaturatingAdd(content.tally.images, 1);
    CheckImage(doc);
  }
  // Takes whatever is left instead of exactly one object: the form or image is normally still on
  // the stack, but a walk of the form's content that stopped on damage may have emptied it. An
  // XObject of another subtype is dropped here without being counted.
  OPSTACK::PopN(opp);
}

void InlineImageData(PDFDOC* doc, CONTENTSTATE& content, FILTER* input) {
  // "BI" leaves a dictionary mark on the stack, so no open mark at all means there was no "BI".
  if (opmarks == 0) {
    // "ID" without "BI": no dictionary to build; the data is still skipped.
    ContentInfo(doc, "ID without BI in content; image data skipped");
    OPSTACK::PopN(opp);
    SkipInlineImageData(input);
    return;
  }
  BeginElement(doc, 3);
  if (doc->profile.pdfUA1 || doc->profile.accessibilityOnly) CheckMarkedFigureAlt(doc, "Inline image");
  if (doc->imageCount < INT32_MAX) ++doc->imageCount;
  content.tally.images = SaturatingAdd(content.tally.images, 1);
  ParseInlineImage(doc, input);
}

void Identity(double m[6]) {
  m[0] = m[3] = 1;
  m[1] = m[2] = m[4] = m[5] = 0;
}

void UpdateTextParams(GSTATEREC& state) {
  // Has to run after each change of horizontalScaling or rise, because the matrix holds values
  // derived from them. With a scaling of 0.5 and 12 in element 3, element 0 becomes 6.
  state.textParamMatrix[0] = state.horizontalScaling * state.textParamMatrix[3];
  state.textParamMatrix[5] = state.rise;
}

// What the walk does after an operator: kCheck clears and logs leftover operands, kNoCheck leaves
// them for the next operator, and kEndStream stops reading the stream.
enum class After { kCheck, kNoCheck, kEndStream };

// One operator; the serial of its keyword (666 and up: not predefined).
After Dispatch(PDFDOC* doc, CONTENTSTATE& content, int64_t serial, FILTER* input) {
  GSTATEREC& gs = doc->gstate;
  // Each case takes its own operands and leaves surplus ones to the caller's check. A thrown code
  // means the operator was not completed, and CheckContentStream decides whether to skip it, stop
  // or pass the code on.
  switch (serial) {
    // Path coordinates are popped without being kept; only the fact that there is a path is
    // recorded, for PaintPath to test.
    case N_m: gs.pathFlag = 1; OPSTACK::PopN(2); break;
    case N_l: OPSTACK::PopN(2); break;
    case N_c: OPSTACK::PopN(6); break;
    case N_v:
    case N_y: OPSTACK::PopN(4); break;
    case N_h: gs.pathFlag = 1; CheckStackEmpty(doc); break;
    case N_re: gs.pathFlag = 1; OPSTACK::PopN(4); break;
    case N_S: PaintPath(doc, content, "S", 1); break;
    case N_s: PaintPath(doc, content, "s", 33); break;
    case N_f:
    case N_F: PaintPath(doc, content, "f", 2); break;
    case N_f_star: PaintPath(doc, content, "f*", 10); break;
    case N_B: PaintPath(doc, content, "B", 3); break;
    case N_B_star: PaintPath(doc, content, "B*", 11); break;
    case N_b: PaintPath(doc, content, "b", 35); break;
    case N_b_star: PaintPath(doc, content, "b*", 43); break;
    case N_n:
      // The path ends unpainted, so a paint operator that follows without a new path adds nothing
      // to the tallies.
      gs.pathFlag = 0;
      CheckStackEmpty(doc);
      doc->reportPos.itemKind = -1;
      break;
    case N_W:
    case N_W_star:
      CheckStackEmpty(doc);
      doc->reportPos.itemKind = -1;
      gs.clipSerial = static_cast<int>(++content.clipCounter);
      content.tally.clips = SaturatingAdd(content.tally.clips, 1);
      break;
    case N_q:
      CheckStackEmpty(doc);
      // The bound keeps savedState inside the savedStates array; a "q" beyond it stores nothing.
      if (doc->savedState < doc->savedStates + kMaxSavedStates) {
        doc->savedState->Assign(gs);
        ++doc->savedState;
      }
      break;
    case N_Q: CheckStackEmpty(doc); RestoreGState(doc); break;
    case N_cm: {
      double m[6];
      // Read into a local array, so operands that fail leave the current matrix as it was.
      PopMatrix(m);
      gs.ConcatMatrix(m);
      break;
    }
    case N_w: PopNumber(&gs.lineWidth); break;
    case N_J:
    case N_j:
    case N_M:
    case N_i: OPSTACK::PopN(1); break;
    case N_d: OPSTACK::PopN(2); break;
    case N_ri: CheckRenderingIntentOperand(doc); break;
    case N_gs:
      RequireOperands(1);
      LookupResource(doc, N_ExtGState);
      ApplyExtGState(doc);
      break;
    case N_CS: SetColorSpaceOperator(doc, gs.stroke); break;
    case N_cs: SetColorSpaceOperator(doc, gs.fill); break;
    case N_SC:
    case N_SCN: SetColor(doc, gs.stroke); break;
    case N_sc:
    case N_scn: SetColor(doc, gs.fill); break;
    case N_G: SetDeviceColor(doc, gs.stroke, N_DeviceGray); break;
    case N_g: SetDeviceColor(doc, gs.fill, N_DeviceGray); break;
    case N_RG: SetDeviceColor(doc, gs.stroke, N_DeviceRGB); break;
    case N_rg: SetDeviceColor(doc, gs.fill, N_DeviceRGB); break;
    case N_K: SetDeviceColor(doc, gs.stroke, N_DeviceCMYK); break;
    case N_k: SetDeviceColor(doc, gs.fill, N_DeviceCMYK); break;
    case N_sh: {
      // A missing operand throws here, before an element is numbered or a shading counted.
      RequireOperands(1);
      LookupResource(doc, N_Shading);
      BeginElement(doc, 16);
      content.tally.shadings = SaturatingAdd(content.tally.shadings, 1);
      PDFOBJ shading;
      OPSTACK::PopInto(shading);
      CheckShadingColorSpace(doc, shading);
      break;
    }
    case N_Do: DrawXObject(doc, content); break;
    case N_BI:
      CheckStackEmpty(doc);
      OPSTACK::PushDictMark();
      // The mark must survive until "ID": the keys and values that follow are pushed above it, and
      // ParseInlineImage builds the dictionary from them. A stack check here would throw the mark
      // away.
      return After::kNoCheck;
    case N_ID: InlineImageData(doc, content, input); break;
    // The "EI" of an image is consumed together with its data, so this case meets only one that
    // stands on its own.
    case N_EI: CheckStackEmpty(doc); break;
    case N_BT:
    case N_ET:
      CheckStackEmpty(doc);
      Identity(gs.textLineMatrix);
      Identity(gs.textMatrix);
      break;
    case N_Tc: PopNumber(&gs.charSpacing); break;
    case N_Tw: PopNumber(&gs.wordSpacing); break;
    case N_TL: PopNumber(&gs.leading); break;
    case N_Ts: PopNumber(&gs.rise); UpdateTextParams(gs); break;
    case N_Tz: {
      double scaling;
      PopNumber(&scaling);
      // The operand is a percentage: "80 Tz" stores 0.8.
      gs.horizontalScaling = scaling * 0.01;
      UpdateTextParams(gs);
      break;
    }
    case N_Tf: SetTextFont(doc); break;
    case N_Tr: {
      RequireOperands(1);
      PDFOBJ mode = opstack.ptr[opp - 1];
      gs.renderMode = mode.GetInt();
      OPSTACK::PopN(1);
      break;
    }
    case N_Td:
    case N_TD:
    case N_T_star: MoveTextPosition(doc, serial); break;
    case N_Tm:
      PopMatrix(gs.textMatrix);
      // Tm sets the line matrix as well, because later line moves start from it. The copy is made
      // only once all six operands have proved to be numbers.
      for (int i = 0; i < 6; ++i) gs.textLineMatrix[i] = gs.textMatrix[i];
      break;
    case N_Tj:
    case N_TJ:
    case N_apostrophe:
    case N_quote:
      content.tally.text = SaturatingAdd(content.tally.text, 1);
      CheckTextOperator(doc, serial);
      break;
    // The first operator of a Type 3 glyph description picks the context in which later colours
    // are judged; d0 and d1 need different ones, since only a d0 glyph may set its own colours.
    case N_d0: doc->colorUsage.usageContext = 0x800; OPSTACK::PopN(2); break;
    case N_d1: doc->colorUsage.usageContext = 0x1000; OPSTACK::PopN(6); break;
    case N_BMC:
    case N_BDC:
    case N_MP:
    case N_DP: MarkedContentOperator(doc, serial); break;
    case N_EMC: EndMarkedContent(doc); break;
    case N_BX:
      CheckStackEmpty(doc);
      if (content.compatibilityDepth < INT32_MAX) ++content.compatibilityDepth;
      break;
    case N_EX:
      CheckStackEmpty(doc);
      if (content.compatibilityDepth > INT32_MIN) --content.compatibilityDepth;
      break;
    case N_endstream: return After::kEndStream;
    // A lone minus sign is passed over, and the operands before it stay for the operator that
    // follows.
    case N_minus: return After::kNoCheck;
    default:
      // The operand count of an unknown operator cannot be known, so all operands go. Only PDF/A
      // and PDF/E profiles report it, with 177 instead of 176 inside a BX section.
      OPSTACK::PopN(opp);
      content.tally.unknown = SaturatingAdd(content.tally.unknown, 1);
      if (doc->profile.pdfAOrE) doc->Report(4, content.compatibilityDepth != 0 ? 177 : 176);
      break;
  }
  return After::kCheck;
}

// A stream of the file with /FlateDecode as its only filter and no parameters, not encrypted:
// decoding it has no effect but its bytes.
bool IsPlainFlateContent(const PDFOBJ& dict) {
  const STREAMINFO* info = dict.DictBody()->stream;
  if (!info || !info->doc || info->position < 0 || StreamInputCrypt(dict)) return false;
  if (dict.DictGet(Atom(N_DecodeParms)).ResolvedType() != OBJ_NULL) return false;
  PDFOBJ filter = Resolved(dict.DictGet(Atom(N_Filter)));
  // An array of one filter counts as that filter, so [/FlateDecode] is treated like /FlateDecode;
  // a longer chain does not qualify.
  if (filter.type == OBJ_ARRAY && filter.Count() == 1) filter = Resolved(filter.GetAt(0));
  return PDFOBJ::IsName(filter, Atom(N_FlateDecode));
}

// The content's decoded data: from the kept copy when the stream was decoded whole before, else
// decoded whole and kept when it can be, else the decoding stream itself. A stream that fails to
// decode whole is opened as before, so its damage shows where the walk meets it. *reading is the
// kept copy served, its reading counted (the caller ends it), or null.
FILTER* OpenContent(PDFDOC* doc, const PDFOBJ& stream, CONTENTSTATE::DECODEDCONTENT** reading) {
  *reading = nullptr;
  PDFOBJ dict = stream;
  // What is not a stream is left to OpenStream, whose error the caller turns into a damaged-stream
  // message.
  if (dict.Deref() != OBJ_DICT || !dict.IsStream()) return OpenStream(1, stream);
  CONTENTSTATE& content = ContentState(doc);
  const STREAMINFO* info = dict.DictBody()->stream;
  auto found = content.decodedContent.find(dict.DictBody());
  if (found != content.decodedContent.end()) {
    CONTENTSTATE::DECODEDCONTENT& kept = found->second;
    // Finding the dictionary is not enough: the copy is served only if the stream still has the
    // same place in the file and object number, and no value was edited since the copy was made.
    if (info->position == kept.position && info->objectNumber == kept.objectNumber && info->position >= 0 &&
        kept.valueEdits == g_valueEdits) {
      // readings counts every use and decides when tokens are recorded; readers counts the walks
      // under way and must be lowered again when each one ends.
      if (kept.readings < INT32_MAX) ++kept.readings;
      ++kept.readers;
      *reading = &kept;
      return new MEMSTREAM(kept.bytes.data(), static_cast<int64_t>(kept.bytes.size()));
    }
    // A reading of the old copy is under way (a form drawn by its own stream): it keeps it.
    if (kept.readers > 0) return OpenStream(1, stream);
    // The sizes are taken off the budgets before the stale entry is erased; afterwards they could
    // no longer be known.
    content.decodedContentBytes -= static_cast<int64_t>(kept.bytes.size());
    if (kept.tokens) content.keptTokenBytes -= kept.tokens->bytes;
    content.decodedContent.erase(found);
  }
  if (!IsPlainFlateContent(dict) || content.decodedContentBytes >= kMaxKeptContentBytes) return OpenStream(1, stream);
  FILTER* input = OpenStream(1, stream);
  CONTENTSTATE::DECODEDCONTENT kept;
  bool cut = false;
  try {
    kept.bytes = ReadFilterBytes(input, kMaxKeptContentBytes - content.decodedContentBytes, &cut);
    CloseAndDeleteFilter(&input);
  } catch (ZARVOL_RETURN_CODE) {
    // The filter is closed only if it is still set, and a second failure while closing is
    // swallowed. Reopening the stream below lets the walk interpret everything up to the damage.
    if (input) {
      try {
        CloseAndDeleteFilter(&input);
      } catch (ZARVOL_RETURN_CODE) {
      }
    }
    return OpenStream(1, stream);
  }
  if (cut) {
    // Marking the budget as used up makes the test above send later streams straight to
    // OpenStream, which avoids decoding each of them twice. Copies already kept are still served.
    content.decodedContentBytes = kMaxKeptContentBytes;  // full: later content is decoded as it is read
    return OpenStream(1, stream);
  }
  kept.stream = dict;
  kept.position = info->position;
  kept.objectNumber = info->objectNumber;
  kept.valueEdits = g_valueEdits;
  kept.readings = 1;
  // The caller counts as a reader from the start. That keeps the entry from being erased while the
  // walk still uses it, even if the same stream is opened again by a form inside it.
  kept.readers = 1;
  content.decodedContentBytes += static_cast<int64_t>(kept.bytes.size());
  CONTENTSTATE::DECODEDCONTENT& stored = content.decodedContent[dict.DictBody()] = std::move(kept);
  *reading = &stored;
  return new MEMSTREAM(stored.bytes.data(), static_cast<int64_t>(stored.bytes.size()));
}

// The profile flags that the lexer's findings test.
int LexerProfile(const PDFDOC* doc) {
  // The flags are packed into one number so that two readings can be compared: pdfA with pdfA23
  // gives 1 + 4 = 5. Tokens kept under 5 are not replayed under 3, where the lexer could report
  // other findings.
  return (doc->profile.pdfA ? 1 : 0) | (doc->profile.pdfA1 ? 2 : 0) | (doc->profile.pdfA23 ? 4 : 0);
}

// The reading of a kept stream that keeps its tokens. A page pass reads most content once, and a
// check has two of them; a stream read a third time is one that many pages draw.
constexpr int kReadingThatKeepsTokens = 3;

// Keeps the tokens of one reading of a kept content stream as the lexer gives them, and gives
// up (for good, for this copy) at anything that replaying them could not give again.
struct TOKENRECORDER {
  CONTENTSTATE& content;
  CONTENTSTATE::DECODEDCONTENT* entry = nullptr;  // null: not keeping
  std::shared_ptr<CONTENTTOKENS> kept;
  int depth = 0;                      // arrays and dictionaries open
  bool regularSinceOperator = false;  // a token that sets the lexer's terminator
  bool complete = false;
  int64_t reportsBefore = 0;
  uint64_t logLinesBefore = 0;

  TOKENRECORDER(PDFDOC* doc, CONTENTSTATE& state, CONTENTSTATE::DECODEDCONTENT* reading) : content(state) {
    // The decoding reading counts as 1, so the third reading records and the fourth can replay.
    // tokensRecording stops a stream that is drawn again inside itself from being recorded twice
    // at once.
    if (!reading || reading->readings < kReadingThatKeepsTokens || reading->tokens || reading->tokensRecording ||
        reading->tokensRefused)
      return;
    if (doc->lenientSyntax || doc->repairContainers || content.keptTokenBytes >= kMaxKeptTokenBytes) return;
    entry = reading;
    entry->tokensRecording = true;
    kept = std::make_shared<CONTENTTOKENS>();
    kept->lexerProfile = LexerProfile(doc);
  }
  ~TOKENRECORDER() {
    if (!entry) return;
    entry->tokensRecording = false;
    // Tokens are handed over only if the end of the stream was reached and kept. A walk that
    // stopped early, at the operator limit, at "endstream" or by a throw, has only part of them,
    // and the copy is then never recorded again.
    if (!complete) {
      entry->tokensRefused = true;
      return;
    }
    content.keptTokenBytes += kept->bytes;
    entry->tokens = std::move(kept);
  }
  void Refuse() {
    if (!entry) return;
    entry->tokensRecording = false;
    entry->tokensRefused = true;
    // With entry null, the destructor has nothing left to do and the walk goes on with plain
    // NextToken calls.
    entry = nullptr;
    kept.reset();
  }
  void BeforeToken(const PDFDOC* doc) {
    reportsBefore = static_cast<int64_t>(doc->errorCount) + doc->repairedCount;
    logLinesBefore = g_logLines;
  }
  // After NextToken gave more (1) or the end (0).
  void AfterToken(PDFDOC* doc, int more) {
    if (!entry) return;
    // If lexing this token raised an error, a repair or a log line, replaying it would lose that,
    // so recording ends.
    if (static_cast<int64_t>(doc->errorCount) + doc->repairedCount != reportsBefore || g_logLines != logLinesBefore)
      return Refuse();
    CONTENTTOKEN token;
    if (!more) {
      if (depth != 0) return Refuse();
      token.kind = CONTENTTOKEN::kEnd;
      // If no regular token came since the last operator, the lexer has not set the terminator.
      // kTerminatorLeft then tells the replay to leave the document's value alone, which for an
      // empty stream is the one from the stream before.
      token.terminator = regularSinceOperator ? static_cast<int16_t>(doc->terminator) : kTerminatorLeft;
      token.whitespace = doc->whitespaceRecord;
      Keep(token);
      // Keep can refuse the end token for lack of room, so entry is tested again.
      if (entry) complete = true;
      return;
    }
    const PDFOBJ& read = doc->currentToken;
    switch (read.type) {
      case OBJ_MARK:
        ++depth;
        // Counts all marks of the stream, not the deepest nesting. TokensToReplay therefore
        // overestimates the nesting at times and falls back to lexing, which gives the same
        // result.
        ++kept->marks;
        token.kind = read.u.mark ? CONTENTTOKEN::kArrayMark : CONTENTTOKEN::kDictMark;
        break;
      case OBJ_ARRAY:
      case OBJ_DICT:
        if (depth == 0) return Refuse();  // it closed a container of the stream drawing this one
        --depth;
        token.kind = read.type == OBJ_ARRAY ? CONTENTTOKEN::kArrayEnd : CONTENTTOKEN::kDictEnd;
        break;
      case OBJ_STRING: {
        const PDFSTRING* text = read.u.string;
        if (kept->strings.size() + static_cast<size_t>(text->length) > UINT32_MAX) return Refuse();
        token.kind = CONTENTTOKEN::kString;
        // An offset is stored instead of a pointer, because the shared buffer moves in memory as
        // it grows. The test above keeps offset and length within 32 bits.
        token.u.string.offset = static_cast<uint32_t>(kept->strings.size());
        token.u.string.length = static_cast<uint32_t>(text->length);
        kept->strings.insert(kept->strings.end(), text->bytes, text->bytes + text->length);
        kept->bytes += text->length;
        break;
      }
      case OBJ_KEYWORD: {
        const int64_t serial = read.u.atom ? read.u.atom->serial : -1;
        // Inline images read their data from the input; an operator inside a container is met
        // with the container open.
        if (!read.u.atom || depth != 0 || serial == N_BI || serial == N_ID || serial == N_EI) return Refuse();
        token.kind = CONTENTTOKEN::kOperator;
        token.u.atom = read.u.atom;
        // Only operators and the end carry the lexer's terminator and whitespace, since these are
        // the points where a replay hands control back to the walk.
        token.terminator = static_cast<int16_t>(doc->terminator);
        token.whitespace = doc->whitespaceRecord;
        regularSinceOperator = false;
        break;
      }
      case OBJ_NULL: token.kind = CONTENTTOKEN::kNull; break;
      case OBJ_BOOL:
        token.kind = CONTENTTOKEN::kBool;
        token.u.integer = read.u.integer;
        break;
      case OBJ_INT:
        token.kind = CONTENTTOKEN::kInt;
        token.u.integer = read.u.integer;
        break;
      case OBJ_REAL:
        token.kind = CONTENTTOKEN::kReal;
        token.u.real = read.u.real;
        break;
      case OBJ_NAME:
        if (!read.u.atom) return Refuse();
        token.kind = CONTENTTOKEN::kName;
        token.u.atom = read.u.atom;
        break;
      default:
        return Refuse();
    }
    // Numbers, names, booleans and null are regular tokens: each sets the lexer's terminator.
    if (token.kind <= CONTENTTOKEN::kName) regularSinceOperator = true;
    Keep(token);
  }
  void Keep(const CONTENTTOKEN& token) {
    if (!entry) return;
    kept->bytes += static_cast<int64_t>(sizeof(CONTENTTOKEN));
    // The limit covers the tokens of all kept streams plus those of this recording so far.
    if (content.keptTokenBytes + kept->bytes > kMaxKeptTokenBytes) return Refuse();
    kept->tokens.push_back(token);
    // The kept token needs its own reference, as the lexer's current token gives up its name at
    // the next token. It is taken after the limit test, so a refused token adds none.
    if (token.kind == CONTENTTOKEN::kName || token.kind == CONTENTTOKEN::kOperator) token.u.atom->AddRef();
  }
};

// The kept tokens of a stream when they can be given for this reading: read under the same
// lexer flags, and with room on the operand stack for every one of them, so that no push fails
// where lexing's would not.
std::shared_ptr<const CONTENTTOKENS> TokensToReplay(const PDFDOC* doc, const CONTENTSTATE::DECODEDCONTENT* reading) {
  if (!reading || !reading->tokens) return nullptr;
  const CONTENTTOKENS& kept = *reading->tokens;
  if (kept.lexerProfile != LexerProfile(doc) || doc->lenientSyntax || doc->repairContainers) return nullptr;
  // Every token is counted as if it stayed on the stack, although operators take their operands
  // off. With 10 objects on the stack and 500 tokens, 510 must be below the limit.
  if (static_cast<int64_t>(opp) + static_cast<int64_t>(kept.tokens.size()) >= kOpStackLimit) return nullptr;
  if (static_cast<int64_t>(opmarks) + kept.marks > kMaxNesting) return nullptr;
  return reading->tokens;
}

// NextToken over kept tokens: the values up to the next operator pushed, the operator made the
// current token and pushed, 1; or 0 at the end, with the lexer's state as lexing leaves it.
int ReplayTokens(PDFDOC* doc, const CONTENTTOKENS& kept, size_t& next) {
  for (;;) {
    const CONTENTTOKEN& token = kept.tokens[next];
    // The end token is not stepped over, so another call gives 0 again instead of running past the
    // vector.
    if (token.kind == CONTENTTOKEN::kEnd) {
      doc->currentToken.Clear();
      if (token.terminator != kTerminatorLeft) doc->terminator = token.terminator;
      doc->whitespaceRecord = token.whitespace;
      return 0;
    }
    ++next;
    PDFOBJ value;
    switch (token.kind) {
      case CONTENTTOKEN::kNull: break;
      case CONTENTTOKEN::kBool: value.SetBool(token.u.integer != 0); break;
      case CONTENTTOKEN::kInt: value.SetInt(token.u.integer); break;
      case CONTENTTOKEN::kReal: value.SetReal(token.u.real); break;
      case CONTENTTOKEN::kName: value.InitName(token.u.atom); break;
      case CONTENTTOKEN::kString:
        value.InitString(kept.strings.data() + token.u.string.offset, token.u.string.length);
        break;
      // Marks and container ends work on the operand stack directly, so they skip the push at the
      // bottom of the loop.
      case CONTENTTOKEN::kArrayMark: OPSTACK::PushArrayMark(); continue;
      case CONTENTTOKEN::kDictMark: OPSTACK::PushDictMark(); continue;
      case CONTENTTOKEN::kArrayEnd: OPSTACK::MakeArray(); continue;
      case CONTENTTOKEN::kDictEnd: OPSTACK::MakeDict(2); continue;
      case CONTENTTOKEN::kOperator:
        doc->currentToken.SetKeyword(token.u.atom);
        doc->terminator = token.terminator;
        doc->whitespaceRecord = token.whitespace;
        // The keyword is pushed as NextToken does it, because the walk pops one object for each
        // operator.
        OPSTACK::Push(doc->currentToken);
        return 1;
      case CONTENTTOKEN::kEnd: continue;
    }
    OPSTACK::Push(value);
  }
}

// Operand faults that skip one operator on a save without a profile.
bool IsOperandFault(int code) { return code == TYPECHECK || code == STACKUNDERFLOW || code == RANGECHECK; }

}  // namespace

// Interprets one stream, the page's own or one drawn inside it. Damage ends only this stream: it
// is counted and logged, and the caller carries on. Under a conformance profile, though, a code
// thrown by an operator is passed to the caller after the guards have restored the shared state.
void CheckContentStream(PDFDOC* doc, PDFOBJ stream) {
  CONTENTSTATE& content = ContentState(doc);
  // The budget belongs to the page, so once it is spent no further stream is even opened.
  if (content.pageOperatorsLeft <= 0) return;
  if (content.streamDepth >= kMaxContentNesting) {
    ContentInfo(doc, "Content nested deeper than %d streams; %s not interpreted", kMaxContentNesting,
                stream.DebugText());
    return;
  }
  struct DepthBack {
    int& depth;
    ~DepthBack() { --depth; }
  } depthBack{++content.streamDepth};
  FILTER* input = nullptr;
  CONTENTSTATE::DECODEDCONTENT* reading = nullptr;
  try {
    input = OpenContent(doc, stream, &reading);
  } catch (ZARVOL_RETURN_CODE code) {
    content.tally.damagedStreams = SaturatingAdd(content.tally.damagedStreams, 1);
    ContentInfo(doc, "Content stream %s cannot be decoded (%s); left unchanged", stream.DebugText(),
                ReturnCodeName(code));
    return;
  }
  // The count is kept per stream. It starts at zero here and InputBack restores the outer value,
  // so the test at the end sees only this stream's images and not those of forms drawn by it.
  const int enclosingLzw = content.lzwInlineImages;
  content.lzwInlineImages = 0;
  FILTER* const enclosingInput = doc->currentInput;
  struct InputBack {
    PDFDOC* doc;
    FILTER* saved;
    FILTER* input;
    CONTENTSTATE& content;
    int lzw;
    CONTENTSTATE::DECODEDCONTENT* reading;
    ~InputBack() {
      doc->currentInput = saved;
      content.lzwInlineImages = lzw;
      if (reading) --reading->readers;
      try {
        CloseAndDeleteFilter(&input);
      } catch (ZARVOL_RETURN_CODE) {
        // Reading ended already; a failing close changes nothing in the content.
      }
    }
  } back{doc, enclosingInput, input, content, enclosingLzw, reading};
  // Holding a shared pointer keeps the tokens alive for the whole walk, whatever happens to the
  // kept copy.
  const std::shared_ptr<const CONTENTTOKENS> replay = TokensToReplay(doc, reading);
  size_t nextToken = 0;
  if (replay) content.replayedStreams = SaturatingAdd(content.replayedStreams, 1);
  // Declared after the InputBack guard, so it is destroyed first: it writes to the kept copy while
  // this walk still counts as its reader.
  TOKENRECORDER recorder(doc, content, replay ? nullptr : reading);
  const bool plainSave = !doc->profile.anyConformance;
  for (;;) {
    // Set again on each turn, since the checks run for the last operator may have read from
    // another stream.
    doc->currentInput = input;
    int more = 0;
    try {
      if (replay) {
        more = ReplayTokens(doc, *replay, nextToken);
      } else if (recorder.entry) {
        recorder.BeforeToken(doc);
        more = doc->NextToken();
        recorder.AfterToken(doc, more);
      } else {
        more = doc->NextToken();
      }
    } catch (ZARVOL_RETURN_CODE code) {
      recorder.Refuse();
      content.tally.damagedStreams = SaturatingAdd(content.tally.damagedStreams, 1);
      ContentInfo(doc, "Content stream %s is damaged (%s); the rest is not interpreted", stream.DebugText(),
                  ReturnCodeName(code));
      OPSTACK::PopN(opp);
      break;
    }
    if (!more) break;
    // Operands just stay on the stack until their operator comes. A replay returns only at
    // operators, so it never takes this path.
    if (doc->currentToken.type != OBJ_KEYWORD) continue;
    PDFNAME* const keyword = doc->currentToken.u.atom;
    const int64_t serial = keyword ? keyword->serial : -1;
    // Held for the INFO line: a nested form changes the current token.
    const PDFOBJ operatorHold = doc->currentToken;
    const char* const operatorName = keyword && keyword->text ? keyword->text : "";
    OPSTACK::PopN(1);
    content.tally.operators = SaturatingAdd(content.tally.operators, 1);
    // The operator that brings the budget to 0 still runs; the next one makes it -1 and stops the
    // stream. Streams around this one stop at their own next operator.
    if (--content.pageOperatorsLeft < 0) {
      ++content.pageBoundEvents;
      ContentInfo(doc, "Page %d: more than %lld content operators; the rest is not interpreted",
                  doc->reportPos.pageIndex, static_cast<long long>(kMaxPageOperators));
      OPSTACK::PopN(opp);
      break;
    }
    After after;
    try {
      after = Dispatch(doc, content, serial, input);
    } catch (ZARVOL_RETURN_CODE code) {
      if (!plainSave) throw;
      // After a wrong operand the input still stands right behind the operator, so reading can go
      // on. Any other code may have come from the input itself, so the rest of the stream is given
      // up.
      if (!IsOperandFault(code)) {
        content.tally.damagedStreams = SaturatingAdd(content.tally.damagedStreams, 1);
        ContentInfo(doc, "Content stream %s is damaged at operator %s (%s); the rest is not interpreted",
                    stream.DebugText(), operatorName, ReturnCodeName(code));
        OPSTACK::PopN(opp);
        break;
      }
      content.tally.skipped = SaturatingAdd(content.tally.skipped, 1);
      ContentInfo(doc, "Operator %s skipped in content stream %s (%s)", operatorName,
                  stream.DebugText(), ReturnCodeName(code));
      OPSTACK::PopN(opp);
      continue;
    }
    if (after == After::kEndStream) {
      CheckStackEmpty(doc);
      break;
    }
    if (after == After::kCheck) CheckStackEmpty(doc);
  }
  // Reached however the loop ended, except by a throw, and before InputBack puts the outer count
  // back.
  if (content.lzwInlineImages != 0) RewriteLZWInlineImages(doc, stream);
}

namespace {

// The page's /Resources, or its nearest ancestor's (at most 4096 levels up).
PDFOBJ InheritedResources(const PDFOBJ& page) {
  PDFOBJ node = page;
  // The level bound ends the search when /Parent links form a loop. A null /Resources counts as
  // absent, and a null object is returned if no level has one.
  for (int level = 0; level <= 4096 && node.Deref() == OBJ_DICT; ++level) {
    PDFOBJ found = node.DictGet(Atom(N_Resources));
    if (found.ResolvedType() != OBJ_NULL) return found;
    node = node.DictGet(Atom(N_Parent));
  }
  return PDFOBJ();
}

}  // namespace

// Gives 0 only when the page is no dictionary; damaged content still gives 1, as it is reported
// through messages and tallies.
int InterpretPageContents(PDFDOC* doc, int pageIndex) {
  PDFOBJ page = doc->GetPage(pageIndex);
  if (page.Deref() != OBJ_DICT) return 0;
  CONTENTSTATE& content = ContentState(doc);
  doc->reportPos.pageIndex = pageIndex;
  doc->reportPos.itemIndex = -1;
  ++doc->checkPass;
  content.pageOperatorsLeft = kMaxPageOperators;
  content.formsInProgress.clear();
  FontState(doc).shownFont.reset();
  PDFOBJ resources = InheritedResources(page);
  PDFOBJPAIR saved;
  EnterResourceScope(doc, saved, resources, page);
  doc->fallbackResources = resources;
  CheckResources(doc, resources);
  ResetGraphicsState(doc);
  PDFOBJ contents = page.DictGet(Atom(N_Contents));
  const int type = contents.Deref();
  if (type == OBJ_ARRAY) {
    const int count = contents.Count();
    // The parts of an array act as one content: the graphics state is not reset between them, and
    // operands left at the end of a part stay on the stack. "1 0 0" closing one part therefore
    // serves "rg" opening the next.
    for (int i = 0; i < count; ++i) CheckContentStream(doc, contents.GetAt(i));
  } else if (type == OBJ_DICT) {
    // Fetched again because Deref replaced the local object; this passes the entry as the page
    // stores it, like the array elements above.
    CheckContentStream(doc, page.DictGet(Atom(N_Contents)));
  }
  // Drops operands that no operator took by the end of the page, so they cannot reach the next
  // one.
  CheckStackEmpty(doc);
  FontState(doc).shownFont.reset();
  LeaveResourceScope(doc, saved);
  saved.Release();
  return 1;
}
