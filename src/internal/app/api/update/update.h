#pragma once

// The self-update: the release signature, the download with its SHA-256 check, the
// version the file declares, the trial of the new version under its own name beside the
// executable, and the exchange of names once it has come up.
// One source a stage: update_offer.cpp (the checks of an offer, the record of failed
// trials), update_signature.cpp, update_download.cpp, update_marker.cpp (the declared
// version), update_swap.cpp, update_trial.cpp, update_leftovers.cpp; update.cpp runs
// them in turn. The platform's parts sit beside them in *_linux.cpp and *_windows.cpp.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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
#include "internal/app/api/transport/http.h"
#include "internal/app/api/update/detail/update_system.h"
#include "internal/app/api/update/update_remembered.h"
#include "pkg/base/result.h"
#include "pkg/base/said_causes.h"
#include "pkg/sys/session_lock.h"

namespace api {

// The files of one installation, in one directory: NAME; .NAME.new, the download, from
// which the new version runs on trial; .NAME.lock; .NAME.up, made by a version on trial
// once it has come up; .NAME.failed, the versions whose trial failed (with .NAME.failed.next
// while it is rewritten); .NAME.trial, the token of the trial that runs. .NAME.old is only
// ever a leftover of an earlier release.
// A new one goes into update_files.h too: the installers remove what that lists.
struct UpdatePaths {
  std::filesystem::path executable;
  std::filesystem::path newFile;
  std::filesystem::path oldFile;
  std::filesystem::path lockFile;
  std::filesystem::path upFile;
  std::filesystem::path failedFile;
  std::filesystem::path trialFile;
};
UpdatePaths updatePaths(const std::filesystem::path& executable);
// The executable's name that a process running from `running` works for: NAME for
// .NAME.new (a version on trial), the file itself otherwise.
std::filesystem::path nameToCarry(const std::filesystem::path& running);

// How long a started version has to come up: its panel drawn and its first report
// answered.
inline std::chrono::seconds TrialTime() { return std::chrono::seconds(buildinfo::TrialSeconds); }
inline constexpr std::chrono::milliseconds kTrialPoll{100};
inline constexpr std::chrono::milliseconds kSettleTime{3000};

// What an update runs with, apart from what it does to the system.
class PendingRemoval;

struct UpdateSettings {
  const Transport* transport = &DefaultTransport();
  // The base64 line of the minisign public key releases are signed with, or the current
  // and the next one separated by a comma; empty: no signature is asked for.
  std::string updateKey;
  // The platform a release's trusted comment must name (ReleasePlatform()).
  std::string releasePlatform;
  RejectedOffers* rejected = &ProcessRejectedOffers();
  DeferredOffers* deferred = &ProcessDeferredOffers();
  // Sends a report of this process's own, now: whether the server answered it with 2xx.
  // Asked after a trial whose new version did not come up in time, to tell a release at
  // fault from a network that is. None: the release is held at fault.
  std::function<bool()> reachServer;
  LoggedFailures* loggedFailures = &ProcessLoggedFailures();
  // Where the removal of a failed version waits when something holds its file; none:
  // tried once.
  PendingRemoval* pendingRemoval = nullptr;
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

// The exchange of names is tried again for as long as the process runs, while its failure
// is one that may pass: a scanner can hold a file for minutes, and giving up could leave
// the name empty (Windows). The pauses double from kRenamePause up to kLongestRetryPause.
// Each cause is logged once, when it first occurs. The retries end when the process is
// asked to stop (StopUpdateRetries): then the last failure is returned.
inline constexpr std::chrono::milliseconds kLongestRetryPause{60000};
base::Error keepRenaming(const UpdateSystem& system, const std::filesystem::path& from,
                         const std::filesystem::path& to);
// The process is about to end: the endless retries end at once, also during a pause.
void StopUpdateRetries();

// The removal of a version whose trial failed, refused for a cause that may pass (a
// scanner holds the file). It must not hold up the reports, the agent's only road back to
// the desktop: it waits here, and each report tick (Retry) tries it again once its pause
// has passed, the pauses doubling from kRenamePause up to kLongestRetryPause as the clock
// measures them, for as long as the process runs. Each cause is logged once. An update
// waits while one is pending: the new file's name is not free yet.
class PendingRemoval {
 public:
  // Removes `paths.newFile` now; a refusal worth retrying is kept, and nothing returned.
  base::Error Start(const UpdateSystem& system, const UpdatePaths& paths);
  // Tries again, under the swap lock, when the pause has passed; nothing else.
  void Retry(const UpdateSystem& system);
  bool Pending() const;

 private:
  base::Error attempt(const UpdateSystem& system);

  mutable std::mutex mu_;
  std::optional<UpdatePaths> paths_;
  std::chrono::steady_clock::time_point due_;
  std::chrono::milliseconds pause_{};
  base::SaidCauses logged_{16};
};
// The process's own, which the report cycle retries at every tick.
PendingRemoval& ProcessPendingRemoval();
void RetryPendingRemoval();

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
  bool logged = false;  // said already, as a send error
  // Failed once the whole file had arrived: it is not fetched again at once (Backoff).
  bool downloaded = false;
  // Installed: the verified new file, held (Windows) until its start.
  NewFile file{};
};

// Fetches the offer's signature and checks what it says (when the build has a release
// key), then downloads the offer into the new file, hashing as the bytes come, and
// verifies it (digest, signature, declared version). Installed: the verified new file
// waits beside the executable, held by the result from its creation on (NewFile).
InstallResult install(const Offer& offer, std::span<const uint8_t> expectedDigest,
                      const UpdatePaths& paths, const UpdateSystem& system,
                      const UpdateSettings& settings);

// Starts the verified new file where it lies, on trial, letting the hold on it go once the
// new process has been created, and waits until it has come up
// and still runs settleTime later, it has ended, or the trial time has passed. Installed
// when it came up: the executable's name has passed to it (or passes once this process
// has ended, on Windows). Otherwise the new process is ended, its file removed, the
// version recorded as failed and the session lock kept; nothing is renamed. Logs
// "update rejected: version <v> did not come up: <why>" then. Failed, before any start,
// when a mark of an earlier trial cannot be removed: it would pass the version unproven.
InstallResult tryNewVersion(const Offer& offer, const UpdatePaths& paths,
                            const UpdateSystem& system, const UpdateSettings& settings,
                            NewFile verified);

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
// Whether this process was started on trial: the variable holds the token its starter wrote
// into .NAME.trial, and it runs from .NAME.new; anything else is an ordinary start. The
// variable is removed once read; a supervisor on trial hands TrialToken to its worker.
bool OnTrial();
inline constexpr const char* kTrialVariable = "QUORVEL_AGENT_TRIAL";
std::string TrialToken();
// Whether .NAME.trial still holds the token (an old version's start removes it); its end.
bool TrialMarkIsOurs();
void EndTrialMark();
[[noreturn]] void ExitNow(uint32_t status);  // at once, as UpdateSystem::exit does

// Hexadecimal text to bytes; an odd length or a non-hex character is an error.
base::Result<std::vector<uint8_t>> decodeHex(std::string_view text);
// Whether a checksum can be a SHA-256 digest: 64 hexadecimal digits.
bool isSha256Text(std::string_view checksum);

// Downloads the offered file, and when it passes every check starts it on trial and,
// once it has come up, gives it the executable's name, logs "stop apps" and ends the
// process with status 0. A version whose trial failed before is not fetched again.
// Returns when there is nothing to do or the attempt failed.
void doUpdate(const Offer& offer, sys::SessionLock& sessionLock,
              std::function<bool()> reachServer = nullptr);
void doUpdate(const Offer& offer, const UpdateSystem& system, const UpdateSettings& settings);

}  // namespace api
