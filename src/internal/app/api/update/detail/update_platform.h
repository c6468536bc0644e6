#pragma once

// The operating-system side of the self-update: for each stage a file per platform
// (update_<stage>_linux.cpp, update_<stage>_windows.cpp), the rest in update_linux.cpp
// and update_windows.cpp.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "internal/app/api/update/update.h"
#include "pkg/base/result.h"

namespace api::platform {

// A path as error texts show it: UTF-8.
std::string pathText(const std::filesystem::path& path);

base::Result<std::filesystem::path> executablePath();
// The first `limit` bytes of a regular file, opened without following a link and without
// waiting: a FIFO, a device, a directory or a link there is an error, as is a missing file
// (of kind kNotFound).
base::Result<std::string> readSmallFile(const std::filesystem::path& file, size_t limit);
base::Result<NewFile> createFile(const std::filesystem::path& file,
                                 const std::filesystem::path& like);
base::Error removeFile(const std::filesystem::path& file);
base::Error renameFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Whether the old process gives the executable's name to the new version (Linux: a
// rename over a running file is allowed), or the new process takes it once the old one
// has ended (Windows: a running image cannot be replaced).
extern const bool kOldProcessPassesName;
// Whether this process runs from `file`: the same file, by its identity. The identity of
// the running file is taken at the first call (an empty `file` only takes it).
bool runsFrom(const std::filesystem::path& file);
// Windows: the file opens as the start opens it (to read and run, sharing reading and
// deletion): nothing else holds it so that the start would fail. Linux: nothing to wait
// for.
base::Error openForStart(const std::filesystem::path& file);
// Whether "access denied" on a file can pass by itself: on Windows a scanner's handle
// or a deletion still pending gives it; on Linux it is a lack of rights that stays.
extern const bool kAccessDeniedMayPass;
base::Error syncDirectory(const std::filesystem::path& directory);
base::Result<SwapLock> lockSwap(const std::filesystem::path& lockFile);
base::Result<std::string> fileVersion(const std::filesystem::path& file);
// With `token` in the trial's variable, and none of the agent's other variables.
base::Result<std::unique_ptr<StartedProgram>> startProgram(const std::filesystem::path& program,
                                                           const std::string& token);
// Whether the file is where the system's package manager keeps its files (Linux: under
// /usr); never on Windows.
bool packageManaged(const std::filesystem::path& executable);
// Ends the process at once with status 0, running no destructors and no library
// shutdown code: other threads may be in the middle of a graphics driver call.
[[noreturn]] void exitNow(uint32_t status);

}  // namespace api::platform
