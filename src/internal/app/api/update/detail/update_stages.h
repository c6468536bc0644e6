#pragma once

// What the stages of the update give each other; not for use outside the update.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/api/trust/minisign.h"
#include "internal/app/api/update/update.h"

namespace api::stage {

inline InstallResult failed(base::Error err, Outcome outcome = Outcome::Failed) {
  return InstallResult{outcome, std::move(err)};
}

inline InstallResult rejected(const std::string& reason, Outcome outcome = Outcome::Rejected) {
  return InstallResult{outcome, base::Error::New(reason)};
}

// Whether anything, even a dangling link, has the name.
bool present(const std::filesystem::path& file);

// Whether a failed file operation may succeed soon: a virus scanner or an indexer holds
// the file for a moment.
bool worthRetrying(const base::Error& err);
// Logs "update: <why>; trying again until it passes" for a cause not in `logged` yet.
void sayOnce(base::SaidCauses& logged, const base::Error& err);

// Failures of `op` that are worth retrying are tried again after kRenamePause, at most
// kRenameRetries times.
template <typename Op>
base::Error withRetries(const UpdateSystem& system, Op op) {
  for (int retry = 0;; ++retry) {
    base::Error err = op();
    if (!err || !worthRetrying(err) || retry == kRenameRetries) return err;
    system.sleep(kRenamePause);
  }
}

// The release signature of the offer, fetched before the file and checked as far as it
// can be without it.
InstallResult fetchSignature(const Offer& offer, const UpdateSettings& settings,
                             std::optional<ReleaseSignature>& signature);

// Writes the download into the new file as it arrives and checks its digest.
InstallResult download(const Offer& offer, std::span<const uint8_t> expectedDigest,
                       const UpdatePaths& paths, const UpdateSystem& system,
                       const UpdateSettings& settings, bool legacySignature);

// The declared version must be the offered one.
InstallResult checkVersion(const Offer& offer, const UpdatePaths& paths,
                           const UpdateSystem& system);

// Why a trial failed, as far as it says something about the release: it is recorded
// beside the executable (.NAME.failed), and no later start fetches that release again.
enum class TrialFault {
  NotStarted,   // the new file could not be started
  Ended,        // it ended before it came up
  EndedOnceUp,  // it came up but did not stay up
  Silent,       // it did not come up in time, while this process reached the server
};
// The cause as the log names it: "it ended before it came up".
std::string_view faultText(TrialFault fault);

// The record of the versions whose trial failed, beside the executable: the cause a
// release was recorded with, or nothing.
std::optional<TrialFault> failedBefore(const Offer& offer, const UpdatePaths& paths);
base::Error recordFailed(const Offer& offer, TrialFault fault, const UpdatePaths& paths,
                         const UpdateSystem& system);

// A random token for the mark of a trial (hexadecimal).
std::string newTrialToken();

}  // namespace api::stage
