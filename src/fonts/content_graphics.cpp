/*
 * Keeps the graphics state of the content being interpreted and, when something is painted, has
 * the colours in it checked. Saved states form a stack in doc->savedStates, with doc->savedState
 * one past the last. ApplyExtGState copies dictionary entries into doc->gstate, where the paint
 * checks later read the colours, the overprint flags and the remembered dictionary. Soft-mask
 * groups and tiling patterns start the interpreter again from here, so each such run sits in a
 * scope object that puts back what it saved, also when an exception ends the run.
 */
#include "fonts/content_graphics.h"

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "fonts/content_checks.h"
#include "fonts/content_interpreter.h"
#include "fonts/content_resources.h"
#include "fonts/content_state.h"

void RestoreGState(PDFDOC* doc) {
  if (doc->savedState <= doc->savedStates) return;
  // Read before Assign overwrites it, for the comparison that follows.
  const int clip = doc->gstate.clipSerial;
  GSTATEREC& slot = *--doc->savedState;
  doc->gstate.Assign(slot);
  if (doc->gstate.clipSerial != clip) doc->reportPos.itemKind = -1;
  // The slot stays in the array after the pop; emptying its colours and font keeps it from holding
  // those objects until a later save reuses it.
  slot.fill.Reset();
  slot.stroke.Reset();
  slot.font.Clear();
}

void ResetGraphicsState(PDFDOC* doc) {
  doc->gstate.Reset();
  doc->gstate.fill.space.SetName(Atom(N_DeviceGray));
  doc->gstate.stroke.space.SetName(Atom(N_DeviceGray));
  doc->savedState = doc->savedStates;
}

namespace {

// Follows a reference on a copy, so the dictionary's own slot is not replaced. A value that is not
// a boolean counts as false.
bool IsTrue(const PDFOBJ& slot) {
  PDFOBJ value = slot;
  return value.Deref() == OBJ_BOOL && value.u.integer != 0;
}

// The pointer outlives the local object it is read from, so it is good only while something else,
// such as the graphics state, holds the font. Null when the value is not a dictionary.
const PDFDICT* FontBody(const PDFOBJ& font) {
  PDFOBJ resolved = Resolved(font);
  return resolved.type == OBJ_DICT ? resolved.u.dict : nullptr;
}

// The graphics state and the saved states below it, put back on destruction.
class GRAPHICSSNAPSHOT {
 public:
  // Saving the pointer alone would not do: a Q in the group may pop states that belong to the
  // page, and RestoreGState empties the slots it pops. So each saved state in use is copied.
  explicit GRAPHICSSNAPSHOT(PDFDOC* owner)
      : doc(owner), savedCount(static_cast<int>(owner->savedState - owner->savedStates)) {
    gstate.Assign(doc->gstate);
    for (int i = 0; i < savedCount; ++i) saved[i].Assign(doc->savedStates[i]);
  }
  ~GRAPHICSSNAPSHOT() {
    doc->gstate.Assign(gstate);
    for (int i = 0; i < savedCount; ++i) doc->savedStates[i].Assign(saved[i]);
    // Resets the depth as well: states the group saved and did not restore are dropped.
    doc->savedState = doc->savedStates + savedCount;
  }
  GRAPHICSSNAPSHOT(const GRAPHICSSNAPSHOT&) = delete;
  GRAPHICSSNAPSHOT& operator=(const GRAPHICSSNAPSHOT&) = delete;

 private:
  PDFDOC* doc;
  int savedCount;
  GSTATEREC gstate;
  GSTATEREC saved[kMaxSavedStates];
};

// The group of a soft mask ("gs" with /SMask << /G group >>) drawn as a form, as viewers draw it
// for the paints under the mask: its text marks its fonts' codes. The page's state, finding
// position and colour context are as they were afterwards; its items are not numbered.
void DrawSoftMaskGroup(PDFDOC* doc, const PDFOBJ& softMask) {
  PDFOBJ mask = Resolved(softMask);
  // The name /None, which switches masking off, leaves here with nothing drawn.
  if (mask.type != OBJ_DICT) return;
  PDFOBJ group = mask.DictGet(Atom(N_G));
  if (!Resolved(group).IsStream()) return;
  CONTENTSTATE& content = ContentState(doc);
  GRAPHICSSNAPSHOT graphics(doc);
  // The position and usage context are captured when scope is initialized, so this has to stand
  // before itemIndex is changed below.
  struct MaskScope {
    PDFDOC* doc;
    CONTENTSTATE& content;
    REPORTPOS position;
    int usageContext;
    ~MaskScope() {
      content.detachedFonts.pop_back();
      doc->reportPos = position;
      doc->colorUsage.usageContext = usageContext;
    }
  } scope{doc, content, doc->reportPos, doc->colorUsage.usageContext};
  content.detachedFonts.push_back(FontBody(doc->gstate.font));
  doc->reportPos.itemIndex = kUnnumberedItemIndex;
  OPSTACK::Push(group);
  CheckFormDo(doc);
}

}  // namespace

void ApplyExtGState(PDFDOC* doc) {
  if (opp < 1) ThrowStackUnderflow();
  PDFOBJ dict = opstack.ptr[opp - 1];
  if (dict.Deref() != OBJ_DICT) ThrowTypeCheck();
  // From here on the local dict holds the dictionary, which the loop still walks.
  OPSTACK::PopN(1);
  GSTATEREC& gs = doc->gstate;
  // /OP sets both overprint flags unless /op is present, and the slots may give the two keys in
  // either order. With /OP true and /op false, the fill ends false both ways: /op either
  // overwrites what /OP set or raises this flag first, and /OP then leaves the fill alone.
  bool fillOverprintSet = false;
  PDFOBJ softMask;
  PDFDICT* body = dict.u.dict;
  for (int slot = 0; slot < body->slotCount; ++slot) {
    PDFNAME* key = body->slots[slot].key;
    if (!key) continue;
    PDFOBJ value = body->slots[slot].value;
    if (value.ResolvedType() == OBJ_NULL) continue;
    // The value is pushed for the cases that pop an operand, such as /LW and /RI. Cases that read
    // the value directly leave it there, and the test after the switch drops it, so each entry
    // ends at this depth.
    const int depth = opp;
    OPSTACK::Push(value);
    switch (key->serial) {
      case N_Font: {
        PDFOBJ font = value;
        font.Deref();
        const double size = font.GetAt(1).GetReal();
        // These elements combine size, scaling and rise: size 12 with horizontalScaling 0.5 stores
        // 12 in [3] and 6 in [0].
        gs.textParamMatrix[3] = size;
        gs.textParamMatrix[0] = gs.horizontalScaling * size;
        gs.textParamMatrix[5] = gs.rise;
        gs.font = font.GetAt(0);
        break;
      }
      case N_LW:
        PopNumber(&gs.lineWidth);
        break;
      case N_OP:
        gs.stroke.overprint = IsTrue(value);
        if (!fillOverprintSet) gs.fill.overprint = gs.stroke.overprint;
        break;
      case N_op:
        gs.fill.overprint = IsTrue(value);
        fillOverprintSet = true;
        break;
      case N_OPM:
        gs.overprintMode = OPSTACK::PopInt();
        // Remembers which dictionary set a nonzero mode, since CheckColorUse may have to change
        // its /OPM at a later paint. A mode of 0 forgets it.
        if (doc->profile.pdfA23) {
          if (gs.overprintMode != 0) {
            gs.lastExtGState = dict;
          } else {
            gs.lastExtGState.Clear();
          }
        }
        break;
      case N_RI:
        CheckRenderingIntentOperand(doc);
        break;
      case N_SMask:
        // Only kept here. The group is drawn after the loop, so it sees the other entries applied
        // whatever the slot order, and the operand stack is back at its depth.
        softMask = value;
        break;
      default:
        break;
    }
    if (opp > depth) OPSTACK::PopN(opp - depth);
  }
  if (softMask.type != OBJ_NULL) DrawSoftMaskGroup(doc, softMask);
}

void CheckRenderingIntentOperand(PDFDOC* doc) {
  PDFOBJ intent;
  OPSTACK::PopInto(intent);
  if (!CheckRenderingIntent(doc, intent)) doc->Report(4, 22);
}

void RecordPaint(PDFDOC* doc, int flags) {
  GSTATEREC& gs = doc->gstate;
  const bool trace = (modeword & 0x40) != 0;
  if (trace) LogPrintf("RENDERPATH %d (%s)\n", flags, doc->currentToken.DebugText());
  // With flags 3 the fill is judged before the stroke. Both pass usage 1, the only usage for which
  // JudgedWhereSet can skip the space check.
  if (flags & 2) {
    if (trace) LogPrintf("  Fill colorspace: %s\n", gs.fill.space.DebugText());
    CheckColorUse(doc, gs.fill, 1);
  }
  if (flags & 1) {
    if (trace) LogPrintf("  Stroke colorspace: %s\n", gs.stroke.space.DebugText());
    CheckColorUse(doc, gs.stroke, 1);
  }
  doc->gstate.pathFlag = 0;
  doc->reportPos.itemKind = -1;
}

// A colour operator judged this space in this place already: the paint would say it again.
static bool JudgedWhereSet(PDFDOC* doc, const PAINTCOLOR& colour, int usage) {
  // The resources are compared too, because the same colour space name can stand for another space
  // under other resources.
  return usage == 1 && colour.judgedContext == doc->colorUsage.usageContext &&
         PDFOBJ::Equals(colour.judgedSpace, colour.space) && PDFOBJ::Equals(colour.judgedResources, doc->resources);
}

void CheckColorUse(PDFDOC* doc, PAINTCOLOR& colour, int usage) {
  PDFOBJ space = colour.space;
  if (!JudgedWhereSet(doc, colour, usage)) CheckColorSpace(doc, space, usage);
  GSTATEREC& gs = doc->gstate;
  // Only the colour being painted: a fill with overprint off is fine whatever the stroke's flag.
  if (doc->profile.pdfA23 && gs.overprintMode != 0 && colour.overprint && IsCmykColorSpace(colour.space)) {
    PDFOBJ extGState = gs.lastExtGState;
    // The report goes with a change: /OPM becomes 0 in the dictionary that set the mode. When no
    // dictionary is remembered, neither happens. gs.overprintMode itself keeps its value.
    if (extGState.Deref() == OBJ_DICT) {
      PDFOBJ zero;
      zero.SetInt(0);
      extGState.DictPut(Atom(N_OPM), zero);
      doc->Report(1, 237);
    }
  }
  if (!colour.IsPattern()) return;
  PDFOBJ resolved = space;
  // In an array such as [/Pattern /DeviceRGB], element 1 is the base space that colours an
  // uncoloured pattern. A bare /Pattern name has none.
  if (resolved.Deref() == OBJ_ARRAY && resolved.Count() > 1) CheckColorSpace(doc, resolved.GetAt(1), usage);
  PDFOBJ pattern = colour.pattern;
  // Streams have type OBJ_DICT too, so this lets through both tiling patterns, which are streams,
  // and shading patterns, which are plain dictionaries.
  if (pattern.Deref() != OBJ_DICT) return;
  PDFOBJ patternType = pattern.DictGet(Atom(N_PatternType));
  const int kind = patternType.GetInt();
  if (kind == 1) {
    CheckPatternContent(doc, pattern);
  } else if (kind == 2) {
    CheckShadingColorSpace(doc, pattern.DictGet(Atom(N_Shading)));
  }
}

void CheckPatternContent(PDFDOC* doc, PDFOBJ pattern) {
  if (pattern.Deref() != OBJ_DICT || !pattern.IsStream()) return;
  // Only PaintType 1 sets its own colours. An uncoloured pattern is covered by the base space
  // check in CheckColorUse.
  if (pattern.DictGetInt(Atom(N_PaintType), 0) != 1) return;
  PDFDICT* body = pattern.u.dict;
  if (body->checkStamp == static_cast<uint32_t>(doc->checkPass)) return;
  // Stamped before the content is interpreted, so a pattern that paints with itself, directly or
  // through another, stops at the test above instead of recursing without end.
  body->checkStamp = static_cast<uint32_t>(doc->checkPass);
  PDFOBJ resources = pattern.DictGet(Atom(N_Resources));
  CheckResources(doc, resources);
  CONTENTSTATE& content = ContentState(doc);
  struct PatternScope {
    PDFDOC* doc;
    CONTENTSTATE& content;
    PDFOBJPAIR saved;
    REPORTPOS position;
    int usageContext;
    PDFOBJ parentTree;
    // Undoes the changes made below. The parent tree was copied into the scope before
    // content.parentTree is cleared.
    ~PatternScope() {
      content.detachedFonts.pop_back();
      content.parentTree = parentTree;
      doc->reportPos = position;
      doc->colorUsage.usageContext = usageContext;
      LeaveResourceScope(doc, saved);
      saved.Release();
    }
  } scope{doc, content, {}, doc->reportPos, doc->colorUsage.usageContext, content.parentTree};
  content.detachedFonts.push_back(FontBody(doc->gstate.font));
  EnterResourceScope(doc, scope.saved, resources, pattern);
  // The added bit changes the context that JudgedWhereSet compares, so a colour judged outside the
  // pattern, without this bit, is judged again inside it.
  doc->colorUsage.usageContext |= 0x200;
  doc->reportPos.itemIndex = kUnnumberedItemIndex;
  content.parentTree.Clear();
  // The content runs on the shared operand stack, and the check after it expects that stack empty.
  // A caller with operands of its own has to take them off first, as CheckImage does.
  CheckContentStream(doc, pattern);
  CheckStackEmpty(doc);
}

void CheckShadingColorSpace(PDFDOC* doc, const PDFOBJ& shading) {
  CheckColorSpace(doc, shading.DictGet(Atom(N_ColorSpace)), 4);
}
