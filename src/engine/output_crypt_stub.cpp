// Stand-in for the output side of the security handler: output is not encrypted.
#include "engine/serializer.h"

STREAMKEY StreamEncryptionKey(const PDFDOC& doc, int objectNumber) { return STREAMKEY(); }
