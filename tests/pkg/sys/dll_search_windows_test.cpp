// The DLL search order set at process start: bare names resolve in the system directory
// only, and where the call is missing every late-loaded system DLL is there already.

#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "pkg/sys/dll_search_windows.h"

namespace sys {
namespace {

std::wstring lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::wstring systemDirectory() {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  return lower(std::wstring(buffer, n));
}

std::wstring modulePath(HMODULE module) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH);
  return lower(std::wstring(buffer, n));
}

std::wstring besideTheTest(const wchar_t* name) {
  std::wstring path = modulePath(nullptr);
  return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

// Runs before the search order is restricted (the order of the cases is fixed).
TEST(DllSearch, A_WithoutTheCallTheSystemDllsAreLoadedFromTheSystemDirectory) {
  EXPECT_FALSE(detail::RestrictDllSearchWith(nullptr));
  const std::wstring system = systemDirectory();
  for (const std::wstring& dll : detail::LateLoadedDlls()) {
    if (GetFileAttributesW((system + L"\\" + dll).c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    HMODULE loaded = GetModuleHandleW(dll.c_str());
    ASSERT_NE(loaded, nullptr) << std::string(dll.begin(), dll.end());
    EXPECT_EQ(modulePath(loaded).rfind(system + L"\\", 0), 0u)
        << std::string(dll.begin(), dll.end());
  }
}

TEST(DllSearch, B_ADllBesideTheProgramIsNotFoundByName) {
  const std::wstring planted = besideTheTest(L"planted_dll.dll");
  ASSERT_NE(GetFileAttributesW(planted.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the build puts planted_dll.dll beside the test";
  RestrictDllSearch();
  EXPECT_EQ(LoadLibraryW(L"planted_dll.dll"), nullptr);
  HMODULE byPath = LoadLibraryW(planted.c_str());
  EXPECT_NE(byPath, nullptr) << "a loadable DLL";
  if (byPath != nullptr) FreeLibrary(byPath);
}

}  // namespace
}  // namespace sys
