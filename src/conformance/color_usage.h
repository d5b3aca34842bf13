// Colour usage: every colour space that content, images, shadings and groups use reaches
// CheckColorSpaceUse with usage bits saying where. Under PDF/A, PDF/E and PDF/X it records the
// device-colour uses (COLORUSAGE) that the check driver compares with the output intent; in the
// pass where the driver set mismatch bits it reports each uncovered use, and where the driver
// chose so it inserts a /DefaultRGB or /DefaultCMYK made from the host's profile instead. It also
// judges Separation and DeviceN spaces.
#pragma once

#include <cstdint>

#include "engine/pdfobj.h"

class PDFDOC;
struct COLORUSAGE;
struct COLORUSEEVENT;

// Spaces nested in spaces (Indexed bases, alternates, Pattern bases, Colorants) are followed as
// deep as kMaxColorSpaceNesting (engine/graphics_state.h); a deeper or cyclic chain records
// nothing further.
// Structural comparison: values nested deeper than this compare unequal, and so do values whose
// comparison needs more steps than the budget or a decoded stream larger than the bound.
constexpr int kMaxDeepEqualDepth = 20;
constexpr int64_t kMaxDeepEqualSteps = 100000;
constexpr int64_t kMaxComparedStreamBytes = int64_t{16} << 20;

// Usage bits the colour checks add themselves.
constexpr int kUsageSeparationAlternate = 0x8;
constexpr int kUsageDeviceNAlternate = 0x10;

// Installed as g_contentChecks.checkColorSpace. The ICCBased repair runs under every profile;
// the rest only under PDF/A, PDF/E and PDF/X.
void CheckColorSpaceUse(PDFDOC* doc, const PDFOBJ& space, int usage);

// A device-colour use with the usage bits: nothing when the resources define the default space,
// else recorded (or a default space inserted where the driver chose so; when that cannot be
// made the use is recorded), and reported in the pass that reports mismatches.
void NoteGrayUse(PDFDOC* doc, int usage);
void NoteRgbUse(PDFDOC* doc, int usage);
void NoteCmykUse(PDFDOC* doc, int usage);

// While COLORCHECKSTATE::keptUses is set, every use the pass reporting uncovered uses would name
// is kept there, in order. A page pass may keep them when this holds before it.
bool CanKeepColorUses(const COLORUSAGE& usage);
// A kept use met again as the reporting pass meets it: recorded, and reported at its place when
// the driver set the mismatch bit of its family.
void ReplayColorUse(PDFDOC* doc, const COLORUSEEVENT& event);

// Equality by value: references resolved, dictionaries by their keys whatever their order,
// streams also by their decoded data (compression and indirection ignored).
bool DeepEqual(PDFDOC* doc, const PDFOBJ& a, const PDFOBJ& b);

// The GetProfile kind a /DefaultCMYK is made from: the full CMYK profile (1) when a page group
// blends in DeviceCMYK, else the basic one (2).
int DefaultCmykKind(const COLORUSAGE& usage);

// PDF/A-2 and 3: a Separation space that differs from one met before with the same colorant (264).
void CheckSeparationSpace(PDFDOC* doc, const PDFOBJ& space);
// PDF/A-2, 3 and PDF/E: the DeviceN rules (246, 263, 265; PDF/E 381).
void CheckDeviceNSpace(PDFDOC* doc, const PDFOBJ& space);
