// libjpeg's error exit and message output for both DCT filters.
#include "image/dct_libjpeg.h"

#include "engine/api_log.h"

// Sends libjpeg's messages to the host log and turns its fatal error, which would end the process,
// into a jump back to the filter.
jpeg_error_mgr* DctStdError(DctErrorManager* manager) {
  jpeg_error_mgr* error = jpeg_std_error(&manager->pub);
  error->error_exit = DctErrorExit;
  error->output_message = DctOutputMessage;
  return error;
}

void DctErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  // Valid because pub is the first member of DctErrorManager.
  DctErrorManager* manager = reinterpret_cast<DctErrorManager*>(cinfo->err);
  longjmp(manager->escape, 1);
}

void DctOutputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  LogPrintf("%% DCTDecode error: %s\n", text);
}
