#include "fonts/content_interpreter.h"

#include <cstdarg>
#include <cstdio>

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
  decodedContent.clear();
  decodedContentBytes = 0;
  doc->markedContentDepth = 0;
}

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

void CheckStackEmpty(PDFDOC* doc) {
  if (opp == 0) return;
  LogPrintf("Stack not empty (%d objects, last token: %s)\n", opp, doc->currentToken.DebugText());
  for (int i = 0; i < opp; ++i) LogPrintf("  STACK[%d] = %s\n", i, opstack.ptr[i].DebugText());
  OPSTACK::PopN(opp);
}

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

void PopNumber(double* out) {
  if (opp < 1) ThrowStackUnderflow();
  *out = NumberOf(opstack.ptr[opp - 1]);
  OPSTACK::PopN(1);
}

void PopMatrix(double out[6]) {
  if (opp < 6) ThrowStackUnderflow();
  double m[6];
  for (int i = 0; i < 6; ++i) m[i] = NumberOf(opstack.ptr[opp - 6 + i]);
  for (int i = 0; i < 6; ++i) out[i] = m[i];
  OPSTACK::PopN(6);
}

void BeginElement(PDFDOC* doc, int kind) {
  REPORTPOS& pos = doc->reportPos;
  if (pos.itemIndex < INT32_MAX) ++pos.itemIndex;
  pos.itemKind = kind;
  pos.itemPosition = -1;
  if (!(modeword & 0x800) || pos.itemIndex < 0) return;
  if (pos.itemIndex == 0) LogPrintf("Page %d\n", pos.pageIndex);
  char tabs[64];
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
  if (depth >= kMaxMarkedContentNesting || content.markedContentOverflow > 0) {
    ++content.markedContentOverflow;
    BeginElement(doc, 12);
    if (doc->reportPos.depth < INT32_MAX) ++doc->reportPos.depth;
    return;
  }
  int mcid = depth > 0 ? doc->markedContent.At(depth - 1).mcid : -1;
  PDFOBJ props = properties;
  if (props.Deref() == OBJ_DICT) {
    PDFOBJ id = props.DictGet(Atom(N_MCID));
    if (id.Deref() == OBJ_INT) mcid = id.GetIntOr(mcid);
  }
  if (PDFOBJ::IsName(tag, Atom(N_Artifact))) mcid = -2;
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

void RequireNameAt(int fromTop) {
  if (OPSTACK::ResolvedTypeAt(fromTop) != OBJ_NAME) ThrowTypeCheck();
}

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
  colour.judgedSpace = colour.space;
  colour.judgedResources = doc->resources;
  colour.judgedContext = doc->colorUsage.usageContext;
}

void SetDeviceColor(PDFDOC* doc, PAINTCOLOR& colour, PredefinedName space) {
  colour.space.SetName(Atom(space));
  colour.PopColorOperands();
  CheckSpecifiedSpace(doc, colour);
}

void SetColor(PDFDOC* doc, PAINTCOLOR& colour) {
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
  CheckIccBasedSpace(doc, space);
  CheckSpecifiedSpace(doc, colour);
}

void MarkedContentOperator(PDFDOC* doc, int64_t serial) {
  const bool withProperties = serial == N_BDC || serial == N_DP;
  RequireOperands(withProperties ? 2 : 1);
  if (withProperties) {
    if (OPSTACK::ResolvedTypeAt(1) == OBJ_NAME) LookupResource(doc, N_Properties);
    RequireNameAt(2);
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
  if (modeword & 0x20) TraceOperands(doc);
  OPSTACK::PopN(withProperties ? 2 : 1);
  if (serial == N_MP || serial == N_DP) BeginElement(doc, 11);
}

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
  OPSTACK::PopN(opp);
}

void InlineImageData(PDFDOC* doc, CONTENTSTATE& content, FILTER* input) {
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
  state.textParamMatrix[0] = state.horizontalScaling * state.textParamMatrix[3];
  state.textParamMatrix[5] = state.rise;
}

enum class After { kCheck, kNoCheck, kEndStream };

// One operator; the serial of its keyword (666 and up: not predefined).
After Dispatch(PDFDOC* doc, CONTENTSTATE& content, int64_t serial, FILTER* input) {
  GSTATEREC& gs = doc->gstate;
  switch (serial) {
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
      if (doc->savedState < doc->savedStates + kMaxSavedStates) {
        doc->savedState->Assign(gs);
        ++doc->savedState;
      }
      break;
    case N_Q: CheckStackEmpty(doc); RestoreGState(doc); break;
    case N_cm: {
      double m[6];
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
      return After::kNoCheck;
    case N_ID: InlineImageData(doc, content, input); break;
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
      for (int i = 0; i < 6; ++i) gs.textLineMatrix[i] = gs.textMatrix[i];
      break;
    case N_Tj:
    case N_TJ:
    case N_apostrophe:
    case N_quote:
      content.tally.text = SaturatingAdd(content.tally.text, 1);
      CheckTextOperator(doc, serial);
      break;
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
    case N_minus: return After::kNoCheck;
    default:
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
  if (filter.type == OBJ_ARRAY && filter.Count() == 1) filter = Resolved(filter.GetAt(0));
  return PDFOBJ::IsName(filter, Atom(N_FlateDecode));
}

// The content's decoded data: from the kept copy when the stream was decoded whole before, else
// decoded whole and kept when it can be, else the decoding stream itself. A stream that fails to
// decode whole is opened as before, so its damage shows where the walk meets it.
FILTER* OpenContent(PDFDOC* doc, const PDFOBJ& stream) {
  PDFOBJ dict = stream;
  if (dict.Deref() != OBJ_DICT || !dict.IsStream()) return OpenStream(1, stream);
  CONTENTSTATE& content = ContentState(doc);
  const STREAMINFO* info = dict.DictBody()->stream;
  auto found = content.decodedContent.find(dict.DictBody());
  if (found != content.decodedContent.end()) {
    CONTENTSTATE::DECODEDCONTENT& kept = found->second;
    if (info->position == kept.position && info->objectNumber == kept.objectNumber && info->position >= 0 &&
        kept.valueEdits == g_valueEdits)
      return new MEMSTREAM(kept.bytes.data(), static_cast<int64_t>(kept.bytes.size()));
    content.decodedContentBytes -= static_cast<int64_t>(kept.bytes.size());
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
    if (input) {
      try {
        CloseAndDeleteFilter(&input);
      } catch (ZARVOL_RETURN_CODE) {
      }
    }
    return OpenStream(1, stream);
  }
  if (cut) {
    content.decodedContentBytes = kMaxKeptContentBytes;  // full: later content is decoded as it is read
    return OpenStream(1, stream);
  }
  kept.stream = dict;
  kept.position = info->position;
  kept.objectNumber = info->objectNumber;
  kept.valueEdits = g_valueEdits;
  content.decodedContentBytes += static_cast<int64_t>(kept.bytes.size());
  CONTENTSTATE::DECODEDCONTENT& stored = content.decodedContent[dict.DictBody()] = std::move(kept);
  return new MEMSTREAM(stored.bytes.data(), static_cast<int64_t>(stored.bytes.size()));
}

// Operand faults that skip one operator on a save without a profile.
bool IsOperandFault(int code) { return code == TYPECHECK || code == STACKUNDERFLOW || code == RANGECHECK; }

}  // namespace

void CheckContentStream(PDFDOC* doc, PDFOBJ stream) {
  CONTENTSTATE& content = ContentState(doc);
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
  try {
    input = OpenContent(doc, stream);
  } catch (ZARVOL_RETURN_CODE code) {
    content.tally.damagedStreams = SaturatingAdd(content.tally.damagedStreams, 1);
    ContentInfo(doc, "Content stream %s cannot be decoded (%s); left unchanged", stream.DebugText(),
                ReturnCodeName(code));
    return;
  }
  const int enclosingLzw = content.lzwInlineImages;
  content.lzwInlineImages = 0;
  FILTER* const enclosingInput = doc->currentInput;
  struct InputBack {
    PDFDOC* doc;
    FILTER* saved;
    FILTER* input;
    CONTENTSTATE& content;
    int lzw;
    ~InputBack() {
      doc->currentInput = saved;
      content.lzwInlineImages = lzw;
      try {
        CloseAndDeleteFilter(&input);
      } catch (ZARVOL_RETURN_CODE) {
        // Reading ended already; a failing close changes nothing in the content.
      }
    }
  } back{doc, enclosingInput, input, content, enclosingLzw};
  const bool plainSave = !doc->profile.anyConformance;
  for (;;) {
    doc->currentInput = input;
    int more = 0;
    try {
      more = doc->NextToken();
    } catch (ZARVOL_RETURN_CODE code) {
      content.tally.damagedStreams = SaturatingAdd(content.tally.damagedStreams, 1);
      ContentInfo(doc, "Content stream %s is damaged (%s); the rest is not interpreted", stream.DebugText(),
                  ReturnCodeName(code));
      OPSTACK::PopN(opp);
      break;
    }
    if (!more) break;
    if (doc->currentToken.type != OBJ_KEYWORD) continue;
    PDFNAME* const keyword = doc->currentToken.u.atom;
    const int64_t serial = keyword ? keyword->serial : -1;
    // Held for the INFO line: a nested form changes the current token.
    const PDFOBJ operatorHold = doc->currentToken;
    const char* const operatorName = keyword && keyword->text ? keyword->text : "";
    OPSTACK::PopN(1);
    content.tally.operators = SaturatingAdd(content.tally.operators, 1);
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
  if (content.lzwInlineImages != 0) RewriteLZWInlineImages(doc, stream);
}

namespace {

// The page's /Resources, or its nearest ancestor's (at most 4096 levels up).
PDFOBJ InheritedResources(const PDFOBJ& page) {
  PDFOBJ node = page;
  for (int level = 0; level <= 4096 && node.Deref() == OBJ_DICT; ++level) {
    PDFOBJ found = node.DictGet(Atom(N_Resources));
    if (found.ResolvedType() != OBJ_NULL) return found;
    node = node.DictGet(Atom(N_Parent));
  }
  return PDFOBJ();
}

}  // namespace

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
    for (int i = 0; i < count; ++i) CheckContentStream(doc, contents.GetAt(i));
  } else if (type == OBJ_DICT) {
    CheckContentStream(doc, page.DictGet(Atom(N_Contents)));
  }
  CheckStackEmpty(doc);
  FontState(doc).shownFont.reset();
  LeaveResourceScope(doc, saved);
  saved.Release();
  return 1;
}
