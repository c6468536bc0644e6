#include "pkg/sys/session_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/app/api/process_util.h"
#include "support/files.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace sys {
namespace {

// One helper process that takes the lock, run on a thread of its own.
class Taker {
 public:
  Taker(const std::string& name, const fs::path& dir, int waitMs, bool handover = false)
      : dir_(dir) {
    fs::create_directories(dir_);
    std::vector<std::string> args{name, dir_.string(), std::to_string(waitMs)};
    if (handover) args.push_back("handover");
    thread_ = std::thread([this, args] {
      status_ = apitest::RunProgram(AGENT_SESSION_LOCK_HELPER, args, dir_ / "stderr");
    });
  }
  Taker(const Taker&) = delete;
  Taker& operator=(const Taker&) = delete;
  ~Taker() {
    Release();
    if (thread_.joinable()) thread_.join();
  }

  // What the helper made of the lock, once it has decided.
  // The helper never writes an empty state. Under Wine the file can be there and still not
  // open for a moment: the rename keeps a handle on it, without sharing, until it returns.
  std::string State() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const std::string text = testsupport::readFile(dir_ / "state");
      if (!text.empty()) return text;
      if (std::chrono::steady_clock::now() > deadline) return "no answer";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  bool Decided() const { return fs::exists(dir_ / "state"); }
  void Release() { std::ofstream(dir_ / "release").put('x'); }
  int Wait() {
    Release();
    if (thread_.joinable()) thread_.join();
    return status_;
  }

 private:
  fs::path dir_;
  std::thread thread_;
  int status_ = -1;
};

class SessionLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("session_lock." + std::string(info->name()) + "." +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir_);
    // A name of its own, so that no agent or parallel test shares the lock.
    name_ = "QuorvelLockTest" + dir_.filename().extension().string().substr(1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir(const std::string& which) const { return dir_ / which; }

  fs::path dir_;
  std::string name_;
};

TEST_F(SessionLockTest, OneHolderTurnsTheNextAwayAndLetsGoWhenItEnds) {
  Taker first(name_, dir("first"), 0);
  ASSERT_EQ(first.State(), "taken");
  // No handover: the second gives up without waiting out its ten seconds.
  Taker second(name_, dir("second"), 10000);
  EXPECT_EQ(second.State(), "held");
  EXPECT_EQ(second.Wait(), 0);

  EXPECT_EQ(first.Wait(), 0);
  Taker third(name_, dir("third"), 0);
  EXPECT_EQ(third.State(), "taken");
}

TEST_F(SessionLockTest, ASuccessorWaitsForAHolderThatHandsOver) {
  Taker old(name_, dir("old"), 0, /*handover=*/true);
  ASSERT_EQ(old.State(), "taken");
  Taker successor(name_, dir("successor"), 60000);
  // It waits as long as the old one runs...
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(successor.Decided());
  // ...and has the lock once it is gone.
  EXPECT_EQ(old.Wait(), 0);
  EXPECT_EQ(successor.State(), "taken");
}

TEST_F(SessionLockTest, ASuccessorGivesUpWhenTheOldOneDoesNotLetGo) {
  Taker old(name_, dir("old"), 0, /*handover=*/true);
  ASSERT_EQ(old.State(), "taken");
  Taker successor(name_, dir("successor"), 200);
  EXPECT_EQ(successor.State(), "held");
}

#ifndef _WIN32
TEST(SessionLockPathTest, RuntimeDirOrAPerUserFileInTmp) {
  const SessionLockName name{"QuorvelAgent", "quorvel-agent"};
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(SessionLockPath(name), "/run/user/1000/quorvel-agent.lock");
  ::setenv("XDG_RUNTIME_DIR", "", 1);
  const std::string inTmp = "/tmp/quorvel-agent-" + std::to_string(::getuid()) + ".lock";
  EXPECT_EQ(SessionLockPath(name), inTmp);
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(SessionLockPath(name), inTmp);
}

// In a shared folder another user may have made the file first, or a link in its place:
// neither is taken as the lock.
TEST_F(SessionLockTest, AFilePlantedByAnotherUserIsNotTheLock) {
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  const SessionLockName name{name_, name_};
  const fs::path file = SessionLockPath(name);
  const fs::path target = dir_ / "victim";
  std::ofstream(target).put('x');

  fs::create_symlink(target, file);
  auto viaLink = TakeSessionLock(name, std::chrono::milliseconds(0));
  EXPECT_FALSE(viaLink.ok());
  fs::remove(file);

  if (::getuid() == 0) {
    std::ofstream(file).put('x');
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    auto foreign = TakeSessionLock(name, std::chrono::milliseconds(0));
    EXPECT_FALSE(foreign.ok());
    EXPECT_NE(foreign.err.message().find("not a file of this user"), std::string::npos);
  }
  ::unsetenv("XDG_RUNTIME_DIR");
}
#endif

}  // namespace
}  // namespace sys
