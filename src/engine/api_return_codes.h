// Return codes that stop processing, thrown by value as ZARVOL_RETURN_CODE and caught at the exports.
#pragma once

#include "zarvol.h"

// Throws the code. Each code has one thrower below; engine code calls those.
[[noreturn]] void Throw(ZARVOL_RETURN_CODE code);

[[noreturn]] void ThrowEncrypted();
[[noreturn]] void ThrowInvalidFont();
[[noreturn]] void ThrowIoError();
[[noreturn]] void ThrowLimitCheck();
[[noreturn]] void ThrowRangeCheck();
[[noreturn]] void ThrowStackOverflow();
[[noreturn]] void ThrowStackUnderflow();
[[noreturn]] void ThrowSyntaxError();
[[noreturn]] void ThrowTypeCheck();
[[noreturn]] void ThrowUndefined();
[[noreturn]] void ThrowUndefinedResult();
[[noreturn]] void ThrowAbortOnXfa();
[[noreturn]] void ThrowAccessRights();

// The code's name as the "Exception: %s\n" line prints it; "???" outside 1 to 14.
const char* ReturnCodeName(int code);
