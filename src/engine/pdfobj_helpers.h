// Value questions and makers the readers and the later passes share: name tests, inherited
// entries, name and integer values.
#pragma once

#include "engine/pdfobj.h"

// 0 when the value, with references resolved on a copy, is the name of the atom; 1 otherwise.
int IsNotName(PDFOBJ value, PDFNAME* atom);

// The dictionary's entry under the key, or the first /Parent ancestor's (at most 4096 looked
// at, so a /Parent loop ends); null when none has it.
PDFOBJ GetInherited(const PDFOBJ& dictionary, PDFNAME* key);

// A name value of the atom, and an integer value.
PDFOBJ NameObject(PDFNAME* atom);
PDFOBJ IntObject(int64_t number);

// The value with references resolved (on the copy).
PDFOBJ Resolved(PDFOBJ value);

// The text of a name value (references resolved); "NotAName" for anything else.
const char* NameText(const PDFOBJ& value);

// The numbers of an array of exactly count numbers (integers or reals) into out; false (out
// untouched) for any other value.
bool ReadNumbers(const PDFOBJ& value, int count, double* out);
// A four-number array as x0 y0 x1 y1 with x0 <= x1 and y0 <= y1. False (r untouched) for any
// other value, a non-number element included: a box that cannot be read is the caller's finding,
// never an end of the whole check.
bool ReadRect(double r[4], const PDFOBJ& value);
