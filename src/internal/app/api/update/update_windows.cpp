#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/app/api/update/detail/update_platform.h"
#include "pkg/sys/handle_windows.h"
#include "pkg/sys/os_error.h"
#include "pkg/sys/utf.h"

namespace api::platform {

std::string pathText(const std::filesystem::path& p) { return sys::ToUtf8(p.native()); }

base::Result<std::filesystem::path> executablePath() {
  // Long paths are read whole: the buffer grows until the name fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0) return sys::LastOsError("GetModuleFileNameW");
    if (n < buffer.size())
      return std::filesystem::path(std::wstring(buffer.data(), n)).lexically_normal();
    if (buffer.size() >= 32768) return base::Error::New("GetModuleFileNameW: path too long");
    buffer.resize(buffer.size() * 2);
  }
}

base::Result<std::string> readSmallFile(const std::filesystem::path& file, size_t limit) {
  // The link itself, never where it points; a pipe or device is no disk file.
  sys::UniqueHandle handle(CreateFileW(
      file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return sys::LastOsError("open " + pathText(file));
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return base::Error::New(pathText(file) + ": not a regular file");
  std::string bytes(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    DWORD n = 0;
    if (!ReadFile(handle.get(), bytes.data() + got, DWORD(std::min<size_t>(limit - got, 1 << 20)),
                  &n, nullptr))
      return sys::LastOsError("read " + pathText(file));
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

base::Error removeFile(const std::filesystem::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    return base::Error::New("remove " + pathText(file) + ": a directory or link is left alone");
  }
  if (!DeleteFileW(file.c_str())) return sys::LastOsError("remove " + pathText(file));
  return {};
}

bool packageManaged(const std::filesystem::path&) { return false; }

void exitNow(uint32_t status) {
  // Unlike ExitProcess, this runs no DLL detach code, which could wait forever on a lock
  // held by the render thread that was just stopped inside the OpenGL driver.
  TerminateProcess(GetCurrentProcess(), status);
  std::_Exit(int(status));
}

}  // namespace api::platform
