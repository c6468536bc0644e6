#pragma once

// The update's seam to the system: every file operation, the clock, the start of a new
// version and the end of this process. A test derives from UpdateSystem and overrides
// single operations.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "internal/app/api/update/detail/update_download.h"
#include "pkg/base/result.h"
#include "pkg/base/scoped_generic.h"
#include "pkg/sys/session_lock.h"

namespace api {

// The lock that keeps the swaps of two processes apart, held as long as this object
// lives: a descriptor holding a flock on Linux, a handle of the lock file opened with no
// sharing on Windows. Move-only; an empty one holds nothing.
struct SwapLockTraits {
  static intptr_t InvalidValue() { return -1; }
  static void Free(intptr_t lock);  // the platform's release
};
using SwapLock = base::ScopedGeneric<intptr_t, SwapLockTraits>;

// A program started on trial.
class StartedProgram {
 public:
  virtual ~StartedProgram() = default;
  // Its exit status once it has ended; nothing while it runs.
  virtual std::optional<long> exitStatus() = 0;
  // Ends it, if it still runs, and waits until it is gone.
  virtual void end() = 0;
};

// Everything the update does to the system. Each method is the platform's own
// (update_platform.h); a test derives from this class and overrides single operations,
// to make a rename fail or to watch the restart without ending the test.
class UpdateSystem {
 public:
  using Path = std::filesystem::path;
  using Clock = std::chrono::steady_clock;
  // `sessionLock`: this process's, marked handed over while a new version is on trial;
  // none where nothing holds one.
  explicit UpdateSystem(sys::SessionLock* sessionLock = nullptr) : sessionLock_(sessionLock) {}
  virtual ~UpdateSystem() = default;

  // The executable, normalised, as it was named when the process started (Linux); for a
  // version on trial the name it is to carry (nameToCarry).
  virtual base::Result<Path> executablePath() const;
  // Creates `file`, which must not exist yet (a link there is not followed). On Linux it
  // gets the permission bits of `like`.
  virtual base::Result<NewFile> create(const Path& file, const Path& like) const;
  // Removes a file. A directory or a link (reparse point) is refused on Windows.
  virtual base::Error remove(const Path& file) const;
  // Replaces an existing `to` where the system allows it, writing through to the disk.
  // The error's kind tells whether trying again may help (kInUse).
  virtual base::Error rename(const Path& from, const Path& to) const;
  // Gives the executable's name to the new version that has come up, in one step:
  // rename(2) on Linux. Nothing on Windows, where the running old file cannot be
  // replaced: the new process does it once this one has ended (FinishExchange).
  virtual base::Error passName(const Path& file, const Path& executable) const;
  // Whether this process runs from `file` (the same file, not only the same name).
  virtual bool runsFrom(const Path& file) const;
  // Succeeds when the file opens as its start opens it: no other program holds it in a way
  // that makes the start fail (Windows; the update's own hold does not; always at once on
  // Linux).
  virtual base::Error openForStart(const Path& file) const;
  // Makes the renames in the directory durable (fsync of the directory on Linux).
  virtual base::Error syncDirectory(const Path& directory) const;
  // Takes the swap lock on `lockFile` (a flock on Linux, the file opened with no sharing
  // on Windows). Fails at once, in use, when another process holds it.
  virtual base::Result<SwapLock> lock(const Path& lockFile) const;
  // The version the file declares: FileVersion of its version resource on Windows, the
  // version marker in its bytes on Linux.
  virtual base::Result<std::string> fileVersion(const Path& file) const;
  // Pauses; the process's stop (StopUpdateRetries) ends the pause early.
  virtual void sleep(std::chrono::milliseconds pause) const;
  // Whether the process has been asked to stop (StopUpdateRetries).
  virtual bool stopping() const;
  virtual Clock::time_point now() const;
  // Starts the program on trial: without arguments and without standard handles, with
  // this environment and working directory plus the mark that it is on trial; does not
  // wait. This process's session lock is marked as handed over to it.
  virtual base::Result<std::unique_ptr<StartedProgram>> start(const Path& program) const;
  // Takes the session lock back after a trial that failed.
  virtual void keepSessionLock() const;
  // Whether the program on trial has said that it came up: `upFile` exists, complete,
  // and is removed here.
  virtual bool cameUp(const Path& upFile) const;
  // Ends this process with the worker's status of an update (supervisor::kUpdated).
  virtual void exit() const;

 private:
  sys::SessionLock* sessionLock_;
};

}  // namespace api
