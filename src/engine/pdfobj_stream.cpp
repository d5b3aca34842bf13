// STREAMINFO: the data record of a stream dictionary.
#include "engine/pdfobj.h"

#if __has_include("engine/filter.h")
#include "engine/filter.h"
#define ZARVOL_HAVE_FILTER 1
#endif

void STREAMINFO::Release(STREAMINFO* record) {
  if (!record) return;
#ifdef ZARVOL_HAVE_FILTER
  if (record->source && record->position < 0) delete record->source;
#endif
  record->source = nullptr;
  delete record;
}
