#include "pkg/sys/dll_search.h"

namespace sys {

// The dynamic loader searches only the system's paths (no rpath of the program's own).
void RestrictDllSearch() {}

}  // namespace sys
