// The repair scan: one pass over the whole file that finds "N G obj" headers and gives every
// not-loaded entry the position where its object was last found.
#include <cmath>
#include <cstring>

#include "engine/filter.h"
#include "engine/lexer.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/xref.h"

namespace {

constexpr int64_t kMaxRepairGeneration = 65534;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// One regular token read as an integer (a real rounds to the nearest); false for anything else.
bool ReadIntegerToken(FILTER* in, int64_t& value) {
  int c = in->GetByte();
  LexUngetByte(*in, c);
  if (c < 0 || !(IsDigit(c) || c == '+' || c == '-' || c == '.')) return false;
  char buffer[kNameTokenMax + 1];
  RegularTokenText text = ScanRegularToken(*in, buffer);
  NumberText number = ScanNumberText(buffer, static_cast<size_t>(text.length));
  if (number.kind == NumberText::kInteger) {
    value = number.integer;
    return true;
  }
  if (number.kind == NumberText::kReal && std::isfinite(number.real) && std::fabs(number.real) < 1e15) {
    value = static_cast<int64_t>(std::floor(number.real + 0.5));
    return true;
  }
  return false;
}

}  // namespace

// Reads "n g obj" at the input after whitespace; records the object when it is one. The input is
// left after the header, or where the header attempt began when it was none.
void PDFDOC::RepairObjectAt() {
  FILTER* in = pdffile;
  currentInput = in;
  SkipWhitespace();
  const int64_t position = in->Tell();
  int64_t number = 0;
  int64_t generation = 0;
  bool header = ReadIntegerToken(in, number);
  if (header) {
    currentInput = in;
    SkipWhitespace();
    header = ReadIntegerToken(in, generation);
  }
  if (header) {
    currentInput = in;
    SkipWhitespace();
    char buffer[kNameTokenMax + 1];
    int c = in->GetByte();
    LexUngetByte(*in, c);
    header = c == 'o' && ScanRegularToken(*in, buffer).length == 3 && std::strcmp(buffer, "obj") == 0;
  }
  if (!header || number <= 0 || number >= kMaxSectionObjects || generation < 0 ||
      generation > kMaxRepairGeneration) {
    in->Seek(position);
    return;
  }
  XREFENTRY* entry = FindXrefEntry(static_cast<int32_t>(number), static_cast<int32_t>(generation));
  if (!entry) {
    XREFSECTION* section = AppendSection(static_cast<int32_t>(number), 1);
    entry = &section->entries[0];
    entry->generation = static_cast<uint32_t>(generation);
  }
  if (!entry->IsLoaded()) {
    // An object stream member found in the file body becomes a plain object at that place; an
    // object a damaged table marks free is taken as the file holds it.
    if (entry->generation == kFreeGeneration) entry->generation = static_cast<uint32_t>(generation);
    entry->SetKind(XREF_IN_FILE);
    entry->position = position;
  }
}

void PDFDOC::RebuildXref() {
  FILTER* in = pdffile;
  if (!in) return;
  FILTER* savedInput = currentInput;
  const int savedRecord = whitespaceRecord;
  in->Seek(0);
  KEYMATCHER endobj("endobj");
  KEYMATCHER trailer("trailer");
  RepairObjectAt();
  int previous = 10;
  for (;;) {
    int c = in->GetByte();
    if (c < 0) break;
    if (trailer.Feed(c)) lastTrailerKeyword = in->Tell();
    if (endobj.Feed(c)) {
      RepairObjectAt();
      previous = -1;
      continue;
    }
    // A header at the start of a line is taken too, so objects after an end of file marker or
    // a damaged object are not lost.
    if ((previous == 10 || previous == 13) && IsDigit(c)) {
      LexUngetByte(*in, c);
      RepairObjectAt();
      c = in->GetByte();
      if (c < 0) break;
      endobj.Feed(c);
      trailer.Feed(c);
    }
    previous = c;
  }
  currentInput = savedInput;
  whitespaceRecord = savedRecord;
}

void PDFDOC::RepairCatalog() {
  if (rootAsRead.type != OBJ_REF) return;
  XREFENTRY* entry = FindXrefEntry(rootAsRead.u.ref.number, rootAsRead.u.ref.generation);
  if (entry && entry->IsLoaded() && entry->value.type != OBJ_DICT) entry->SetKind(XREF_IN_FILE);
  if (!(searchCounter & kRepairScanDone) || entry) {
    RebuildXref();
    searchCounter = kRepairScanDone;
  }
  PDFOBJ resolved = rootAsRead;
  if (resolved.Deref() == OBJ_DICT) return;
  // The /Root of the last trailer in the file, when that names a catalog.
  const int64_t keyword = lastTrailerKeyword;
  if (keyword < 0) return;
  pdffile->Seek(keyword);
  const int base = opp;
  ScanTrailer();
  PDFOBJ trailer;
  if (opp > base) trailer = opstack.ptr[base];
  OPSTACK::PopN(opp - base);
  if (trailer.type != OBJ_DICT) return;
  PDFOBJ root = trailer.DictGet(Atom(N_Root));
  if (root.type != OBJ_REF) return;
  PDFOBJ candidate = root;
  if (candidate.Deref() != OBJ_DICT) return;
  rootAsRead = root;
  catalog = root;
  if (sections.head->trailer.type == OBJ_DICT) sections.head->trailer.DictPut(Atom(N_Root), root);
}
