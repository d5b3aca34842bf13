#include "tc/tc_object.h"

// Matching mode is not part of this build yet: the caller sees "Function is not implemented".
int tcCompressMatching(IPWState* context, const uint8_t*, int32_t, int32_t, int32_t, TcObject*, int, int,
                       uint8_t**, int32_t*, int32_t*) {
  return VEK_ERR_NOT_IMPLEMENTED;
}
