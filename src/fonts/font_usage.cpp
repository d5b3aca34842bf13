// Font usage proof of the page walk; see font_usage.h.
#include "fonts/font_usage.h"

#include <vector>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "fonts/content_graphics.h"
#include "fonts/content_interpreter.h"
#include "fonts/content_resources.h"
#include "fonts/content_state.h"
#include "fonts/font_bytes.h"
#include "fonts/font_state.h"

namespace {

const PDFDICT* BodyOf(const PDFOBJ& value) {
  PDFOBJ resolved = Resolved(value);
  return resolved.type == OBJ_DICT ? resolved.u.dict : nullptr;
}

// The tiling patterns stamped by this pass, found through the resources of the page, of the forms
// it drew and of the patterns themselves.
void NoteWalkedPatterns(PDFDOC* doc, std::vector<PDFOBJ> scopes, FONTUSAGE& usage) {
  std::unordered_set<const PDFDICT*> seen;
  const uint32_t pass = static_cast<uint32_t>(doc->checkPass);
  for (size_t i = 0; i < scopes.size() && i < kMaxPatternScopes; ++i) {
    PDFOBJ resources = Resolved(scopes[i]);
    if (resources.type != OBJ_DICT || !seen.insert(resources.u.dict).second) continue;
    PDFOBJ patterns = Resolved(resources.DictGet(Atom(N_Pattern)));
    if (patterns.type != OBJ_DICT) continue;
    const int count = patterns.Count();
    for (int k = 0; k < count; ++k) {
      PDFOBJ pattern = Resolved(patterns.GetAt(k));
      if (pattern.type != OBJ_DICT || !pattern.IsStream() || pattern.u.dict->checkStamp != pass) continue;
      usage.walkedContent.insert(pattern.u.dict);
      scopes.push_back(pattern.DictGet(Atom(N_Resources)));
    }
  }
}

void AddFont(const PDFOBJ& value, UNPROVABLEFONTS& out) {
  PDFOBJ font = Resolved(value);
  if (font.type != OBJ_DICT) return;
  out.fonts.insert(font.u.dict);
  PDFOBJ descendants = Resolved(font.DictGet(Atom(N_DescendantFonts)));
  if (descendants.type == OBJ_ARRAY) {
    for (int i = 0; i < descendants.Count(); ++i)
      if (const PDFDICT* body = BodyOf(descendants.GetAt(i))) out.fonts.insert(body);
  }
  if (const PDFDICT* program = TrueTypeProgramOf(font)) out.programs.insert(program);
}

void AddFontsOf(const PDFOBJ& resources, UNPROVABLEFONTS& out) {
  PDFOBJ fonts = Resolved(Resolved(resources).DictGet(Atom(N_Font)));
  if (fonts.type != OBJ_DICT) return;
  for (int i = 0; i < fonts.Count(); ++i) AddFont(fonts.GetAt(i), out);
}

// Whether a glyph procedure may select a font: its decoded bytes hold "Tf" (inline image data may
// hold it by chance, which only errs on the safe side).
bool MaySelectFont(const PDFOBJ& procedure) {
  if (!Resolved(procedure).IsStream()) return false;
  std::vector<uint8_t> bytes;
  bool cut = false;
  try {
    bytes = DecodedStreamBytes(procedure, kMaxGlyphProcedureBytes, &cut);
  } catch (ZARVOL_RETURN_CODE) {
    return false;  // not drawn by the walk's interpreter either
  }
  for (size_t i = 1; i < bytes.size(); ++i)
    if (bytes[i - 1] == 'T' && bytes[i] == 'f') return true;
  return cut;
}

// Type 3 glyph procedures without resources of their own draw with the page's: the walk does not
// see the glyphs they show.
bool Type3DrawsWithPageFonts(const PDFOBJ& font) {
  if (Resolved(font.DictGet(Atom(N_Resources))).type == OBJ_DICT) return false;
  PDFOBJ procedures = Resolved(font.DictGet(Atom(N_CharProcs)));
  if (procedures.type != OBJ_DICT) return false;
  for (int i = 0; i < procedures.Count(); ++i)
    if (MaySelectFont(procedures.GetAt(i))) return true;
  return false;
}

// A tiling pattern: viewers draw it wherever it is painted, the walk only where it interprets it
// (uncoloured ones it never does).
bool DrawsUnwalked(const PDFOBJ& dict) {
  return dict.IsStream() && Resolved(dict.DictGet(Atom(N_PatternType))).GetIntOr(0) == 1;
}

bool IsPageNode(const PDFOBJ& dict) {
  return PDFOBJ::IsName(dict.DictGet(Atom(N_Type)), Atom(N_Page)) ||
         PDFOBJ::IsName(dict.DictGet(Atom(N_Type)), Atom(N_Pages));
}

}  // namespace

const PDFDICT* TrueTypeProgramOf(const PDFOBJ& fontValue) {
  PDFOBJ font = Resolved(fontValue);
  PDFOBJ descendants = Resolved(font.DictGet(Atom(N_DescendantFonts)));
  if (descendants.type == OBJ_ARRAY && descendants.Count() > 0) font = Resolved(descendants.GetAt(0));
  if (font.type != OBJ_DICT) return nullptr;
  PDFOBJ program = Resolved(Resolved(font.DictGet(Atom(N_FontDescriptor))).DictGet(Atom(N_FontFile2)));
  return program.type == OBJ_DICT && program.IsStream() ? program.u.dict : nullptr;
}

void NoteWalkedContent(PDFDOC* doc, const PDFOBJ& page) {
  CONTENTSTATE& content = ContentState(doc);
  FONTUSAGE& usage = FontState(doc).usage;
  if (content.pageOperatorsLeft <= 0) usage.walkIncomplete = 1;
  std::vector<PDFOBJ> scopes;
  scopes.push_back(GetInherited(page, Atom(N_Resources)));
  if (content.memoPass == doc->checkPass) {
    for (const auto& drawn : content.formMemo) {
      usage.walkedContent.insert(drawn.first.form);
      scopes.push_back(drawn.second.form.DictGet(Atom(N_Resources)));
    }
  }
  NoteWalkedPatterns(doc, std::move(scopes), usage);
}

void InterpretPageAppearances(PDFDOC* doc, const PDFOBJ& pageValue) {
  PDFOBJ page = Resolved(pageValue);
  if (page.type != OBJ_DICT) return;
  FONTSTATE& state = FontState(doc);
  PDFOBJ annotations = Resolved(page.DictGet(Atom(N_Annots)));
  const int count = annotations.type == OBJ_ARRAY ? annotations.Count() : 0;
  state.shownFont.reset();
  // Under a profile an operand fault ends the walk of that appearance only: what it showed is
  // then not known, so nothing is cut.
  auto draw = [doc, &state](const PDFOBJ& stream) {
    if (!Resolved(stream).IsStream()) return;
    ResetGraphicsState(doc);
    // An appearance is no page content: the annotation is tagged as a whole, so its items are
    // left unnumbered and the marked-content checks pass over them.
    doc->reportPos.itemIndex = kUnnumberedItemIndex;
    OPSTACK::Push(stream);
    CONTENTSTATE& content = ContentState(doc);
    ++content.appearanceDepth;
    try {
      CheckFormDo(doc);
      --content.appearanceDepth;
    } catch (ZARVOL_RETURN_CODE code) {
      --content.appearanceDepth;
      state.usage.walkIncomplete = 1;
      OPSTACK::PopN(opp);
      ContentInfo(doc, "Appearance stream %s not interpreted to its end (%s)", stream.DebugText(), ReturnCodeName(code));
    }
  };
  for (int i = 0; i < count; ++i) {
    PDFOBJ appearances = Resolved(Resolved(annotations.GetAt(i)).DictGet(Atom(N_AP)));
    if (appearances.type != OBJ_DICT) continue;
    for (PredefinedName key : {N_N, N_R, N_D}) {
      PDFOBJ appearance = appearances.DictGet(Atom(key));
      PDFOBJ resolved = Resolved(appearance);
      if (resolved.IsStream()) {
        draw(appearance);
      } else if (resolved.type == OBJ_DICT) {
        for (int k = 0; k < resolved.Count(); ++k) draw(resolved.GetAt(k));
      }
    }
  }
  state.shownFont.reset();
  doc->reportPos.itemIndex = -1;
}

UNPROVABLEFONTS FindUnprovableFonts(PDFDOC* doc) {
  UNPROVABLEFONTS out;
  FONTUSAGE& usage = FontState(doc).usage;
  const CONTENTTALLY& tally = ContentState(doc).tally;
  if (usage.walkIncomplete || tally.damagedStreams || tally.skipped || tally.formsSkipped) {
    LogPrintf("Font usage: the page walk did not see every operator; no font is cut\n");
    out.all = true;
    return out;
  }
  if (ContentState(doc).detachedFontText) {
    LogPrintf("Font usage: a pattern or soft mask shows text in the font of its paint; no font is cut\n");
    out.all = true;
    return out;
  }
  PDFOBJ acroForm = Resolved(doc->catalog.DictGet(Atom(N_AcroForm)));
  if (acroForm.type == OBJ_DICT) AddFontsOf(acroForm.DictGet(PDFNAME::Intern("DR")), out);

  // Every container reachable from the catalog, each body once, without recursion.
  std::unordered_set<const void*> seen;
  std::vector<PDFOBJ> stack;
  stack.push_back(doc->catalog);
  while (!stack.empty()) {
    PDFOBJ value = Resolved(stack.back());
    stack.pop_back();
    if (value.type == OBJ_ARRAY) {
      if (!seen.insert(value.u.array).second) continue;
      for (int i = 0; i < value.Count(); ++i) stack.push_back(value.GetAt(i));
      continue;
    }
    if (value.type != OBJ_DICT || !seen.insert(value.u.dict).second) continue;
    PDFOBJ resources = value.DictGet(Atom(N_Resources));
    const bool walked = IsPageNode(value) || usage.walkedContent.count(value.u.dict) != 0;
    if (!walked && Resolved(resources).type == OBJ_DICT) AddFontsOf(resources, out);
    if (PDFOBJ::IsName(value.DictGet(Atom(N_Subtype)), Atom(N_Type3)) && Type3DrawsWithPageFonts(value)) {
      LogPrintf("Font usage: Type 3 glyphs may show text in the page's fonts; no font is cut\n");
      out.all = true;
      return out;
    }
    if (!walked && Resolved(resources).type != OBJ_DICT && DrawsUnwalked(value)) {
      LogPrintf("Font usage: a tiling pattern the walk did not interpret may show text in the page's fonts; no font is cut\n");
      out.all = true;
      return out;
    }
    for (int i = 0; i < value.u.dict->slotCount; ++i) {
      const DICTENTRY& slot = value.u.dict->slots[i];
      if (!slot.key || slot.key == Atom(N_Parent) || slot.key == Atom(N_P)) continue;
      stack.push_back(slot.value);
    }
  }
  return out;
}
