#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "internal/app/api/update/detail/update_platform.h"
#include "pkg/sys/os_error.h"

namespace api::platform {

std::string pathText(const std::filesystem::path& path) { return path.string(); }

base::Result<std::filesystem::path> executablePath() {
  // Read once, at start (the leftovers' clean-up asks first): once a rollback or another
  // session has replaced the file, /proc/self/exe names ".../agent (deleted)".
  static const base::Result<std::filesystem::path> path = [] {
    std::error_code ec;
    auto read = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
      return base::Result<std::filesystem::path>(
          sys::OsError("readlink /proc/self/exe", uint32_t(ec.value())));
    return base::Result<std::filesystem::path>(read.lexically_normal());
  }();
  return path;
}

base::Error removeFile(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0) return sys::LastOsError("remove " + file.string());
  return {};
}

base::Result<std::string> fileVersion(const std::filesystem::path& file) {
  return versionFromMarkerFile(file);
}

bool packageManaged(const std::filesystem::path& executable) {
  const auto normal = executable.lexically_normal();
  auto part = normal.begin();
  return normal.is_absolute() && part != normal.end() && ++part != normal.end() && *part == "usr";
}

void exitNow(uint32_t status) { std::_Exit(int(status)); }

}  // namespace api::platform
