// STREAMINFO: the data record of a stream dictionary.
#include "engine/filter.h"
#include "engine/pdfobj.h"

void STREAMINFO::Release(STREAMINFO* record) {
  if (!record) return;
  if (record->source && record->position < 0) delete record->source;
  record->source = nullptr;
  delete record;
}
