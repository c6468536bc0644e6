// The self-update on real files in a temporary directory, with the download served by
// the development server. Renames are made to fail through the update's seams.
// Signatures come from the minisign tool (minisign_fixture.sh, run at build time).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#endif

#include "buildinfo.h"
#include "internal/app/api/process_util.h"
#include "internal/app/api/test_env.h"
#include "internal/app/api/test_servers.h"
#include "internal/app/api/update/update.h"
#include "support/files.h"

namespace apitest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testsupport::hexOf;
using testsupport::readFile;

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

std::string sha256Hex(const std::string& bytes) {
  auto d = api::sha256(bytes);
  EXPECT_TRUE(d.ok()) << d.err;
  return hexOf(d.value);
}

using namespace std::chrono_literals;

// A build as the Linux version marker labels it (the Windows tests read the same marker
// in place of the version resource).
std::string build(const std::string& body, const std::string& version) {
  return body + '\0' + std::string(api::kVersionMarkerPrefix) + version + '\0' + "more code";
}

const std::string kOffered = "1.0.0.5";
const std::string kOld = "old program, longer than the new one: 0123456789 0123456789";
const std::string kNew = build("new program", kOffered);

std::string fixtureFile(const std::string& name) {
  return readFile(HostPath(std::string(AGENT_MINISIGN_FIXTURE) + "/" + name));
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// How a started version behaves on trial.
enum class Trial { ComesUp, ExitsAtOnce, NeverComesUp, UpThenExits };

// What a test steers and sees of the system the update works on.
struct Watch {
  fs::path exe;
  std::vector<std::string> ops;
  std::set<std::pair<std::string, std::string>> failRename;
  std::map<std::pair<std::string, std::string>, int> busyRenames;  // "in use" failures left
  std::map<std::string, int> busyRemovals;                         // the same for removals
  std::map<std::string, base::ErrorKind> refusedRemovals;          // every one fails so
  std::optional<base::ErrorKind> newFileRemovalFailsWith;          // every removal of the new file
                                                                   // once started fails so
  std::vector<std::chrono::milliseconds> sleeps;
  std::chrono::steady_clock::time_point clock{};  // moved on by the sleeps alone
  std::optional<size_t> stopAfterPauses;          // the process is asked to stop then
  std::function<void()> onPause;                  // what happens meanwhile, at each pause
  std::vector<fs::path> started;
  base::Error startErr;
  std::function<base::Result<api::NewFile>(const fs::path&)> create;  // else the platform's
  base::Error exclusiveErr;  // what the wait for a file no one holds ends with
  // Called with the file at each step of the update that reaches it: "created", "version
  // read", "opened for the start", "started" (just before the start).
  std::function<void(const std::string& step, const fs::path&)> atStep;
  Trial trial = Trial::ComesUp;
  int ended = 0;  // started versions ended by the update
  int sessionLockKept = 0;
  int exits = 0;
};

// A started version: it comes up at once, exits at once or stays without coming up.
class FakeProgram : public api::StartedProgram {
 public:
  explicit FakeProgram(Watch& watch) : w_(watch) {}
  std::optional<long> exitStatus() override {
    if (w_.trial == Trial::ExitsAtOnce || w_.trial == Trial::UpThenExits) return 1;
    return std::nullopt;
  }
  void end() override { ++w_.ended; }

 private:
  Watch& w_;
};

// The platform's update system, with the renames, removals and the restart watched and
// steered, no real pauses, and no end of the test process.
class WatchedSystem : public api::UpdateSystem {
 public:
  explicit WatchedSystem(Watch& watch) : w_(watch) {}

  base::Result<fs::path> executablePath() const override { return w_.exe; }
  base::Error rename(const fs::path& from, const fs::path& to) const override {
    const std::pair<std::string, std::string> names{from.filename().string(),
                                                    to.filename().string()};
    w_.ops.push_back("rename " + names.first + " " + names.second);
    if (w_.failRename.count(names)) return base::Error::New("rename refused");
    if (w_.busyRenames[names] > 0) {
      --w_.busyRenames[names];
      return base::Error::New("rename: sharing violation", base::ErrorKind::kInUse);
    }
    return UpdateSystem::rename(from, to);
  }
  base::Error remove(const fs::path& p) const override {
    const std::string name = p.filename().string();
    w_.ops.push_back("remove " + name);
    if (w_.busyRemovals[name] > 0) {
      --w_.busyRemovals[name];
      return base::Error::New("remove: sharing violation", base::ErrorKind::kInUse);
    }
    if (const auto refused = w_.refusedRemovals.find(name); refused != w_.refusedRemovals.end())
      return base::Error::New("remove refused", refused->second);
    if (w_.newFileRemovalFailsWith && !w_.started.empty() && name == ".agent.exe.new")
      return base::Error::New("remove refused", *w_.newFileRemovalFailsWith);
    return UpdateSystem::remove(p);
  }
  // The started program is the file it was started from, while that is where it was.
  bool runsFrom(const fs::path& p) const override {
    return !w_.started.empty() && w_.started.back() == p && fs::exists(p);
  }
  base::Result<api::NewFile> create(const fs::path& file, const fs::path& like) const override {
    auto created = w_.create ? w_.create(file) : UpdateSystem::create(file, like);
    step("created", file);
    return created;
  }
  base::Error openForStart(const fs::path& file) const override {
    step("opened for the start", file);
    return w_.exclusiveErr ? w_.exclusiveErr : UpdateSystem::openForStart(file);
  }
  base::Result<std::string> fileVersion(const fs::path& file) const override {
    step("version read", file);
    // The test builds carry the Linux marker, also on Windows (not a version resource).
    return api::versionFromMarkerFile(file);
  }
  void sleep(std::chrono::milliseconds pause) const override {
    w_.sleeps.push_back(pause);
    w_.clock += pause;
    if (w_.onPause) w_.onPause();
  }
  Clock::time_point now() const override { return w_.clock; }
  bool stopping() const override {
    return w_.stopAfterPauses && w_.sleeps.size() >= *w_.stopAfterPauses;
  }
  base::Result<std::unique_ptr<api::StartedProgram>> start(const fs::path& p) const override {
    step("started", p);
    w_.ops.push_back("start " + p.filename().string());
    w_.started.push_back(p);
    if (w_.startErr) return w_.startErr;
    return std::unique_ptr<api::StartedProgram>(std::make_unique<FakeProgram>(w_));
  }
  // One that never comes up writes no mark: only a mark on disk could pass it.
  bool cameUp(const fs::path& upFile) const override {
    if (w_.trial == Trial::NeverComesUp) return UpdateSystem::cameUp(upFile);
    return w_.trial == Trial::ComesUp || w_.trial == Trial::UpThenExits;
  }
  void keepSessionLock() const override { ++w_.sessionLockKept; }
  void exit() const override { ++w_.exits; }

 private:
  void step(const std::string& name, const fs::path& file) const {
    if (w_.atStep) w_.atStep(name, file);
  }

  Watch& w_;
};

class Update : public ::testing::Test, protected Watch {
 protected:
  void SetUp() override {
    ResetServer();
    dir = testsupport::ownTempPath(
        "update-test-" +
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    exe = dir / "agent.exe";
    writeFile(exe, kOld);
    paths = api::updatePaths(exe);
    PutFile("agent-new.exe", kNew);
    url = TestServers().HttpBase() + "/files/agent-new.exe";

    settings.transport = &transport;
    settings.rejected = &rejected;
    settings.deferred = &deferred;
    settings.pendingRemoval = &pendingRemoval;
    settings.loggedFailures = &loggedFailures;
  }
  void TearDown() override {
    std::error_code ignored;  // a restarted program may still hold a file
    fs::remove_all(dir, ignored);
  }

  // One report's update. When it ended with "stop apps", the new version, up and now
  // holding the session lock, finishes the exchange where that is left to it (Windows).
  std::string update(const std::string& checksum, const std::string& version = kOffered) {
    return CaptureLog([&] {
      const int before = exits;
      api::doUpdate(api::Offer{version, url, checksum}, system, settings);
      if (exits > before) api::FinishExchange(system);
    });
  }
  // The pauses of the retries, without the polls of a trial.
  std::vector<std::chrono::milliseconds> retryPauses() const {
    std::vector<std::chrono::milliseconds> pauses;
    std::copy_if(sleeps.begin(), sleeps.end(), std::back_inserter(pauses),
                 [](auto pause) { return pause != api::kTrialPoll; });
    return pauses;
  }
  // Report ticks every 100 ms of the clock while the removal of a failed version is
  // pending, for at most `limit`: the pauses between its attempts.
  std::vector<std::chrono::milliseconds> tickWhileRemovalPending(std::chrono::milliseconds limit) {
    const auto removals = [&] {
      return std::count(ops.begin(), ops.end(), "remove .agent.exe.new");
    };
    std::vector<std::chrono::milliseconds> pauses;
    auto last = clock;
    auto attempts = removals();
    for (const auto end = clock + limit; pendingRemoval.Pending() && clock < end;) {
      clock += 100ms;
      pendingRemoval.Retry(system);
      if (removals() == attempts) continue;
      pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock - last));
      last = clock;
      attempts = removals();
    }
    return pauses;
  }
  void expectUntouched() {
    EXPECT_EQ(readFile(exe), kOld);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(exits, 0);
  }

  fs::path dir;
  api::UpdatePaths paths;
  std::string url;
  api::Transport transport = TestTransport();
  api::RejectedOffers rejected;
  api::DeferredOffers deferred;
  api::PendingRemoval pendingRemoval;
  api::LoggedFailures loggedFailures;
  api::UpdateSettings settings;
  WatchedSystem system{*this};
};

TEST_F(Update, PathsSitBesideTheExecutable) {
  EXPECT_EQ(paths.newFile, dir / ".agent.exe.new");
  EXPECT_EQ(paths.oldFile, dir / ".agent.exe.old");
  EXPECT_EQ(paths.lockFile, dir / ".agent.exe.lock");
  EXPECT_EQ(paths.upFile, dir / ".agent.exe.up");
  auto own = api::UpdateSystem().executablePath();
  ASSERT_TRUE(own.ok()) << own.err;
  EXPECT_TRUE(fs::exists(own.value));
  EXPECT_EQ(own.value, own.value.lexically_normal());
}

TEST_F(Update, StartsTheNewFileUnderItsOwnNameThenPassesTheNameAndExits) {
  writeFile(paths.newFile, std::string(500, 's'));  // a stale new file, longer than the download
  const std::string log = update(sha256Hex(kNew));
  EXPECT_EQ(readFile(exe), kNew);
  EXPECT_FALSE(fs::exists(paths.newFile));
  // The stale new file goes first; the verified one is started where it lies while the
  // executable keeps its name, which then passes in one rename: by the old process on
  // Linux, by the new one once the old one has ended on Windows.
  // The new version then removes its mark in any case.
  EXPECT_EQ(ops,
            (std::vector<std::string>{"remove .agent.exe.new", "remove .agent.exe.up",
                                      "start .agent.exe.new", "remove .agent.exe.up",
#ifdef _WIN32
                                      "remove .agent.exe.up", "rename .agent.exe.new agent.exe"}));
#else
                                      "rename .agent.exe.new agent.exe", "remove .agent.exe.up"}));
#endif
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], paths.newFile);  // the verified file, by its full path
  EXPECT_EQ(exits, 1);
  // Up, and still running the settle time later: polled, not assumed.
  EXPECT_GE(clock - std::chrono::steady_clock::time_point{}, api::kSettleTime);
  EXPECT_TRUE(Contains(log, "stop apps\n")) << log;
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(api::findHeader(requests[0].headers, "Content-Type"), "application/json");
  EXPECT_EQ(api::findHeader(requests[0].headers, "Cache-Control"), "no-cache");
  EXPECT_FALSE(api::findHeader(requests[0].headers, "User-Agent"));
}

TEST_F(Update, NothingIsWrittenUnlessTheDigestMatches) {
  const std::string mismatch = "update rejected: checksum of the download does not match\n";
  struct Case {
    const char* name;
    std::string url;
    std::string checksum;
    std::string logged;
    size_t requestsOnRetry;  // an offer known not to match is not downloaded again
  };
  const Case cases[] = {
      {"other digest", url, sha256Hex("something else"), mismatch, 0},
      {"upper-case digest of other bytes", url,
       "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855", mismatch, 0},
      // Not the file: it may be there next time.
      {"error page", TestServers().HttpBase() + "/files/missing.exe", sha256Hex(kNew),
       "update: download: status 404\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetServer();
    PutFile("agent-new.exe", kNew);
    url = c.url;
    const std::string log = update(c.checksum);
    EXPECT_TRUE(c.logged.empty() ? log.empty() : log.ends_with(c.logged)) << log;
    EXPECT_FALSE(fs::exists(paths.newFile));
    expectUntouched();
    EXPECT_EQ(update(c.checksum), "");
    EXPECT_EQ(Requests().size(), 1 + c.requestsOnRetry);
  }
  url = TestServers().HttpBase() + "/files/agent-new.exe";
  std::string upper = sha256Hex(kNew);
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  update(upper);
  EXPECT_EQ(readFile(exe), kNew);  // upper-case digits count as well
}

TEST_F(Update, UnusableOfferSendsNothing) {
  const std::string good = sha256Hex(kNew);
  struct Case {
    std::string url;
    std::string checksum;
  };
  // A checksum that cannot be a SHA-256 digest could never match: no download at all.
  for (const Case& c : {Case{url, ""}, Case{url, good.substr(1)}, Case{url, good + "0"},
                        Case{url, good.substr(2) + "zz"}, Case{url, good.substr(2) + "0g"},
                        Case{url, "ab"}, Case{"http:/", good}, Case{"http://[::1", good}}) {
    SCOPED_TRACE(c.url + " " + c.checksum);
    EXPECT_EQ(CaptureLog([&] {
                api::doUpdate(api::Offer{kOffered, c.url, c.checksum}, system, settings);
              }),
              "");
  }
  EXPECT_TRUE(Requests().empty());
  expectUntouched();
}

TEST_F(Update, FailedDownloadIsLoggedAndChangesNothing) {
  Script(Json::array({{{"status", 302}, {"location", "ftp://127.0.0.1/agent.exe"}}}));
  const std::string log = update(sha256Hex(kNew));
  EXPECT_TRUE(Contains(log, "send error: ")) << log;
  EXPECT_FALSE(fs::exists(paths.newFile));
  expectUntouched();
}

TEST_F(Update, DownloadRedirectedFromHttpsToHttpIsRefused) {
  url = TestServers().HttpsBase() + "/files/agent-new.exe";
  std::string plain = TestServers().HttpBase() + "/files/agent-new.exe";
  const std::string location =
      plain.replace(plain.find("://") + 3, 0, "agent:pa55word@") + "?token=s3cret#x";
  Script(Json::array({{{"status", 302}, {"location", location}}}));
  const std::string log = update(sha256Hex(kNew));
  // Without user information and query: the log shows where, not the secrets.
  EXPECT_TRUE(Contains(log, "refused a redirect from https to http: " + TestServers().HttpBase() +
                                "/files/agent-new.exe\n"))
      << log;
  EXPECT_FALSE(Contains(log, "pa55word") || Contains(log, "s3cret")) << log;
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].scheme, "https");
  EXPECT_FALSE(fs::exists(paths.newFile));
  expectUntouched();
}

// A body over the limit, announced or reached, is one this build cannot take: the offer
// is rejected for this process after one download, however the body comes.
TEST_F(Update, OversizedDownloadIsFetchedOnceAndStalledOneWritesNothing) {
  struct Case {
    const char* name;
    size_t limit;
    Json answer;
    std::string logged;
  };
  const Case cases[] = {
      {"sent past the limit", 4, Json::object(), "body larger than 4 bytes"},
      {"chunked past the limit", 16, {{"body", kNew}, {"chunked", 7}}, "body larger than 16 bytes"},
      // Announced above the limit: refused before the body, which never comes.
      {"announced",
       api::DownloadLimits().maxBody,
       {{"headers", {{"Content-Length", std::to_string(600u << 20)}}},
        {"body", kNew},
        {"hang_after", 0}},
       "body larger than 536870912 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetServer();
    PutFile("agent-new.exe", kNew);
    api::RejectedOffers fresh;
    settings.rejected = &fresh;
    transport.download.maxBody = c.limit;
    if (!c.answer.empty()) Script(Json::array({c.answer}));
    const std::string log = update(sha256Hex(kNew));
    EXPECT_TRUE(log.ends_with(" update rejected: read download: " + c.logged + "\n")) << log;
    EXPECT_FALSE(fs::exists(paths.newFile));
    EXPECT_EQ(update(sha256Hex(kNew)), "");
    EXPECT_EQ(Requests().size(), 1u);
  }
  settings.rejected = &rejected;

  transport.download = api::DownloadLimits();
  transport.download.lowSpeedTime = std::chrono::seconds(1);
  Script(Json::array({{{"body", kNew}, {"hang_after", 3}}}));
  update(sha256Hex(kNew));
  EXPECT_FALSE(fs::exists(paths.newFile));
  expectUntouched();
}

// An error answer is never the file, its body empty or not, from the server or a proxy:
// nothing is kept or remembered, and a later report installs the offer.
TEST_F(Update, ErrorAnswerWithAnEmptyBodyIsNotTheFileAndALaterReportInstalls) {
  for (int status : {404, 407, 429, 503}) {
    SCOPED_TRACE(status);
    ResetServer();
    PutFile("agent-new.exe", kNew);
    writeFile(exe, kOld);
    exits = 0;
    Script(Json::array({{{"status", status}, {"body", ""}}, {{"status", status}, {"body", ""}}}));
    for (int report = 0; report < 2; ++report) {
      const std::string log = update(sha256Hex(kNew));
      EXPECT_FALSE(Contains(log, "rejected")) << log;
      EXPECT_FALSE(fs::exists(paths.newFile));
      EXPECT_EQ(readFile(exe), kOld);
    }
    update(sha256Hex(kNew));
    EXPECT_EQ(readFile(exe), kNew);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(Requests().size(), 3u);
  }
}

// A complete download that the start cannot open (a scanner holds it) is fetched again
// only after pauses that double from one report period, not at every report.
TEST_F(Update, FileTheStartCannotOpenIsFetchedOncePerDoublingPause) {
  exclusiveErr = base::Error::New("sharing violation");
  std::vector<std::chrono::seconds> fetchedAt;
  const auto start = clock;
  for (int report = 0; report < 80; ++report) {  // one report every 5 s
    const size_t before = Requests().size();
    update(sha256Hex(kNew));
    if (Requests().size() > before)
      fetchedAt.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock - start));
    if (fetchedAt.size() == 5) break;
    clock += 5s;
  }
  EXPECT_EQ(fetchedAt, (std::vector<std::chrono::seconds>{0s, 5s, 15s, 35s, 75s}));
  expectUntouched();
  // Then the file opens: the next due report installs it.
  exclusiveErr = {};
  clock += 160s;
  update(sha256Hex(kNew));
  EXPECT_EQ(readFile(exe), kNew);
  EXPECT_EQ(Requests().size(), 6u);
}

TEST(DeferredOffers, PausesDoubleUpToADay) {
  api::DeferredOffers offers;
  const api::Offer offer{"1.0.0.5", "http://h/a", "00"};
  const auto now = std::chrono::steady_clock::time_point{} + 1h;
  std::chrono::milliseconds last{};
  for (int i = 0; i < 20; ++i) last = offers.Backoff(offer, now);
  EXPECT_EQ(last, std::chrono::milliseconds(24h));
  EXPECT_TRUE(offers.Waiting(offer, now + 24h - 1s));
  EXPECT_FALSE(offers.Waiting(offer, now + 24h));
  offers.Defer(offer, now + 1h);
  EXPECT_FALSE(offers.Waiting(offer, now + 1h));
  EXPECT_EQ(offers.Backoff(offer, now), std::chrono::milliseconds(api::kFirstDeferPause));
}

// A server that sends a new offer at every report: what is remembered of them stays
// within its bound, the newest kept.
TEST(RememberedOffers, ThousandDistinctOffersKeepTheNewest) {
  api::RejectedOffers rejected;
  api::DeferredOffers deferred;
  const auto offer = [](int i) {
    return api::Offer{"1.0.0.5", "http://h/" + std::to_string(i) + std::string(4096, 'u'), "00"};
  };
  const auto now = std::chrono::steady_clock::time_point{};
  for (int i = 0; i < 1000; ++i) {
    rejected.Add(offer(i));
    (void)deferred.Backoff(offer(i), now);
  }
  EXPECT_EQ(rejected.Size(), api::kRememberedOffers);
  EXPECT_EQ(deferred.Size(), api::kRememberedOffers);
  EXPECT_TRUE(rejected.Contains(offer(999)));
  EXPECT_TRUE(rejected.Contains(offer(1000 - int(api::kRememberedOffers))));
  EXPECT_FALSE(rejected.Contains(offer(1000 - int(api::kRememberedOffers) - 1)));
  EXPECT_TRUE(deferred.Waiting(offer(999), now));
  EXPECT_FALSE(deferred.Waiting(offer(0), now));
  // The same URL with another checksum is another offer.
  EXPECT_FALSE(rejected.Contains(api::Offer{"1.0.0.5", offer(999).url, "01"}));
}

TEST_F(Update, NameThatCannotPassIsTakenByTheNewVersion) {
  // The old process cannot rename (Linux; on Windows it never does): the new version,
  // up and holding the session lock once the old one has ended, takes the name itself.
  failRename = {{".agent.exe.new", "agent.exe"}};
  std::string log = CaptureLog([&] {
    api::doUpdate({kOffered, url, sha256Hex(kNew)}, system, settings);
  });
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(readFile(exe), kOld);  // never without a file under its name
  EXPECT_EQ(readFile(paths.newFile), kNew);
  failRename.clear();
  log += CaptureLog([&] { api::FinishExchange(system); });
  EXPECT_EQ(readFile(exe), kNew);
  EXPECT_FALSE(fs::exists(paths.newFile));
  EXPECT_TRUE(Contains(log, "update: this version now runs under the executable's name")) << log;
  // Once it has the name, a second call renames nothing.
  ops.clear();
  api::FinishExchange(system);
  EXPECT_EQ(ops, std::vector<std::string>{"remove .agent.exe.up"});
}

TEST_F(Update, VersionThatDoesNotComeUpIsRemovedAndNeverTriedAgain) {
  struct Case {
    const char* name;
    Trial trial;
    base::Error startErr;
    std::string why;
    int ended;
    std::string cause;  // as a later start names it
    std::string word;   // in the record
  };
  const Case cases[] = {
      {"exits at once",
       Trial::ExitsAtOnce,
       {},
       "it ended with status 1",
       1,
       "it ended before it came up",
       "ended"},
      // Its mark written, then gone within the poll: not up.
      {"says it came up, then exits",
       Trial::UpThenExits,
       {},
       "it ended with status 1 once up",
       1,
       "it came up but did not stay up",
       "ended-once-up"},
      // Without a way to ask the server, the release is held at fault.
      {"never comes up",
       Trial::NeverComesUp,
       {},
       "it did not come up within 120 s",
       1,
       "it did not come up while the server answered",
       "silent"},
      {"cannot be started", Trial::ComesUp, base::Error::New("no such file"),
       "it could not be started: no such file", 0, "it could not be started", "not-started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetServer();
    PutFile("agent-new.exe", kNew);
    writeFile(exe, kOld);
    api::RejectedOffers fresh;
    settings.rejected = &fresh;
    trial = c.trial;
    startErr = c.startErr;
    ended = sessionLockKept = exits = 0;
    clock = {};
    const std::string log = update(sha256Hex(kNew));
    EXPECT_EQ(log.substr(log.find(' ', log.find(' ') + 1) + 1),
              "update rejected: version 1.0.0.5 did not come up: " + c.why + "\n");
    EXPECT_EQ(ended, c.ended);  // ended before its file is removed
    EXPECT_EQ(readFile(exe), kOld);
    EXPECT_FALSE(fs::exists(paths.newFile));
    EXPECT_EQ(std::count_if(ops.begin(), ops.end(),
                            [](const std::string& op) {
                              return op.starts_with("rename ") && op.ends_with(" agent.exe");
                            }),
              0);  // nothing renamed
    EXPECT_EQ(sessionLockKept, 1);
    EXPECT_EQ(exits, 0);
    // It waited the whole trial time and no longer for a version that stays silent.
    if (c.trial == Trial::NeverComesUp) {
      EXPECT_EQ(clock, std::chrono::steady_clock::time_point{} + api::TrialTime());
    }
    EXPECT_EQ(readFile(paths.failedFile), sha256Hex(kNew) + " " + c.word + " 1.0.0.5\n");
    EXPECT_EQ(update(sha256Hex(kNew)), "");
    EXPECT_EQ(Requests().size(), 1u);
    // A later start (its own rejected offers empty) does not fetch it either.
    api::RejectedOffers later;
    settings.rejected = &later;
    const std::string again = update(sha256Hex(kNew));
    EXPECT_TRUE(Contains(
        again, "update rejected: version 1.0.0.5 failed its trial before: " + c.cause + "\n"))
        << again;
    EXPECT_EQ(Requests().size(), 1u);
    fs::remove(paths.failedFile);
    ops.clear();
    settings.rejected = &rejected;
  }
  // Another build of that version is an offer like any other.
  const std::string other = build("another new program", kOffered);
  ResetServer();
  PutFile("agent-new.exe", other);
  trial = Trial::ComesUp;
  startErr = {};
  update(sha256Hex(other));
  EXPECT_EQ(readFile(exe), other);
}

TEST_F(Update, FailedRecordKeepsTheNewestVersions) {
  trial = Trial::ExitsAtOnce;
  for (int i = 0; i < 20; ++i) {
    const std::string file = build("program " + std::to_string(i), kOffered);
    ResetServer();
    PutFile("agent-new.exe", file);
    update(sha256Hex(file));
  }
  const std::string record = readFile(paths.failedFile);
  EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 16) << record;
  EXPECT_TRUE(Contains(record, sha256Hex(build("program 19", kOffered)) + " ended 1.0.0.5\n"));
  EXPECT_FALSE(Contains(record, sha256Hex(build("program 3", kOffered))));
  EXPECT_FALSE(fs::exists(paths.failedFile.string() + ".next"));
}

// A new version silent for the whole trial: a report of the old one tells a release at
// fault (the server answers it: recorded, as any failed trial) from a network that is
// (no answer either: nothing recorded, the offer waits an hour in this process, and the
// next start tries it at once).
TEST_F(Update, SilentTrialIsHeldAgainstTheReleaseOnlyWhenTheServerAnswersTheOldVersion) {
  trial = Trial::NeverComesUp;
  int asked = 0;
  bool answers = false;
  settings.reachServer = [&] {
    ++asked;
    return answers;
  };
  std::string log = update(sha256Hex(kNew));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(Contains(log,
                       "update rejected: version 1.0.0.5 did not come up: it did not come "
                       "up within 120 s; this version reached no server either: tried "
                       "again in 1 h or at the next start\n"))
      << log;
  EXPECT_FALSE(fs::exists(paths.failedFile));
  EXPECT_FALSE(fs::exists(paths.newFile));
  EXPECT_FALSE(rejected.Contains({kOffered, url, sha256Hex(kNew)}));
  EXPECT_EQ(readFile(exe), kOld);
  // Within the hour: not fetched again; after it, tried again.
  clock += 59min;
  EXPECT_EQ(update(sha256Hex(kNew)), "");
  EXPECT_EQ(Requests().size(), 1u);
  clock += 1min;
  update(sha256Hex(kNew));
  EXPECT_EQ(Requests().size(), 2u);
  EXPECT_FALSE(fs::exists(paths.failedFile));

  // The next start, with the server back: the release comes up and takes the name.
  api::RejectedOffers laterRejected;
  api::DeferredOffers laterDeferred;
  settings.rejected = &laterRejected;
  settings.deferred = &laterDeferred;
  trial = Trial::ComesUp;
  update(sha256Hex(kNew));
  EXPECT_EQ(readFile(exe), kNew);
  EXPECT_EQ(exits, 1);

  // The server answers the old version, not the new one: the release is at fault.
  writeFile(exe, kOld);
  trial = Trial::NeverComesUp;
  answers = true;
  api::DeferredOffers third;
  settings.deferred = &third;
  log = update(sha256Hex(kNew));
  EXPECT_TRUE(Contains(log, "did not come up: it did not come up within 120 s\n")) << log;
  EXPECT_EQ(readFile(paths.failedFile), sha256Hex(kNew) + " silent 1.0.0.5\n");
  EXPECT_TRUE(laterRejected.Contains({kOffered, url, sha256Hex(kNew)}));
  settings.rejected = &rejected;
  settings.deferred = &deferred;
}

// Whoever can write the folder may put anything at the record: the agent neither hangs
// on it nor reads more than a little of it, reports and updates, and a line that does not
// parse is dropped when the record is written next.
TEST_F(Update, RecordOfFailedVersionsThatIsNoRecordIsIgnored) {
  struct Case {
    const char* name;
    std::function<bool()> make;  // false: cannot be made here
  };
  const std::string valid = std::string(64, 'a') + " ended 1.0.0.9\n";
  const Case cases[] = {
#ifndef _WIN32
      {"a FIFO", [&] { return ::mkfifo(paths.failedFile.c_str(), 0600) == 0; }},
#endif
      {"a directory", [&] { return fs::create_directory(paths.failedFile); }},
      // Not where links cannot be made (Wine without the right).
      {"a link",
       [&] {
         writeFile(dir / "elsewhere", sha256Hex(kNew) + " ended 1.0.0.5\n");
         std::error_code ec;
         fs::create_symlink(dir / "elsewhere", paths.failedFile, ec);
         return !ec;
       }},
      {"a 10 MiB line",
       [&] {
         writeFile(paths.failedFile,
                   sha256Hex(kNew) + " ended 1.0.0.5" + std::string(10 << 20, 'x'));
         return true;
       }},
      {"lines that do not parse",
       [&] {
         writeFile(paths.failedFile, "not a record\n" + sha256Hex(kNew) + " 1.0.0.5\n" +
                                         sha256Hex(kNew) + " bored 1.0.0.5\n" + valid);
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    writeFile(exe, kOld);
    exits = 0;
    if (!c.make()) {
      std::cerr << c.name << ": cannot be made here\n";
      continue;
    }
    update(sha256Hex(kNew));
    EXPECT_EQ(readFile(exe), kNew);
    EXPECT_EQ(exits, 1);
  }
  // The record rewritten after a failed trial keeps only what parsed.
  ResetServer();
  const std::string other = build("another new program", kOffered);
  PutFile("agent-new.exe", other);
  trial = Trial::ExitsAtOnce;
  update(sha256Hex(other));
  EXPECT_EQ(readFile(paths.failedFile), valid + sha256Hex(other) + " ended 1.0.0.5\n");
}

TEST_F(Update, RemovalOfAFailedVersionThatIsBusyTwiceIsRetried) {
  trial = Trial::ExitsAtOnce;
  busyRemovals[".agent.exe.new"] = 2;
  const std::string log = update(sha256Hex(kNew));
  EXPECT_TRUE(Contains(log, "did not come up")) << log;
  EXPECT_TRUE(retryPauses().empty());
  EXPECT_EQ(tickWhileRemovalPending(10s), (std::vector<std::chrono::milliseconds>{200ms, 400ms}));
  EXPECT_EQ(readFile(exe), kOld);
  EXPECT_FALSE(fs::exists(paths.newFile));
}

TEST_F(Update, ServerTextsStayOnOneLogLine) {
  trial = Trial::ExitsAtOnce;
  // Only digit runs count for compareVersion: this version is 1.0.0.5.
  const std::string log = update(sha256Hex(kNew), "1.0.0.5\nforged: stop apps\x1b[J");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_TRUE(Contains(log, "version 1.0.0.5\\nforged: stop apps\\x1b[J did not come up")) << log;
}

#ifndef _WIN32
TEST_F(Update, NewFileTakesThePermissionBitsOfTheOld) {
  fs::permissions(exe, fs::perms(0751));
  update(sha256Hex(kNew));
  EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0751));
}
#endif

TEST_F(Update, FileOfAnotherVersionIsRejectedOnceAndNeverFetchedAgain) {
  struct Case {
    const char* name;
    std::string file;
    std::string logged;
  };
  const Case cases[] = {
      {"older build", build("old build", "1.0.0.3"),
       "update rejected: version 1.0.0.3 is not the offered 1.0.0.5\n"},
      {"labelled as another version", build("other build", "1.0.0.6"),
       "update rejected: version 1.0.0.6 is not the offered 1.0.0.5\n"},
      {"no version at all", "a program without a marker",
       "update rejected: version none is not the offered 1.0.0.5\n"},
      {"two versions", build(build("one", "1.0.0.5"), "1.0.0.7"),
       "update rejected: version none is not the offered 1.0.0.5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetServer();
    PutFile("agent-new.exe", c.file);
    const std::string log = update(sha256Hex(c.file));
    EXPECT_TRUE(Contains(log, c.logged)) << log;
    EXPECT_FALSE(fs::exists(paths.newFile));
    expectUntouched();
    // The same offer again: not even downloaded.
    EXPECT_EQ(update(sha256Hex(c.file)), "");
    EXPECT_EQ(Requests().size(), 1u);
  }
  // Another offer is still taken.
  ResetServer();
  PutFile("agent-new.exe", kNew);
  update(sha256Hex(kNew));
  EXPECT_EQ(readFile(exe), kNew);
}

TEST_F(Update, VersionsCompareAsNumbers) {
  update(sha256Hex(kNew), "1.0.0.05");
  EXPECT_EQ(readFile(exe), kNew);
}

TEST_F(Update, LeftoverNewDirectoryIsLeftAloneAndNothingIsSwapped) {
  fs::create_directory(paths.newFile);
  writeFile(paths.newFile / "inside", "kept");
  const std::string log = update(sha256Hex(kNew));
  // The path escaped as every outside text in the log (Windows: its backslashes doubled).
  EXPECT_TRUE(Contains(log, " update: remove ") && Contains(log, ".agent.exe.new: ")) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(readFile(paths.newFile / "inside"), "kept");
  expectUntouched();
}

TEST_F(Update, LeftoverNewLinkIsNeverWrittenThrough) {
  const fs::path victim = dir / "victim";
  writeFile(victim, "someone else's file");
  std::error_code ec;
  fs::create_symlink(victim, paths.newFile, ec);
  if (ec) GTEST_SKIP() << "cannot create a symbolic link here: " << ec.message();
  update(sha256Hex(kNew));
  EXPECT_EQ(readFile(victim), "someone else's file");
#ifdef _WIN32
  // A reparse point is refused: nothing is swapped.
  expectUntouched();
#else
  // The link itself is removed and a file of our own takes its place.
  EXPECT_EQ(readFile(exe), kNew);
  EXPECT_FALSE(fs::is_symlink(exe));
#endif
}

TEST_F(Update, BusyRenamesAreRetried) {
  busyRenames[{".agent.exe.new", "agent.exe"}] = 2;
  update(sha256Hex(kNew));
  EXPECT_EQ(readFile(exe), kNew);
  EXPECT_EQ(retryPauses(), (std::vector<std::chrono::milliseconds>{200ms, 400ms}));
  EXPECT_EQ(exits, 1);
}

// A scanner that holds the file for long: the exchange of names, or the removal of a
// version that failed its trial, is refused 30 times in a row and then allowed. It is
// tried on with pauses that double up to a minute, and its cause is logged once.
TEST_F(Update, RenameRefusedThirtyTimesThenAllowedCompletesWithOneLogLine) {
  struct Case {
    const char* name;
    Trial trial;
    bool exchange;  // else the removal of the failed version
  };
  for (const Case& c : {Case{"exchange", Trial::ComesUp, true},
                        Case{"removal of the failed version", Trial::ExitsAtOnce, false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    writeFile(exe, kOld);
    sleeps.clear();
    trial = c.trial;
    if (c.exchange)
      busyRenames[{".agent.exe.new", "agent.exe"}] = 30;
    else
      busyRemovals[".agent.exe.new"] = 30;
    std::string log = update(sha256Hex(kNew));
    // The exchange is retried within the update; the removal at the report ticks after it.
    std::vector<std::chrono::milliseconds> pauses = retryPauses();
    if (!c.exchange) {
      EXPECT_TRUE(pauses.empty());
      log += CaptureLog([&] { pauses = tickWhileRemovalPending(1h); });
    }

    EXPECT_EQ(readFile(exe), c.exchange ? kNew : kOld);
    EXPECT_FALSE(fs::exists(paths.newFile));
    size_t lines = 0;
    for (size_t at = log.find("trying again"); at != std::string::npos;
         at = log.find("trying again", at + 1))
      ++lines;
    EXPECT_EQ(lines, 1u) << log;
    std::vector<std::chrono::milliseconds> expected;
    for (auto pause = api::kRenamePause; expected.size() < 30;
         pause = std::min(pause * 2, api::kLongestRetryPause))
      expected.push_back(pause);
    EXPECT_EQ(expected.back(), 60000ms);
    EXPECT_EQ(pauses, expected);
  }
}

// Whether a failure is worth waiting out comes from its kind alone. On Windows a file a
// scanner holds can also answer "access denied"; on Linux that is a lack of rights.
struct RemovalFailure {
  base::ErrorKind kind;
  bool retried;
};
std::string KindName(base::ErrorKind kind) {
  switch (kind) {
    case base::ErrorKind::kInUse:
      return "InUse";
    case base::ErrorKind::kAccessDenied:
      return "AccessDenied";
    case base::ErrorKind::kNotFound:
      return "NotFound";
    case base::ErrorKind::kOther:
      break;
  }
  return "Other";
}
void PrintTo(const RemovalFailure& f, std::ostream* os) {
  *os << KindName(f.kind) << (f.retried ? ", retried" : ", not retried");
}
class UpdateRemovalFailure : public Update, public ::testing::WithParamInterface<RemovalFailure> {};

// A failure that may pass stays pending and is tried at every report tick once its pause
// has passed, here for an hour of ticks; the cause is logged once. Any other is said once.
TEST_P(UpdateRemovalFailure, IsRetriedOnlyWhenItsKindMayPass) {
  trial = Trial::ExitsAtOnce;
  newFileRemovalFailsWith = GetParam().kind;
  std::string log = update(sha256Hex(kNew));
  log += CaptureLog([&] { tickWhileRemovalPending(1h); });
  EXPECT_TRUE(retryPauses().empty());
  EXPECT_EQ(pendingRemoval.Pending(), GetParam().retried);
  EXPECT_EQ(Contains(log, "trying again"), GetParam().retried) << log;
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "remove .agent.exe.new") > 1, GetParam().retried);
  EXPECT_TRUE(Contains(log, "update: remove ")) << log;
  EXPECT_EQ(readFile(exe), kOld);
}

// A failure of the update's own steps is logged, once a cause however often the offer
// comes again, and leaves nothing behind.
TEST_F(Update, FailedStepsAreLoggedOnce) {
  struct Case {
    const char* name;
    std::function<void()> inject;
    std::string line;
  };
  std::vector<Case> cases = {
      {"create",
       [&] { create = [](const fs::path&) { return base::Error::New("create\nrefused"); }; },
       "update: create\\nrefused"},
      {"exclusive open", [&] { exclusiveErr = base::Error::New("sharing violation"); },
       "update: sharing violation"},
  };
#ifndef _WIN32
  // The new file written through a descriptor that `open` gives.
  const auto newFileOver = [this](std::function<int()> open) {
    create = [open](const fs::path& file) -> base::Result<api::NewFile> {
      return api::NewFile(file, api::NewFile::Handle(open()));
    };
  };
  int readEnd = -1;
  cases.push_back({"write", [&] { newFileOver([] { return ::open("/dev/full", O_WRONLY); }); },
                   "update: read download: write "});
  // A pipe takes the bytes (its other end open) but cannot be flushed to a disk.
  cases.push_back({"flush",
                   [&] {
                     newFileOver([&readEnd] {
                       int ends[2] = {-1, -1};
                       EXPECT_EQ(::pipe(ends), 0);
                       if (readEnd >= 0) ::close(readEnd);
                       readEnd = ends[0];
                       return ends[1];
                     });
                   },
                   "update: flush "});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    create = nullptr;
    exclusiveErr = {};
    api::DeferredOffers fresh;  // a file the start cannot open waits for its pause
    settings.deferred = &fresh;
    c.inject();
    std::string log = update(sha256Hex(kNew));
    log += update(sha256Hex(kNew));
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_TRUE(Contains(log, c.line)) << log;
    expectUntouched();
    EXPECT_FALSE(fs::exists(paths.newFile));
    settings.deferred = &deferred;
  }
#ifndef _WIN32
  if (readEnd >= 0) ::close(readEnd);
#endif
}

// A mark of an earlier trial that cannot be removed would pass a version that never comes
// up: the trial does not begin, and the offer is tried again once the mark has gone.
TEST_F(Update, StaleTrialMarkThatStaysPassesNothing) {
  trial = Trial::NeverComesUp;
  for (const auto kind :
       {base::ErrorKind::kInUse, base::ErrorKind::kAccessDenied, base::ErrorKind::kOther}) {
    SCOPED_TRACE(KindName(kind));
    writeFile(paths.upFile, "");
    refusedRemovals[".agent.exe.up"] = kind;
    const std::string log = update(sha256Hex(kNew));
    EXPECT_TRUE(Contains(log, "update: the mark of an earlier trial stays: remove refused\n"))
        << log;
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(readFile(exe), kOld);
    EXPECT_FALSE(fs::exists(paths.newFile));
    EXPECT_TRUE(fs::exists(paths.upFile));
    EXPECT_FALSE(fs::exists(paths.failedFile));
  }
  refusedRemovals.clear();
  const std::string log = update(sha256Hex(kNew));
  EXPECT_TRUE(Contains(log, "did not come up within 120 s")) << log;
  EXPECT_EQ(readFile(exe), kOld);
}

// The exchange of names waits on through its pauses, but not past the process's end.
TEST_F(Update, ExchangeHeldUntilTheProcessEndsIsGivenUp) {
  busyRenames[{".agent.exe.new", "agent.exe"}] = 1000;
  stopAfterPauses = 40;
  const std::string log = update(sha256Hex(kNew));
  EXPECT_EQ(sleeps.size(), 40u);  // the trial's polls, then the retries until the stop
  EXPECT_TRUE(Contains(log, "update: given up as the process ends: rename")) << log;
  EXPECT_EQ(readFile(exe), kOld);
  EXPECT_EQ(readFile(paths.newFile), kNew);
}

// A scanner that holds the failed version's file for long keeps no report from going:
// the update returns at once, the next offer waits without fetching anything while the
// name is taken, and the removal, tried only as its pauses pass, ends once it is allowed.
TEST_F(Update, HeldFailedVersionKeepsNoReportWaiting) {
  trial = Trial::ExitsAtOnce;
  busyRemovals[".agent.exe.new"] = 1000;
  std::string log = update(sha256Hex(kNew));
  EXPECT_TRUE(retryPauses().empty());
  EXPECT_TRUE(pendingRemoval.Pending());
  EXPECT_TRUE(fs::exists(paths.newFile));
  const std::string other = build("another new program", kOffered);
  ResetServer();
  PutFile("agent-new.exe", other);
  log += update(sha256Hex(other));
  EXPECT_TRUE(Requests().empty());
  // Pauses of 0.2 s doubling to 51.2 s (9, 102.2 s), then one a minute: 58 more.
  log += CaptureLog([&] { EXPECT_EQ(tickWhileRemovalPending(1h).size(), 67u); });
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;  // rejected; trying again
  busyRemovals.clear();
  tickWhileRemovalPending(1min);
  EXPECT_FALSE(pendingRemoval.Pending());
  EXPECT_FALSE(fs::exists(paths.newFile));
  trial = Trial::ComesUp;
  update(sha256Hex(other));
  EXPECT_EQ(readFile(exe), other);
}

#ifdef _WIN32
constexpr bool kAccessDeniedRetried = true;
#else
constexpr bool kAccessDeniedRetried = false;
#endif
INSTANTIATE_TEST_SUITE_P(
    Kinds, UpdateRemovalFailure,
    ::testing::Values(RemovalFailure{base::ErrorKind::kInUse, true},
                      RemovalFailure{base::ErrorKind::kAccessDenied, kAccessDeniedRetried},
                      RemovalFailure{base::ErrorKind::kNotFound, false},
                      RemovalFailure{base::ErrorKind::kOther, false}),
    [](const ::testing::TestParamInfo<RemovalFailure>& info) { return KindName(info.param.kind); });

TEST_F(Update, FailedDownloadLogNamesNoPasswordOrQuery) {
  // A pre-signed download URL: its query is a credential too.
  url = "http://agent:pa55word@127.0.0.1:1/files/agent-new.exe?sig=s3cret";
  const std::string log = update(sha256Hex(kNew));
  EXPECT_TRUE(Contains(log, "send error: Get \"http://127.0.0.1:1/files/agent-new.exe\"")) << log;
  EXPECT_FALSE(Contains(log, "pa55word") || Contains(log, "s3cret")) << log;
  expectUntouched();
}

#ifndef _WIN32
TEST_F(Update, SwapWaitsForNoOneButRefusesWhileAnotherProcessSwaps) {
  const int held = ::open(paths.lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_EQ(update(sha256Hex(kNew)), "");
  EXPECT_FALSE(fs::exists(paths.newFile));
  expectUntouched();
  ::close(held);
  update(sha256Hex(kNew));
  EXPECT_EQ(readFile(exe), kNew);
}
#endif

// Another agent of this folder holds the swap lock, taken as this one takes it: no update
// starts meanwhile, and a new version that has come up waits for the lock, however long,
// before it takes the name.
TEST_F(Update, AnotherAgentsSwapLockKeepsThisOneWaiting) {
  auto other = api::UpdateSystem().lock(paths.lockFile);
  ASSERT_TRUE(other.ok()) << other.err;
  EXPECT_EQ(update(sha256Hex(kNew)), "");
  EXPECT_FALSE(fs::exists(paths.newFile));
  expectUntouched();
  other.value.reset();

  // The name does not pass from the old process: the new version is to take it.
  failRename = {{".agent.exe.new", "agent.exe"}};
  CaptureLog([&] { api::doUpdate({kOffered, url, sha256Hex(kNew)}, system, settings); });
  ASSERT_EQ(exits, 1);
  ASSERT_EQ(readFile(paths.newFile), kNew);
  failRename.clear();
  other = api::UpdateSystem().lock(paths.lockFile);
  ASSERT_TRUE(other.ok()) << other.err;
  sleeps.clear();
  onPause = [&] {
    if (sleeps.size() == 3) other.value.reset();
  };
  const std::string log = CaptureLog([&] { api::FinishExchange(system); });
  EXPECT_EQ(readFile(exe), kNew);
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{200ms, 400ms, 800ms}));
  ASSERT_NE(log.find("trying again"), std::string::npos) << log;
  EXPECT_EQ(log.find("trying again"), log.rfind("trying again")) << log;
  EXPECT_TRUE(Contains(log, "update: this version now runs under the executable's name")) << log;
}

// A version on trial whose session lock could not be had runs its exchange while its
// starter still tries it: the mark it wrote stays while the starter holds the swap lock,
// for the starter passes the name only once it has seen the mark.
TEST_F(Update, TheExchangeLeavesTheMarkWhileItsStarterHoldsTheSwapLock) {
  failRename = {{".agent.exe.new", "agent.exe"}};
  CaptureLog([&] { api::doUpdate({kOffered, url, sha256Hex(kNew)}, system, settings); });
  ASSERT_EQ(exits, 1);
  ASSERT_EQ(readFile(paths.newFile), kNew);
  failRename.clear();
  auto starter = api::UpdateSystem().lock(paths.lockFile);
  ASSERT_TRUE(starter.ok()) << starter.err;
  writeFile(paths.upFile, "");
  std::vector<bool> markThere;
  sleeps.clear();
  onPause = [&] {
    markThere.push_back(fs::exists(paths.upFile));
    if (sleeps.size() == 2) starter.value.reset();
  };
  CaptureLog([&] { api::FinishExchange(system); });
  EXPECT_EQ(markThere, (std::vector<bool>{true, true}));
  EXPECT_FALSE(fs::exists(paths.upFile));
  EXPECT_EQ(readFile(exe), kNew);
}

#ifdef _WIN32
// The one moment in which another program could write the new file, inside its Finish:
// one that writes and lets go then is caught by the hash of the held file, in a build
// without a release key too, and nothing is started.
TEST_F(Update, NewFileWrittenByAnotherProgramWhileItIsFinishedIsNotStarted) {
  struct Hook {
    ~Hook() { api::NewFile::InFinishWindow() = nullptr; }
  } hook;
  std::string wrote;
  api::NewFile::InFinishWindow() = [&](const fs::path& file) {
    HANDLE other = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (other == INVALID_HANDLE_VALUE) return;
    DWORD n = 0;
    if (WriteFile(other, "EVIL", 4, &n, nullptr) && n == 4) wrote = "yes";
    CloseHandle(other);
  };
  const std::string log = update(sha256Hex(kNew));
  ASSERT_EQ(wrote, "yes") << "the moment is not open to others: nothing to catch";
  EXPECT_TRUE(Contains(log, "update: the new file changed after its download\n")) << log;
  expectUntouched();
  EXPECT_FALSE(fs::exists(paths.newFile));
  // Without such a program, a later report installs it.
  api::NewFile::InFinishWindow() = nullptr;
  clock += api::kFirstDeferPause;
  update(sha256Hex(kNew));
  EXPECT_EQ(readFile(exe), kNew);
}

// From its creation to its start, the new file is the update's alone: another program of
// the user can read it, but not write, remove or rename it, nor replace it with a file of
// its own; the checks and the start open it all the same.
TEST_F(Update, NewFileIsHeldAgainstOthersFromItsCreationToItsStart) {
  std::map<std::string, std::vector<std::string>> seen;
  atStep = [&](const std::string& step, const fs::path& file) {
    if (file == paths.newFile) seen[step] = TriesOfAnotherProgram(file);
  };
  update(sha256Hex(kNew));
  const std::vector<std::string> held = {"write: sharing violation", "read: allowed",
                                         "start's open: allowed", "delete: sharing violation",
                                         "rename: sharing violation"};
  std::vector<std::string> written = held;
  written[2] = "start's open: sharing violation";  // no start while the download writes it
  EXPECT_EQ(seen, (std::map<std::string, std::vector<std::string>>{{"created", written},
                                                                   {"version read", held},
                                                                   {"opened for the start", held},
                                                                   {"started", held}}));
  // Let go once started: the name passes to it.
  EXPECT_EQ(readFile(exe), kNew);
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(fs::exists(dir / "moved away"));
}
#endif

// Two agents of one folder (two sessions of one user) given the same offer at once: the
// second comes in at each step of the first. Each starts only a file it verified itself
// (by identity, the file whose version it read), the second touches nothing while the
// first swaps, and the folder ends with the new version under the name and nothing
// beside it. At its next report the second installs the offer for itself.
TEST_F(Update, TwoAgentsOfOneFolderStartOnlyWhatTheyVerified) {
  const api::Offer offer{kOffered, url, sha256Hex(kNew)};
  for (const std::string when : {"created", "version read", "opened for the start", "started"}) {
    SCOPED_TRACE(when);
    writeFile(exe, kOld);
    exits = 0;
    Watch second;
    second.exe = exe;
    const WatchedSystem secondSystem{second};
    api::RejectedOffers secondRejected;
    api::PendingRemoval secondPending;
    api::LoggedFailures secondLogged;
    api::UpdateSettings secondSettings = settings;
    secondSettings.rejected = &secondRejected;
    secondSettings.pendingRemoval = &secondPending;
    secondSettings.loggedFailures = &secondLogged;
    // What each agent verified and started, by the file's identity.
    struct Seen {
      std::string verified;
      std::string started;
      std::string startedBytes;
    } first, other;
    const auto record = [](Seen& seen, const std::string& step, const fs::path& file) {
      if (step == "version read") seen.verified = FileIdentity(file);
      if (step != "started") return;
      seen.started = FileIdentity(file);
      seen.startedBytes = readFile(file);
    };
    second.atStep = [&](const std::string& step, const fs::path& file) {
      record(other, step, file);
    };
    atStep = [&](const std::string& step, const fs::path& file) {
      record(first, step, file);
      if (step == when)
        std::thread([&] { api::doUpdate(offer, secondSystem, secondSettings); }).join();
    };
    const std::string log = update(offer.checksum);
    atStep = nullptr;
    // The second said nothing: only the first's hand-over is logged.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      const std::string message = line.substr(line.find(' ', line.find(' ') + 1) + 1);
      EXPECT_TRUE(message == "stop apps" ||
                  message == "update: this version now runs under the executable's name")
          << line;
    }
    EXPECT_TRUE(Contains(log, "stop apps\n")) << log;
    EXPECT_FALSE(first.started.empty());
    EXPECT_EQ(first.started, first.verified);
    EXPECT_EQ(first.startedBytes, kNew);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(other.verified.empty());
    EXPECT_TRUE(second.started.empty());
    EXPECT_TRUE(second.ops.empty()) << second.ops.front();
    EXPECT_EQ(readFile(exe), kNew);
    EXPECT_FALSE(fs::exists(paths.newFile));

    CaptureLog([&] {
      api::doUpdate(offer, secondSystem, secondSettings);
      if (second.exits > 0) api::FinishExchange(secondSystem);
    });
    EXPECT_FALSE(other.started.empty());
    EXPECT_EQ(other.started, other.verified);
    EXPECT_EQ(other.startedBytes, kNew);
    EXPECT_EQ(second.exits, 1);
    EXPECT_EQ(readFile(exe), kNew);
    EXPECT_FALSE(fs::exists(paths.newFile));
  }
}

#ifndef _WIN32
// A disk that fills up during the write: a small tmpfs holds the installation.
TEST_F(Update, FullDiskKeepsNoPartialNewFile) {
  const fs::path mountPoint = dir / "small-disk";
  fs::create_directories(mountPoint);
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs (" << std::strerror(errno) << "): needs root";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  exe = mountPoint / "agent.exe";
  writeFile(exe, kOld);
  paths = api::updatePaths(exe);
  const std::string large = build(std::string(256 * 1024, 'x'), kOffered);
  PutFile("agent-new.exe", large);
  const std::string log = update(sha256Hex(large));
  EXPECT_TRUE(Contains(log, " update: read download: write " + paths.newFile.string() +
                                ": No space left on device\n"))
      << log;
  EXPECT_FALSE(fs::exists(paths.newFile));
  expectUntouched();
  // The space is free again for an update that fits.
  PutFile("agent-new.exe", kNew);
  update(sha256Hex(kNew));
  EXPECT_EQ(readFile(exe), kNew);
}

TEST_F(Update, OwnExecutableCarriesItsVersionMarker) {
  auto own = api::UpdateSystem().executablePath();
  ASSERT_TRUE(own.ok()) << own.err;
  auto version = api::versionFromMarkerFile(own.value);
  ASSERT_TRUE(version.ok()) << version.err;
  EXPECT_EQ(version.value, buildinfo::AppVersion);
}
#else
TEST_F(Update, VersionResourceIsRead) {
  auto helper = api::UpdateSystem().fileVersion(HostPath(AGENT_UPDATE_HELPER_V2));
  ASSERT_TRUE(helper.ok()) << helper.err;
  EXPECT_EQ(helper.value, buildinfo::AppVersion);
  writeFile(paths.newFile, kNew);
  EXPECT_FALSE(api::UpdateSystem().fileVersion(paths.newFile).ok());
}
#endif

// An installation whose build carries a release key: the download must come with a valid
// minisign signature beside it.
class SignedUpdate : public Update {
 protected:
  void SetUp() override {
    Update::SetUp();
    payload = fixtureFile("payload");
    ASSERT_FALSE(payload.empty()) << "no minisign fixture at " << AGENT_MINISIGN_FIXTURE;
    settings.updateKey = firstLine(fixtureFile("release.key"));
    settings.releasePlatform = "test-platform";
    signature = fixtureFile("payload.release.minisig");
    serve(payload, signature);
  }
  void serve(const std::string& file, const std::optional<std::string>& minisig) {
    ResetServer();
    PutFile("agent-new.exe", file);
    if (minisig) PutFile("agent-new.exe.minisig", *minisig);
  }

  std::string payload;
  std::string signature;
};

TEST_F(SignedUpdate, BothSignatureFormsAndTheNextKeyInstall) {
  const std::string release = firstLine(fixtureFile("release.key"));
  const std::string next = firstLine(fixtureFile("next.key"));
  struct Case {
    const char* signature;
    std::string keys;
  };
  for (const Case& c :
       {Case{"payload.release.minisig", release}, Case{"payload.release-legacy.minisig", release},
        Case{"payload.next.minisig", release + "," + next}}) {
    SCOPED_TRACE(c.signature);
    writeFile(exe, kOld);
    exits = 0;
    settings.updateKey = c.keys;
    serve(payload, fixtureFile(c.signature));
    update(sha256Hex(payload));
    EXPECT_EQ(readFile(exe), payload);
    EXPECT_EQ(exits, 1);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/files/agent-new.exe.minisig");  // the signature first
    EXPECT_EQ(requests[1].path, "/files/agent-new.exe");
  }
}

TEST_F(SignedUpdate, SignatureSitsBesideThePathBeforeTheQuery) {
  url += "?token=1#part";
  update(sha256Hex(payload));
  EXPECT_EQ(readFile(exe), payload);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/files/agent-new.exe.minisig");
  EXPECT_EQ(requests[0].query, "token=1");
  EXPECT_EQ(api::signatureUrl("https://h/a/b.exe?x=1&y=2").value,
            "https://h/a/b.exe.minisig?x=1&y=2");
}

TEST_F(SignedUpdate, BadSignaturesWriteNothingAndAreNotFetchedAgain) {
  std::string flippedSignature = signature;
  {
    // A byte of the signature itself, past the algorithm and key id.
    const size_t line2 = flippedSignature.find('\n') + 1;
    char& c = flippedSignature[line2 + 40];
    c = c == 'A' ? 'B' : 'A';
  }
  const std::string comment = "quorvel-agent test-platform 1.0.0.5";
  std::string otherComment = signature;
  otherComment.replace(otherComment.find(comment), comment.size(),
                       "quorvel-agent test-platform 1.0.0.6");
  std::string tamperedFile = payload;
  tamperedFile[3] ^= 1;

  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> minisig;
    std::string logged;
    // Only a signature that stands by itself is worth the file's download.
    size_t fileFetches = 0;
  };
  const Case cases[] = {
      {"missing", payload, std::nullopt,
       "update rejected: no signature at " + url + ".minisig (status 404)\n"},
      {"empty", payload, "", "update rejected: malformed signature: expected 4 lines, got 0\n"},
      {"one byte over 4 KiB", payload, signature + std::string(4097 - signature.size(), '\n'),
       "update rejected: signature download: body larger than 4096 bytes\n"},
      {"another key", payload, fixtureFile("payload.other.minisig"),
       "update rejected: signature made with key "},
      // The global signature covers the file's signature too: caught before the download.
      {"tampered signature", payload, flippedSignature,
       "update rejected: trusted comment does not match its signature\n"},
      {"tampered file", tamperedFile, signature,
       "update rejected: signature does not match the file\n", 1},
      {"tampered trusted comment", payload, otherComment,
       "update rejected: trusted comment does not match its signature\n"},
      {"a third key, past the current and the next", payload, fixtureFile("payload.other.minisig"),
       "update rejected: signature made with key "},
      {"another product", payload, fixtureFile("payload.minisig"),
       "update rejected: signed as \"release 1.0.0.5\", not \"" + comment + "\"\n"},
      {"minisign's own comment", payload, fixtureFile("payload.default.minisig"),
       "update rejected: signed as \"timestamp:"},
      {"another platform", payload, signature,
       "update rejected: signed as \"" + comment +
           "\", not \"quorvel-agent other-platform 1.0.0.5\"\n"},
      {"another version", payload, signature,
       "update rejected: signed as \"" + comment +
           "\", not \"quorvel-agent test-platform 1.0.0.05\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api::RejectedOffers fresh;  // the cases share one offer
    settings.rejected = &fresh;
    const std::string name = c.name;
    settings.releasePlatform = name == "another platform" ? "other-platform" : "test-platform";
    settings.updateKey = firstLine(fixtureFile("release.key"));
    if (name.starts_with("a third key"))
      settings.updateKey += "," + firstLine(fixtureFile("next.key"));
    // Equal as a version (the file's marker passes), but not the signed text.
    const std::string version = name == "another version" ? "1.0.0.05" : kOffered;
    serve(c.file, c.minisig);
    const std::string log = update(sha256Hex(c.file), version);
    EXPECT_TRUE(Contains(log, c.logged)) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_FALSE(fs::exists(paths.newFile));
    expectUntouched();
    EXPECT_EQ(update(sha256Hex(c.file), version), "");
    // The signature once, and the file once at most.
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1 + c.fileFetches);
    EXPECT_EQ(requests[0].path, "/files/agent-new.exe.minisig");
  }
}

TEST_F(SignedUpdate, SignatureThatCannotBeHadNowLeavesTheFileUnfetchedUntilItCan) {
  struct Case {
    const char* name;
    Json answer;
    std::string logged;
  };
  const Case cases[] = {
      {"503", {{"status", 503}}, "(status 503)"},
      {"500", {{"status", 500}}, "(status 500)"},
      {"429", {{"status", 429}}, "(status 429)"},
      {"408", {{"status", 408}}, "(status 408)"},
      {"a time-out", {{"hang", true}}, "update rejected: signature download: "},
  };
  transport.download.total = 2s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve(payload, signature);
    // Five reports in a row: the signature is asked for each time, the file never.
    for (int report = 0; report < 5; ++report) {
      Script(Json::array({c.answer}));
      const std::string log = update(sha256Hex(payload));
      EXPECT_TRUE(Contains(log, c.logged)) << log;
    }
    const auto requests = Requests();
    EXPECT_EQ(requests.size(), 5u);
    for (const auto& r : requests) EXPECT_EQ(r.path, "/files/agent-new.exe.minisig");
    expectUntouched();
    EXPECT_FALSE(fs::exists(paths.newFile));
    // Then the signature is there: the offer installs.
    update(sha256Hex(payload));
    EXPECT_EQ(readFile(exe), payload);
    EXPECT_EQ(exits, 1);
    writeFile(exe, kOld);
    exits = 0;
    started.clear();
  }

  // No connection at all: nothing is remembered either.
  url = "http://127.0.0.1:1/files/agent-new.exe";
  const std::string log = update(sha256Hex(payload));
  EXPECT_TRUE(Contains(log, "update rejected: signature download: ")) << log;
  EXPECT_FALSE(rejected.Contains(api::Offer{kOffered, url, sha256Hex(payload)}));
  expectUntouched();
}

TEST_F(SignedUpdate, LegacySignatureOverMoreThan16MiBIsRefusedBeforeTheBody) {
  const std::string legacy = fixtureFile("payload.release-legacy.minisig");
  const std::string big(20u << 20, 'x');
  struct Case {
    const char* name;
    Json fileAnswer;
  };
  const Case cases[] = {
      // The body never comes: only a refusal on its announced length returns.
      {"announced, never sent",
       {{"headers", {{"Content-Length", std::to_string(20u << 20)}}}, {"hang_after", 0}}},
      {"sent", {{"body_hex", hexOf(big)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve(payload, std::nullopt);
    api::RejectedOffers fresh;
    settings.rejected = &fresh;
    Script(Json::array({{{"body", legacy}}, c.fileAnswer}));
    const std::string log = update(sha256Hex(big));
    EXPECT_TRUE(
        Contains(log,
                 "update rejected: a legacy signature over a file of 20971520 bytes: above 16 MiB "
                 "only prehashed signatures (minisign's default)\n"))
        << log;
    EXPECT_FALSE(fs::exists(paths.newFile));
    expectUntouched();
    EXPECT_EQ(update(sha256Hex(big)), "");  // remembered
    EXPECT_EQ(Requests().size(), 2u);
  }
}

TEST(VersionMarker, IsFoundWhereverThePiecesOfTheFileEnd) {
  const fs::path file = testsupport::ownTempPath("version-marker-test");
  const size_t piece = size_t(1) << 16;
  struct Case {
    const char* name;
    std::string bytes;
    std::string version;  // empty: an error
  };
  const Case cases[] = {
      {"at the start", build("", "1.0.0.5"), "1.0.0.5"},
      {"cut by the end of the first piece", build(std::string(piece - 10, 'x'), "1.0.0.5"),
       "1.0.0.5"},
      {"version cut off there", build(std::string(piece - 25, 'x'), "1.0.0.15"), "1.0.0.15"},
      {"far into the file", build(std::string(3 * piece + 7, 'x'), "2.3.4.5"), "2.3.4.5"},
      {"the same twice", build(build(std::string(piece, 'x'), "1.0.0.5"), "1.0.0.5"), "1.0.0.5"},
      {"two versions a piece apart",
       build(build("x", "1.0.0.5") + std::string(piece, 'y'), "1.0.0.6"), ""},
      {"none", std::string(2 * piece, 'x'), ""},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(file, c.bytes);
    auto found = api::versionFromMarkerFile(file);
    EXPECT_EQ(found.ok() ? found.value : "", c.version) << found.err;
    EXPECT_EQ(found.ok(), api::versionFromMarker(c.bytes).ok());
  }
  fs::remove(file);
}

TEST(Hex, DecodesPairsOfDigits) {
  EXPECT_EQ(api::decodeHex("00fFa1").value, (std::vector<uint8_t>{0x00, 0xff, 0xa1}));
  EXPECT_TRUE(api::decodeHex("").ok());
  EXPECT_FALSE(api::decodeHex("abc").ok());
  EXPECT_FALSE(api::decodeHex("0g").ok());
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace apitest
