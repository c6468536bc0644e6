/*
 * Reads a file's version from its Windows version resource: first the size of the block, then the
 * block, then the fixed part inside it. A file without such a resource gives an error, not an
 * empty version.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "internal/app/api/update/detail/update_platform.h"
#include "pkg/sys/os_error.h"

namespace api::platform {

base::Result<std::string> fileVersion(const std::filesystem::path& file) {
  const std::string context = "version of " + pathText(file);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return sys::LastOsError(context);
  std::vector<unsigned char> info(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, info.data())) return sys::LastOsError(context);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // `fixed` points into `info`, so it is valid only while that buffer lives.
  if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
      length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != VS_FFI_SIGNATURE) {
    return base::Error::New(context + ": no fixed file information");
  }
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
         std::to_string(LOWORD(fixed->dwFileVersionLS));
}

}  // namespace api::platform
