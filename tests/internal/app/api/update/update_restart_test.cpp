// A complete self-update of a real program: the helper downloads its next version
// from the development server, starts it on trial under its own name and exits with
// the worker's status of an update (its supervisor's cue to end too) once it came up,
// the name passed to it; or ends it and removes its file when it did not.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "buildinfo.h"
#include "internal/app/api/process_util.h"
#include "internal/app/api/test_env.h"
#include "internal/app/api/test_servers.h"
#include "internal/app/api/update/update.h"
#include "internal/supervisor/worker.h"
#include "support/files.h"

namespace apitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::hexOf;
using testsupport::readFile;

std::string hexDigest(const std::string& bytes) { return hexOf(api::sha256(bytes).value); }

// A fresh directory holding a copy of the first build, as an installation.
struct Installation {
  fs::path dir;
  fs::path exe;
  explicit Installation(const std::string& name) {
    dir = testsupport::ownTempPath(name);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    fs::create_directories(dir);
    exe = dir / fs::path(HostPath(AGENT_UPDATE_HELPER_V1)).filename();
    fs::copy_file(HostPath(AGENT_UPDATE_HELPER_V1), exe);
  }
  ~Installation() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

TEST(UpdateRestart, ProgramReplacesItselfRestartsAndExitsAsUpdated) {
  ResetServer();
  Installation in("update-restart-test");
  const fs::path& exe = in.exe;
  const std::string next = readFile(HostPath(AGENT_UPDATE_HELPER_V2));
  ASSERT_FALSE(next.empty());
  ASSERT_NE(next, readFile(exe));
  PutFile("helper-next", next);
  const fs::path marker = in.dir / "restarted";
  SetEnv("AGENT_UPDATE_MARKER", marker.string());
  // Only where /proc tells (Linux; Wine's answers are its own) does the helper
  // describe its standard descriptors.
  const std::string wantDescriptors = StartedProgramDescriptors();
  const fs::path descriptors = in.dir / "descriptors";
  SetEnv("AGENT_UPDATE_DESCRIPTORS", wantDescriptors.empty() ? "" : descriptors.string());

  const int status =
      RunProgram(exe,
                 {buildinfo::AppVersion, TestServers().HttpBase() + "/files/helper-next",
                  hexDigest(next), TestServers().ca},
                 in.dir / "stderr.txt");
  const std::string log = readFile(in.dir / "stderr.txt");
  EXPECT_EQ(status, int(supervisor::kUpdated)) << log;
  EXPECT_TRUE(Contains(log, "stop apps")) << log;

  // The old program waited for the new one to come up: the new one ran first, on trial,
  // from its own file and without arguments.
  EXPECT_EQ(readFile(marker), "next on trial");
  EXPECT_EQ(readFile(descriptors), wantDescriptors);
  // The name has passed (Linux, by the old program), or passes once the old program has
  // ended (Windows, by the new one): the file is the new one either way, never none.
  const api::UpdatePaths paths = api::updatePaths(exe);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (fs::exists(paths.newFile) && std::chrono::steady_clock::now() < deadline) {
    EXPECT_TRUE(fs::exists(exe));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(readFile(exe), next);
  EXPECT_FALSE(fs::exists(paths.newFile));
  EXPECT_FALSE(fs::exists(paths.upFile));
  EXPECT_FALSE(fs::exists(paths.oldFile));
}

TEST(UpdateRestart, VersionThatExitsAtOnceIsRemovedAndTheOldOneGoesOn) {
  ResetServer();
  Installation in("update-rollback-test");
  const std::string first = readFile(in.exe);
  const std::string broken = readFile(HostPath(AGENT_UPDATE_HELPER_BROKEN));
  ASSERT_FALSE(broken.empty());
  PutFile("helper-broken", broken);

  const int status =
      RunProgram(in.exe,
                 {buildinfo::AppVersion, TestServers().HttpBase() + "/files/helper-broken",
                  hexDigest(broken), TestServers().ca},
                 in.dir / "stderr.txt");
  const std::string log = readFile(in.dir / "stderr.txt");
  EXPECT_EQ(status, 3) << log;  // doUpdate returned: the old program goes on
  EXPECT_TRUE(Contains(log, "update rejected: version " + std::string(buildinfo::AppVersion) +
                                " did not come up: it ended with status 7"))
      << log;
  EXPECT_FALSE(Contains(log, "stop apps")) << log;
  EXPECT_EQ(readFile(in.exe), first);
  const api::UpdatePaths paths = api::updatePaths(in.exe);
  EXPECT_FALSE(fs::exists(paths.newFile));
  EXPECT_FALSE(fs::exists(paths.oldFile));
  EXPECT_FALSE(fs::exists(paths.upFile));
  // Recorded: no later start fetches it again.
  EXPECT_TRUE(Contains(readFile(paths.failedFile), hexDigest(broken) + " ")) << paths.failedFile;
}

}  // namespace
}  // namespace apitest
