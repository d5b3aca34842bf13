// Output intents: the catalogue's /OutputIntents checked against the profile, the output-intent
// model of COLORUSAGE derived from them (which device colour they cover), and an intent added
// where device colour is used without a fitting one: a copy of another intent that carries the
// right profile, or one made from the host's profile file. Every intent that carries a profile
// shares one profile object.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;

// The ICC registry of characterized printing conditions, named by PDF/X-1a and PDF/X-3 intents
// that embed no profile.
constexpr char kIccRegistryAddress[] = "http://www.color.org";

// Under PDF/A, PDF/E and PDF/X (not PDF/X-4p and 5pg): the model of the profile's intent, 126 for
// intents with different profiles (they are made copies of that intent, keeping their /S), and
// the intents removed when that intent's profile is unusable (45, 178).
void CheckOutputIntentArray(PDFDOC* doc);
// PDF/X-4p and 5pg: /GTS_PDFX intents name an external profile (367, 368 to 375).
void CheckOutputIntentProfileRefs(PDFDOC* doc);
// The rules of a profile reference dictionary; false when a counted rule failed. /ProfileCS sets
// the output-intent model.
bool CheckDestOutputProfileRef(PDFDOC* doc, const PDFOBJ& reference);

// After the page passes: device colour without a covering intent (125, 151, 21 for PDF/A and
// PDF/E; 345, 346 for PDF/X) gets one. A finding is kind 1 when the intent was added, kind 4
// when nothing could be (no host profile).
void EnsurePdfAOutputIntent(PDFDOC* doc);
void EnsurePdfXOutputIntent(PDFDOC* doc);
void EnsurePdfEOutputIntent(PDFDOC* doc);

// True when some intent carries a usable profile of the component count (1, 3 or 4).
bool AnyIntentProfileOf(PDFDOC* doc, int components);
// 1 when some intent carries a usable CMYK profile. Changes nothing and reports nothing.
int AnyIntentHasCmykProfile(PDFDOC* doc);
