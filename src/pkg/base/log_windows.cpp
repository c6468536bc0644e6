// The log's Windows side: the standard error handle and a file under the user's local
// application data.

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <system_error>

#include "pkg/base/log_platform.h"

namespace logging::platform {
namespace {

HANDLE handleOf(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

AppendFile::AppendFile(const std::filesystem::path& file)
    : handle_(reinterpret_cast<intptr_t>(
          CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr))) {}

// A failed close has no log left to be told in.
void AppendFile::HandleTraits::Free(intptr_t handle) { (void)CloseHandle(handleOf(handle)); }

uint64_t AppendFile::Size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handleOf(handle_.get()), &size)) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

void AppendFile::Append(std::string_view bytes) {
  // One write: with append-only access the line lands whole at the end.
  DWORD written = 0;
  (void)WriteFile(handleOf(handle_.get()), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                  nullptr);
}

bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void MakeFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
}

bool StandardErrorIsOpen() {
  const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  return GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// Handles are never reused as the standard error handle.
void HoldStandardErrorPlace() {}

std::filesystem::path DefaultLogPath() {
  PWSTR folder = nullptr;
  std::filesystem::path file;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder) == S_OK) {
    file = std::filesystem::path(folder) / L"Quorvel Agent" / L"agent.log";
  }
  CoTaskMemFree(folder);
  return file;
}

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  (void)localtime_s(&local, &when);  // failing, the time stays all zero
  return local;
}

}  // namespace logging::platform
