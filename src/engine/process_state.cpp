#include "engine/process_state.h"

HostHooks g_hooks;
uint32_t modeword = 0;
std::mutex g_exportMutex;
