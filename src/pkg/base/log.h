#pragma once

// The process log: every line goes to standard error behind the local date and time
// ("2026/12/15 09:04:05 "). A line break is added unless the message ends with one.
// Lines written from several threads never interleave. There are no levels.

#include <ctime>
#include <string>
#include <string_view>

#include "pkg/base/strformat.h"

namespace logging {

void Print(std::string_view message);
void Printf(const char* format, ...) BASE_PRINTF_FORMAT(1, 2);

// Writes the line, then ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view message);
[[noreturn]] void Fatalf(const char* format, ...) BASE_PRINTF_FORMAT(1, 2);

// The complete line for a message logged at the given local time.
std::string FormatLine(const std::tm& local, std::string_view message);

}  // namespace logging
