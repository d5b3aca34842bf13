// The conformance profile: which standard a document is checked, repaired and saved against, as
// flags that each rule family tests, derived from an 8-bit profile code.
#pragma once

#include <cstdint>

// Profile codes: bit 3 clear asks to take the PDF/A part and level stated in the file; bit 5 asks
// for automatic tagging (read by the opener, not here); code & 0xD7 selects the profile.
constexpr int kProfileNone = 0xDF;

struct CONFORMANCEPROFILE {
  uint8_t accessibilityOnly = 0;
  uint8_t pdfA = 0;
  uint8_t levelA = 0;
  uint8_t pdfA1 = 0;
  uint8_t pdfA1a = 0;
  uint8_t pdfA23 = 0;
  uint8_t levelU = 0;
  uint8_t levelA23 = 0;
  uint8_t pdfA3 = 0;
  uint8_t autoTag = 0;  // set by the opener from bit 5 of the code
  uint8_t noTransparency = 0;
  uint8_t pdfX1a = 0;
  uint8_t pdfX3 = 0;
  uint8_t pdfX4 = 0;
  uint8_t pdfX4p = 0;
  uint8_t pdfX5g = 0;
  uint8_t pdfX5pg = 0;
  uint8_t pdfVT1 = 0;
  uint8_t pdfVT2 = 0;
  uint8_t pdfE1 = 0;
  uint8_t pdfUA1 = 0;
  uint8_t pdfX = 0;
  uint8_t pdfX4Family = 0;
  uint8_t anyConformance = 0;
  uint8_t pdfEX4AOrUA = 0;
  uint8_t pdfEX4OrA1 = 0;
  uint8_t printerProfile = 0;  // set by the ICC header reader for a printer-class profile
  uint8_t pdfAOrE = 0;
  uint8_t pdfA23OrE = 0;
  uint8_t pdfAEOrX = 0;
  uint8_t pdfAEOrX4 = 0;
  uint8_t reportOnly = 0;
  uint8_t checkTags = 0;
  uint8_t pdf20 = 0;
  int deriveFromXmp = 0;  // 1: take the PDF/A part and level stated in the file

  // The document reset: clears the profile and most derived flags; autoTag, printerProfile,
  // pdfAOrE, pdfA23OrE, pdfAEOrX, pdfAEOrX4, checkTags and pdf20 keep their values until the
  // next SetProfileFlags; deriveFromXmp becomes 1.
  void ResetForDocument();
};

// Sets the profile and derived flags from a profile code. maxVersion (the option record's) is
// lowered to 4 for PDF/X-1a and PDF/X-3; insertDefaultRgb (colour usage) becomes 1 for PDF/X
// and PDF/VT profiles other than PDF/X-1a.
void SetProfileFlags(CONFORMANCEPROFILE& profile, int code, int32_t& maxVersion, int& insertDefaultRgb);

// The code for a PDF/A part and level letter stated in the file (bit 3 clear), or -1 for a part
// other than 1, 2 or 3.
int ProfileCodeForStatedPdfA(int part, char level);
