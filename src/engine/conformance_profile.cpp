/*
 * Translates a numeric conformance code into 0/1 flags. SetProfileFlags clears the base flags,
 * sets those of the matching code and then derives the group flags by OR, so a new base flag
 * belongs in the clearing as well as in its groups. ProfileCodeForStatedPdfA supplies such a code
 * from a stated part and level.
 */
#include "engine/conformance_profile.h"

void CONFORMANCEPROFILE::ResetForDocument() {
  accessibilityOnly = pdfA = levelA = pdfA1 = pdfA1a = pdfA23 = levelU = levelA23 = pdfA3 = 0;
  noTransparency = pdfX1a = pdfX3 = pdfX4 = pdfX4p = pdfX5g = pdfX5pg = pdfVT1 = pdfVT2 = pdfE1 = pdfUA1 = 0;
  pdfX = pdfX4Family = anyConformance = pdfEX4AOrUA = pdfEX4OrA1 = reportOnly = 0;
  deriveFromXmp = 1;
}

void SetProfileFlags(CONFORMANCEPROFILE& p, int code, int32_t& maxVersion, int& insertDefaultRgb) {
  p.pdfA23 = p.levelU = p.levelA23 = p.pdfA3 = p.pdfA = p.levelA = p.pdfA1 = p.pdfA1a = 0;
  p.accessibilityOnly = p.pdfVT1 = p.pdfVT2 = p.pdfE1 = p.pdfUA1 = 0;
  p.pdfX4 = p.pdfX4p = p.pdfX5g = p.pdfX5pg = p.pdfX1a = p.pdfX3 = p.pdf20 = 0;
  p.deriveFromXmp = (code & 0x08) ? 0 : 1;

  // The mask drops bits 0x08 and 0x20 before the match. Code 9 thus sets the flags of code 1, but
  // with deriveFromXmp 0 where code 1 leaves it 1.
  switch (code & 0xD7) {
    case 0: p.pdfA = p.pdfA1 = 1; break;
    case 1: p.pdfA = p.levelA = p.pdfA1 = p.pdfA1a = 1; break;
    case 2:
      p.accessibilityOnly = 1;
      p.deriveFromXmp = 0;
      break;
    case 3: p.levelA = p.levelU = p.pdfUA1 = 1; break;
    case 4: p.pdfA = p.pdfA23 = p.levelU = 1; break;
    case 5: p.pdfA = p.pdfA23 = 1; break;
    case 6: p.pdfA = p.levelA = p.pdfA23 = p.levelU = p.levelA23 = 1; break;
    case 7: p.pdf20 = 1; break;
    case 18:
      p.pdfX1a = 1;
      // Only codes 18 and 19 write maxVersion, here 4 for PDF 1.4; the others leave the caller's
      // value.
      maxVersion = 4;
      break;
    case 19:
      p.pdfX3 = 1;
      maxVersion = 4;
      break;
    case 20: p.pdfA = p.pdfA23 = p.levelU = p.pdfA3 = 1; break;
    case 21: p.pdfA = p.pdfA23 = p.pdfA3 = 1; break;
    case 22: p.pdfA = p.levelA = p.pdfA23 = p.levelU = p.levelA23 = p.pdfA3 = 1; break;
    case 23: p.pdfX4 = 1; break;
    case 66: p.pdfX4p = 1; break;
    case 67: p.pdfX5g = 1; break;
    case 71: p.pdfX5pg = 1; break;
    case 82: p.pdfVT1 = 1; break;
    case 83: p.pdfVT2 = 1; break;
    case 87: p.pdfE1 = 1; break;
    default: p.deriveFromXmp = 0; break;
  }

  // Order matters from here on: later groups read earlier ones, so pdfX has to follow reportOnly
  // and pdfX4Family.
  p.reportOnly = p.pdfX1a | p.pdfX3;
  p.noTransparency = p.reportOnly | p.pdfA1;
  p.pdfX4Family = p.pdfX4 | p.pdfX4p | p.pdfX5g | p.pdfX5pg | p.pdfVT1 | p.pdfVT2;
  p.pdfX = p.reportOnly | p.pdfX4Family;
  p.pdfEX4OrA1 = p.pdfE1 | p.pdfX4Family | p.pdfA1;
  p.pdfEX4AOrUA = p.pdfEX4OrA1 | p.pdfA | p.pdfUA1;
  p.anyConformance = p.pdfX | p.pdfA | p.pdfUA1 | p.pdfE1;
  p.pdfAOrE = p.pdfA | p.pdfE1;
  p.pdfA23OrE = p.pdfA23 | p.pdfE1;
  p.pdfAEOrX = p.pdfAOrE | p.pdfX;
  p.pdfAEOrX4 = p.pdfAOrE | p.pdfX4Family;
  p.checkTags = p.levelA | p.accessibilityOnly | p.pdfUA1;
  insertDefaultRgb = p.pdfX && !p.pdfX1a;
}

// An unrecognised level falls to the part's last choice: part 2 with 'B', or with a lower-case
// 'a', gives 5. A part outside 1 to 3 gives -1, which is no profile code.
int ProfileCodeForStatedPdfA(int part, char level) {
  switch (part) {
    case 1: return level == 'A' ? 1 : 0;
    case 2: return level == 'A' ? 6 : level == 'U' ? 4 : 5;
    case 3: return level == 'A' ? 22 : level == 'U' ? 20 : 21;
    default: return -1;
  }
}
