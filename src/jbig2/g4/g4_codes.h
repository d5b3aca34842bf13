// Run-length and mode codes of ITU-T T.4, shared by the G4 encoder and decoder.
#pragma once

#include <cstdint>

struct G4Code {
  uint16_t code;   // right-aligned bits
  uint8_t length;  // in bits
};

// Terminating codes for runs 0..63, by colour (0 white, 1 black).
extern const G4Code kG4Terminating[2][64];
// Make-up codes for runs 64..1728 in steps of 64 (index run / 64 - 1), by colour.
extern const G4Code kG4MakeUp[2][27];
// Make-up codes common to both colours, runs 1792..2560 in steps of 64 (index run / 64 - 28).
extern const G4Code kG4CommonMakeUp[13];
