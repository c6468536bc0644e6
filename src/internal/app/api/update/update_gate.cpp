#include "internal/app/api/update/detail/update_gate.h"

#include "internal/app/api/update/detail/update_platform.h"
#include "pkg/base/log.h"
#include "pkg/base/strings.h"
#include "pkg/sys/writable.h"

namespace api {

bool SelfUpdateGate::Allows(const std::filesystem::path& executable) {
  if (packageManaged_(executable) || !writable_(executable.parent_path())) {
    if (!told_.exchange(true)) logging::Print("update left to the package manager");
    return false;
  }
  const auto why = notOwn_(executable);
  if (!why) return true;
  if (!told_.exchange(true))
    logging::Printf("update left alone: %s", base::EscapeControl(*why).c_str());
  return false;
}

bool LeftToInstaller(const std::filesystem::path& executable) {
  // A per-machine install is its installer's to update, also where this process could
  // write (an elevated administrator's session).
  return platform::packageManaged(executable) || sys::UnderProgramFiles(executable);
}

bool SelfUpdateAllowed() {
  static SelfUpdateGate gate(sys::CanWriteFolder, LeftToInstaller, NotUsersOwn);
  auto exe = platform::executablePath();
  // Without its own path the update fails before it writes anything; no need to guess.
  if (!exe.ok()) return true;
  return gate.Allows(exe.value);
}

}  // namespace api
