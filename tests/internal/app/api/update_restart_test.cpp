// A complete self-update of a real program: the helper downloads its next version
// from the development server, swaps its own file, starts it and exits with status 0.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "buildinfo.h"
#include "internal/app/api/update.h"
#include "process_util.h"
#include "test_env.h"
#include "test_servers.h"

namespace apitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that is missing or empty reads as an empty string, with no error. The wait for the marker
// further down relies on this.
std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string hexDigest(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : api::sha256(bytes).value) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

TEST(UpdateRestart, ProgramReplacesItselfRestartsAndExitsWithZero) {
  ResetServer();
  const fs::path dir = fs::temp_directory_path() / "update-restart-test";
  {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  fs::create_directories(dir);
  // The helper runs from a copy, so the swap replaces that copy and leaves the built program alone
  // for the next run.
  const fs::path exe = dir / fs::path(HostPath(AGENT_UPDATE_HELPER_V1)).filename();
  fs::copy_file(HostPath(AGENT_UPDATE_HELPER_V1), exe);
  const std::string next = readFile(HostPath(AGENT_UPDATE_HELPER_V2));
  ASSERT_FALSE(next.empty());
  // If both builds had the same bytes, the final comparison of the executable would pass even
  // without a swap.
  ASSERT_NE(next, readFile(exe));
  PutFile("helper-next", next);
  const fs::path marker = dir / "restarted";
  SetEnv("AGENT_UPDATE_MARKER", marker.string());

  const int status =
      RunProgram(exe,
                 {buildinfo::AppVersion, TestServers().HttpBase() + "/files/helper-next",
                  hexDigest(next), TestServers().ca},
                 dir / "stderr.txt");
  const std::string log = readFile(dir / "stderr.txt");
  // The helper returns 3 when doUpdate comes back to it, so status 0 means the update itself ended
  // the process.
  EXPECT_EQ(status, 0) << log;
  EXPECT_TRUE(Contains(log, "stop apps")) << log;

  // The restarted program is the new version and runs without arguments.
  for (int i = 0; i < 600 && readFile(marker).empty(); ++i) std::this_thread::sleep_for(100ms);
  // The marker comes from the restarted process, which runs on its own after the first has exited,
  // hence the polling: 600 tries of 100 ms, about a minute at most.
  EXPECT_EQ(readFile(marker), "next");
  EXPECT_EQ(readFile(exe), next);
  const api::UpdatePaths paths = api::updatePaths(exe);
  EXPECT_FALSE(fs::exists(paths.newFile));
  // Windows does not let the file of a running program be deleted, so a leftover old file is
  // accepted as long as it is hidden.
  EXPECT_TRUE(!fs::exists(paths.oldFile) || IsHidden(paths.oldFile));
  {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
}

}  // namespace
}  // namespace apitest
