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
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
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
TEST(SessionLockPathTest, RuntimeDirOrAFolderOfTheUserInTmp) {
  const SessionLockName name{"QuorvelAgent", "quorvel-agent"};
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(SessionLockPath(name), "/run/user/1000/quorvel-agent.lock");
  ::setenv("XDG_RUNTIME_DIR", "", 1);
  const std::string inTmp =
      "/tmp/quorvel-agent-" + std::to_string(::getuid()) + "/quorvel-agent.lock";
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
  SessionLock viaLink;
  EXPECT_FALSE(viaLink.Take(name, std::chrono::milliseconds(0)).ok());
  EXPECT_FALSE(viaLink.Held());
  fs::remove(file);

  if (::getuid() == 0) {
    std::ofstream(file).put('x');
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    SessionLock foreign;
    const base::Result<bool> taken = foreign.Take(name, std::chrono::milliseconds(0));
    EXPECT_FALSE(taken.ok());
    EXPECT_NE(taken.err.message().find("not a file of this user"), std::string::npos);
  }
  ::unsetenv("XDG_RUNTIME_DIR");
}

// Without a runtime folder the lock lives in a folder of the user's own in /tmp.
class SessionLockInTmpTest : public SessionLockTest {
 protected:
  void SetUp() override {
    SessionLockTest::SetUp();
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string uid = std::to_string(::getuid());
    folder_ = "/tmp/" + name_ + "-" + uid;
    oldFile_ = "/tmp/" + name_ + "-" + uid + ".lock";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
    fs::remove(oldFile_, ec);
    SessionLockTest::TearDown();
  }
  fs::path folder_, oldFile_;
};

// Another user's file where the lock file used to be, in /tmp, takes nothing away: the
// first agent has the lock, a second one is still turned away.
TEST_F(SessionLockInTmpTest, AnotherUsersFileAtTheOldPathChangesNothing) {
  std::ofstream(oldFile_).put('x');
  if (::getuid() == 0) {
    ASSERT_EQ(::chown(oldFile_.c_str(), 65534, 65534), 0);
  }
  Taker first(name_, dir("first"), 0);
  ASSERT_EQ(first.State(), "taken");
  Taker second(name_, dir("second"), 0);
  EXPECT_EQ(second.State(), "held");
  struct stat st {};
  ASSERT_EQ(::lstat(folder_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
}

// A folder at that name that others can write, or that is another user's, or a link,
// is no place for the lock: the taker is told why (the agent then runs alone).
TEST_F(SessionLockInTmpTest, AFolderOthersControlIsRefused) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool needsRoot;
  } cases[] = {
      {"writable by all",
       [&] {
         ASSERT_EQ(::mkdir(folder_.c_str(), 0777), 0);
         ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
       },
       false},
      {"another user's",
       [&] {
         ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
         ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
       },
       true},
      {"a link", [&] { fs::create_directory_symlink(elsewhere, folder_); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::getuid() != 0) continue;
    c.plant();
    Taker taker(name_, dir(c.name), 0);
    EXPECT_EQ(taker.State().rfind("error: ", 0), 0u) << taker.State();
    EXPECT_FALSE(fs::exists(elsewhere / (name_ + ".lock")));
    std::error_code ec;
    fs::remove(folder_, ec);
  }
}

// The handover marks the lock beside it; the lock itself stays held, so a probe cannot
// have it, not even shared.
TEST_F(SessionLockTest, AProbeCannotTakeTheLockDuringAHandover) {
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  Taker old(name_, dir("old"), 0, /*handover=*/true);
  ASSERT_EQ(old.State(), "taken");
  const std::string path = SessionLockPath({name_, name_});
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  for (int i = 0; i < 20; ++i) {
    EXPECT_NE(::flock(fd, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd);
  // A successor still sees the handover and waits for the old one to end.
  Taker successor(name_, dir("successor"), 60000);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(successor.Decided());
  EXPECT_EQ(old.Wait(), 0);
  EXPECT_EQ(successor.State(), "taken");
  ::unsetenv("XDG_RUNTIME_DIR");
}
#endif

}  // namespace
}  // namespace sys
