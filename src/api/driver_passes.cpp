#include "api/driver_passes.h"

#include "conformance/page_pass.h"
#include "engine/process_state.h"

void InstallSubsystemPasses() { g_writerPasses.passPageContents = PassPageContents; }
