// Stand-in for the writer's numbering: an output-table index is its own output object number.
#include "engine/pdfdoc.h"

int PDFDOC::OutputNumber(int outputIndex) { return outputIndex; }
