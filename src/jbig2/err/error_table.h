// Codes of the JBIG2 library and the texts behind them. Every function of the library returns one of
// these ints (0 for success) with its results in out parameters placed last.
#pragma once

enum VekCode : int {
  VEK_OK = 0,
  VEK_ERR_NOMEM = 1,
  VEK_ERR_PARAM = 2,
  VEK_ERR_NOT_IMPLEMENTED = 6,
  VEK_ERR_BUFFER_OVERFLOW = 7,
  VEK_ERR_INTERNAL = 12,
  VEK_ERR_DECOMPRESSION = 107,
  VEK_ERR_NULL_POINTER = 118,
  VEK_ERR_EXPECTED_NULL = 120,
  VEK_ERR_NULL_IPWSTATE = 121,
  VEK_ERR_NULL_IPSTATE = 122,
  VEK_ERR_READ = 2000,
  VEK_ERR_WRITE = 2001,
  VEK_ERR_BAD_LENGTH = 2003,
  VEK_ERR_IP_CORE = 10002,
  VEK_ERR_ASSERT = 10003,
  VEK_ERR_COMMAND = 10004,
  VEK_ERR_INSUFFICIENT_MEMORY = 10005,
  VEK_ERR_CONSISTENCY = 10006,
};

// The message of a code; never null, static storage.
const char* Vek_GetErrorMessage(int code);
