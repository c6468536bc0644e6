#include <windows.h>

#include <string>

#include "pkg/sys/dll_search_windows.h"

namespace sys {
namespace detail {

// Not in older SDK headers; the values of the Windows 8 SDK.
constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

const std::vector<std::wstring>& LateLoadedDlls() {
  static const std::vector<std::wstring> dlls = {L"winmm.dll", L"dwmapi.dll",   L"shcore.dll",
                                                 L"ntdll.dll", L"opengl32.dll", L"user32.dll",
                                                 L"gdi32.dll"};
  return dlls;
}

bool RestrictDllSearchWith(SetDefaultDllDirectoriesFn setDefault) {
  if (setDefault != nullptr && setDefault(kSearchSystem32) != 0) return true;
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  const std::wstring system(buffer, length);
  // Held for the life of the process; one the system lacks (shcore before Windows 8.1) is
  // simply not there later either.
  for (const std::wstring& dll : LateLoadedDlls())
    (void)LoadLibraryW((system + L"\\" + dll).c_str());
  return false;
}

}  // namespace detail

void RestrictDllSearch() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto setDefault = reinterpret_cast<detail::SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  // Which way it went is for the tests: either way the search is as tight as it can be.
  (void)detail::RestrictDllSearchWith(setDefault);
}

}  // namespace sys
