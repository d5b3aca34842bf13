// Font loading and the set checks that lead to it; see font_loading.h.
#include "fonts/font_loading.h"

#include <cstring>
#include <string>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/cff_reader.h"
#include "fonts/codemap.h"
#include "fonts/font_state.h"
#include "fonts/truetype_reader.h"
#include "fonts/type1_reader.h"
#include "engine/pdfobj_helpers.h"

namespace {

// Reads a font's embedded program into the FONTREC kept for its font dictionary, and checks the
// set entries that go with it. CheckCidSet runs CheckCharSet, which settles the set to build or
// compare and calls LoadFontProgram when the font has no record; that picks one of three loaders
// by descriptor key. Each loader gets a record first, then opens and parses the stream inside a
// try block, ending in LoadSucceeded or LoadFailed. Both set currentFont in the document's font
// state, so it points to a usable record either way.
constexpr uint32_t kTraceFontLoading = 0x80;
constexpr int kMaxPostScriptName = 127;

bool Tracing() { return (modeword & kTraceFontLoading) != 0; }

// An INFO line once per message pool.
void InfoOnce(PDFDOC* doc, const std::string& text) {
  int added = 0;
  doc->messages.pool.Intern(text.c_str(), &added);
  // Intern sets added only for a text new to the pool, so a repeated message stops here.
  if (!added || !doc->messages.lineSink) return;
  doc->messages.lineSink("INFO:    '");
  doc->messages.lineSink(text.c_str());
  doc->messages.lineSink("'\n");
}

// The font's record in the font list, or a new one appended for it.
FONTREC* RecordOf(PDFDOC* doc, const PDFOBJ& font) {
  FONTLIST& fonts = FontState(doc).fonts;
  FONTREC* record = fonts.Find(font);
  if (!record) {
    // The record enters the list before parsing starts, so a failed load finds an entry to
    // replace.
    record = new FONTREC;
    fonts.Append(font, record);
  }
  return record;
}

// Replaces the font's record by an empty one whose every width is "no glyph": the failed
// record's partial widths, and the identity of a map never filled, must not stand for widths.
FONTREC* ReplaceByEmptyRecord(PDFDOC* doc, const PDFOBJ& font) {
  FONTLIST& fonts = FontState(doc).fonts;
  FONTREC* empty = new FONTREC;
  empty->widths.Reset(kNoGlyphWidth);
  for (int number = fonts.count - 1; number >= 0; --number) {
    KEYEDENTRY<FONTREC>& entry = fonts.entries.ptr[number];
    if (!PDFOBJ::Equals(entry.key, font)) continue;
    FONTREC::Delete(entry.pointer);
    // The entry is swapped in place, keeping its position and the count; the change counter is
    // what shows that the pointer differs. The record pointer a loader still holds is dead from
    // here on.
    entry.pointer = empty;
    ++fonts.changes;
    return empty;
  }
  fonts.Append(font, empty);
  return empty;
}

// Step 6 of every loader: the finding and the removal of the programs under a profile, an INFO
// line and the program kept without one.
void LoadFailed(PDFDOC* doc, const PDFOBJ& font, int code, ZARVOL_RETURN_CODE error) {
  // A program over the size cap was not read, not found damaged: it stays, with the finding.
  if (doc->profile.anyConformance) {
    doc->Report(8, code);
    if (error != LIMITCHECK) RemoveFontPrograms(font);
  } else {
    InfoOnce(doc, std::string("font program of ") + FontNameText(font) + " not loaded (error " +
                      std::to_string(static_cast<int>(error)) + "); kept as it is");
  }
  // Done with or without a profile. Since the empty record stays in the list, CheckCharSet finds
  // it later and does not try the failed program again.
  FontState(doc).currentFont = ReplaceByEmptyRecord(doc, font);
}

void LoadSucceeded(PDFDOC* doc, FONTREC* record) {
  record->handled = 1;
  FontState(doc).currentFont = record;
}

// The decoded stream; a stream that cannot be opened (an unknown filter) is a load failure.
FILTER* OpenProgram(const PDFOBJ& stream) { return OpenStream(1, stream); }

}  // namespace

int HasSubsetTag(const PDFOBJ& font) {
  PDFOBJ base = Resolved(font.DictGet(Atom(N_BaseFont)));
  if (base.type != OBJ_NAME || !base.u.atom) return 0;
  const char* text = base.u.atom->text;
  // At least one character must follow the plus sign: "ABCDEF+" has 7 characters and gives 0,
  // "ABCDEF+A" has 8 and can pass.
  if (strlen(text) <= 7) return 0;
  for (int i = 0; i < 6; ++i)
    if (text[i] < 'A' || text[i] > 'Z') return 0;
  return text[6] == '+';
}

void RemoveFontPrograms(const PDFOBJ& font) {
  PDFOBJ descriptor = Resolved(font.DictGet(Atom(N_FontDescriptor)));
  if (descriptor.type != OBJ_DICT) return;
  descriptor.DictRemove(Atom(N_FontFile));
  descriptor.DictRemove(Atom(N_FontFile2));
  descriptor.DictRemove(Atom(N_FontFile3));
}

const char* FontNameText(const PDFOBJ& font) {
  PDFOBJ base = Resolved(font.DictGet(Atom(N_BaseFont)));
  if (base.type != OBJ_NAME || !base.u.atom) return "NotAName";
  return base.u.atom->text;
}

void LoadFontProgram(PDFDOC* doc, const PDFOBJ& descriptor, const PDFOBJ& font, PDFNAME* buildKey,
                     PDFNAME* compareKey) {
  PDFOBJ program = descriptor.DictGet(Atom(N_FontFile));
  // The resolved type is tested, so a key whose reference leads to null counts as absent and the
  // next key gets its turn.
  if (program.ResolvedType() != OBJ_NULL) {
    if (Tracing()) LogPrintf("LOADING TYPE 1\n");
    LoadType1Program(doc, program, buildKey, font);
    return;
  }
  program = descriptor.DictGet(Atom(N_FontFile2));
  if (program.ResolvedType() != OBJ_NULL) {
    if (Tracing()) LogPrintf("LOADING TrueType\n");
    PDFOBJ name;
    LoadTrueTypeProgram(doc, &name, program, buildKey, compareKey, font);
    return;
  }
  program = descriptor.DictGet(Atom(N_FontFile3));
  if (program.ResolvedType() != OBJ_NULL) {
    if (Tracing()) LogPrintf("LOADING CFF\n");
    LoadCffProgram(doc, program, buildKey, compareKey, font);
  }
}

void LoadType1Program(PDFDOC* doc, const PDFOBJ& stream, PDFNAME* buildKey, const PDFOBJ& font) {
  FONTREC* record = RecordOf(doc, font);
  FILTEROWNER input;
  try {
    input.filter = OpenProgram(stream);
    T1PARSER parser;
    parser.Load(input.filter, record, buildKey, font, &FontState(doc).type1Reads);
    LoadSucceeded(doc, record);
  } catch (ZARVOL_RETURN_CODE error) {
    LoadFailed(doc, font, 32, error);
  }
  // The catch does not rethrow, so this line serves both outcomes; the filter is still null when
  // opening itself threw.
  if (input.filter) CloseAndDeleteFilter(&input.filter);
}

void LoadTrueTypeProgram(PDFDOC* doc, PDFOBJ* postScriptName, const PDFOBJ& stream, PDFNAME* buildKey,
                         PDFNAME* compareKey, const PDFOBJ& font) {
  // Cleared before anything can fail, so after a failed load the caller sees a null name and not
  // an old one.
  postScriptName->Clear();
  FONTREC* record = RecordOf(doc, font);
  FILTEROWNER input;
  try {
    input.filter = OpenProgram(stream);
    TTSTREAM program;
    // Load must come first, as the checks below use what it read. They share its try block: a
    // return code thrown by a later read, even of the name, discards the record already filled.
    program.Load(input.filter, record, doc, buildKey, compareKey, doc->profile.pdfEX4OrA1, font);
    PDFOBJ descriptor = Resolved(font.DictGet(Atom(N_FontDescriptor)));
    const int flags = descriptor.type == OBJ_DICT ? descriptor.DictGetInt(Atom(N_Flags), 0) : 0;
    if (doc->profile.pdfAEOrX4 && (flags & kSymbolicFlag) && program.cmapRecordCount != 1)
      doc->Report(1, 160, std::to_string(program.cmapRecordCount).c_str());
    const CONFORMANCEPROFILE& p = doc->profile;
    if (p.reportOnly || p.pdfUA1 || p.pdfE1 || p.pdfA23) {
      const int fsType = program.ReadFsType();
      if (Tracing()) LogPrintf("fsType: %d", fsType);
      // Only the low four bits count, and they must equal 2, the restricted licence value: 0x0102
      // is reported, while 6 is not, because another permission bit is set.
      if ((fsType & 0xF) == 2) doc->Report(8, 390, FontNameText(font));
    }
    int length = program.ReadName(0);
    // The second lookup is used only when the first gives length 0; GetByte then reads the name
    // found last.
    if (!length) length = program.ReadName(1);
    char name[kMaxPostScriptName + 1];
    int kept = 0;
    for (int i = 0; i < length && kept < kMaxPostScriptName; ++i) {
      int byte = program.GetByte();
      if (byte < 0) break;
      // Dropping zero bytes turns two-byte text into plain characters: 00 41 00 42 becomes "AB".
      // The limit applies to kept bytes, so at most 127 are stored and the terminator still fits
      // the 128-byte array.
      if (byte) name[kept++] = static_cast<char>(byte);
    }
    name[kept] = 0;
    if (kept) postScriptName->SetName(PDFNAME::Intern(name));
    LoadSucceeded(doc, record);
  } catch (ZARVOL_RETURN_CODE error) {
    LoadFailed(doc, font, 31, error);
  }
  if (input.filter) CloseAndDeleteFilter(&input.filter);
}

void LoadCffProgram(PDFDOC* doc, const PDFOBJ& stream, PDFNAME* buildKey, PDFNAME* compareKey,
                    const PDFOBJ& font) {
  FONTREC* record = RecordOf(doc, font);
  FILTEROWNER input;
  // Resolved twice, since both the stream and its Subtype value may be references.
  PDFOBJ subtype = Resolved(Resolved(stream).DictGet(Atom(N_Subtype)));
  if (Tracing()) LogPrintf("FontFile3 Subtype: %s\n", subtype.type == OBJ_NAME ? subtype.u.atom->text : "");
  try {
    input.filter = OpenProgram(stream);
    CFFPARSER parser;
    parser.Load(input.filter, record, doc, buildKey, compareKey, font);
    if (doc->profile.reportOnly && PDFOBJ::IsName(subtype, Atom(N_OpenType)))
      doc->Report(8, 406, FontNameText(font));
    LoadSucceeded(doc, record);
  } catch (ZARVOL_RETURN_CODE error) {
    LoadFailed(doc, font, 29, error);
  }
  if (input.filter) CloseAndDeleteFilter(&input.filter);
}

void CheckCharSet(PDFDOC* doc, const PDFOBJ& font, PDFNAME* key, int subset) {
  PDFOBJ descriptor = Resolved(font.DictGet(Atom(N_FontDescriptor)));
  if (descriptor.type != OBJ_DICT) return;
  PDFNAME* build = nullptr;
  PDFNAME* compare = nullptr;
  const CONFORMANCEPROFILE& p = doc->profile;
  // A missing set is reported and built under its key. A CIDSet that is present is compared with
  // the program, while a CharSet that is present leaves both keys null, so the program loads
  // without either task.
  if ((p.pdfE1 || p.pdfA1) && key && (subset || HasSubsetTag(font))) {
    if (descriptor.DictGet(key).ResolvedType() == OBJ_NULL) {
      doc->Report(1, key == Atom(N_CharSet) ? 123 : 124);
      build = key;
    } else if (key == Atom(N_CIDSet)) {
      compare = key;
    }
  }
  if (p.pdf20) {
    if (descriptor.DictGet(Atom(N_CharSet)).ResolvedType() != OBJ_NULL) {
      doc->Report(1, 443);
      descriptor.DictRemove(Atom(N_CharSet));
    }
    if (descriptor.DictGet(Atom(N_CIDSet)).ResolvedType() != OBJ_NULL) {
      doc->Report(1, 444);
      descriptor.DictRemove(Atom(N_CIDSet));
    }
  }
  // The load comes last because it needs build and compare settled. A font that already has a
  // record gets the checks above but no second load, so its set is not built or compared here.
  if (!FontState(doc).fonts.Find(font)) LoadFontProgram(doc, descriptor, font, build, compare);
}

void CheckCidSet(PDFDOC* doc, const PDFOBJ& font, int subset) {
  CheckCharSet(doc, font, Atom(N_CIDSet), subset);
  if (!doc->profile.pdfAOrE && !doc->profile.pdfUA1) return;
  PDFOBJ map = font.DictGet(Atom(N_CIDToGIDMap));
  if (PDFOBJ::IsName(map, Atom(N_Identity)) || map.IsStream()) return;
  doc->Report(1, 134);
  PDFOBJ identity;
  identity.InitName(Atom(N_Identity));
  // The font parameter is const, so the entry is put through a local handle, dereferenced first to
  // reach the dictionary itself.
  PDFOBJ target = font;
  target.Deref();
  target.DictPut(Atom(N_CIDToGIDMap), identity);
}
