// Return codes of the image-processing core: codes of the library's shared error table, named for
// the core. Codes the shared enum does not name yet carry their table numbers.
#pragma once

#include "err/error_table.h"

enum IpwCode : int {
  IPW_OK = VEK_OK,
  IPW_ERR_NOMEM = VEK_ERR_NOMEM,
  IPW_ERR_PARAM = VEK_ERR_PARAM,
  IPW_ERR_BUFFER_OVERFLOW = VEK_ERR_BUFFER_OVERFLOW,
  IPW_ERR_DEPTH = 8,  // "Operator does not support images with this number of bits/pixel"
  IPW_ERR_INTERNAL = VEK_ERR_INTERNAL,
  IPW_ERR_CALLBACK = 13,  // "Client's callback routine returned error"
  IPW_ERR_NULL_POINTER = VEK_ERR_NULL_POINTER,
  IPW_ERR_EXPECTED_NULL = VEK_ERR_EXPECTED_NULL,
  IPW_ERR_NULL_IPWSTATE = VEK_ERR_NULL_IPWSTATE,
  IPW_ERR_PIXR_BYTE_ORDER = 1000,
  IPW_ERR_PIXR_DEPTH = 1001,
  IPW_ERR_PIXR_CHANNELS = 1002,
  IPW_ERR_PIXR_NULL = 1003,
  IPW_ERR_PIXR_FRAME = 1004,
  IPW_ERR_STREL_MGR = 4001,  // "Strel: Mgr not initialized"
};
