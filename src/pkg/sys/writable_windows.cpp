#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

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
  (void)CloseHandle(file);  // the probe goes with it (delete on close); the answer stands
  return true;
}

namespace {

// The absolute, long form of a path, with "." and ".." resolved, so that one folder has
// one spelling. Parts that do not exist keep their spelling.
std::wstring fullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);
  }
  std::wstring longer(full.size() + MAX_PATH, L'\0');
  const DWORD n = GetLongPathNameW(full.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
  if (n == 0 || n >= longer.size()) return full;
  longer.resize(n);
  return longer;
}

std::wstring knownFolder(REFKNOWNFOLDERID id) {
  PWSTR found = nullptr;
  std::wstring path;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &found)) && found)
    path = fullPath(found);
  CoTaskMemFree(found);  // returns nothing; null is allowed
  return path;
}

// Windows compares file names without case; "Program Files Extra" is not inside.
bool inside(const std::wstring& file, std::wstring folder) {
  if (folder.empty()) return false;
  if (folder.back() != L'\\') folder += L'\\';
  return file.size() > folder.size() &&
         CompareStringOrdinal(file.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                              static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool UnderProgramFiles(const std::filesystem::path& file) {
  const std::wstring full = fullPath(file.native());
  if (full.empty()) return false;
  for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86}) {
    if (inside(full, knownFolder(*id))) return true;
  }
  return false;
}

}  // namespace sys
