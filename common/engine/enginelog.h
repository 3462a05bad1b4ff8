#pragma once
// Inside the engine's own files only: the log line macro and the printf-style
// formatting behind it.

#include <cstdarg>
#include <string>

// Formats and hands a log line to the observer; the arguments are not even
// evaluated when none is attached, so the round loop pays one test per line.
#define ENGINE_LOG(level, ...)                            \
    do {                                                  \
        if (m_state.Observer) LogFormatted((level), __VA_ARGS__); \
    } while (0)

namespace vardane {

std::string VFormat(const char* format, va_list args);

}  // namespace vardane
