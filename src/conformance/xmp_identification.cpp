// The identification schemas of the conformance standards: the packet (and for PDF/X the Info
// dictionary) brought into the form the target profile requires, each repair a finding, and a
// PDF/A extension-schema description for every identification property written.
#include <cstdio>
#include <initializer_list>
#include <string>

#include "conformance/check_log.h"
#include "conformance/xmp_dates.h"
#include "conformance/xmp_processor.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"

namespace {

// modeword bit that lets the checks supply a missing title ("No Title").
constexpr uint32_t kSupplyTitle = 0x2000;

// The name goes without its prefix; the prefix belongs to the schema description.
struct SCHEMAPROPERTY {
  const char* name;
  const char* valueType;
  const char* description;
};

// Can be called on every run: a schema or property described before is found again and not added
// twice.
void DescribeSchema(XMPPROCESSOR& xmp, const char* prefix, const char* schema,
                    std::initializer_list<SCHEMAPROPERTY> properties) {
  const char* node = xmp.AddSchemaDescription(prefix, schema);
  for (const SCHEMAPROPERTY& property : properties)
    xmp.AddPropertyDescription(node, property.name, property.valueType, property.description);
}

void DescribePdfaid(XMPPROCESSOR& xmp) {
  DescribeSchema(xmp, "pdfaid", "PDF/A ID schema",
                 {{"part", "Integer", "Part of PDF/A standard"}, {"conformance", "Text", "PDF/A conformance"}});
}

void DescribeTrapped(XMPPROCESSOR& xmp) { DescribeSchema(xmp, "pdf", "PDF schema", {{"Trapped", "Text", "Trapped"}}); }

void DescribePdfxid(XMPPROCESSOR& xmp) {
  DescribeSchema(xmp, "pdfxid", "PDF/X ID schema", {{"GTS_PDFXVersion", "Text", "PDF/X version"}});
}

const char* InfoText(XMPPROCESSOR& xmp, const PDFOBJ& info, PDFNAME* key) {
  PDFOBJ value = info.DictGet(key);
  return xmp.PdfTextToUtf8(value);
}

// The literal value of a top-level property, or null.
const char* TopLevelText(XMPPROCESSOR& xmp, const char* name) {
  // A blank or resource qualifier means that the object is a node and not text. Callers then treat
  // the property as missing.
  const XMPTRIPLE* triple = xmp.FindTriple(kXmpTopSubject, name);
  if (!triple || triple->qualifier == xmp.vocabulary.blank || triple->qualifier == xmp.vocabulary.resource)
    return nullptr;
  return triple->object;
}

void LogStated(XMPPROCESSOR& xmp, const char* format, const char* value) {
  // Without an owner there is no message log, and the value goes unreported.
  if (xmp.owner) LogInfo(&xmp.owner->messages, format, value);
}

// A missing Info date is a finding and becomes the save time; a present one is compared.
void SyncInfoDates(XMPPROCESSOR& xmp, PDFOBJ& info) {
  // Text that is no valid date has been replaced by the save time inside this call and goes on as
  // present; finding 341 is left for an entry without text.
  if (const char* created = xmp.NormalizeInfoDate(info, Atom(N_CreationDate))) {
    xmp.SetCreateDate(created);
  } else {
    xmp.Finding(1, 341);
    xmp.SetInfoDateNow(info, Atom(N_CreationDate));
  }
  if (const char* modified = xmp.NormalizeInfoDate(info, Atom(N_ModDate))) {
    xmp.SetModifyDate(modified);
  } else {
    xmp.Finding(1, 342);
    xmp.SetInfoDateNow(info, Atom(N_ModDate));
  }
}

// A version property: the stated value logged; a missing one is the first finding, a different
// one the second, and both become the expected text.
void RequireVersion(XMPPROCESSOR& xmp, const char* name, const char* expected, int missing, int different) {
  const char* stated = TopLevelText(xmp, name);
  if (stated) LogStated(xmp, "Stated conformance level: %s", stated);
  // Compares pointers, so expected must be an interned text. A property that already matches is
  // not written again.
  if (stated == expected) return;
  xmp.Finding(1, stated ? different : missing);
  xmp.SetTopLevelValue(name, expected);
}

// Without a non-empty dc:title: "No Title" when the host asks for it, else finding 319.
void RequireTitle(XMPPROCESSOR& xmp) {
  if ((modeword & kSupplyTitle) && !xmp.HasTitle()) xmp.SetLangAltProperty(xmp.vocabulary.dcTitle, "No Title");
  // Asked again after the repair, so a supplied title raises no finding.
  if (!xmp.HasTitle()) xmp.Finding(4, 319);
}

}  // namespace

void XMPPROCESSOR::SetPdfaIdentification(const char* part, const char* level) {
  SetTopLevelValue(vocabulary.pdfaidPart, part);
  SetTopLevelValue(vocabulary.pdfaidConformance, level);
  // The description is added only beside a PDF/E version. SyncPdfE makes the mirrored test, so the
  // order of the two calls does not matter.
  if (FindTriple(kXmpTopSubject, vocabulary.pdfeVersion)) DescribePdfaid(*this);
}

// Here the Info dictionary leads: it is repaired first and its values are then written to the
// packet. CheckTrapped, used for PDF/X-4 and later, works the other way round.
void XMPPROCESSOR::SyncPdfX1aX3(bool x3, PDFOBJ& info) {
  const char* title = InfoText(*this, info, Atom(N_Title));
  // An empty title counts as missing, here and in the test below.
  if ((modeword & kSupplyTitle) && (!title || !*title)) {
    SetInfoText(info, Atom(N_Title), "No Title");
    title = Intern("No Title");
  }
  if (title && *title)
    SetTitle(title);
  else
    Finding(4, 340);
  if (const char* creator = InfoText(*this, info, Atom(N_Creator))) SetCreatorTool(creator);
  if (const char* producer = InfoText(*this, info, Atom(N_Producer))) SetProducer(producer);
  SyncInfoDates(*this, info);

  // These must be read before the repairs, which overwrite the version and remove the conformance
  // entry.
  const char* version = InfoText(*this, info, Atom(N_GTS_PDFXVersion));
  const char* conformance = InfoText(*this, info, Atom(N_GTS_PDFXConformance));
  const char* trapped = GetInfoName(info, Atom(N_Trapped));
  if (version) LogStated(*this, "Stated conformance level: %s", version);

  const char* target = Intern(x3 ? "PDF/X-3:2003" : "PDF/X-1a:2003");
  // Any other version is rewritten to the target, but two older forms raise no finding:
  // PDF/X-3:2002 for X-3, and PDF/X-1:2001 with the conformance PDF/X-1a:2001 for X-1a.
  if (version != target) {
    if (x3) {
      if (!version)
        Finding(1, 333);
      else if (version != Intern("PDF/X-3:2002"))
        Finding(1, 337);
    } else if (version == Intern("PDF/X-1:2001")) {
      if (!conformance)
        Finding(1, 334);
      else if (conformance != Intern("PDF/X-1a:2001"))
        Finding(1, 338);
    } else {
      // A version of PDF/X-1a:2001 ends here with finding 336, since that text is accepted only as
      // the conformance entry.
      Finding(1, version ? 336 : 333);
    }
    SetInfoText(info, Atom(N_GTS_PDFXVersion), target);
  }
  SetTopLevelValue("pdfxid:GTS_PDFXVersion", target);
  DescribePdfxid(*this);
  // Removed even when the version already matched.
  Resolved(info).DictRemove(Atom(N_GTS_PDFXConformance));

  // Only these two values pass; another one, such as Unknown, gives finding 339 and becomes False.
  const bool trueOrFalse = trapped && (trapped == Intern("True") || trapped == Intern("False"));
  if (!trueOrFalse) {
    Finding(1, trapped ? 339 : 335);
    info.DictPut(Atom(N_Trapped), NameObject(Atom(N_False)));
    // Keeps the variable in step with the Info entry, so the packet gets the same value below.
    trapped = Intern("False");
  }
  SetTopLevelValue(vocabulary.pdfTrapped, trapped);
  DescribeTrapped(*this);
}

// The packet decides. A value other than True or False, or none, becomes False in both places.
void XMPPROCESSOR::CheckTrapped(PDFOBJ& info) {
  const char* trapped = TopLevelText(*this, vocabulary.pdfTrapped);
  const char* yes = Intern("True");
  const char* no = Intern("False");
  if (trapped && trapped != yes && trapped != no) {
    Finding(1, 350);
    info.DictPut(Atom(N_Trapped), NameObject(Atom(N_False)));
    SetTopLevelValue(vocabulary.pdfTrapped, no);
  } else if (trapped) {
    const char* stated = GetInfoName(info, Atom(N_Trapped));
    // An Info entry that contradicts a valid packet value is removed, not corrected; a missing one
    // is no finding.
    if (stated && stated != trapped) {
      Finding(3, 351);
      info.DictRemove(Atom(N_Trapped));
    }
  } else {
    Finding(1, 349);
    info.DictPut(Atom(N_Trapped), NameObject(Atom(N_False)));
    SetTopLevelValue(vocabulary.pdfTrapped, no);
  }
  DescribeTrapped(*this);
}

void XMPPROCESSOR::SyncPdfX4Family(const char* suffix, PDFOBJ& info) {
  SyncInfoToXmp(info);
  RequireTitle(*this);
  SyncInfoDates(*this, info);

  // The suffix "5pg" gives "PDF/X-5pg". The joined string is a temporary that ends with this
  // statement, so only the interned text may be kept.
  const char* expected = Intern((std::string("PDF/X-") + suffix).c_str());
  RequireVersion(*this, Intern("pdfxid:GTS_PDFXVersion"), expected, 353, 354);
  DescribePdfxid(*this);
  // The Info entry is optional for PDF/X-4 and later; one that is there names the same version.
  const char* infoVersion = InfoText(*this, info, Atom(N_GTS_PDFXVersion));
  if (infoVersion != expected) {
    // A missing entry is filled in without a finding; only a different one is reported.
    if (infoVersion) Finding(3, 355);
    SetInfoText(info, Atom(N_GTS_PDFXVersion), expected);
  }
  if (info.DictGet(Atom(N_GTS_PDFXConformance)).type != OBJ_NULL) {
    Finding(3, 352);
    info.DictRemove(Atom(N_GTS_PDFXConformance));
  }
  CheckTrapped(info);

  if (!FindTriple(kXmpTopSubject, "xmpMM:DocumentID")) {
    Finding(1, 362);
    PDFOBJ id;
    // Bytes stay 0 where the first part of the document ID is shorter than 16 bytes, is no string,
    // or there is no owner.
    uint8_t b[16] = {};
    if (owner) {
      owner->ComputeDocumentId(id);
      PDFOBJ first = id.GetAt(0);
      if (first.type == OBJ_STRING)
        for (int i = 0; i < 16 && i < first.u.string->length; ++i) b[i] = static_cast<uint8_t>(first.u.string->bytes[i]);
    }
    // Sets the version and variant bits of a version 4 UUID: 0xAB in byte 6 becomes 0x4B, and 0xFF
    // in byte 8 becomes 0xBF.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    // The text takes 41 characters, 5 for "uuid:" and 36 for the number.
    char uuid[64];
    std::snprintf(uuid, sizeof uuid, "uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    SetTopLevelValue("xmpMM:DocumentID", uuid);
  }
  if (!FindTriple(kXmpTopSubject, "xmpMM:RenditionClass")) {
    Finding(1, 363);
    SetTopLevelValue("xmpMM:RenditionClass", "default");
  }
  if (!FindTriple(kXmpTopSubject, "xmpMM:VersionID")) {
    Finding(1, 364);
    SetTopLevelValue("xmpMM:VersionID", "1");
  }
}

void XMPPROCESSOR::SyncPdfVT(int variant, PDFOBJ& info) {
  const char* expected;
  if (variant == 1) {
    SyncPdfX4Family("4", info);
    expected = Intern("PDF/VT-1");
  } else {
    // Has to be read before SyncPdfX4Family, which overwrites this property. PDF/X-5g and
    // PDF/X-5pg are kept; anything else, a missing value included, becomes PDF/X-4p.
    const char* stated = TopLevelText(*this, "pdfxid:GTS_PDFXVersion");
    const char* suffix = stated == Intern("PDF/X-5g") ? "5g" : stated == Intern("PDF/X-5pg") ? "5pg" : "4p";
    SyncPdfX4Family(suffix, info);
    expected = Intern("PDF/VT-2");
  }
  RequireVersion(*this, Intern("pdfvtid:GTS_PDFVTVersion"), expected, 356, 357);
  const char* modDateName = Intern("pdfvtid:GTS_PDFVTModDate");
  const char* vtModDate = TopLevelText(*this, modDateName);
  // Read after SyncPdfX4Family, because its date step may have set the modification date.
  const char* modified = TopLevelText(*this, vocabulary.xmpModifyDate);
  // The two dates must be the same text; one instant written with two different zones counts as a
  // difference.
  if (!vtModDate || !modified || vtModDate != modified) {
    Finding(1, 358);
    // Without a modification date there is nothing to copy, and the finding stands alone.
    if (modified) SetTopLevelValue(modDateName, modified);
  }
  DescribeSchema(*this, "pdfvtid", "PDF/X ID schema",
                 {{"GTS_PDFVTVersion", "Text", "PDF/VT version"}, {"GTS_PDFVTModDate", "Date", "PDF/VT modification date"}});
}

void XMPPROCESSOR::SyncPdfE(PDFOBJ& info) {
  SyncInfoToXmp(info);
  const char* infoVersion = InfoText(*this, info, Atom(N_ISO_PDFEVersion));
  const char* expected = Intern("PDF/E-1");
  RequireVersion(*this, vocabulary.pdfeVersion, expected, 359, 360);
  DescribeSchema(*this, "pdfe", "PDF/E ID schema", {{"ISO_PDFEVersion", "Text", "PDF/E version ID"}});
  // The Info entry is optional: a missing one is accepted, and a different one is removed rather
  // than rewritten.
  if (infoVersion && infoVersion != expected) {
    Finding(3, 361);
    info.DictRemove(Atom(N_ISO_PDFEVersion));
  }
  if (FindTriple(kXmpTopSubject, vocabulary.pdfaidPart)) DescribePdfaid(*this);
}

// The Info dictionary is not used; title and part number are handled in the packet alone.
void XMPPROCESSOR::SyncPdfUA(PDFOBJ&) {
  RequireTitle(*this);
  const char* partName = Intern("pdfuaid:part");
  const XMPTRIPLE* part = FindTriple(kXmpTopSubject, partName);
  if (part) {
    LogStated(*this, "Stated conformance level: PDF/UA-%s", part->object);
    if (part->object != Intern("1")) Finding(1, 348);
  } else {
    Finding(1, 347);
  }
  // Written on every path, so the packet names part 1 whatever was stated before.
  SetTopLevelValue(partName, "1");
  DescribeSchema(*this, "pdfuaid", "PDF/UA ID schema", {{"part", "Integer", "Part of PDF/UA standard"}});
}
