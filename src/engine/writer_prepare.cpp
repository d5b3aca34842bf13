// The plain writer's driver and its pre-write walk.
#include <cstdlib>
#include <cstring>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/pdfdoc.h"
#include "engine/pdfdoc_edits.h"
#include "engine/writer.h"
#include "engine/xref.h"

namespace {

constexpr int kCountAllPages = 999999999;

// "1.7" and the like as a version code, 0 when the text is no version.
int VersionCodeOfName(const PDFOBJ& value) {
  if (value.type != OBJ_NAME || !value.u.atom || !value.u.atom->text) return 0;
  const char* text = value.u.atom->text;
  if (text[0] < '1' || text[0] > '9' || text[1] != '.' || text[2] < '0' || text[2] > '9' || text[3]) return 0;
  return (text[0] - '1') * 10 + (text[2] - '0');
}

// The last filter of a /Filter value: the name itself or the last element of an array.
PDFOBJ LastFilter(PDFOBJ filter) {
  filter.Deref();
  if (filter.type == OBJ_ARRAY && filter.u.array->count > 0) {
    PDFOBJ last = filter.u.array->elements[filter.u.array->count - 1];
    last.Deref();
    return last;
  }
  return filter;
}

void FlattenSingleElement(PDFOBJ& dict, PDFNAME* key) {
  PDFOBJ value = dict.DictGet(key);
  if (value.type == OBJ_ARRAY && value.u.array->count == 1) dict.DictPut(key, value.u.array->elements[0]);
}

}  // namespace

void PDFDOC::WriteDocument(FILTER* out) {
  if (output) {
    output->fd = -1;
    CloseAndDeleteFilter(&output);
  }
  output = out;
  if (!output) return;
  keptId.Clear();
  outputOffsets.clear();
  if (!output->start) {
    output->start = static_cast<uint8_t*>(malloc(kOutputBufferSize));
    if (!output->start) ThrowLimitCheck();
    output->ownsBuffer = 1;
    output->get = output->put = output->start;
    output->end = output->start + kOutputBufferSize;
  }
  RunInPlacePasses(*this, INPLACEWRITER::kPlain);
  WriteXmpMetadata(this);
  SetupOutputEncryption();
  CheckNothingLost();
  if (options.xrefStream || options.compressObjects) {
    WriteWithXrefStream();
  } else {
    NumberObjectsForWrite();
    WriteHeaderAndObjects();
    WriteXrefTable();
  }
  FILTER* finished = output;
  output = nullptr;
  outputTable.clear();
  outputTable.shrink_to_fit();
  mainCount = firstPageCount = 0;
  const int closed = finished->Close();
  delete finished;
  if (closed != 0) ThrowIoError();
}

void PDFDOC::CheckNothingLost() {
  PDFOBJ root = rootAsRead;
  const bool catalogKept = root.type == OBJ_REF && root.Deref() == OBJ_DICT;
  InvalidatePageList();
  PDFOBJ pages = GetPage(kCountAllPages);
  const int64_t pagesKept = pages.type == OBJ_INT ? pages.u.integer : 0;
  if (catalogKept && pagesKept >= pageCount) return;
  LogPrintf("The catalog or pages of the input cannot be written: nothing is saved\n");
  ThrowUndefinedResult();
}

void PDFDOC::PrepareObjectsForWrite() {
  RepairPageTree();
  if (profile.pdf20) options.minVersion = options.maxVersion = 10;
  const uint32_t stamp = ++passStampCounter;
  jpxStreams = jbig2Streams = 0;
  if (sections.head) {
    WalkGraph(*this, &sections.head->trailer, stamp, [this](XREFENTRY* entry) {
      PDFOBJ& value = entry->value;
      if (value.type != OBJ_DICT || !value.u.dict->stream) return;
      FlattenSingleElement(value, Atom(N_Filter));
      FlattenSingleElement(value, Atom(N_DecodeParms));
      const PDFOBJ last = LastFilter(value.DictGet(Atom(N_Filter)));
      if (PDFOBJ::IsName(last, Atom(N_JPXDecode))) ++jpxStreams;
      if (PDFOBJ::IsName(last, Atom(N_JBIG2Decode))) ++jbig2Streams;
    });
  }
  LogPrintf("JPEG2000_streams: %d\n", jpxStreams);
  LogPrintf("JBIG2_streams: %d\n", jbig2Streams);
  if (catalog.type == OBJ_DICT) {
    // The catalog's /Version counts before it goes: the header carries the version from now on.
    const int catalogVersion = VersionCodeOfName(catalog.DictGet(Atom(N_Version)));
    if (catalogVersion > versionCode) versionCode = catalogVersion;
    catalog.DictRemove(Atom(N_Version));
    catalog.DictRemove(Atom(N_Extensions));
  }
}
