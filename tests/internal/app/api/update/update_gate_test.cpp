#include "internal/app/api/update/detail/update_gate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include "internal/app/api/test_env.h"
#include "internal/app/api/update/detail/update_platform.h"
#include "pkg/sys/writable.h"

namespace api {
namespace {

TEST(SelfUpdateGateTest, AWritableFolderLetsEveryUpdateThroughSilently) {
  std::vector<std::filesystem::path> asked;
  SelfUpdateGate gate([&](const std::filesystem::path& folder) {
    asked.push_back(folder);
    return true;
  });
  const std::filesystem::path exe = std::filesystem::path("opt") / "agent" / "agent";
  const std::string log = apitest::CaptureLog([&] {
    EXPECT_TRUE(gate.Allows(exe));
    EXPECT_TRUE(gate.Allows(exe));
  });
  EXPECT_EQ(log, "");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], exe.parent_path());
}

TEST(SelfUpdateGateTest, AFolderNotOursIsLeftToThePackageManagerSaidOnce) {
  SelfUpdateGate gate([](const std::filesystem::path&) { return false; });
  const std::string log = apitest::CaptureLog([&] {
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(gate.Allows("/usr/lib/quorvel-agent/agent"));
  });
  EXPECT_TRUE(log.ends_with(" update left to the package manager\n")) << log;
  EXPECT_EQ(log.find("update left"), log.rfind("update left")) << log;
}

TEST(SelfUpdateGateTest, AFileOfThePackageManagerIsLeftToItEvenWhenWritable) {
  SelfUpdateGate gate([](const std::filesystem::path&) { return true; },
                      [](const std::filesystem::path& exe) { return exe == "/usr/bin/agent"; });
  const std::string log = apitest::CaptureLog([&] {
    EXPECT_FALSE(gate.Allows("/usr/bin/agent"));
    EXPECT_TRUE(gate.Allows("/opt/agent/agent"));
  });
  EXPECT_TRUE(log.ends_with(" update left to the package manager\n")) << log;
}

#ifndef _WIN32
TEST(SelfUpdateGateTest, EverythingUnderUsrIsThePackageManagers) {
  const std::pair<const char*, bool> cases[] = {
      {"/usr/bin/quorvel-agent", true}, {"/usr/lib/quorvel-agent/agent", true},
      {"/usr/local/bin/agent", true},   {"/usr/../opt/agent/agent", false},
      {"/opt/usr/agent", false},        {"/home/u/usr/agent", false},
      {"/usrlocal/agent", false},
  };
  for (const auto& [path, managed] : cases)
    EXPECT_EQ(platform::packageManaged(path), managed) << path;
}
#else
// Where Windows puts programs for the whole machine, as the environment names it: the
// installer's folder is recognised by where it lies, whatever the folder's rights.
TEST(SelfUpdateGateTest, UnderProgramFilesIsRecognisedByWhereItLies) {
  const wchar_t* x64 = _wgetenv(L"ProgramFiles");
  const wchar_t* x86 = _wgetenv(L"ProgramFiles(x86)");
  ASSERT_TRUE(x64 && x86);
  const std::filesystem::path programs(x64), programs86(x86);
  std::wstring upper = programs.native();
  for (auto& c : upper) c = towupper(c);
  const std::pair<std::filesystem::path, bool> cases[] = {
      {programs / "Quorvel Agent" / "agent.exe", true},
      {std::filesystem::path(upper) / "Quorvel Agent" / "agent.exe", true},
      {programs86 / "Quorvel Agent" / "agent.exe", true},
      {programs / ".." / "Agent" / "agent.exe", false},
      {programs.native() + L" Extra\\agent.exe", false},
      {programs, false},
      {L"C:\\Agent\\agent.exe", false},
      {L"C:\\users\\u\\AppData\\Local\\Programs\\Quorvel Agent\\agent.exe", false},
  };
  for (const auto& [path, under] : cases)
    EXPECT_EQ(sys::UnderProgramFiles(path), under) << path.string();
}
#endif

}  // namespace
}  // namespace api
