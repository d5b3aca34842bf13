#include "engine/process_state.h"

HostHooks g_hooks;
WRITERPASSES g_writerPasses;
uint32_t modeword = 0;
std::mutex g_exportMutex;

NAMETABLE g_names;

GROWARRAY<PDFOBJ> opstack;
int opp = 0;
int opmarks = 0;

uint64_t g_valueEdits = 0;
uint64_t g_logLines = 0;

char g_debugText[kDebugTextBuffers][kDebugTextSize];
unsigned g_debugTextNext = 0;
