/*
 * Checks the intents in the catalogue's /OutputIntents and reduces them to one number,
 * colorUsage.outputIntentModel, which tells the later passes which device colour is covered. The
 * two array checks first reset that number and doc->outputProfile, then derive the model from the
 * intents they find. The Ensure functions run after the page passes, since they compare the model
 * with the colour uses recorded by then, and add an intent where one is lacking. Added intents go
 * through InstallIntent, which rebuilds the array, and the model is then set again from the new
 * profile or reference.
 */
#include "conformance/output_intents.h"

#include <cstring>
#include <vector>

#include "conformance/color_usage.h"
#include "conformance/icc_profiles.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"

namespace {

// The low four bits are 4 (0x14 & 0xF = 4), so CheckPageGroupSpace, which masks the model, treats
// it as CMYK, while a plain comparison with 4 keeps it apart from an embedded CMYK profile.
constexpr int kModelRegistryCmyk = 0x14;
// A bit of COLORUSAGE::rgbUse. page_pass.cpp tests the same bit as kUsageAnnotationColour, so the
// two values must change together.
constexpr int kUsageAnnotation = 0x400;

// The flags are tried in order: PDF/E wins over PDF/X, and whatever is neither gets the PDF/A
// name. Callers rule out other profiles first.
PDFNAME* ExpectedStandard(const CONFORMANCEPROFILE& profile) {
  if (profile.pdfE1) return Atom(N_ISO_PDFE1);
  if (profile.pdfX) return Atom(N_GTS_PDFX);
  return Atom(N_GTS_PDFA1);
}

// The intents as they stand (elements unresolved), empty when there is no array.
std::vector<PDFOBJ> Intents(PDFDOC* doc) {
  // The list is a snapshot, so callers may replace the catalogue's array while they loop over it.
  std::vector<PDFOBJ> intents;
  PDFOBJ array = doc->catalog.DictGet(Atom(N_OutputIntents));
  if (array.Deref() != OBJ_ARRAY) return intents;
  const int count = array.Count();
  for (int i = 0; i < count; ++i) intents.push_back(array.GetAt(i));
  return intents;
}

// Resolves a copy and gives a null object for anything but a dictionary; callers test the type for
// OBJ_NULL instead of resolving again.
PDFOBJ Dict(const PDFOBJ& value) {
  PDFOBJ dict = value;
  return dict.Deref() == OBJ_DICT ? dict : PDFOBJ();
}

// The length counts bytes; a negative one accepts a string of any length, the empty one included.
bool IsString(const PDFOBJ& value, int length = -1) {
  PDFOBJ string = value;
  return string.Deref() == OBJ_STRING && (length < 0 || string.u.string->length == length);
}

// The lengths are compared before the bytes, so memcmp stays inside the string and a mere prefix
// does not match.
bool StringIs(const PDFOBJ& value, const char* text) {
  PDFOBJ string = value;
  const size_t length = std::strlen(text);
  return string.Deref() == OBJ_STRING && string.u.string->length == static_cast<int32_t>(length) &&
         std::memcmp(string.u.string->bytes, text, length) == 0;
}

// The registry address as its bytes, or in UTF-16BE with a byte order mark.
bool NamesIccRegistry(const PDFOBJ& value) {
  if (StringIs(value, kIccRegistryAddress)) return true;
  PDFOBJ string = value;
  // sizeof counts the terminating zero, hence the - 1. The address has 20 characters, so the
  // UTF-16 form must be 2 + 2 * 20 = 42 bytes; the loop's last turn, i = 19, reads bytes 40 and
  // 41.
  const size_t length = sizeof kIccRegistryAddress - 1;
  if (string.Deref() != OBJ_STRING || string.u.string->length != static_cast<int32_t>(2 + 2 * length)) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(string.u.string->bytes);
  if (bytes[0] != 0xFE || bytes[1] != 0xFF) return false;
  for (size_t i = 0; i < length; ++i)
    if (bytes[2 + 2 * i] != 0 || bytes[3 + 2 * i] != static_cast<uint8_t>(kIccRegistryAddress[i])) return false;
  return true;
}

// The component count of an intent's usable profile, 0 for none; nothing is changed.
int IntentProfileComponents(PDFDOC* doc, const PDFOBJ& intent) {
  PDFOBJ profile = Dict(intent).DictGet(Atom(N_DestOutputProfile));
  if (profile.type == OBJ_NULL) return 0;
  const ICCHEADER header = InspectIccHeader(profile, ICCUSE::kOutputIntent, doc->profile.pdfA1);
  return header.result == 1 ? header.components : 0;
}

// The new /S goes on the clone, so the source intent keeps its own. The result is a reference to a
// new indirect object, ready to be an array element.
PDFOBJ CopyWithStandard(PDFDOC* doc, const PDFOBJ& intent, const PDFOBJ& standard) {
  PDFOBJ copy = Dict(intent).CloneContainer();
  copy.DictPut(Atom(N_S), standard);
  PDFOBJ reference;
  doc->NewIndirectObject(reference, copy);
  return reference;
}

// The new intent joins /OutputIntents in place of those of its standard; the other intents that
// carry a profile become copies of it that keep their /S, so every profile is the same object.
void InstallIntent(PDFDOC* doc, const PDFOBJ& added, PDFNAME* standard) {
  // For example, with standard GTS_PDFA1, an old GTS_PDFA1 intent is dropped, a GTS_PDFX intent
  // with another profile becomes a copy of the added one under /S GTS_PDFX, and the added intent
  // comes last.
  const PDFOBJ profile = Dict(added).DictGet(Atom(N_DestOutputProfile));
  std::vector<PDFOBJ> kept;
  for (const PDFOBJ& intent : Intents(doc)) {
    PDFOBJ dict = Dict(intent);
    PDFOBJ own = dict.DictGet(Atom(N_S));
    if (PDFOBJ::IsName(own, standard)) continue;
    PDFOBJ carried = dict.DictGet(Atom(N_DestOutputProfile));
    if (carried.type != OBJ_NULL && !PDFOBJ::Equals(carried, profile))
      kept.push_back(CopyWithStandard(doc, added, own));
    else
      kept.push_back(intent);
  }
  kept.push_back(added);
  PDFOBJ array;
  array.InitArray(static_cast<int>(kept.size()));
  for (size_t i = 0; i < kept.size(); ++i) array.SetAt(static_cast<int64_t>(i), kept[i]);
  doc->catalog.DictPut(Atom(N_OutputIntents), array);
}

// A copy of the first intent whose profile has the component count, with the standard's /S; its
// profile decides the model from then on.
bool AddIntentCopy(PDFDOC* doc, int components, PDFNAME* standard) {
  // The first match in array order wins. A component count of 0 must not be passed, as
  // IntentProfileComponents gives 0 for intents without a usable profile.
  for (const PDFOBJ& intent : Intents(doc)) {
    if (IntentProfileComponents(doc, intent) != components) continue;
    InstallIntent(doc, CopyWithStandard(doc, intent, NameObject(standard)), standard);
    doc->colorUsage.outputIntentModel = CheckDestOutputProfile(doc, Dict(intent).DictGet(Atom(N_DestOutputProfile)));
    return true;
  }
  return false;
}

PDFOBJ TextString(const char* text) {
  PDFOBJ value;
  value.InitString(text, std::strlen(text));
  return value;
}

PDFOBJ NewIntentDict(PDFNAME* standard, const char* description) {
  PDFOBJ intent;
  intent.InitDict(7);
  intent.DictPut(Atom(N_Type), NameObject(Atom(N_OutputIntent)));
  intent.DictPut(Atom(N_S), NameObject(standard));
  intent.DictPut(Atom(N_OutputCondition), TextString(description));
  intent.DictPut(Atom(N_OutputConditionIdentifier), TextString(description));
  intent.DictPut(Atom(N_Info), TextString(description));
  return intent;
}

// An intent on the host's profile of the kind (0 RGB, 1 full CMYK); false when it has none.
bool AddOutputIntent(PDFDOC* doc, int kind, PDFNAME* standard) {
  // The host's profile is fetched before anything is built, so a failure leaves the intents and
  // the model as they were.
  PDFOBJ profile = HostProfileStream(doc, kind, ICCUSE::kOutputIntent);
  if (profile.type == OBJ_NULL) return false;
  PDFOBJ intent = NewIntentDict(standard, HostProfileDescription(doc, kind));
  intent.DictPut(Atom(N_DestOutputProfile), profile);
  PDFOBJ reference;
  doc->NewIndirectObject(reference, intent);
  InstallIntent(doc, reference, standard);
  doc->colorUsage.outputIntentModel = CheckDestOutputProfile(doc, profile);
  return true;
}

// PDF/X-4p and 5pg: an intent naming the host's full CMYK profile by reference.
bool AddOutputIntentRef(PDFDOC* doc, PDFNAME* standard) {
  char description[kIccDescriptionSize];
  PDFOBJ profileRef;
  // MakeProfileRef comes first because the new intent takes its texts from the description buffer
  // handed to it here.
  if (!MakeProfileRef(doc, &profileRef, HostProfilePath(doc, 1), description)) return false;
  PDFOBJ intent = NewIntentDict(standard, description);
  intent.DictPut(Atom(N_DestOutputProfileRef), profileRef);
  PDFOBJ reference;
  doc->NewIndirectObject(reference, intent);
  InstallIntent(doc, reference, standard);
  // Called for the model it sets from /ProfileCS; the intent is already installed and its result
  // does not alter the return value.
  CheckDestOutputProfileRef(doc, profileRef);
  return true;
}

// An RGB intent for the standard: a copy of one that carries an RGB profile, else the host's.
bool FindOutputProfile(PDFDOC* doc, PDFNAME* standard) {
  // The host's profile is asked for only when no present intent carries a usable RGB one.
  return AddIntentCopy(doc, 3, standard) || AddOutputIntent(doc, 0, standard);
}

void EnsureForStandard(PDFDOC* doc, PDFNAME* standard) {
  COLORUSAGE& usage = doc->colorUsage;
  // Without any device colour in use no intent is required, so nothing is reported or added.
  if (usage.rgbUse == 0 && usage.cmykUse == 0 && usage.grayUse == 0) return;
  // Kept apart from usage.outputIntentModel, which a repair below changes. With a gray model (1)
  // and both RGB and CMYK in use, the RGB repair can turn the live model into 3, and the CMYK step
  // then chooses its repair by that 3, while its condition still tests the 1.
  const int entryModel = usage.outputIntentModel;
  if (entryModel == 0) {
    // An existing CMYK profile is preferred unless rgbUse has the annotation bit; otherwise an RGB
    // intent is sought. The return below keeps this case to the single finding 125.
    const bool added = !(usage.rgbUse & kUsageAnnotation) && AnyIntentHasCmykProfile(doc)
                           ? AddIntentCopy(doc, 4, standard)
                           : FindOutputProfile(doc, standard);
    doc->Report(added ? 1 : 4, 125);
    return;
  }
  if (usage.rgbUse != 0 && entryModel != 3) doc->Report(FindOutputProfile(doc, standard) ? 1 : 4, 151);
  if (usage.cmykUse != 0 && entryModel != 4) {
    // Under an RGB intent the CMYK uses get a /DefaultCMYK of the host's profile, as the check
    // driver chooses it.
    const bool repaired = usage.outputIntentModel == 3
                              ? HostProfileStream(doc, DefaultCmykKind(usage), ICCUSE::kColorSpace).type != OBJ_NULL
                              : FindOutputProfile(doc, standard);
    doc->Report(repaired ? 1 : 4, 21);
  }
}

}  // namespace

void CheckOutputIntentArray(PDFDOC* doc) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  if (!profile.pdfAEOrX) return;
  COLORUSAGE& usage = doc->colorUsage;
  // The model is the intents' as they now stand.
  usage.outputIntentModel = 0;
  doc->outputProfile.Clear();
  PDFNAME* standard = ExpectedStandard(profile);
  const std::vector<PDFOBJ> intents = Intents(doc);
  // first is the profile the others are compared with, chosen the intent that decided the model.
  // Take a GTS_PDFX intent with P1, then a GTS_PDFA1 intent with P2 under PDF/A: P1 is first, P2
  // differs (126), then P2 takes over as first and its intent as chosen.
  PDFOBJ first;
  PDFOBJ chosen;
  bool differ = false;
  for (const PDFOBJ& intent : intents) {
    PDFOBJ dict = Dict(intent);
    if (dict.type == OBJ_NULL) continue;
    const bool ofStandard = PDFOBJ::IsName(dict.DictGet(Atom(N_S)), standard);
    PDFOBJ carried = dict.DictGet(Atom(N_DestOutputProfile));
    if (carried.type != OBJ_NULL) {
      if (first.type == OBJ_NULL) {
        first = carried;
      } else if (!PDFOBJ::Equals(carried, first)) {
        doc->Report(1, 126);
        differ = true;
      }
      if (ofStandard) {
        // When several intents have the expected /S, the last one decides, since each overwrites
        // the model, first and chosen.
        usage.outputIntentModel = CheckDestOutputProfile(doc, carried);
        first = carried;
        chosen = intent;
      }
    } else if (profile.reportOnly && ofStandard && IsString(dict.DictGet(Atom(N_OutputConditionIdentifier))) &&
               NamesIccRegistry(dict.DictGet(Atom(N_RegistryName)))) {
      // An intent naming the registry without a profile counts only when the profile merely
      // reports. Clearing first lets the next embedded profile start the comparison anew.
      usage.outputIntentModel = kModelRegistryCmyk;
      first.Clear();
      chosen = intent;
    }
  }
  // With model 0 no intent was chosen to copy from, so differing profiles are reported but the
  // array stays.
  if (differ && usage.outputIntentModel != 0) {
    std::vector<PDFOBJ> rebuilt;
    for (const PDFOBJ& intent : intents) {
      PDFOBJ dict = Dict(intent);
      PDFOBJ carried = dict.DictGet(Atom(N_DestOutputProfile));
      // An intent without a profile takes no part in the shared-profile rule.
      if (carried.type == OBJ_NULL || PDFOBJ::Equals(carried, first))
        rebuilt.push_back(intent);
      else if (chosen.type != OBJ_NULL)
        rebuilt.push_back(CopyWithStandard(doc, chosen, dict.DictGet(Atom(N_S))));
    }
    PDFOBJ array;
    array.InitArray(static_cast<int>(rebuilt.size()));
    for (size_t i = 0; i < rebuilt.size(); ++i) array.SetAt(static_cast<int64_t>(i), rebuilt[i]);
    doc->catalog.DictPut(Atom(N_OutputIntents), array);
  }
  // A negative model marks an unusable profile. The whole array goes and the model returns to 0,
  // so the later Ensure step sees a document without an intent.
  if (usage.outputIntentModel < 0) {
    doc->catalog.DictRemove(Atom(N_OutputIntents));
    doc->outputProfile.Clear();
    usage.outputIntentModel = 0;
  }
}

bool CheckDestOutputProfileRef(PDFDOC* doc, const PDFOBJ& reference) {
  PDFOBJ dict = Dict(reference);
  if (dict.type == OBJ_NULL) {
    doc->Report(1, 368);
    return false;
  }
  // Only findings made through fail count towards the result. Finding 372 is reported directly, so
  // a /ProfileCS that is no string does not by itself make the function return false.
  int counted = 0;
  auto fail = [&](int code) {
    doc->Report(1, code);
    ++counted;
  };
  if (!IsString(dict.DictGet(Atom(N_ProfileName)))) fail(369);
  PDFOBJ urls = dict.DictGet(Atom(N_URLs));
  if (urls.Deref() != OBJ_ARRAY || urls.Count() < 1) {
    fail(370);
  } else {
    const int count = urls.Count();
    for (int i = 0; i < count; ++i) {
      PDFOBJ address = Dict(urls.GetAt(i));
      if (address.type == OBJ_NULL) {
        fail(375);
        continue;
      }
      if (!IsString(address.DictGet(Atom(N_F)))) fail(375);
      // One forbidden key is enough: the break gives one 375 for these four keys, though a bad /F
      // in the same address adds its own.
      for (PredefinedName key : {N_EF, N_DOS, N_Mac, N_Unix}) {
        if (address.DictGet(Atom(key)).type != OBJ_NULL) {
          fail(375);
          break;
        }
      }
    }
  }
  if (!IsString(dict.DictGet(Atom(N_CheckSum)), 16)) fail(371);
  // The names are compared as four bytes, so "RGB" without its trailing space is finding 373. In
  // the 372 and 373 cases the model keeps its earlier value.
  PDFOBJ space = dict.DictGet(Atom(N_ProfileCS));
  if (StringIs(space, "GRAY"))
    doc->colorUsage.outputIntentModel = 1;
  else if (StringIs(space, "RGB "))
    doc->colorUsage.outputIntentModel = 3;
  else if (StringIs(space, "CMYK"))
    doc->colorUsage.outputIntentModel = 4;
  else if (IsString(space))
    fail(373);
  else
    doc->Report(4, 372);  // no repair: the reference stays as it is
  PDFOBJ version = dict.DictGet(Atom(N_ICCVersion));
  if (!IsString(version, 4) || version.u.string->bytes[2] != 0 || version.u.string->bytes[3] != 0) fail(374);
  return counted == 0;
}

void CheckOutputIntentProfileRefs(PDFDOC* doc) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  if (!profile.pdfX4p && !profile.pdfX5pg) return;
  doc->colorUsage.outputIntentModel = 0;
  doc->outputProfile.Clear();
  for (const PDFOBJ& intent : Intents(doc)) {
    PDFOBJ dict = Dict(intent);
    if (!PDFOBJ::IsName(dict.DictGet(Atom(N_S)), Atom(N_GTS_PDFX))) continue;
    // These profiles name the output profile by reference only, so an embedded one is removed
    // before the reference is judged.
    if (dict.DictGet(Atom(N_DestOutputProfile)).type != OBJ_NULL) {
      doc->Report(3, 367);
      dict.DictRemove(Atom(N_DestOutputProfile));
    }
    if (!CheckDestOutputProfileRef(doc, dict.DictGet(Atom(N_DestOutputProfileRef)))) {
      // The check may have set the model from /ProfileCS before a later rule failed, so it is
      // reset along with the removal of the reference.
      doc->colorUsage.outputIntentModel = 0;
      dict.DictRemove(Atom(N_DestOutputProfileRef));
    }
  }
}

void EnsurePdfAOutputIntent(PDFDOC* doc) { EnsureForStandard(doc, Atom(N_GTS_PDFA1)); }
void EnsurePdfEOutputIntent(PDFDOC* doc) { EnsureForStandard(doc, Atom(N_ISO_PDFE1)); }

void EnsurePdfXOutputIntent(PDFDOC* doc) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  const COLORUSAGE& usage = doc->colorUsage;
  const int model = usage.outputIntentModel;
  // Unlike the PDF/A and PDF/E path, this does not ask whether device colour is used: an intent is
  // added unless the model is already CMYK.
  if (model == 4 || (profile.pdfX1a && model == kModelRegistryCmyk)) return;
  int code;
  if (profile.pdfX3 && model == kModelRegistryCmyk) {
    // PDF/X-3 accepts a registry intent only while specialUse is 0; otherwise an intent with a
    // real profile is needed.
    if (usage.specialUse == 0) return;
    code = 345;
  } else {
    // 346 means no model at all, 345 one that does not fit: an RGB intent (model 3) gives 345.
    code = model != 0 ? 345 : 346;
  }
  const bool added = profile.pdfX4p || profile.pdfX5pg ? AddOutputIntentRef(doc, Atom(N_GTS_PDFX))
                                                       : AddOutputIntent(doc, 1, Atom(N_GTS_PDFX));
  doc->Report(added ? 1 : 4, code);
}

// Unusable profiles count as 0 components and so never match the 1, 3 or 4 a caller asks for.
bool AnyIntentProfileOf(PDFDOC* doc, int components) {
  for (const PDFOBJ& intent : Intents(doc))
    if (IntentProfileComponents(doc, intent) == components) return true;
  return false;
}

int AnyIntentHasCmykProfile(PDFDOC* doc) { return AnyIntentProfileOf(doc, 4) ? 1 : 0; }
