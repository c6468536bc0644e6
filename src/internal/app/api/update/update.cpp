#include "internal/app/api/update/update.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "buildinfo.h"
#include "internal/app/api/transport/url.h"
#include "internal/app/api/trust/minisign.h"
#include "internal/app/api/trust/version.h"
#include "internal/app/api/update/detail/update_gate.h"
#include "internal/app/api/update/detail/update_stages.h"
#include "internal/supervisor/worker.h"
#include "pkg/base/log.h"
#include "pkg/base/strings.h"
#include "pkg/sys/process.h"
#include "pkg/sys/session_lock.h"

namespace api {

using stage::checkVersion;
using stage::download;
using stage::failed;
using stage::failedBefore;
using stage::fetchSignature;
using stage::rejected;
using stage::withRetries;

UpdateSettings NativeUpdateSettings() {
  UpdateSettings s;
  s.updateKey = buildinfo::UpdateKey;
  s.releasePlatform = ReleasePlatform();
  s.pendingRemoval = &ProcessPendingRemoval();
  return s;
}

InstallResult install(const Offer& offer, std::span<const uint8_t> expectedDigest,
                      const UpdatePaths& paths, const UpdateSystem& system,
                      const UpdateSettings& settings) {
  std::optional<ReleaseSignature> signature;
  if (!settings.updateKey.empty()) {
    if (InstallResult fetched = fetchSignature(offer, settings, signature); fetched.err)
      return fetched;
  }
  const bool legacy = signature && !signature->prehashed;
  // A download may use the processor for a while: the supervisor's guard leaves it alone.
  sys::TellParent(supervisor::kDownloadStarts);
  InstallResult got = download(offer, expectedDigest, paths, system, settings, legacy);
  sys::TellParent(supervisor::kDownloadEnds);
  if (got.err) return got;
  // The checks read the file by path while the download's hold keeps others from
  // changing it; a file that fails them goes, once the hold has let it go.
  const auto discard = [&](InstallResult why) {
    got.file.Release();
    (void)system.remove(paths.newFile);
    return why;
  };
  if (signature) {
    if (base::Error err = verifyReleaseFile(*signature, paths.newFile))
      return discard(rejected(err.message()));
  }
  if (InstallResult version = checkVersion(offer, paths, system); version.err)
    return discard(std::move(version));
  // Whatever slow thing a scanner does with the new file, it does before the start.
  if (base::Error err = withRetries(system, [&] { return system.openForStart(paths.newFile); })) {
    InstallResult held = failed(err);
    held.downloaded = true;
    return discard(std::move(held));
  }
  return got;
}

void doUpdate(const Offer& offer, sys::SessionLock& sessionLock,
              std::function<bool()> reachServer) {
  if (!SelfUpdateAllowed()) return;
  UpdateSettings settings = NativeUpdateSettings();
  settings.reachServer = std::move(reachServer);
  doUpdate(offer, UpdateSystem(&sessionLock), settings);
}

void doUpdate(const Offer& offer, const UpdateSystem& system, const UpdateSettings& settings) {
  if (offer.url.size() < 7) return;
  // Anything but a SHA-256 digest could never match: nothing is downloaded for it.
  if (!isSha256Text(offer.checksum)) return;
  auto digest = decodeHex(offer.checksum);
  if (!digest.ok()) return;
  if (checkUrl(offer.url)) return;
  if (settings.rejected && settings.rejected->Contains(offer)) return;
  if (settings.deferred && settings.deferred->Waiting(offer, system.now())) return;
  auto exe = system.executablePath();
  if (!exe.ok()) return;
  const UpdatePaths paths = updatePaths(exe.value);
  // Held until this process ends or the update is over: no other swap meanwhile.
  auto lock = system.lock(paths.lockFile);
  if (!lock.ok()) return;
  // The file of a failed version is still held: its name is not free for a new one yet.
  if (settings.pendingRemoval && settings.pendingRemoval->Pending()) return;
  const auto remember = [&] {
    if (settings.rejected) settings.rejected->Add(offer);
  };
  // A version that failed its trial here once is not fetched again, by any later start.
  if (const auto fault = failedBefore(offer, paths)) {
    logging::Printf("update rejected: version %s failed its trial before: %s",
                    base::EscapeControl(offer.version).c_str(),
                    std::string(stage::faultText(*fault)).c_str());
    remember();
    return;
  }

  InstallResult result = install(offer, digest.value, paths, system, settings);
  if (result.outcome == Outcome::Installed) {
    NewFile verified = std::move(result.file);
    result = tryNewVersion(offer, paths, system, settings, std::move(verified));
    if (result.outcome == Outcome::Installed) {
      logging::Print("stop apps");
      system.exit();
      return;
    }
    // Logged by the trial; a version that did not come up is not tried again, one whose
    // trial found no server waits, one whose trial could not begin is tried again.
    if (result.outcome == Outcome::Rejected) remember();
    if (result.outcome == Outcome::RejectedForNow && settings.deferred)
      settings.deferred->Defer(offer, system.now() + kNoServerPause);
    return;
  }
  const std::string why = base::EscapeControl(result.err.message());
  switch (result.outcome) {
    case Outcome::Installed:
      break;
    case Outcome::Failed:
      // Tried again at the next report: a cause that stays is said once.
      if (!result.logged && (!settings.loggedFailures || settings.loggedFailures->First(why)))
        logging::Printf("update: %s", why.c_str());
      // The whole file came: it is not fetched again at every report.
      if (result.downloaded && settings.deferred)
        (void)settings.deferred->Backoff(offer, system.now());  // the pause it returns is kept
      break;
    case Outcome::Rejected:
      logging::Printf("update rejected: %s", why.c_str());
      remember();
      break;
    case Outcome::RejectedForNow:
      logging::Printf("update rejected: %s", why.c_str());
      break;
  }
}

}  // namespace api
