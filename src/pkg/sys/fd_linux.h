#pragma once

// An owner for a file descriptor that has to be closed on every way out. Linux only.

#include <unistd.h>

#include "pkg/base/scoped_generic.h"

namespace sys {

struct FdTraits {
  static int InvalidValue() { return -1; }
  static bool IsValid(int fd) { return fd >= 0; }
  static void Free(int fd) { (void)::close(fd); }
};
using UniqueFd = base::ScopedGeneric<int, FdTraits>;

}  // namespace sys
