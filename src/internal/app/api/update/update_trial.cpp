#include <sodium.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "internal/app/api/update/detail/update_platform.h"
#include "internal/app/api/update/detail/update_stages.h"
#include "pkg/base/log.h"
#include "pkg/base/strformat.h"
#include "pkg/base/strings.h"
#include "pkg/sys/environment.h"

namespace api {

using stage::recordFailed;
using stage::rejected;
using stage::TrialFault;

namespace {

std::string seconds(std::chrono::milliseconds time) {
  return std::to_string((time.count() + 999) / 1000) + " s";
}

// What a process on trial has done so far.
struct TrialProgress {
  std::atomic<bool> panelDrawn{false};
  std::atomic<bool> reportAnswered{false};
  std::atomic<bool> told{false};
  // Set once the mark has been written (or its write failed): only then may the process
  // say it came up, or its supervisor's exchange, which removes the mark, would come first.
  std::atomic<bool> marked{false};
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
  if (!exe.ok()) {
    p.marked = true;
    return;
  }
  const UpdatePaths paths = updatePaths(exe.value);
  (void)system.remove(paths.upFile);
  auto file = system.create(paths.upFile, paths.executable);
  base::Error err = file.err;
  if (!err) err = file.value.Finish();
  // The process that started this one will end it when the trial time is over.
  if (err) logging::Printf("update trial: %s", base::EscapeControl(err.message()).c_str());
  p.marked = true;
}

}  // namespace

InstallResult tryNewVersion(const Offer& offer, const UpdatePaths& paths,
                            const UpdateSystem& system, const UpdateSettings& settings,
                            NewFile verified) {
  // A mark left from an earlier trial says nothing, but one that stays would pass this
  // version unproven: the trial waits for a later report, the verified file goes.
  if (base::Error err = system.remove(paths.upFile); err && !err.Is(base::ErrorKind::kNotFound)) {
    logging::Printf("update: the mark of an earlier trial stays: %s",
                    base::EscapeControl(err.message()).c_str());
    verified.Release();
    (void)system.remove(paths.newFile);  // a leftover; the next download clears it anyway
    return stage::failed(err);
  }
  std::string why;
  std::optional<TrialFault> fault;
  auto started = system.start(paths.newFile);
  // Created (or not): the running image keeps its file from being written or removed.
  verified.Release();
  if (!started.ok()) {
    why = "it could not be started: " + started.err.message();
    fault = TrialFault::NotStarted;
  } else {
    const auto deadline = system.now() + settings.trialTime;
    std::optional<UpdateSystem::Clock::time_point> settled;
    for (;;) {
      if (!settled && system.cameUp(paths.upFile)) settled = system.now() + settings.settleTime;
      if (const auto status = started.value->exitStatus()) {
        why = "it ended with status " + std::to_string(*status) + (settled ? " once up" : "");
        fault = settled ? TrialFault::EndedOnceUp : TrialFault::Ended;
        break;
      }
      // Up, and still running a little later: a mark written just before a crash is not.
      if (settled && system.now() >= *settled) break;
      if (!settled && system.now() >= deadline) {
        why = "it did not come up within " + seconds(settings.trialTime);
        fault = TrialFault::Silent;
        break;
      }
      system.sleep(kTrialPoll);
    }
  }
  (void)system.remove(paths.upFile);
  if (!fault) {
    // The new version has come up: it takes the executable's name, in one step. Where
    // the running old file cannot be replaced (Windows), the new process does that once
    // this one has ended; it does the same when this step fails here.
    if (base::Error err = system.passName(paths.newFile, paths.executable))
      logging::Printf("update: %s", base::EscapeControl(err.message()).c_str());
    return {};
  }
  // Nothing was renamed: the new process ends (its worker with it) and its file goes.
  if (started.ok()) started.value->end();
  (void)system.remove(paths.trialFile);
  system.keepSessionLock();
  // Silent in time: its reports may have found no server (a roll-out's load, a VPN gone).
  // A report of this process's own tells: if it gets no answer either, the network is at
  // fault, and the release is not held against for longer than this process's pause.
  const bool networkAtFault =
      *fault == TrialFault::Silent && settings.reachServer && !settings.reachServer();
  const std::string version = base::EscapeControl(offer.version);
  if (networkAtFault) {
    logging::Printf(
        "update rejected: version %s did not come up: %s; this version reached no server "
        "either: tried again in %lld h or at the next start",
        version.c_str(), base::EscapeControl(why).c_str(),
        static_cast<long long>(kNoServerPause.count()));
  } else {
    logging::Printf("update rejected: version %s did not come up: %s", version.c_str(),
                    base::EscapeControl(why).c_str());
    if (base::Error err = recordFailed(offer, *fault, paths, system))
      logging::Printf("update: record of the failed version: %s",
                      base::EscapeControl(err.message()).c_str());
  }
  // A file that is held stays pending, retried at later report ticks: never here.
  base::Error err = settings.pendingRemoval ? settings.pendingRemoval->Start(system, paths)
                                            : system.remove(paths.newFile);
  if (err) logging::Printf("update: %s", base::EscapeControl(err.message()).c_str());
  return rejected(why, networkAtFault ? Outcome::RejectedForNow : Outcome::Rejected);
}

bool WaitUntilCameUp(std::chrono::milliseconds trialTime) {
  const auto deadline = std::chrono::steady_clock::now() + trialTime;
  while (!trialProgress().marked) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kTrialPoll);
  }
  return true;
}

namespace {

std::optional<std::string> readMark(const std::filesystem::path& mark) {
  std::ifstream in(mark, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return std::nullopt;
  return text;
}

struct TrialStart {
  bool onTrial = false;
  std::string token;
  std::filesystem::path mark;
};

// Read once, at the first question: the variable is gone afterwards.
const TrialStart& trialStart() {
  static const TrialStart start = [] {
    TrialStart t;
    const auto token = sys::TakeEnvironmentVariable(kTrialVariable);
    auto running = platform::executablePath();
    if (!token || token->size() < 32 || !running.ok()) return t;
    const std::filesystem::path name = nameToCarry(running.value);
    if (name == running.value) return t;  // not a new file
    t.mark = updatePaths(name).trialFile;
    const auto mark = readMark(t.mark);
    if (!mark || *mark != *token) return t;
    t.onTrial = true;
    t.token = *token;
    return t;
  }();
  return start;
}

}  // namespace

std::string stage::newTrialToken() {
  uint8_t bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  std::string text;
  for (uint8_t b : bytes) text += base::Sprintf("%02x", b);
  return text;
}

bool OnTrial() { return trialStart().onTrial; }
std::string TrialToken() { return trialStart().token; }

bool TrialMarkIsOurs() {
  const TrialStart& t = trialStart();
  const auto mark = t.onTrial ? readMark(t.mark) : std::nullopt;
  return mark && *mark == t.token;
}

void EndTrialMark() {
  if (OnTrial()) (void)UpdateSystem().remove(trialStart().mark);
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
