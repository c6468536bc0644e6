#include "internal/app/api/update/detail/update_system.h"

#include "internal/app/api/update/detail/update_platform.h"
#include "internal/app/api/update/detail/update_stages.h"
#include "internal/supervisor/worker.h"
#include "pkg/interval/interval.h"

namespace api {
namespace {

// Raised once, when the process is about to end; never destroyed, as a thread may still
// be pausing on it while the process exits.
interval::Signal& processStop() {
  static interval::Signal* stop = new interval::Signal;
  return *stop;
}

}  // namespace

void StopUpdateRetries() { processStop().Raise(); }

bool stage::present(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found;
}

base::Result<UpdateSystem::Path> UpdateSystem::executablePath() const {
  auto running = platform::executablePath();
  // A version on trial runs from the new file; it works for the executable's name.
  if (running.ok() && OnTrial()) return nameToCarry(running.value);
  return running;
}
base::Result<NewFile> UpdateSystem::create(const Path& file, const Path& like) const {
  return platform::createFile(file, like);
}
base::Error UpdateSystem::remove(const Path& file) const { return platform::removeFile(file); }
base::Error UpdateSystem::rename(const Path& from, const Path& to) const {
  return platform::renameFile(from, to);
}
base::Error UpdateSystem::passName(const Path& file, const Path& executable) const {
  if (!platform::kOldProcessPassesName) return {};
  if (base::Error err = keepRenaming(*this, file, executable)) return err;
  // The exchange stands even when the directory cannot be synced; only its durability waits.
  (void)syncDirectory(executable.parent_path());
  return {};
}
bool UpdateSystem::runsFrom(const Path& file) const { return platform::runsFrom(file); }
base::Error UpdateSystem::openForStart(const Path& file) const {
  return platform::openForStart(file);
}
base::Error UpdateSystem::syncDirectory(const Path& directory) const {
  return platform::syncDirectory(directory);
}
base::Result<SwapLock> UpdateSystem::lock(const Path& lockFile) const {
  return platform::lockSwap(lockFile);
}
base::Result<std::string> UpdateSystem::fileVersion(const Path& file) const {
  return platform::fileVersion(file);
}
void UpdateSystem::sleep(std::chrono::milliseconds pause) const {
  processStop().Wait([] { return false; }, Clock::now() + pause);
}
bool UpdateSystem::stopping() const { return processStop().Raised(); }
UpdateSystem::Clock::time_point UpdateSystem::now() const { return Clock::now(); }
base::Result<std::unique_ptr<StartedProgram>> UpdateSystem::start(const Path& program) const {
  // The new process takes the lock once this one has ended; until then this one keeps it.
  if (sessionLock_) sessionLock_->HandOver();
  auto exe = executablePath();
  if (!exe.ok()) return exe.err;
  // The token makes the new process a trial: the variable alone makes none.
  const Path mark = updatePaths(exe.value).trialFile;
  const std::string token = stage::newTrialToken();
  (void)remove(mark);
  auto file = create(mark, exe.value);
  base::Error err = file.err;
  if (!err) err = file.value.Write(token);
  if (!err) err = file.value.Finish();
  if (err) return base::Error::Wrap("the trial's mark", err);
  file.value.Release();
  return platform::startProgram(program, token);
}
void UpdateSystem::keepSessionLock() const {
  if (sessionLock_) sessionLock_->Resume();
}
// The mark counts once it can be taken away: on Windows not while its maker still
// writes it.
bool UpdateSystem::cameUp(const Path& upFile) const {
  return stage::present(upFile) && !platform::removeFile(upFile);
}
void UpdateSystem::exit() const { platform::exitNow(supervisor::kUpdated); }
void ExitNow(uint32_t status) { platform::exitNow(status); }

}  // namespace api
