// Strings of object bodies are read as stored (crypt method 0) until the security handler
// supplies the document's string crypt state and takes this function over.
#include "engine/pdfdoc.h"

void PDFDOC::DecryptStackString(int objectNumber, int generation) {}
