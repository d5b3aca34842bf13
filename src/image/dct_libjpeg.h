// What the two DCT filters share over libjpeg: the error manager whose exit jumps back to the
// filter's entry point, and the message output to the host log.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

// The standard error manager with the place the error exit jumps to. Every call into libjpeg
// that can fail runs inside a function that set `escape` just before and holds nothing that
// needs a destructor.
struct DctErrorManager {
  jpeg_error_mgr pub;
  jmp_buf escape;
};

// Installs the standard manager with the two hooks below.
jpeg_error_mgr* DctStdError(DctErrorManager* manager);
// Logs the message and jumps to the manager's escape: never returns into libjpeg.
[[noreturn]] void DctErrorExit(j_common_ptr cinfo);
// Logs the library's last message as "%% DCTDecode error: %s\n".
void DctOutputMessage(j_common_ptr cinfo);
