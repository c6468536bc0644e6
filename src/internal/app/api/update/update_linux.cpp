/*
 * Answers the updater's questions about files on Linux: where the running executable lies, what a
 * small file holds, which version a file declares and whether it sits under the system's package
 * tree. The executable's path is resolved once and shared by later callers, so the first call must
 * come before any swap of the file. Failed system calls come back as errors that name the
 * operation.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "internal/app/api/update/detail/update_platform.h"
#include "pkg/base/scoped_generic.h"
#include "pkg/sys/os_error.h"

namespace api::platform {

std::string pathText(const std::filesystem::path& path) { return path.string(); }

base::Result<std::filesystem::path> executablePath() {
  // Read once, at start (the leftovers' clean-up asks first): once a rollback or another
  // session has replaced the file, /proc/self/exe names ".../agent (deleted)".
  static const base::Result<std::filesystem::path> path = [] {
    std::error_code ec;
    auto read = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A failure is kept as well: later calls return the same error without trying again.
    if (ec)
      return base::Result<std::filesystem::path>(
          sys::OsError("readlink /proc/self/exe", uint32_t(ec.value())));
    return base::Result<std::filesystem::path>(read.lexically_normal());
  }();
  return path;
}

namespace {
struct DescriptorTraits {
  static int InvalidValue() { return -1; }
  static void Free(int fd) { ::close(fd); }
};
}  // namespace

// A file longer than `limit` is cut there without an error, so the last line a caller gets may be
// incomplete.
base::Result<std::string> readSmallFile(const std::filesystem::path& file, size_t limit) {
  // O_NONBLOCK: opening a FIFO would wait for a writer.
  base::ScopedGeneric<int, DescriptorTraits> fd(
      ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!fd) return sys::LastOsError("open " + file.string());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return sys::LastOsError("stat " + file.string());
  // Checked on the open descriptor, not on the name, so the file that is read is the one that was
  // checked.
  if (!S_ISREG(st.st_mode)) return base::Error::New(file.string() + ": not a regular file");
  std::string bytes(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sys::LastOsError("read " + file.string());
    if (n == 0) break;
    got += size_t(n);
  }
  bytes.resize(got);
  return bytes;
}

base::Error removeFile(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0) return sys::LastOsError("remove " + file.string());
  return {};
}

base::Result<std::string> fileVersion(const std::filesystem::path& file) {
  return versionFromMarkerFile(file);
}

// The first component of an absolute path is "/", so the second decides: "/usr/bin/agent" and
// "/opt/../usr/bin/agent" give true, "/opt/usr/agent" false.
bool packageManaged(const std::filesystem::path& executable) {
  const auto normal = executable.lexically_normal();
  auto part = normal.begin();
  return normal.is_absolute() && part != normal.end() && ++part != normal.end() && *part == "usr";
}

void exitNow(uint32_t status) { std::_Exit(int(status)); }

}  // namespace api::platform
