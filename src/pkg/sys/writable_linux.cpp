#include <fcntl.h>
#include <unistd.h>

#include "pkg/sys/writable.h"

namespace sys {

// The effective ids decide, as they do for the rename itself; a read-only mount
// answers EROFS even to root.
bool CanWriteFolder(const std::filesystem::path& folder) {
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace sys

namespace sys {

bool UnderProgramFiles(const std::filesystem::path&) { return false; }

}  // namespace sys
