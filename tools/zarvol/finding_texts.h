// What each finding code means, in the words the command line prints after the code.
#pragma once

struct FindingTextRow {
  int code;
  const char* text;
};

// The rows in code order.
const FindingTextRow* FindingTextsBegin();
const FindingTextRow* FindingTextsEnd();

// The text of the code, or null for a code without one.
const char* FindingText(int code);
