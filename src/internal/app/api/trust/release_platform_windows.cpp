#include "internal/app/api/trust/minisign.h"

namespace api {

// The Windows build is made for x86-64 only.
std::string ReleasePlatform() { return "windows-x86_64"; }

}  // namespace api
