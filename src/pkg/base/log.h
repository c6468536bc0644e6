#pragma once

// The process log: every line goes to standard error behind the local date and time
// ("2026/12/15 09:04:05 "). A line break is added unless the message ends with one.
// Lines written from several threads never interleave. There are no levels.
//
// A process started without standard error (as the Windows shell starts a Run-key entry)
// writes the same lines to a log file instead, so that they are not lost.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/base/strformat.h"

namespace logging {

void Print(std::string_view message);
void Printf(const char* format, ...) BASE_PRINTF_FORMAT(1, 2);

// Writes the line, then ends the process with exit status 1 (or the one set here: a
// supervised worker's, which its supervisor tells from a crash).
void SetFatalExitStatus(int status);
[[noreturn]] void Fatal(std::string_view message);
[[noreturn]] void Fatalf(const char* format, ...) BASE_PRINTF_FORMAT(1, 2);

// The complete line for a message logged at the given local time.
std::string FormatLine(const std::tm& local, std::string_view message);

// Where the complete lines go. Write is called with one whole line at a time and never
// from two threads at once. A sink that cannot write drops the line: logging never
// stops the process.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view line) = 0;
};

// Standard error, as long as the process has one; otherwise the file at DefaultLogPath;
// otherwise nowhere.
std::unique_ptr<Sink> ChooseSink();

// Chooses the sink now. The process entry calls it first, before anything else can
// take the place of a closed standard error.
void Start();

// Replaces the sink the lines go to and returns the one it replaced.
std::unique_ptr<Sink> SetSink(std::unique_ptr<Sink> sink);

std::unique_ptr<Sink> StandardErrorSink();

inline constexpr uint64_t kLogFileCap = 1 << 20;

// Appends each line to `file`, creating its folder when needed. A line that would take
// the file past `cap` bytes first renames it to `file` + ".1", replacing an older one.
// The file is opened only for each line, so a person can read, rotate or delete it at
// any time.
std::unique_ptr<Sink> FileSink(std::filesystem::path file, uint64_t cap = kLogFileCap);

// False when the process has no usable standard error.
bool StandardErrorIsOpen();
// Whether the log chose standard error at start (descriptor 2 may be a placeholder since).
bool WritesToStandardError();

// Windows: %LOCALAPPDATA%\Quorvel Agent\agent.log. Linux:
// $XDG_STATE_HOME/quorvel-agent/agent.log, by default ~/.local/state/quorvel-agent/agent.log.
// Empty when there is no such place.
std::filesystem::path DefaultLogPath();

}  // namespace logging
