/*
 * Turns engine failures into C++ exceptions: the named throwers pass their code to Throw, which
 * throws the enum value itself, so a handler for std::exception does not catch it. ReturnCodeName
 * maps numbers back to text.
 */
#include "engine/api_return_codes.h"

void Throw(ZARVOL_RETURN_CODE code) { throw code; }

void ThrowEncrypted() { Throw(ENCRYPTED); }
void ThrowInvalidFont() { Throw(INVALIDFONT); }
void ThrowIoError() { Throw(IOERROR); }
void ThrowLimitCheck() { Throw(LIMITCHECK); }
void ThrowRangeCheck() { Throw(RANGECHECK); }
void ThrowStackOverflow() { Throw(STACKOVERFLOW); }
void ThrowStackUnderflow() { Throw(STACKUNDERFLOW); }
void ThrowSyntaxError() { Throw(SYNTAXERROR); }
void ThrowTypeCheck() { Throw(TYPECHECK); }
void ThrowUndefined() { Throw(UNDEFINED); }
void ThrowUndefinedResult() { Throw(UNDEFINEDRESULT); }
void ThrowAbortOnXfa() { Throw(ABORT_ON_XFA); }
void ThrowAccessRights() { Throw(ACCESS_RIGHTS); }

const char* ReturnCodeName(int code) {
  static const char* const kNames[] = {
      "ENCRYPTED",   "INVALIDFONT", "IOERROR",         "LIMITCHECK",    "RANGECHECK",   "STACKOVERFLOW",
      "STACKUNDERFLOW", "SYNTAXERROR", "TYPECHECK",    "UNDEFINED",     "UNDEFINEDRESULT",
      "UNMATCHEDMARK", "ABORT_ON_XFA", "ACCESS_RIGHTS"};
  // Codes start at 1 and the table at 0, so 12 reads kNames[11], "UNMATCHEDMARK"; this test keeps
  // 0 from becoming index -1.
  if (code < 1 || code > 14) return "???";
  return kNames[code - 1];
}
