// The catalogue's metadata stream and the conformance identification: the packet read into the
// document's XMP processor, the identification schemas of the profile brought in line, the
// identification written (or taken away) after the recheck of a save, and the stream rebuilt from
// the store. Also the XMP half of every save's metadata write-back.
#pragma once

class PDFDOC;
class PDFOSTREAM;

// Reads the packet of the catalogue's /Metadata (g_checkPasses.checkMetadataStream). A stream
// without /Type /Metadata and /Subtype /XML is finding 89 but still read, so that a save keeps its
// packet; no stream is finding 89 (not under PDF/X-1a, X-3 or PDF 2.0); a filtered one 103. The
// findings of the first check only (recheck 0).
void CheckCatalogMetadata(PDFDOC* doc, int recheck);

// The identification check of the check driver (g_checkPasses.checkIdentification): the packet
// read and validated under the profile's check mode, the profile's synchronisation of Info and
// the identification schemas, then 289 or 90 under PDF/A.
void CheckStatedIdentification(PDFDOC* doc, int recheck);

// Whether the packet states the PDF/A part and level of the profile.
bool ProfileMatchesStated(PDFDOC* doc);

// After the recheck (g_checkPasses.updateIdentification): conforming 1 writes the profile's
// identification, 0 takes the packet's PDF/A, PDF/X, PDF/E and PDF/UA identification away (both
// kept with ForcePDFA, with a WARNING line). A changed store becomes the metadata stream.
void WriteIdentification(PDFDOC* doc, int conforming);

// The XMP half of WriteXmpMetadata (g_writerPasses.writeXmpPacket), which it takes over while
// the document is marked for saving: the packet read, merged with Info, both stamped with the save
// time. A plain save then writes the store as the metadata stream; a profile save stores it too,
// so that the recheck reads what will be written, and leaves the identification to the driver.
void WriteXmpOnSave(PDFDOC* doc);

// The data becomes the catalogue's metadata stream (Type Metadata, Subtype XML, no filter): the
// object /Metadata refers to gets the new stream, or a new object is made. Takes the data.
void StoreMetadataStream(PDFDOC* doc, PDFOSTREAM* data);

// The store written as the metadata stream, and the change count back to 0.
void RebuildMetadataStream(PDFDOC* doc);
