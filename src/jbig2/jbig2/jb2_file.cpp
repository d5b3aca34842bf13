#include "jbig2/jb2_file.h"

#include "err/vek_state.h"

namespace {

const Jb2CodingParams kDefaults = {0, 1, 0, 2, {2, -3, 2, -2}, {-1, -1, -2, -2}, 0, 0, 1, 0, 0, 0, {0, 2, 0, 0, 0, 0}, 0};

}  // namespace

int jb2CreateFile(Jb2DataSink* headerSink, Jb2DataSink* dataSink, VekState* state, Jb2File** out) {
  *out = nullptr;
  auto* file = static_cast<Jb2File*>(vekCalloc(state, 1, sizeof(Jb2File)));
  if (!file) return VEK_REPORT(state, "jb2CreateFile", VEK_ERR_NOMEM);
  file->headerSink = headerSink;
  file->dataSink = dataSink;
  file->state = state;
  file->params = kDefaults;
  *out = file;
  return VEK_OK;
}

void jb2CloseFile(Jb2File* file) {
  if (file) vekFree(file->state, file);
}

uint32_t jb2NextSegmentNumber(Jb2File* file) { return file->nextSegmentNumber++; }
Jb2DataSink* jb2GetHeaderSink(Jb2File* file) { return file->headerSink; }
Jb2DataSink* jb2GetDataSink(Jb2File* file) { return file->dataSink; }
VekState* jb2GetState(Jb2File* file) { return file->state; }
Jb2CodingParams* jb2GetFileDefaults(Jb2File* file) { return &file->params; }
void jb2SetFileDefaults(Jb2File* file, const Jb2CodingParams* params) { file->params = *params; }
