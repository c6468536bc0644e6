#include "internal/app/api/update.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <thread>

#include "buildinfo.h"
#include "internal/app/api/minisign.h"
#include "internal/app/api/redact.h"
#include "internal/app/api/update_gate.h"
#include "internal/app/api/update_platform.h"
#include "internal/app/api/version.h"
#include "pkg/base/log.h"
#include "pkg/base/strings.h"
#include "pkg/sys/session_lock.h"

namespace api {
namespace {

// A minisign signature file is a few hundred bytes.
constexpr std::size_t kMaxSignatureBytes = 4096;

bool sameDigest(const std::array<uint8_t, 32>& actual, std::span<const uint8_t> expected) {
  return expected.size() == actual.size() &&
         std::equal(actual.begin(), actual.end(), expected.begin());
}

InstallResult failed(base::Error err, Outcome outcome = Outcome::Failed) {
  return InstallResult{outcome, std::move(err)};
}

InstallResult rejected(const std::string& reason, Outcome outcome = Outcome::Rejected) {
  return InstallResult{outcome, base::Error::New(reason)};
}

bool transientStatus(int status) { return status >= 500 || status == 408 || status == 429; }

// The release signature of the offer, fetched beside it before the file itself and
// checked as far as it can be without the file: made with one of the build's keys, for
// this product, platform and the offered version. A signature that cannot be had for now
// leaves the offer for the next report, without a byte of the file fetched.
InstallResult fetchSignature(const Offer& offer, const UpdateSettings& settings,
                             std::optional<ReleaseSignature>& signature) {
  auto keys = parseMinisignKeys(settings.updateKey);
  if (!keys.ok()) return rejected(keys.err.message());
  auto url = signatureUrl(offer.url);
  if (!url.ok()) return rejected("signature URL: " + url.err.message());
  Request request;
  request.method = "GET";
  request.url = url.value;
  request.limits = settings.transport->download;
  request.limits.maxBody = kMaxSignatureBytes;
  request.readBodyOnlySuccess = true;
  request.SetHeader("Cache-Control", "no-cache");
  auto sent = doRequest(std::move(request), *settings.transport);
  if (sent.err)
    return rejected("signature download: " + sent.err.message(), Outcome::RejectedForNow);
  const Response& response = *sent.value;
  if (response.status < 200 || response.status > 299) {
    return rejected("no signature at " + loggableLocation(url.value) + " (status " +
                        std::to_string(response.status) + ")",
                    transientStatus(response.status) ? Outcome::RejectedForNow : Outcome::Rejected);
  }
  if (response.bodyErr) return rejected("signature download: " + response.bodyErr.message());
  auto checked = checkReleaseSignature(keys.value, response.body,
                                       releaseComment(settings.releasePlatform, offer.version));
  if (!checked.ok()) return rejected(checked.err.message());
  signature = checked.value;
  return {};
}

// Whether the download was cut off at `limit`: announced as larger, or sent up to it.
std::optional<uint64_t> overLimit(const Response& response, uint64_t written, uint64_t limit) {
  if (!response.bodyErr) return std::nullopt;
  if (const auto length = findHeader(response.headers, "Content-Length")) {
    uint64_t announced = 0;
    const char* end = length->data() + length->size();
    if (std::from_chars(length->data(), end, announced).ptr == end && announced > limit)
      return announced;
  }
  if (written >= limit) return written;
  return std::nullopt;
}

// The declared version must be the offered one; a file that says nothing is refused too.
InstallResult checkVersion(const Offer& offer, const UpdatePaths& paths,
                           const UpdateSystem& system) {
  auto found = system.fileVersion(paths.newFile);
  if (found.ok() && compareVersion(found.value, offer.version) == 0) return {};
  return rejected("version " + (found.ok() ? found.value : std::string("none")) +
                  " is not the offered " + offer.version);
}

// A leftover of an earlier attempt goes first, so the new file is always ours alone.
base::Error clearNewFile(const UpdatePaths& paths, const UpdateSystem& system) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(paths.newFile, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) return {};
  return system.remove(paths.newFile);
}

bool present(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found;
}

// Whether a failed file operation may succeed soon: a virus scanner or an indexer holds
// the file for a moment.
bool worthRetrying(const base::Error& err) {
  return err.Is(base::ErrorKind::kInUse) ||
         (platform::kAccessDeniedMayPass && err.Is(base::ErrorKind::kAccessDenied));
}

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

// Writes the download into the new file as it arrives, hashing the same bytes.
// A legacy signature limits the file to what may be read into memory to check it: a
// larger one is refused on its announced length, before its body.
InstallResult download(const Offer& offer, std::span<const uint8_t> expectedDigest,
                       const UpdatePaths& paths, const UpdateSystem& system,
                       const UpdateSettings& settings, bool legacySignature) {
  if (base::Error err = clearNewFile(paths, system)) return failed(err);
  auto file = system.create(paths.newFile, paths.executable);
  if (!file.ok()) return failed(file.err);
  auto hash = Sha256::New();
  if (!hash.ok()) return failed(hash.err);
  Request request;
  request.method = "GET";
  request.url = offer.url;
  request.limits = settings.transport->download;
  if (legacySignature)
    request.limits.maxBody = std::min<std::size_t>(request.limits.maxBody, kMaxLegacySignedBytes);
  // An error page is not the file: it is neither kept nor taken as a wrong file.
  request.readBodyOnlySuccess = true;
  // A proxy's cache must not hand back an older file under the same URL.
  request.SetHeader("Cache-Control", "no-cache");
  uint64_t written = 0;
  request.bodySink = [&](std::string_view bytes) {
    written += bytes.size();
    if (base::Error err = hash.value.Add(bytes)) return err;
    return file.value.Write(bytes);
  };
  auto sent = doRequest(std::move(request), *settings.transport);
  if (sent.err) {
    logging::Printf("send error: %s", base::EscapeControl(sent.err.message()).c_str());
    return failed(sent.err);
  }
  const Response& response = *sent.value;
  if (!response.bodyRead)
    return failed(base::Error::New("download: status " + std::to_string(response.status)));
  if (const auto size =
          legacySignature ? overLimit(response, written, kMaxLegacySignedBytes) : std::nullopt) {
    return rejected("a legacy signature over a file of " + std::to_string(*size) +
                    " bytes: above 16 MiB only prehashed signatures (minisign's default)");
  }
  if (response.bodyErr) return failed(base::Error::Wrap("read download", response.bodyErr));
  if (base::Error err = file.value.Finish()) return failed(err);
  auto digest = hash.value.Finish();
  // A new file that cannot go now is cleared before the next download or at the next start.
  if (!digest.ok()) {
    (void)system.remove(paths.newFile);
    return failed(digest.err);
  }
  if (!sameDigest(digest.value, expectedDigest)) {
    (void)system.remove(paths.newFile);
    return rejected("checksum of the download does not match");
  }
  return {};
}

// The record of the versions whose trial failed, one "<checksum> <version>" line each,
// the version escaped; the newest last. A few are enough: a server offers one at a time.
constexpr size_t kFailedRecords = 16;

std::string failedLine(const Offer& offer) {
  std::string checksum = offer.checksum;
  for (char& c : checksum) c = base::LowerAscii(c);
  return checksum + " " + base::EscapeControl(offer.version);
}

std::vector<std::string> failedRecords(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; lines.size() < 4 * kFailedRecords && std::getline(in, line);)
    if (line.size() <= 1024) lines.push_back(line);
  return lines;
}

bool failedBefore(const Offer& offer, const UpdatePaths& paths) {
  const auto lines = failedRecords(paths.failedFile);
  return std::find(lines.begin(), lines.end(), failedLine(offer)) != lines.end();
}

// Written to a new file that then replaces the record: a crash leaves the old record or
// the new one, never half of one.
base::Error recordFailed(const Offer& offer, const UpdatePaths& paths, const UpdateSystem& system) {
  auto lines = failedRecords(paths.failedFile);
  lines.push_back(failedLine(offer));
  if (lines.size() > kFailedRecords) lines.erase(lines.begin(), lines.end() - kFailedRecords);
  std::filesystem::path next = paths.failedFile;
  next += ".next";
  (void)system.remove(next);  // one that stays makes the create fail, with its error
  auto file = system.create(next, paths.executable);
  if (!file.ok()) return file.err;
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  if (base::Error err = file.value.Write(text)) return err;
  if (base::Error err = file.value.Finish()) return err;
  return renameWithRetries(system, next, paths.failedFile);
}

std::string seconds(std::chrono::milliseconds time) {
  return std::to_string((time.count() + 999) / 1000) + " s";
}

// What a process on trial has done so far.
struct TrialProgress {
  std::atomic<bool> panelDrawn{false};
  std::atomic<bool> reportAnswered{false};
  std::atomic<bool> told{false};
};

TrialProgress& trialProgress() {
  static TrialProgress* progress = new TrialProgress;  // used until the process ends
  return *progress;
}

void tellIfCameUp() {
  TrialProgress& p = trialProgress();
  if (!OnTrial() || !p.panelDrawn || !p.reportAnswered || p.told.exchange(true)) return;
  UpdateSystem system;
  auto exe = system.executablePath();
  if (!exe.ok()) return;
  const UpdatePaths paths = updatePaths(exe.value);
  (void)system.remove(paths.upFile);  // one that stays makes the create fail, with its error
  auto file = system.create(paths.upFile, paths.executable);
  base::Error err = file.err;
  if (!err) err = file.value.Finish();
  // The process that started this one will end it when the trial time is over.
  if (err) logging::Printf("update trial: %s", base::EscapeControl(err.message()).c_str());
}

}  // namespace

bool RejectedOffers::Contains(const Offer& offer) const {
  std::lock_guard<std::mutex> lock(mu_);
  return offers_.count({offer.url, offer.checksum}) > 0;
}

void RejectedOffers::Add(const Offer& offer) {
  std::lock_guard<std::mutex> lock(mu_);
  offers_.insert({offer.url, offer.checksum});
}

// Never destroyed: the report task may still use it while the process exits.
RejectedOffers& ProcessRejectedOffers() {
  static RejectedOffers* offers = new RejectedOffers;
  return *offers;
}

UpdatePaths updatePaths(const std::filesystem::path& executable) {
  const auto sibling = [&](const char* suffix) {
    std::filesystem::path name(".");
    name += executable.filename();
    name += suffix;
    return executable.parent_path() / name;
  };
  return {executable,       sibling(".new"), sibling(".old"),
          sibling(".lock"), sibling(".up"),  sibling(".failed")};
}

std::filesystem::path nameToCarry(const std::filesystem::path& running) {
  const std::string name = running.filename().string();
  if (name.size() <= 5 || name[0] != '.' || !name.ends_with(".new")) return running;
  return running.parent_path() / name.substr(1, name.size() - 5);
}

void NewFile::PartialTraits::Free(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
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
  if (base::Error err = renameWithRetries(*this, file, executable)) return err;
  // The exchange stands even when the directory cannot be synced; only its durability waits.
  (void)syncDirectory(executable.parent_path());
  return {};
}
bool UpdateSystem::runsFrom(const Path& file) const { return platform::runsFrom(file); }
base::Error UpdateSystem::openExclusively(const Path& file) const {
  return platform::openExclusively(file);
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
  std::this_thread::sleep_for(pause);
}
UpdateSystem::Clock::time_point UpdateSystem::now() const { return Clock::now(); }
base::Result<std::unique_ptr<StartedProgram>> UpdateSystem::start(const Path& program) const {
  // The new process takes the lock once this one has ended; until then this one keeps it.
  if (sessionLock_) sessionLock_->HandOver();
  return platform::startProgram(program);
}
void UpdateSystem::keepSessionLock() const {
  if (sessionLock_) sessionLock_->Resume();
}
// The mark counts once it can be taken away: on Windows not while its maker still
// writes it.
bool UpdateSystem::cameUp(const Path& upFile) const {
  return present(upFile) && !platform::removeFile(upFile);
}
void UpdateSystem::exit() const { platform::exitNow(); }

UpdateSettings NativeUpdateSettings() {
  UpdateSettings s;
  s.updateKey = buildinfo::UpdateKey;
  s.releasePlatform = ReleasePlatform();
  return s;
}

base::Result<std::string> versionFromMarker(std::string_view bytes) {
  std::string found;
  for (size_t at = bytes.find(kVersionMarkerPrefix); at != std::string_view::npos;
       at = bytes.find(kVersionMarkerPrefix, at + 1)) {
    const size_t start = at + kVersionMarkerPrefix.size();
    const size_t end = bytes.find_first_not_of("0123456789.", start);
    // The marker is a C string: digits and dots up to its terminating zero byte.
    if (end == std::string_view::npos || end == start || bytes[end] != '\0') continue;
    const std::string_view version = bytes.substr(start, end - start);
    if (!found.empty() && found != version)
      return base::Error::New("the file names several versions");
    found = version;
  }
  if (found.empty()) return base::Error::New("the file names no version");
  return found;
}

base::Result<std::string> versionFromMarkerFile(const std::filesystem::path& file) {
  // A marker is its prefix, at most 63 digits and dots, and a zero byte. One that starts
  // in the last `overlap` bytes of the window is looked at with the next piece, so that
  // none is cut in two.
  constexpr size_t overlap = kVersionMarkerPrefix.size() + 64;
  std::ifstream in(file, std::ios::binary);
  if (!in) return base::Error::New("read " + file.string());
  std::vector<char> piece(size_t(1) << 16);
  std::string window;
  std::string found;
  for (bool end = false; !end;) {
    in.read(piece.data(), std::streamsize(piece.size()));
    if (in.bad()) return base::Error::New("read " + file.string());
    end = in.eof();
    window.append(piece.data(), size_t(in.gcount()));
    const size_t limit = end ? window.size() : window.size() - std::min(window.size(), overlap);
    for (size_t at = window.find(kVersionMarkerPrefix); at < limit;
         at = window.find(kVersionMarkerPrefix, at + 1)) {
      // One marker alone: up to its zero byte, if that comes soon enough.
      const size_t end = window.find('\0', at + kVersionMarkerPrefix.size());
      if (end == std::string::npos || end - at >= overlap) continue;
      auto one = versionFromMarker(std::string_view(window).substr(at, end - at + 1));
      if (!one.ok()) continue;
      if (!found.empty() && found != one.value)
        return base::Error::New("the file names several versions");
      found = one.value;
    }
    window.erase(0, limit);
  }
  if (found.empty()) return base::Error::New("the file names no version");
  return found;
}

base::Error renameWithRetries(const UpdateSystem& system, const std::filesystem::path& from,
                              const std::filesystem::path& to) {
  return withRetries(system, [&] { return system.rename(from, to); });
}

base::Result<std::vector<uint8_t>> decodeHex(std::string_view text) {
  if (text.size() % 2 != 0) return base::Error::New("hex text of odd length");
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = base::HexDigit(text[i]);
    const int lo = base::HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return base::Error::New("not a hexadecimal digit");
    bytes.push_back(uint8_t(hi * 16 + lo));
  }
  return bytes;
}

bool isSha256Text(std::string_view checksum) {
  return checksum.size() == 64 && std::all_of(checksum.begin(), checksum.end(),
                                              [](char c) { return base::HexDigit(c) >= 0; });
}

base::Result<std::array<uint8_t, 32>> sha256(std::string_view bytes) {
  auto hash = Sha256::New();
  if (!hash.ok()) return hash.err;
  if (base::Error err = hash.value.Add(bytes)) return err;
  return hash.value.Finish();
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
  // Below, as in the download: a new file that cannot go now is cleared before the next
  // download or at the next start.
  if (InstallResult got = download(offer, expectedDigest, paths, system, settings, legacy); got.err)
    return got;
  if (signature) {
    if (base::Error err = verifyReleaseFile(*signature, paths.newFile)) {
      (void)system.remove(paths.newFile);
      return rejected(err.message());
    }
  }
  if (InstallResult version = checkVersion(offer, paths, system); version.err) {
    (void)system.remove(paths.newFile);
    return version;
  }
  // Whatever slow thing a scanner does with the new file, it does before the start.
  if (base::Error err =
          withRetries(system, [&] { return system.openExclusively(paths.newFile); })) {
    (void)system.remove(paths.newFile);
    return failed(err);
  }
  return {};
}

InstallResult tryNewVersion(const Offer& offer, const UpdatePaths& paths,
                            const UpdateSystem& system, const UpdateSettings& settings) {
  (void)system.remove(paths.upFile);  // a mark left from an earlier trial says nothing
  std::string why;
  auto started = system.start(paths.newFile);
  if (!started.ok()) {
    why = "it could not be started: " + started.err.message();
  } else {
    const auto deadline = system.now() + settings.trialTime;
    std::optional<UpdateSystem::Clock::time_point> settled;
    for (;;) {
      if (!settled && system.cameUp(paths.upFile)) settled = system.now() + settings.settleTime;
      if (const auto status = started.value->exitStatus()) {
        why = "it ended with status " + std::to_string(*status) + (settled ? " once up" : "");
        break;
      }
      // Up, and still running a little later: a mark written just before a crash is not.
      if (settled && system.now() >= *settled) break;
      if (!settled && system.now() >= deadline) {
        why = "it did not come up within " + seconds(settings.trialTime);
        break;
      }
      system.sleep(kTrialPoll);
    }
  }
  (void)system.remove(paths.upFile);  // one that stays goes before the next trial
  if (why.empty()) {
    // The new version has come up: it takes the executable's name, in one step. Where
    // the running old file cannot be replaced (Windows), the new process does that once
    // this one has ended; it does the same when this step fails here.
    if (base::Error err = system.passName(paths.newFile, paths.executable))
      logging::Printf("update: %s", base::EscapeControl(err.message()).c_str());
    return {};
  }
  // Nothing was renamed: the new process ends and its file goes.
  if (started.ok()) started.value->end();
  system.keepSessionLock();
  logging::Printf("update rejected: version %s did not come up: %s",
                  base::EscapeControl(offer.version).c_str(), base::EscapeControl(why).c_str());
  if (base::Error err = recordFailed(offer, paths, system))
    logging::Printf("update: record of the failed version: %s",
                    base::EscapeControl(err.message()).c_str());
  if (base::Error err = withRetries(system, [&] { return system.remove(paths.newFile); }))
    logging::Printf("update: %s", base::EscapeControl(err.message()).c_str());
  return rejected(why);
}

void doUpdate(const Offer& offer, sys::SessionLock& sessionLock) {
  if (!SelfUpdateAllowed()) return;
  doUpdate(offer, UpdateSystem(&sessionLock), NativeUpdateSettings());
}

void doUpdate(const Offer& offer, const UpdateSystem& system, const UpdateSettings& settings) {
  if (offer.url.size() < 7) return;
  // Anything but a SHA-256 digest could never match: nothing is downloaded for it.
  if (!isSha256Text(offer.checksum)) return;
  auto digest = decodeHex(offer.checksum);
  if (!digest.ok()) return;
  if (checkUrl(offer.url)) return;
  if (settings.rejected && settings.rejected->Contains(offer)) return;
  auto exe = system.executablePath();
  if (!exe.ok()) return;
  const UpdatePaths paths = updatePaths(exe.value);
  // Held until this process ends or the update is over: no other swap meanwhile.
  auto lock = system.lock(paths.lockFile);
  if (!lock.ok()) return;
  const auto remember = [&] {
    if (settings.rejected) settings.rejected->Add(offer);
  };
  // A version that failed its trial here once is not fetched again, by any later start.
  if (failedBefore(offer, paths)) {
    logging::Printf("update rejected: version %s failed its trial before",
                    base::EscapeControl(offer.version).c_str());
    remember();
    return;
  }

  InstallResult result = install(offer, digest.value, paths, system, settings);
  if (result.outcome == Outcome::Installed) {
    result = tryNewVersion(offer, paths, system, settings);
    if (result.outcome == Outcome::Installed) {
      logging::Print("stop apps");
      system.exit();
      return;
    }
    // Logged by the trial; a version that did not come up is not tried again.
    remember();
    return;
  }
  const std::string why = base::EscapeControl(result.err.message());
  switch (result.outcome) {
    case Outcome::Installed:
    case Outcome::Failed:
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

void ClearUpdateLeftovers() {
  UpdateSystem system;
  auto exe = system.executablePath();
  if (!exe.ok()) return;
  const UpdatePaths paths = updatePaths(exe.value);
  // Not while another process of this installation updates it.
  auto lock = system.lock(paths.lockFile);
  if (!lock.ok()) return;
  // A version on trial when its starter died, and the file an earlier design kept.
  for (const auto& file : {paths.newFile, paths.oldFile, paths.upFile}) {
    std::error_code ec;
    if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::regular)
      (void)system.remove(file);  // tried again at the next start
  }
}

void ReadExecutableAtStart() {
  // Read only to be kept while still true; each later caller checks what was kept.
  (void)UpdateSystem().executablePath();
  (void)platform::runsFrom({});
}

bool WaitUntilCameUp(std::chrono::milliseconds trialTime) {
  const auto deadline = std::chrono::steady_clock::now() + trialTime;
  while (!trialProgress().told) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kTrialPoll);
  }
  return true;
}

void FinishExchange() { FinishExchange(UpdateSystem()); }

void FinishExchange(const UpdateSystem& system) {
  auto exe = system.executablePath();
  if (!exe.ok()) return;
  const UpdatePaths paths = updatePaths(exe.value);
  // The mark is this process's own; a starter that died left it. One that stays goes at
  // the next start.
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
  // As in passName: the exchange stands; only its durability waits.
  (void)system.syncDirectory(paths.executable.parent_path());
  logging::Print("update: this version now runs under the executable's name");
}

bool OnTrial() {
  static const bool onTrial = platform::onTrial();
  return onTrial;
}

void TrialPanelDrawn() {
  trialProgress().panelDrawn = true;
  tellIfCameUp();
}

void TrialReportAnswered() {
  trialProgress().reportAnswered = true;
  tellIfCameUp();
}

}  // namespace api
