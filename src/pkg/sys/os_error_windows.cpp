#include <windows.h>

#include "pkg/base/strformat.h"
#include "pkg/sys/os_error.h"
#include "pkg/sys/utf.h"

namespace sys {

std::string SystemMessage(uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = ToUtf8(std::wstring_view(buffer, length));
  (void)LocalFree(buffer);  // null when FormatMessage allocated nothing
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

base::ErrorKind ErrorKindOf(uint32_t code) {
  // An HRESULT that wraps a Win32 code (0x8007xxxx) means what the code means.
  if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFFu;
  // 0x80070005 arrives here as 5, ERROR_ACCESS_DENIED; HRESULTs of other facilities keep their
  // high bits and reach the default.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return base::ErrorKind::kNotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return base::ErrorKind::kInUse;
    case ERROR_ACCESS_DENIED:
      return base::ErrorKind::kAccessDenied;
    default:
      return base::ErrorKind::kOther;
  }
}

base::Error OsError(const std::string& context, uint32_t code) {
  std::string message = SystemMessage(code);
  const std::string number = base::Sprintf("0x%08X", static_cast<unsigned>(code));
  // Code 5 gives "Access is denied (0x00000005)" on an English system; a code without text gives
  // "error 0x...".
  message = message.empty() ? "error " + number : message + " (" + number + ")";
  return base::Error::Wrap(context, base::Error::New(message, ErrorKindOf(code)));
}

base::Error LastOsError(const std::string& context) { return OsError(context, GetLastError()); }

}  // namespace sys
