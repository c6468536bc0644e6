#include "internal/app/api/update_platform.h"
#include "internal/app/api/update_stages.h"
#include "pkg/base/log.h"
#include "pkg/base/strings.h"

namespace api {

bool stage::worthRetrying(const base::Error& err) {
  return err.Is(base::ErrorKind::kInUse) ||
         (platform::kAccessDeniedMayPass && err.Is(base::ErrorKind::kAccessDenied));
}

base::Error renameWithRetries(const UpdateSystem& system, const std::filesystem::path& from,
                              const std::filesystem::path& to) {
  return stage::withRetries(system, [&] { return system.rename(from, to); });
}

void FinishExchange() { FinishExchange(UpdateSystem()); }

void FinishExchange(const UpdateSystem& system) {
  auto exe = system.executablePath();
  if (!exe.ok()) return;
  const UpdatePaths paths = updatePaths(exe.value);
  // The mark is this process's own; a starter that died left it.
  (void)system.remove(paths.upFile);
  // Passed already: the old process renamed this file (Linux), or a start of the old
  // version removed it while this one was not up yet.
  if (!system.runsFrom(paths.newFile)) return;
  auto lock = system.lock(paths.lockFile);
  if (!lock.ok()) {
    logging::Printf("update: %s", base::EscapeControl(lock.err.message()).c_str());
    return;
  }
  if (base::Error err = renameWithRetries(system, paths.newFile, paths.executable)) {
    logging::Printf("update: %s", base::EscapeControl(err.message()).c_str());
    return;
  }
  (void)system.syncDirectory(paths.executable.parent_path());
  logging::Print("update: this version now runs under the executable's name");
}

}  // namespace api
