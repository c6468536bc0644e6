#include <windows.h>

#include <string>

#include "pkg/sys/writable.h"

namespace sys {

// Access lists are too rich to evaluate by hand: try what the update would do, create
// a file there, and let it vanish when closed.
bool CanWriteFolder(const std::filesystem::path& folder) {
  const std::wstring probe =
      (folder / (L".write-check-" + std::to_wstring(GetCurrentProcessId()))).native();
  HANDLE file = CreateFileW(
      probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  CloseHandle(file);
  return true;
}

}  // namespace sys
