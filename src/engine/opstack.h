// OPSTACK: the process-wide operand stack (opstack, opp in process_state.h) on which the parser,
// the content interpreters and many passes build arrays and dictionaries. Marks delimit the
// containers under construction.
#pragma once

#include <cstdint>

#include "engine/pdfobj.h"

// The push that brings the depth to this many values throws STACKOVERFLOW (the value stays).
constexpr int kOpStackLimit = 0x800000;
// Marks (open arrays and dictionaries) the stack may hold; one more throws LIMITCHECK.
constexpr int kMaxNesting = 4096;
// Values above a mark that MakeArray and MakeDict accept: as many as the stack holds. The
// smaller container limits of the PDF/A profiles are findings of the lexer, not limits of reading.
constexpr int kMaxArrayValues = kOpStackLimit;
constexpr int kMaxDictValues = kOpStackLimit;

struct OPSTACK {
  // Push a copy (taken before the stack may grow, so a slot of the stack itself can be pushed).
  // Every push is depth-checked; a mark beyond kMaxNesting open marks throws LIMITCHECK.
  static void Push(const PDFOBJ& value);
  static void PushName(PDFNAME* atom);
  static void PushInt(int32_t value);
  static void PushReal(double value);
  static void PushDictMark();
  static void PushArrayMark();

  // Move the top into value (its old contents released); nothing when the stack is empty.
  static void PopInto(PDFOBJ& value);
  // Pop and release up to n values.
  static void PopN(int n);
  // The top as an int: it must resolve to an integer (TYPECHECK; a real is refused), then it
  // is popped.
  static int PopInt();
  // Type of the n-th value from the top (1 is the top) after resolving it through a copy that
  // is assigned back; STACKUNDERFLOW when fewer than n values are on the stack.
  static int ResolvedTypeAt(int n);

  // Replace the values above the topmost mark, and the mark, by one array (LIMITCHECK above
  // 65535 values). Nothing happens without a mark.
  static void MakeArray();
  // Replace the pairs above the topmost mark, and the mark, by one dictionary with extra free
  // slots: RANGECHECK for an odd count, LIMITCHECK above 0x1FFFF values, TYPECHECK for a key
  // that is not a name. The last value of a repeated key wins; null values are not stored.
  static void MakeDict(int extra);
  // What a damaged dictionary still holds, made ready for MakeDict: values above the topmost mark
  // that stand where a key should and are no name are dropped, and a last key without a value
  // gets null. True when something was dropped or added.
  static bool KeepNamedPairs();
  // True when the topmost mark is a dictionary's "<<".
  static bool InDictionary();

  // Resolving a copy: an array pushes its elements in order; null and the not-loaded
  // placeholder push nothing; anything else is pushed itself, unresolved.
  static void PushElements(const PDFOBJ& value);

  // Release every value, free the storage, depth 0.
  static void Clear();
};
