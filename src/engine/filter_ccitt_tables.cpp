// Code words of the fax codes (ITU-T T.4) and the decoder's lookup tables built from them.
#include "engine/filter_ccitt.h"

namespace ccitt {
namespace {

// Code words written as bit texts; each table below is derived from them at compile time.
constexpr const char* kWhiteTerminatingText[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
};

// The index is the run length. Runs 1 to 9 have codes of 2 to 6 bits with fewer than four leading
// zeros; run 0 and runs from 10 up begin with 0000, which is what splits the two black lookups.
constexpr const char* kBlackTerminatingText[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111",
};

// Make-up codes of 64, 128, ..., 1728.
constexpr const char* kWhiteMakeupText[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};

// All of these begin with 0000 and the longest has 13 bits, so 9 bits at most remain once four are
// skipped.
constexpr const char* kBlackMakeupText[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101",
};

// Make-up codes of 1792, 1856, ..., 2560, shared by both colours.
constexpr const char* kExtendedMakeupText[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111",
};

// Vertical modes for a1 - b1 = -3 .. 3.
constexpr const char* kVerticalText[7] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};

// A constexpr loop, because strlen is not guaranteed to work in constant expressions.
constexpr int TextLength(const char* text) {
  int n = 0;
  while (text[n]) ++n;
  return n;
}

// Leading zeros survive only in the length: "0011" becomes bits 3 with length 4, while "011" is
// bits 3 with length 3. The 16 bits have room for the longest code, 13.
constexpr Code ToCode(const char* text) {
  uint16_t bits = 0;
  int n = TextLength(text);
  for (int k = 0; k < n; ++k) bits = static_cast<uint16_t>((bits << 1) | (text[k] == '1'));
  return Code{bits, static_cast<uint8_t>(n)};
}

// The array reference ties N to the number of texts, so a table of the wrong size does not
// compile. Order is kept: a code has the index of its text.
template <int N>
struct CodeTable {
  Code codes[N] = {};
  constexpr explicit CodeTable(const char* const (&texts)[N]) {
    for (int k = 0; k < N; ++k) codes[k] = ToCode(texts[k]);
  }
};

// A lookup of Bits bits: every entry whose leading bits are a code (after skipping `skip`
// leading characters of its text, which the caller has consumed) holds that code.
template <int Bits>
struct Lookup {
  // Slots no code reaches stay zero. A real code has a length of at least 1, so length 0 marks
  // bits that match nothing.
  Entry entries[1 << Bits] = {};
  // The code is moved to the top of the index and every value of the bits below it gets the same
  // entry. In a 5-bit table "00000001000" with skip 7 leaves "1000": bits 8, first 16, so entries
  // 16 and 17 hold it with length 4. The stored length leaves out the skipped bits.
  constexpr void Add(const char* text, int skip, int value) {
    int length = TextLength(text) - skip;
    // A code that does not fit is left out silently, so Bits must cover the longest code after the
    // skip.
    if (length <= 0 || length > Bits) return;
    int bits = 0;
    for (int k = 0; k < length; ++k) bits = (bits << 1) | (text[skip + k] == '1');
    int first = bits << (Bits - length);
    // No code of a set is the start of another, so these ranges do not overlap; an overlap would
    // overwrite the earlier entry.
    for (int k = 0; k < (1 << (Bits - length)); ++k) entries[first + k] = Entry{int16_t(value), uint8_t(length)};
  }
};

// A text shorter than the count is no problem: its ending null is not '0', so the loop stops
// there.
constexpr bool StartsWithZeros(const char* text, int zeros) {
  for (int k = 0; k < zeros; ++k)
    if (text[k] != '0') return false;
  return true;
}

// White codes have at most 9 bits. The shared extended codes are not added; they start with seven
// zeros, which no white code does, so entries 0 to 3 stay empty.
constexpr Lookup<9> MakeWhiteLookup() {
  Lookup<9> table;
  for (int k = 0; k < 64; ++k) table.Add(kWhiteTerminatingText[k], 0, k);
  for (int k = 0; k < 27; ++k) table.Add(kWhiteMakeupText[k], 0, 64 * (k + 1));
  return table;
}

// All extended codes start with seven zeros, so skipping them leaves 4 or 5 bits to look up.
constexpr Lookup<5> MakeExtendedLookup() {
  Lookup<5> table;
  for (int k = 0; k < 13; ++k) table.Add(kExtendedMakeupText[k], 7, 1792 + 64 * k);
  return table;
}

// Only the codes for runs 1 to 9 land here. Entries 0 to 15, whose first four bits are zero, stay
// empty, and the codes behind them are in the long table.
constexpr Lookup<8> MakeBlackLookup() {
  Lookup<8> table;
  for (int k = 0; k < 64; ++k)
    if (!StartsWithZeros(kBlackTerminatingText[k], 4)) table.Add(kBlackTerminatingText[k], 0, k);
  return table;
}

// Indexed by the bits after the first four zeros. Run 0, "0000110111", leaves "110111", or 55, and
// fills entries 440 to 447 with length 6.
constexpr Lookup<9> MakeBlackLongLookup() {
  Lookup<9> table;
  for (int k = 0; k < 64; ++k)
    if (StartsWithZeros(kBlackTerminatingText[k], 4)) table.Add(kBlackTerminatingText[k], 4, k);
  for (int k = 0; k < 27; ++k) table.Add(kBlackMakeupText[k], 4, 64 * (k + 1));
  for (int k = 0; k < 13; ++k) table.Add(kExtendedMakeupText[k], 4, 1792 + 64 * k);
  return table;
}

// These codes fill all 128 entries, so every 7-bit index has a nonzero length. "1" alone takes the
// upper half.
constexpr Lookup<7> MakeModeLookup() {
  Lookup<7> table;
  table.Add("0001", 0, kPass);
  table.Add("001", 0, kHorizontal);
  // The mode value carries the offset, so the three values on each side of kVertical must not be
  // used by other modes.
  for (int d = -3; d <= 3; ++d) table.Add(kVerticalText[d + 3], 0, kVertical + d);
  table.Add("0000001", 0, kExtension);
  table.Add("0000000", 0, kZeros);
  return table;
}

// Being constexpr, the tables are ready before any run-time initialisation, so other static
// objects may use them.
constexpr CodeTable<64> kWhiteTerminatingTable(kWhiteTerminatingText);
constexpr CodeTable<64> kBlackTerminatingTable(kBlackTerminatingText);
constexpr CodeTable<27> kWhiteMakeupTable(kWhiteMakeupText);
constexpr CodeTable<27> kBlackMakeupTable(kBlackMakeupText);
constexpr CodeTable<13> kExtendedMakeupTable(kExtendedMakeupText);
constexpr CodeTable<7> kVerticalTable(kVerticalText);
constexpr Lookup<9> kWhiteLookupTable = MakeWhiteLookup();
constexpr Lookup<5> kExtendedLookupTable = MakeExtendedLookup();
constexpr Lookup<8> kBlackLookupTable = MakeBlackLookup();
constexpr Lookup<9> kBlackLongLookupTable = MakeBlackLongLookup();
constexpr Lookup<7> kModeLookupTable = MakeModeLookup();

}  // namespace

// The names outside this namespace are references to the arrays inside the tables, so nothing is
// copied.
const Code (&kWhiteTerminating)[64] = kWhiteTerminatingTable.codes;
const Code (&kBlackTerminating)[64] = kBlackTerminatingTable.codes;
const Code (&kWhiteMakeup)[27] = kWhiteMakeupTable.codes;
const Code (&kBlackMakeup)[27] = kBlackMakeupTable.codes;
const Code (&kExtendedMakeup)[13] = kExtendedMakeupTable.codes;
const Code (&kVerticalCodes)[7] = kVerticalTable.codes;
// The array size is part of the type and must be 1 << Bits: 512 for 9 bits. Changing a lookup's
// width means changing it here too.
const Entry (&kWhiteLookup)[512] = kWhiteLookupTable.entries;
const Entry (&kExtendedLookup)[32] = kExtendedLookupTable.entries;
const Entry (&kBlackLookup)[256] = kBlackLookupTable.entries;
const Entry (&kBlackLongLookup)[512] = kBlackLongLookupTable.entries;
const Entry (&kModeLookup)[128] = kModeLookupTable.entries;

}  // namespace ccitt
