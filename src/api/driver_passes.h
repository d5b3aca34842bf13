// The passes of the layers above the engine, put in the engine's and the interpreter's slots.
#pragma once

// Fills g_writerPasses and g_checkPasses with the routines built so far; idempotent.
void InstallSubsystemPasses();
