#pragma once

#include "base/Macros.h"

namespace kiln {

class Console;

// Formats with the printf rules and writes the line, with a newline, to
// standard output and to the debug console. At most 16,380 characters are
// kept. Safe to call from any thread.
void log(const char* format, ...) KL_FORMAT_PRINTF(1, 2);

// The console that receives log lines (the director's), or null for none.
// The director sets it when it creates its console and clears it before
// deleting it; the log never creates a director.
void setLogConsole(Console* console);
Console* getLogConsole();

} // namespace kiln

// The engine's older spelling of kiln::log.
void KLLog(const char* format, ...) KL_FORMAT_PRINTF(1, 2);
// Writes the text and a newline to standard output.
void LuaLog(const char* text);
// Does nothing on this platform.
void SendLogToWindow(const char* text);
