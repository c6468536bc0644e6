#pragma once

// The operating-system side of the self-update, one file per platform.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "internal/app/api/update.h"
#include "pkg/base/result.h"

namespace api::platform {

base::Result<std::filesystem::path> executablePath();
base::Error writeFile(const std::filesystem::path& file, std::string_view bytes,
                      const std::filesystem::path& like);
base::Error removeFile(const std::filesystem::path& file);
FileError renameFile(const std::filesystem::path& from, const std::filesystem::path& to);
base::Error syncDirectory(const std::filesystem::path& directory);
base::Result<std::shared_ptr<void>> lockSwap(const std::filesystem::path& lockFile);
base::Result<std::string> fileVersion(const std::filesystem::path& file, std::string_view bytes);
base::Error hideFile(const std::filesystem::path& file);
base::Error startProgram(const std::filesystem::path& program);
base::Result<std::array<uint8_t, 32>> sha256(std::string_view bytes);
// Ends the process at once with status 0, running no destructors and no library
// shutdown code: other threads may be in the middle of a graphics driver call.
[[noreturn]] void exitNow();

}  // namespace api::platform
