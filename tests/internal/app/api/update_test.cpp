// The self-update on real files in a temporary directory, with the download served by
// the development server. Renames are made to fail through the update's seams.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "internal/app/api/update.h"
#include "test_env.h"
#include "test_servers.h"

namespace apitest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// Writes the high four bits of each byte first, so 0xba becomes "ba" and 32 bytes give 64
// lower-case digits.
std::string hex(const std::array<uint8_t, 32>& digest) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string sha256Hex(const std::string& bytes) {
  auto d = api::sha256(bytes);
  EXPECT_TRUE(d.ok()) << d.err;
  return hex(d.value);
}

// The two contents differ in length as well as text, so a new program written over the old without
// truncation would keep a tail of the old one and fail the comparison.
const std::string kOld = "old program, longer than the new one: 0123456789";
const std::string kNew = "new program";

// Runs doUpdate against a fake agent.exe in its own directory. Renames and removals are recorded
// in ops and then really done, unless failRename lists the pair of file names. Starting a program
// and exiting are only recorded, so the test process survives a successful update and can look at
// what it left behind.
class Update : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetServer();
    // The test's name is part of the path, so tests of this fixture do not share files, and
    // whatever an earlier run left there is removed first.
    dir = fs::temp_directory_path() /
          ("update-test-" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    exe = dir / "agent.exe";
    writeFile(exe, kOld);
    paths = api::updatePaths(exe);
    PutFile("agent-new.exe", kNew);
    url = TestServers().HttpBase() + "/files/agent-new.exe";

    system = api::NativeUpdateSystem();
    // The update reads the transport through this pointer, so a test can change limits in the
    // member after SetUp and the next update sees them.
    system.transport = &transport;
    system.executablePath = [this] { return base::Result<fs::path>(exe); };
    // The native function is copied out before the member is replaced. The wrapper calls this
    // copy; calling system.rename instead would make it call itself without end.
    const auto rename = system.rename;
    system.rename = [this, rename](const fs::path& from, const fs::path& to) {
      // Recorded before the refusal check, so ops also shows renames that were attempted and
      // refused.
      ops.push_back("rename " + from.filename().string() + " " + to.filename().string());
      if (failRename.count({from.filename().string(), to.filename().string()})) {
        return base::Error::New("rename refused by the test");
      }
      return rename(from, to);
    };
    const auto remove = system.remove;
    system.remove = [this, remove](const fs::path& p) {
      ops.push_back("remove " + p.filename().string());
      return remove(p);
    };
    system.start = [this](const fs::path& p) {
      started.push_back(p);
      // A default startErr counts as success; a test assigns an error to make the start fail.
      return startErr;
    };
    // Unlike a real exit this returns, so doUpdate carries on to its own end and control comes
    // back to the test.
    system.exit = [this] { ++exits; };
  }
  void TearDown() override {
    std::error_code ignored;  // a restarted program may still hold a file
    fs::remove_all(dir, ignored);
  }

  // Returns what was logged during the update, so an empty result means it ended silently. The url
  // member is read at the time of the call, so tests may change it first.
  std::string update(const std::string& checksum) {
    return CaptureLog([&] { api::doUpdate(url, checksum, system); });
  }
  void expectUntouched() {
    EXPECT_EQ(readFile(exe), kOld);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(exits, 0);
  }

  fs::path dir;
  fs::path exe;
  api::UpdatePaths paths;
  std::string url;
  api::Transport transport = TestTransport();
  api::UpdateSystem system;
  std::vector<std::string> ops;
  std::set<std::pair<std::string, std::string>> failRename;
  std::vector<fs::path> started;
  base::Error startErr;
  int exits = 0;
};

TEST_F(Update, PathsSitBesideTheExecutable) {
  EXPECT_EQ(paths.newFile, dir / ".agent.exe.new");
  EXPECT_EQ(paths.oldFile, dir / ".agent.exe.old");
  auto own = api::NativeUpdateSystem().executablePath();
  ASSERT_TRUE(own.ok()) << own.err;
  EXPECT_TRUE(fs::exists(own.value));
  EXPECT_EQ(own.value, own.value.lexically_normal());
}

TEST_F(Update, InstallsStartsTheNewFileAndExits) {
  // At 500 bytes against the 11 of kNew, this stale file would leave a tail of 's' in the
  // installed program if the download did not replace it completely.
  writeFile(paths.newFile, std::string(500, 's'));  // a stale new file, longer than the download
  writeFile(paths.oldFile, "left from the last update");
  const std::string log = update(sha256Hex(kNew));
  EXPECT_EQ(readFile(exe), kNew);
  EXPECT_FALSE(fs::exists(paths.newFile));
  EXPECT_FALSE(fs::exists(paths.oldFile));
  // The old file goes first, then the swap, then the old file again.
  EXPECT_EQ(ops,
            (std::vector<std::string>{"remove .agent.exe.old", "rename agent.exe .agent.exe.old",
                                      "rename .agent.exe.new agent.exe", "remove .agent.exe.old"}));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], exe);  // the verified file, by its full path
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(Contains(log, "stop apps\n")) << log;
  const auto requests = Requests();
  // A single request also shows that the file is downloaded once, with no separate probe before
  // it.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(api::findHeader(requests[0].headers, "Content-Type"), "application/json");
  EXPECT_FALSE(api::findHeader(requests[0].headers, "User-Agent"));
}

// The file is fetched first and its digest compared before anything reaches the disk. A mismatch
// leaves no new file and logs nothing, and an error page fails the same way because its bytes have
// another digest.
TEST_F(Update, NothingIsWrittenUnlessTheDigestMatches) {
  struct Case {
    const char* name;
    std::string url;
    std::string checksum;
  };
  const Case cases[] = {
      {"other digest", url, sha256Hex("something else")},
      {"upper-case digest of other bytes", url,
       "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"empty checksum", url, ""},
      {"error page", TestServers().HttpBase() + "/files/missing.exe", sha256Hex(kNew)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases hold their own copies of the address, so overwriting the member here does not
    // alter later cases. It is set back after the loop.
    url = c.url;
    EXPECT_EQ(update(c.checksum), "");
    EXPECT_FALSE(fs::exists(paths.newFile));
    expectUntouched();
  }
  // One request for each of the four cases: even the empty checksum is well-formed hex, so it is
  // turned down only after the download.
  EXPECT_EQ(Requests().size(), 4u);
  url = TestServers().HttpBase() + "/files/agent-new.exe";
  std::string upper = sha256Hex(kNew);
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  update(upper);
  EXPECT_EQ(readFile(exe), kNew);  // upper-case digits count as well
}

// Offers that can be judged without the network are dropped silently: a checksum of 63 digits, one
// of the right length with "zz" in it, and two addresses that do not parse.
TEST_F(Update, UnusableOfferSendsNothing) {
  const std::string good = sha256Hex(kNew);
  struct Case {
    std::string url;
    std::string checksum;
  };
  for (const Case& c : {Case{url, good.substr(1)}, Case{url, "zz" + good.substr(2)},
                        Case{"http:/", good}, Case{"http://[::1", good}}) {
    SCOPED_TRACE(c.url + " " + c.checksum);
    EXPECT_EQ(CaptureLog([&] { api::doUpdate(c.url, c.checksum, system); }), "");
  }
  EXPECT_TRUE(Requests().empty());
  expectUntouched();
}

TEST_F(Update, FailedDownloadIsLoggedAndChangesNothing) {
  // The server answers with a redirect to a scheme the download does not follow, which counts as a
  // failed transfer and so is logged, unlike a digest mismatch.
  Script(Json::array({{{"status", 302}, {"location", "ftp://127.0.0.1/agent.exe"}}}));
  const std::string log = update(sha256Hex(kNew));
  EXPECT_TRUE(Contains(log, "send error: ")) << log;
  EXPECT_FALSE(fs::exists(paths.newFile));
  expectUntouched();
}

TEST_F(Update, DownloadRedirectedFromHttpsToHttpIsRefused) {
  url = TestServers().HttpsBase() + "/files/agent-new.exe";
  Script(Json::array(
      {{{"status", 302}, {"location", TestServers().HttpBase() + "/files/agent-new.exe"}}}));
  const std::string log = update(sha256Hex(kNew));
  EXPECT_TRUE(Contains(log, "refused a redirect from https to http")) << log;
  const auto requests = Requests();
  // Only the https request arrived, so the redirect was refused before anything was sent over
  // plain http.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].scheme, "https");
  EXPECT_FALSE(fs::exists(paths.newFile));
  expectUntouched();
}

TEST_F(Update, OversizedOrStalledDownloadWritesNothing) {
  // Four bytes is less than the 11 of kNew, so the body goes over the limit.
  transport.download.maxBody = 4;
  EXPECT_EQ(update(sha256Hex(kNew)), "");
  EXPECT_FALSE(fs::exists(paths.newFile));

  // Back to the default limits, or the second download would fail on its size again and not on the
  // stall.
  transport.download = api::DownloadLimits();
  transport.download.lowSpeedTime = std::chrono::seconds(1);
  Script(Json::array({{{"body", kNew}, {"hang_after", 3}}}));
  update(sha256Hex(kNew));
  EXPECT_FALSE(fs::exists(paths.newFile));
  expectUntouched();
}

TEST_F(Update, ExecutableThatCannotBeMovedStaysUntouched) {
  // Refuses the first rename of the swap. The verified download stays beside the program, which
  // has not moved.
  failRename = {{"agent.exe", ".agent.exe.old"}};
  EXPECT_EQ(update(sha256Hex(kNew)), "");
  EXPECT_EQ(readFile(paths.newFile), kNew);
  EXPECT_FALSE(fs::exists(paths.oldFile));
  expectUntouched();
}

TEST_F(Update, FailedSwapRollsBack) {
  // Here the program has already been moved to the old name when the second rename is refused. The
  // rollback renames it back, which is why no old file remains and the executable holds kOld
  // again.
  failRename = {{".agent.exe.new", "agent.exe"}};
  EXPECT_EQ(update(sha256Hex(kNew)), "");
  EXPECT_EQ(readFile(paths.newFile), kNew);
  EXPECT_FALSE(fs::exists(paths.oldFile));
  expectUntouched();
}

TEST_F(Update, FailedRollbackIsLogged) {
  // With the way back refused too, nothing is left under the program's own name, but both versions
  // survive under their dotted names.
  failRename = {{".agent.exe.new", "agent.exe"}, {".agent.exe.old", "agent.exe"}};
  const std::string log = update(sha256Hex(kNew));
  EXPECT_TRUE(Contains(log, "Failed to rollback from bad update: rename refused by the test\n"))
      << log;
  EXPECT_FALSE(fs::exists(exe));
  EXPECT_EQ(readFile(paths.oldFile), kOld);
  EXPECT_EQ(readFile(paths.newFile), kNew);
  EXPECT_TRUE(started.empty());
}

TEST_F(Update, OldFileThatCannotBeDeletedIsHidden) {
  std::vector<fs::path> hidden;
  const auto remove = system.remove;
  system.remove = [&](const fs::path& p) {
    // Fails only once the new program is in place, so the removal before the swap still works and
    // just the final one is refused, as for a file still in use.
    if (fs::exists(exe) && readFile(exe) == kNew) return base::Error::New("in use");
    return remove(p);
  };
  const auto hide = system.hide;
  system.hide = [&](const fs::path& p) {
    hidden.push_back(p);
    return hide(p);
  };
  update(sha256Hex(kNew));
  EXPECT_EQ(readFile(exe), kNew);
  EXPECT_EQ(hidden, std::vector<fs::path>{paths.oldFile});
  EXPECT_EQ(readFile(paths.oldFile), kOld);
  EXPECT_EQ(exits, 1);
}

// The swap is not undone when the start fails: the new file stays installed and the running
// process goes on.
TEST_F(Update, ProgramThatCannotBeStartedKeepsTheProcess) {
  startErr = base::Error::New("cannot start");
  EXPECT_EQ(update(sha256Hex(kNew)), "");
  EXPECT_EQ(readFile(exe), kNew);
  EXPECT_EQ(exits, 0);
}

#ifndef _WIN32
TEST_F(Update, NewFileTakesThePermissionBitsOfTheOld) {
  // 0751 is an unlikely result of default creation modes, so finding it on the new file means it
  // was copied from the old one.
  fs::permissions(exe, fs::perms(0751));
  update(sha256Hex(kNew));
  EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0751));
}
#endif

// Digits of either case are accepted and an empty string is valid, while an odd count or a
// character outside the hex digits is an error.
TEST(Hex, DecodesPairsOfDigits) {
  EXPECT_EQ(api::decodeHex("00fFa1").value, (std::vector<uint8_t>{0x00, 0xff, 0xa1}));
  EXPECT_TRUE(api::decodeHex("").ok());
  EXPECT_FALSE(api::decodeHex("abc").ok());
  EXPECT_FALSE(api::decodeHex("0g").ok());
  // The published SHA-256 test value for "abc" checks the digest and hex helpers that the tests
  // above use to build their checksums.
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace apitest
