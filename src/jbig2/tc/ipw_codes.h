// Return codes of the image-processing core. The numbers are those of the JBIG2 library's shared
// error table, so a code passes unchanged through the library's own reports.
#pragma once

enum IpwCode : int {
  IPW_OK = 0,
  IPW_ERR_NOMEM = 1,             // "Unable to allocate memory"
  IPW_ERR_PARAM = 2,             // "Invalid parameter"
  IPW_ERR_BUFFER_OVERFLOW = 7,   // "Buffer overflow"
  IPW_ERR_DEPTH = 8,             // "Operator does not support images with this number of bits/pixel"
  IPW_ERR_INTERNAL = 12,         // "Internal error"
  IPW_ERR_CALLBACK = 13,         // "Client's callback routine returned error"
  IPW_ERR_NULL_POINTER = 118,    // "Unexpected NULL pointer"
  IPW_ERR_EXPECTED_NULL = 120,   // "Expected NULL pointer"
  IPW_ERR_NULL_IPWSTATE = 121,   // "Pointer to pIPWState was NULL"
  IPW_ERR_PIXR_BYTE_ORDER = 1000,
  IPW_ERR_PIXR_DEPTH = 1001,
  IPW_ERR_PIXR_CHANNELS = 1002,
  IPW_ERR_PIXR_NULL = 1003,
  IPW_ERR_PIXR_FRAME = 1004,
  IPW_ERR_STREL_MGR = 4001,      // "Strel: Mgr not initialized"
};
