#pragma once

// The self-update: the release signature, the download with its SHA-256 check, the
// version the file declares, the trial of the new version under its own name beside the
// executable, and the exchange of names once it has come up.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "buildinfo.h"
#include "internal/app/api/http.h"
#include "pkg/base/result.h"
#include "pkg/base/scoped_generic.h"
#include "pkg/sys/session_lock.h"

namespace api {

// What a server answer offers.
struct Offer {
  std::string version;
  std::string url;
  std::string checksum;
};

// The files of one installation, in one directory: NAME; .NAME.new, the download, from
// which the new version runs on trial; .NAME.lock; .NAME.up, made by a version on trial
// once it has come up; .NAME.failed, the versions whose trial failed (with .NAME.failed.next
// while it is rewritten). .NAME.old is only ever a leftover of an earlier release.
// A new one goes into update_files.h too: the installers remove what that lists.
struct UpdatePaths {
  std::filesystem::path executable;
  std::filesystem::path newFile;
  std::filesystem::path oldFile;
  std::filesystem::path lockFile;
  std::filesystem::path upFile;
  std::filesystem::path failedFile;
};
UpdatePaths updatePaths(const std::filesystem::path& executable);
// The executable's name that a process running from `running` works for: NAME for
// .NAME.new (a version on trial), the file itself otherwise.
std::filesystem::path nameToCarry(const std::filesystem::path& running);

// Offers this process turned down for what they are (their checksum, signature or
// version, or a trial that failed), by URL and checksum. Such an offer is never downloaded again: a
// server that offers a mislabelled file must not start a download loop on every desktop.
class RejectedOffers {
 public:
  bool Contains(const Offer& offer) const;
  void Add(const Offer& offer);

 private:
  mutable std::mutex mu_;
  std::set<std::pair<std::string, std::string>> offers_;
};
RejectedOffers& ProcessRejectedOffers();

// A file being written: created new, filled piece by piece, then flushed to the disk and
// closed by Finish. One that is dropped unfinished is removed again. Move-only.
class NewFile {
 public:
  // A descriptor on Linux, a HANDLE on Windows; -1 (INVALID_HANDLE_VALUE) holds none.
  struct HandleTraits {
    static intptr_t InvalidValue() { return -1; }
    static void Free(intptr_t handle);  // the platform's close
  };
  using Handle = base::ScopedGeneric<intptr_t, HandleTraits>;

  NewFile() = default;
  NewFile(std::filesystem::path path, Handle handle)
      : handle_(std::move(handle)), partial_(std::move(path)) {}
  NewFile(NewFile&&) noexcept = default;
  NewFile& operator=(NewFile&&) noexcept = default;
  // An open file cannot be deleted on Windows: the handle goes first.
  ~NewFile() { handle_.reset(); }

  base::Error Write(std::string_view bytes);
  base::Error Finish();

 private:
  // A file not finished yet, removed when it is dropped: a full disk or a broken
  // download must not keep a partial copy.
  struct PartialTraits {
    static std::filesystem::path InvalidValue() { return {}; }
    static bool IsValid(const std::filesystem::path& path) { return !path.empty(); }
    static void Free(const std::filesystem::path& path);
  };

  // In this order: moving one into another closes its file before removing it.
  Handle handle_;
  base::ScopedGeneric<std::filesystem::path, PartialTraits> partial_;
};

// A SHA-256 digest computed piece by piece. Move-only.
class Sha256 {
 public:
  // The platform's digest, defined in its own source with the deleter.
  struct State;
  struct Delete {
    void operator()(State* state) const;
  };
  using StatePtr = std::unique_ptr<State, Delete>;
  static base::Result<Sha256> New();
  Sha256() = default;  // computes nothing; New makes one that does

  base::Error Add(std::string_view bytes);
  base::Result<std::array<uint8_t, 32>> Finish();

 private:
  explicit Sha256(StatePtr state) : state_(std::move(state)) {}
  StatePtr state_;
};

// The lock that keeps the swaps of two processes apart, held as long as this object
// lives: a descriptor holding a flock on Linux; on Windows none is ever held (the
// exclusive new file keeps the swaps apart). Move-only; an empty one holds nothing.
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
  // Succeeds once nothing else holds the file open (Windows; always at once on Linux).
  virtual base::Error openExclusively(const Path& file) const;
  // Makes the renames in the directory durable (fsync of the directory on Linux).
  virtual base::Error syncDirectory(const Path& directory) const;
  // Takes the swap lock (a flock on `lockFile` on Linux; nothing on Windows, where the
  // exclusive new file does the same). Fails at once when another process holds it.
  virtual base::Result<SwapLock> lock(const Path& lockFile) const;
  // The version the file declares: FileVersion of its version resource on Windows, the
  // version marker in its bytes on Linux.
  virtual base::Result<std::string> fileVersion(const Path& file) const;
  virtual void sleep(std::chrono::milliseconds pause) const;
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
  // Ends this process with exit status 0.
  virtual void exit() const;

 private:
  sys::SessionLock* sessionLock_;
};

// How long a started version has to come up: its panel drawn and its first report
// answered.
inline std::chrono::seconds TrialTime() { return std::chrono::seconds(buildinfo::TrialSeconds); }
inline constexpr std::chrono::milliseconds kTrialPoll{100};
inline constexpr std::chrono::milliseconds kSettleTime{3000};

// What an update runs with, apart from what it does to the system.
struct UpdateSettings {
  const Transport* transport = &DefaultTransport();
  // The base64 line of the minisign public key releases are signed with, or the current
  // and the next one separated by a comma; empty: no signature is asked for.
  std::string updateKey;
  // The platform a release's trusted comment must name (ReleasePlatform()).
  std::string releasePlatform;
  RejectedOffers* rejected = &ProcessRejectedOffers();
  std::chrono::milliseconds trialTime = TrialTime();
  // How long a version that said it came up must go on running to count as up.
  std::chrono::milliseconds settleTime = kSettleTime;
};
// The build's settings: its release keys and platform, the process's rejected offers.
UpdateSettings NativeUpdateSettings();

// The marker every Linux build carries in its read-only data, followed by its version.
inline constexpr std::string_view kVersionMarkerPrefix = "QUORVEL-AGENT-VERSION=";
// The version the marker in `bytes` names. Several markers with different versions, or
// none, are an error.
base::Result<std::string> versionFromMarker(std::string_view bytes);
// The same for the file's bytes, read piece by piece.
base::Result<std::string> versionFromMarkerFile(const std::filesystem::path& file);

// Renames with the retries a virus scanner makes necessary: a failure of kind kInUse
// (and kAccessDenied where the platform gives that for a file held open) is tried again
// after kRenamePause, at most kRenameRetries times.
inline constexpr int kRenameRetries = 10;
inline constexpr std::chrono::milliseconds kRenamePause{200};
base::Error renameWithRetries(const UpdateSystem& system, const std::filesystem::path& from,
                              const std::filesystem::path& to);

enum class Outcome {
  Installed,
  Failed,
  // The offer itself is unacceptable; logged as "update rejected" and not tried again.
  Rejected,
  // A rejection that says nothing about the offer (its signature could not be fetched
  // for the moment: no connection, a time-out, 408, 429 or 5xx): logged, nothing of the
  // file is fetched, and the offer is tried again at the next report.
  RejectedForNow,
};

struct InstallResult {
  Outcome outcome = Outcome::Installed;
  base::Error err;
};

// Fetches the offer's signature and checks what it says (when the build has a release
// key), then downloads the offer into the new file, hashing as the bytes come, and
// verifies it (digest, signature, declared version). Installed: the verified new file
// waits beside the executable.
InstallResult install(const Offer& offer, std::span<const uint8_t> expectedDigest,
                      const UpdatePaths& paths, const UpdateSystem& system,
                      const UpdateSettings& settings);

// Starts the verified new file where it lies, on trial, and waits until it has come up
// and still runs settleTime later, it has ended, or the trial time has passed. Installed
// when it came up: the executable's name has passed to it (or passes once this process
// has ended, on Windows). Otherwise the new process is ended, its file removed, the
// version recorded as failed and the session lock kept; nothing is renamed. Logs
// "update rejected: version <v> did not come up: <why>" then.
InstallResult tryNewVersion(const Offer& offer, const UpdatePaths& paths,
                            const UpdateSystem& system, const UpdateSettings& settings);

// In a process started on trial: tells the process that started it that this one has
// come up, once both happened (the panel drawn and a report answered with 2xx).
// Nothing in a process that is not on trial.
void TrialPanelDrawn();
void TrialReportAnswered();
// Removes what an interrupted update left behind (the new file of a trial whose starter
// died, a mark, an old file of an earlier release), unless another process of this
// installation is updating it now.
void ClearUpdateLeftovers();
// Reads what the update needs of this process while it is sure to be true: at start,
// before anything can rename or replace the running file.
void ReadExecutableAtStart();
// In a process on trial: waits until it has come up; false when `trialTime` passes first.
bool WaitUntilCameUp(std::chrono::milliseconds trialTime = TrialTime());
// In a process on trial that has come up and holds the session lock: when it still runs
// from the new file (its starter ended before the name passed, or the platform leaves
// that step to it), it takes the executable's name, replacing the old file in one step.
void FinishExchange();
void FinishExchange(const UpdateSystem& system);
// Whether this process was started on trial by its predecessor.
bool OnTrial();

// Hexadecimal text to bytes; an odd length or a non-hex character is an error.
base::Result<std::vector<uint8_t>> decodeHex(std::string_view text);
base::Result<std::array<uint8_t, 32>> sha256(std::string_view bytes);
// Whether a checksum can be a SHA-256 digest: 64 hexadecimal digits.
bool isSha256Text(std::string_view checksum);

// Downloads the offered file, and when it passes every check starts it on trial and,
// once it has come up, gives it the executable's name, logs "stop apps" and ends the
// process with status 0. A version whose trial failed before is not fetched again.
// Returns when there is nothing to do or the attempt failed.
void doUpdate(const Offer& offer, sys::SessionLock& sessionLock);
void doUpdate(const Offer& offer, const UpdateSystem& system, const UpdateSettings& settings);

}  // namespace api
