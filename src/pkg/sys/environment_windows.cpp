#include <windows.h>

#include <vector>

#include "pkg/sys/environment.h"
#include "pkg/sys/utf.h"

namespace sys {

std::optional<std::string> TakeEnvironmentVariable(const std::string& name) {
  const std::wstring wide = ToWide(name);
  std::optional<std::string> taken;
  std::vector<wchar_t> buffer(64);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wide.c_str(), buffer.data(), DWORD(buffer.size()));
    if (n == 0) {
      // Set and empty, or not set at all.
      if (GetLastError() != ERROR_ENVVAR_NOT_FOUND) taken = std::string();
      break;
    }
    if (n < buffer.size()) {
      taken = ToUtf8(std::wstring_view(buffer.data(), n));
      break;
    }
    buffer.resize(n);  // the size it needs, with its terminating zero
  }
  // The process block is what CreateProcess hands on; it fails only for a bad name.
  (void)SetEnvironmentVariableW(wide.c_str(), nullptr);
  return taken;
}

}  // namespace sys
