/*
 * Moves the document's XMP packet between the catalogue's metadata stream and the XMP store, and
 * keeps the store, the Info dictionary and the profile's identification in step. A check reads the
 * packet into the store, then lets the profile's sync routine compare it with Info. Later steps
 * change the store and count the changes in changeCount; a count other than zero is what makes
 * WriteIdentification and WriteXmpOnSave rebuild the stream. RebuildMetadataStream sets the count
 * back to zero, so a rebuild must come after the last change.
 */
#include "conformance/metadata_stream.h"

#include <memory>

#include "conformance/check_log.h"
#include "conformance/conformance_state.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "engine/pdfdoc_edits.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "engine/xref.h"

namespace {

constexpr uint32_t kForceIdentification = 0x10000;

// The newest trailer's /Info, resolved (null when there is none).
PDFOBJ InfoDictionary(PDFDOC* doc) {
  if (!doc->sections.head) return PDFOBJ();
  return Resolved(doc->sections.head->trailer.DictGet(Atom(N_Info)));
}

// The identification of the profile: part "1", "2" or "3" and level "A", "U" or "B".
const char* ProfilePart(const CONFORMANCEPROFILE& profile) {
  // Part 3 is tested first, because a profile that also has pdfA23 set would otherwise be given
  // part 2.
  return profile.pdfA3 ? "3" : profile.pdfA23 ? "2" : "1";
}
const char* ProfileLevel(const CONFORMANCEPROFILE& profile) {
  return profile.levelA ? "A" : profile.levelU ? "U" : "B";
}

// The XMP processor's reports switched off for the life of the guard.
class QUIETREAD {
 public:
  // The initialiser list saves the routine before the body clears it; the destructor puts it back
  // even when the read throws.
  explicit QUIETREAD(XMPPROCESSOR& xmp) : xmp_(xmp), saved_(xmp.report) { xmp.report = nullptr; }
  ~QUIETREAD() { xmp_.report = saved_; }
  QUIETREAD(const QUIETREAD&) = delete;
  QUIETREAD& operator=(const QUIETREAD&) = delete;

 private:
  XMPPROCESSOR& xmp_;
  XMPPROCESSOR::ReportRoutine saved_;
};

}  // namespace

void CheckCatalogMetadata(PDFDOC* doc, int recheck) {
  XMPPROCESSOR& xmp = ConformanceState(doc).xmp;
  PDFOBJ metadata = Resolved(doc->catalog.DictGet(Atom(N_Metadata)));
  if (metadata.IsStream()) {
    FILTER* packet = nullptr;
    try {
      packet = OpenStream(1, metadata);
    } catch (ZARVOL_RETURN_CODE) {
      packet = nullptr;  // no data to read: the read reports an empty packet
    }
    // Runs with a null packet too, so the store is started afresh whether or not the stream could
    // be opened.
    xmp.BeginRead(packet);
    xmp.ReadPacket();
    xmp.CloseInput();
    // Both names must match; a stream with just one of them counts as untyped.
    const bool typed = PDFOBJ::IsName(metadata.DictGet(Atom(N_Type)), Atom(N_Metadata)) &&
                       PDFOBJ::IsName(metadata.DictGet(Atom(N_Subtype)), Atom(N_XML));
    if (!typed) {
      if (!recheck)
        xmp.Finding(1, 89);
      else
        ++xmp.changeCount;
    }
    if (metadata.DictGet(Atom(N_Filter)).type != OBJ_NULL) {
      // The packet is written back unfiltered.
      if (!recheck)
        xmp.Finding(1, 103);
      else
        ++xmp.changeCount;
    }
    return;
  }
  const CONFORMANCEPROFILE& profile = doc->profile;
  if (profile.pdfX1a || profile.pdfX3 || profile.pdf20) {
    xmp.errorCount = 0;
  } else if (!recheck) {
    xmp.Finding(1, 89);
  }
}

bool ProfileMatchesStated(PDFDOC* doc) {
  const XMPPROCESSOR& xmp = ConformanceState(doc).xmp;
  const CONFORMANCEPROFILE& profile = doc->profile;
  // The part is kept as a number and the level as a character: profile part "2" becomes '2' - '0'
  // = 2, while level "B" is compared as 'B'.
  return xmp.statedPart == ProfilePart(profile)[0] - '0' && xmp.statedLevel == ProfileLevel(profile)[0];
}

void CheckStatedIdentification(PDFDOC* doc, int recheck) {
  CONFORMANCESTATE& state = ConformanceState(doc);
  XMPPROCESSOR& xmp = state.xmp;
  const CONFORMANCEPROFILE& profile = doc->profile;
  // Set before the packet is read, since the read below already works under this mode.
  xmp.checkMode = profile.pdfE1 ? 2 : profile.pdfA ? 1 : 0;
  if (profile.accessibilityOnly) xmp.report = nullptr;

  // Kept so that a recheck, or an accessibility-only check, leaves the repair count as it found
  // it.
  const int repaired = doc->repairedCount;
  CheckCatalogMetadata(doc, recheck);
  // Taken between the read and the sync, so it holds the errors of the packet alone.
  const int readErrors = xmp.errorCount;
  ReadStatedPdfaIdentification(doc);

  PDFOBJ info = InfoDictionary(doc);
  if (profile.pdfA1) {
    if (info.type == OBJ_DICT) xmp.SyncInfoToXmp(info);
  } else if (profile.pdfUA1) {
    xmp.SyncPdfUA(info);
  } else if (profile.accessibilityOnly) {
    if (!xmp.HasTitle()) xmp.Finding(4, 319);
    xmp.errorCount = 0;
    doc->repairedCount = repaired;
    return;
  } else if (profile.reportOnly) {
    if (info.type != OBJ_DICT) {
      // A report-only profile needs an Info dictionary to work on, so a missing one is created as
      // an indirect object and hung on the newest trailer before the sync.
      info.InitDict(5);
      PDFOBJ reference;
      doc->NewIndirectObject(reference, info);
      doc->sections.head->trailer.DictPut(Atom(N_Info), reference);
    }
    xmp.SyncPdfX1aX3(profile.pdfX3 != 0, info);
  } else if (profile.pdfX4 || profile.pdfX4p || profile.pdfX5g || profile.pdfX5pg) {
    const char* suffix = profile.pdfX4 ? "4" : profile.pdfX4p ? "4p" : profile.pdfX5g ? "5g" : "5pg";
    xmp.SyncPdfX4Family(suffix, info);
  } else if (profile.pdfVT1 || profile.pdfVT2) {
    xmp.SyncPdfVT(profile.pdfVT1 ? 1 : 2, info);
  } else if (profile.pdfE1) {
    xmp.SyncPdfE(info);
  } else if (profile.pdf20) {
    // Cleared so that the findings below do not carry the number of an object checked earlier.
    doc->reportPos.objectNumber = doc->reportPos.generation = 0;
    // Must run before the loop below drops entries from Info, or values held only there would be
    // lost to the packet.
    xmp.SyncInfoToXmp(info);
    if (info.type == OBJ_DICT) {
      // PDF 2.0 keeps only the dates in Info; the rest lives in the packet.
      PDFDICT* body = info.u.dict;
      // Entries are removed while the slots are walked by index, so this relies on DictRemove
      // leaving the others in their slots; a null key is an empty slot.
      for (int32_t slot = 0; slot < body->slotCount; ++slot) {
        PDFNAME* key = body->slots[slot].key;
        if (!key || key == Atom(N_CreationDate) || key == Atom(N_ModDate)) continue;
        doc->Report(3, 432, key->text);
        info.DictRemove(key);
      }
    }
  }

  // The sync has changed the store during a recheck: errors it added are dropped, those of the
  // read stay, and the stated identification is read again from the new content.
  if (recheck && xmp.changeCount != 0) {
    xmp.errorCount = readErrors;
    ReadStatedPdfaIdentification(doc);
  }
  if (profile.pdfA) {
    // A level of zero means the packet states no PDF/A identification.
    if (xmp.statedLevel) {
      LogInfo(&doc->messages, "Stated conformance level: PDF/A-%d%c", xmp.statedPart, xmp.statedLevel);
      if (!recheck && !ProfileMatchesStated(doc)) {
        // Part 2 with level 'B' gives the text "2B", closed by the zero.
        const char stated[3] = {static_cast<char>('0' + xmp.statedPart), static_cast<char>(xmp.statedLevel), 0};
        doc->Report(1, 289, stated);
      }
    } else if (recheck) {
      LogInfo(&doc->messages, "6-7-11-fail missing PDF/A identifier");
    } else {
      doc->Report(1, 90);
    }
  }
  if (recheck) doc->repairedCount = repaired;
}

void WriteIdentification(PDFDOC* doc, int conforming) {
  XMPPROCESSOR& xmp = ConformanceState(doc).xmp;
  const CONFORMANCEPROFILE& profile = doc->profile;
  const bool forced = (modeword & kForceIdentification) != 0;
  if (!conforming && forced && (profile.pdfA || profile.pdfX || profile.pdfE1 || profile.pdfUA1))
    LogWarning(&doc->messages, "Identification written although findings remain");
  if (profile.pdfA) {
    if (conforming || forced) {
      // The packet already states the right profile and nothing is pending, so the existing stream
      // is left untouched.
      if (conforming && ProfileMatchesStated(doc) && xmp.changeCount == 0) return;
      xmp.SetPdfaIdentification(ProfilePart(profile), ProfileLevel(profile));
    } else {
      // Whatever the packet states of PDF/A goes, valid or not: the file does not conform.
      xmp.RemoveTopLevelProperty(xmp.vocabulary.pdfaidPart);
      xmp.RemoveTopLevelProperty(xmp.vocabulary.pdfaidConformance);
    }
  }
  // Reached for every profile; when the file conforms or the identification is forced, nothing is
  // taken away. PDF/X and PDF/E state theirs in the packet and in Info, so both places are
  // cleared.
  if (!conforming && !forced) {
    PDFOBJ info = InfoDictionary(doc);
    if (profile.pdfX) {
      xmp.RemoveTopLevelProperty("pdfxid:GTS_PDFXVersion");
      if (info.type == OBJ_DICT) info.DictRemove(Atom(N_GTS_PDFXVersion));
    }
    if (profile.pdfE1) {
      xmp.RemoveTopLevelProperty(xmp.vocabulary.pdfeVersion);
      if (info.type == OBJ_DICT) info.DictRemove(Atom(N_ISO_PDFEVersion));
    }
    if (profile.pdfUA1) xmp.RemoveTopLevelProperty("pdfuaid:part");
  }
  if (xmp.changeCount != 0) RebuildMetadataStream(doc);
}

void StoreMetadataStream(PDFDOC* doc, PDFOSTREAM* data) {
  // Takes ownership at once, so the data is freed if building the dictionary throws before the
  // STREAMINFO has it.
  std::unique_ptr<PDFOSTREAM> owned(data);
  PDFOBJ stream;
  stream.InitDict(4);
  stream.DictPut(Atom(N_Type), NameObject(Atom(N_Metadata)));
  stream.DictPut(Atom(N_Subtype), NameObject(Atom(N_XML)));
  stream.DictPut(Atom(N_Length), IntObject(data->Size()));
  auto* info = new STREAMINFO;
  info->source = owned.release();
  // A negative position marks data that does not lie in the document's file; the length check of
  // the object pass skips such streams.
  info->position = -1;
  stream.DictBody()->stream = info;

  PDFOBJ current = doc->catalog.DictGet(Atom(N_Metadata));
  // The new stream goes into the existing entry, so the object number stays and other references
  // to it see the new packet. A direct value, or a reference that does not load, falls through to
  // a new object.
  if (current.type == OBJ_REF) {
    if (XREFENTRY* entry = current.LoadReferenced()) {
      entry->value = stream;
      doc->sections.NoteValue(entry);
      ++g_valueEdits;
      return;
    }
  }
  PDFOBJ reference;
  doc->NewIndirectObject(reference, stream);
  doc->catalog.DictPut(Atom(N_Metadata), reference);
}

void RebuildMetadataStream(PDFDOC* doc) {
  XMPPROCESSOR& xmp = ConformanceState(doc).xmp;
  // If writing the packet throws, the buffer is freed, and the old stream and the change count
  // stay as they were.
  auto packet = std::make_unique<PDFOSTREAM>();
  xmp.WritePacket(packet.get());
  StoreMetadataStream(doc, packet.release());
  xmp.changeCount = 0;
}

void WriteXmpOnSave(PDFDOC* doc) {
  // The engine calls this only while the document is marked for saving: linearized and split
  // copies keep their packet.
  if (!doc->sections.head || !doc->saving) return;
  XMPPROCESSOR& xmp = ConformanceState(doc).xmp;
  // An empty store with no changes means no packet has been taken in yet. It is read with reports
  // off, and with recheck 0 so that a badly typed or filtered stream does not raise changeCount by
  // itself.
  if (!xmp.HasProperties() && xmp.changeCount == 0) {
    QUIETREAD quiet(xmp);
    CheckCatalogMetadata(doc, 0);
  }
  xmp.UpdateOnSave();

  // The save time goes into Info (a stand-in dictionary when the file has none) and from there
  // into the packet, so both state the same instant.
  PDFOBJ info = InfoDictionary(doc);
  // This dictionary is not attached to the trailer; it just carries the save time to the steps
  // below.
  if (info.type != OBJ_DICT) info.InitDict(7);
  StampModDate(info);
  // Cleared here, so a second call for the same save returns at the top and does not stamp again.
  doc->saving = 0;
  // Comes after the stamp: a file without any XMP still gets its new date in Info, but no packet
  // is made for it.
  if (!xmp.HasProperties() && xmp.changeCount == 0) return;
  const char* modified = xmp.NormalizeInfoDate(info, Atom(N_ModDate));
  const char* date = xmp.PdfDateToXmpDate(modified, true);
  xmp.SetTriple(kXmpTopSubject, xmp.vocabulary.xmpModifyDate, date, xmp.vocabulary.textLang);
  xmp.SetTriple(kXmpTopSubject, xmp.vocabulary.xmpMetadataDate, date, xmp.vocabulary.textLang);

  // A plain save has no later driver step, so the stream is written now. WriteIdentification with
  // conforming 1 removes nothing and ends in the rebuild.
  if (doc->options.conformance == 0)
    WriteIdentification(doc, 1);
  else if (xmp.changeCount != 0)
    RebuildMetadataStream(doc);
}
