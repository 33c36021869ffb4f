#include "base/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "network/Console.h"

namespace kiln {

namespace {

constexpr size_t kLogBufferSize = 16 * 1024;
std::atomic<Console*> g_logConsole{nullptr};
// Held while a line is handed to the console, so that once setLogConsole has
// returned no thread still uses the console it replaced (the director deletes
// it right after).
std::mutex g_logConsoleMutex;

void emitLine(const char* format, va_list args)
{
    // Formatting gets the buffer less 3 bytes: at most 16,380 characters survive.
    char* buffer = static_cast<char*>(std::malloc(kLogBufferSize));
    if (buffer == nullptr)
        return;
    va_list copy;
    va_copy(copy, args);
    int written = std::vsnprintf(buffer, kLogBufferSize - 3, format, copy);
    va_end(copy);
    if (written < 0)
    {
        // An encoding error repeats whatever the buffer size: write nothing.
        std::free(buffer);
        return;
    }
    std::strcat(buffer, "\n");

    std::fputs(buffer, stdout);
    std::fflush(stdout);

    if (g_logConsole.load(std::memory_order_acquire))
    {
        std::lock_guard<std::mutex> lock(g_logConsoleMutex);
        if (Console* console = g_logConsole.load(std::memory_order_acquire))
            console->log(buffer);
    }
    std::free(buffer);
}

} // namespace

void log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emitLine(format, args);
    va_end(args);
}

void setLogConsole(Console* console)
{
    std::lock_guard<std::mutex> lock(g_logConsoleMutex);
    g_logConsole.store(console, std::memory_order_release);
}

Console* getLogConsole()
{
    return g_logConsole.load(std::memory_order_acquire);
}

} // namespace kiln

void KLLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    kiln::emitLine(format, args);
    va_end(args);
}

void LuaLog(const char* text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void SendLogToWindow(const char*)
{
}
