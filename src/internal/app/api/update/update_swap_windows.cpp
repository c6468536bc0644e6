#include <windows.h>

#include <optional>
#include <string>

#include "internal/app/api/update/detail/update_platform.h"
#include "pkg/sys/handle_windows.h"
#include "pkg/sys/os_error.h"

namespace api::platform {

base::Error renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return sys::LastOsError("rename " + pathText(from) + " " + pathText(to));
  return {};
}

const bool kOldProcessPassesName = false;

namespace {

struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> fileId(const std::filesystem::path& file) {
  // No access asked for: a running image or a file held by a scanner opens all the same.
  const sys::UniqueHandle handle(CreateFileW(file.c_str(), 0,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle || !GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

}  // namespace

bool runsFrom(const std::filesystem::path& file) {
  // The module's name stays what it was at start, also once the file has been renamed:
  // its identity is taken while the name is sure to be its own. Process-wide, as the
  // process's file is; trivially destructible, so safe at the process's end.
  static const std::optional<FileId> self = [] {
    auto path = executablePath();
    return path.ok() ? fileId(path.value) : std::nullopt;
  }();
  if (file.empty() || !self) return false;
  return fileId(file) == self;
}

// The start opens the image to read and run it, sharing reading and deletion: it fails
// while another handle writes the file or lets others not read it. The update's own hold
// (reading, sharing reading) passes, and it has let other programs only read since the
// file was created; so what this waits for is what share modes do not govern, such as a
// scanner's filter that refuses opens while it scans a new executable.
base::Error openForStart(const std::filesystem::path& file) {
  const sys::UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_EXECUTE,
                                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return sys::LastOsError("open " + pathText(file));
  return {};
}

// Virus scanners and indexers open new executables for a moment; a file they hold, or
// one whose deletion is still pending, gives ERROR_ACCESS_DENIED as well as a sharing
// violation.
const bool kAccessDeniedMayPass = true;

// MOVEFILE_WRITE_THROUGH already made the renames durable.
base::Error syncDirectory(const std::filesystem::path&) { return {}; }

// The lock file open with no sharing at all: another agent's open fails with a sharing
// violation (in use) while this one holds it, and the handle goes with this process. A
// link in its place is opened as itself, not followed; the handle is not inherited.
base::Result<SwapLock> lockSwap(const std::filesystem::path& lockFile) {
  const HANDLE handle =
      CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return sys::LastOsError("lock " + pathText(lockFile));
  return SwapLock(reinterpret_cast<intptr_t>(handle));
}

}  // namespace api::platform

namespace api {

void SwapLockTraits::Free(intptr_t lock) { CloseHandle(reinterpret_cast<HANDLE>(lock)); }

}  // namespace api
