#include <filesystem>

#include "internal/app/api/update/detail/update_gate.h"
#include "internal/app/api/update/detail/update_platform.h"
#include "internal/app/api/update/detail/update_stages.h"

namespace api {

void ClearUpdateLeftovers() {
  UpdateSystem system;
  auto exe = system.executablePath();
  if (!exe.ok()) return;
  // An installer's folder holds no leftovers of ours, and gets no lock file either.
  if (LeftToInstaller(exe.value)) return;
  const UpdatePaths paths = updatePaths(exe.value);
  // Not while another process of this installation updates it.
  auto lock = system.lock(paths.lockFile);
  if (!lock.ok()) return;
  // A version on trial when its starter died, and the file an earlier design kept.
  // Its mark goes too: a version on trial that finds it gone knows this one runs.
  for (const auto& file : {paths.newFile, paths.oldFile, paths.upFile, paths.trialFile}) {
    std::error_code ec;
    if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::regular)
      (void)system.remove(file);
  }
}

void ReadExecutableAtStart() {
  (void)UpdateSystem().executablePath();
  (void)platform::runsFrom({});
}

}  // namespace api
