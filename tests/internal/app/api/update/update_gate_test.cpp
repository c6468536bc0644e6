#include "internal/app/api/update/detail/update_gate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#endif

#ifdef _WIN32
#include <windows.h>
// After windows.h:
#include <sddl.h>
#endif

#include "internal/app/api/test_env.h"
#include "internal/app/api/update/detail/update_platform.h"
#include "pkg/sys/writable.h"
#include "support/files.h"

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

TEST(SelfUpdateGateTest, AFolderNotTheUsersOwnIsLeftAloneSaidOnce) {
  SelfUpdateGate gate([](const std::filesystem::path&) { return true; }, nullptr,
                      [](const std::filesystem::path& exe) -> std::optional<std::string> {
                        if (exe.parent_path() == "/opt/shared") return "the folder is shared";
                        return std::nullopt;
                      });
  const std::string log = apitest::CaptureLog([&] {
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(gate.Allows("/opt/shared/agent"));
    EXPECT_TRUE(gate.Allows("/home/u/agent/agent"));
  });
  EXPECT_TRUE(log.ends_with(" update left alone: the folder is shared\n")) << log;
  EXPECT_EQ(log.find("update left"), log.rfind("update left")) << log;
}

#ifndef _WIN32
TEST(SelfUpdateGateTest, OnlyTheUsersOwnUnwritableByOthersUpdates) {
  const uint32_t me = 1000;
  const std::pair<std::pair<uint32_t, uint32_t>, bool> cases[] = {
      {{me, 040755}, true},  {{me, 040700}, true},  {{me, 0100755}, true},
      {{me, 040775}, false}, {{me, 041777}, false}, {{me, 040777}, false},
      {{me, 040757}, false}, {{0, 040755}, false},  {{me, 0100777}, false},
  };
  for (const auto& [object, own] : cases) {
    const auto why = NotUsersOwnMode("it", object.first, object.second, me);
    EXPECT_EQ(!why, own) << object.first << " " << std::oct << object.second;
  }
}

// On real folders: modes that let others write, or another owner, keep the update out.
TEST(SelfUpdateGateTest, RealFoldersAndFilesAreJudgedByOwnerAndMode) {
  namespace fs = std::filesystem;
  const fs::path root = testsupport::ownTempPath("gate-test");
  struct Case {
    const char* name;
    unsigned folderMode;
    unsigned fileMode;
    bool otherOwner;
    bool own;
  };
  const Case cases[] = {
      {"0755, the user's", 0755, 0755, false, true},
      {"0775", 0775, 0755, false, false},
      {"1777", 01777, 0755, false, false},
      {"0777", 0777, 0755, false, false},
      {"another user's", 0755, 0755, true, false},
      {"an executable of mode 0777", 0755, 0777, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    fs::create_directories(root / "agent");
    const fs::path exe = root / "agent" / "agent";
    std::ofstream(exe) << "program";
    ASSERT_EQ(::chmod(exe.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod(exe.parent_path().c_str(), c.folderMode), 0);
    if (c.otherOwner && ::geteuid() != 0) {
      std::cerr << "not root: the folder cannot be given to another user here\n";
      continue;
    }
    if (c.otherOwner) {
      ASSERT_EQ(::chown(exe.parent_path().c_str(), 65534, 65534), 0) << std::strerror(errno);
    }
    const auto why = NotUsersOwn(exe);
    EXPECT_EQ(!why, c.own) << why.value_or("");
  }
  fs::remove_all(root);
}
#endif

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
// Security descriptors as Windows gives them: the user's own profile folder, a folder
// under C:\ that inherits write for authenticated users, and the ways in between.
TEST(SelfUpdateGateTest, OnlyAnAccessListOfTheUserAloneUpdates) {
  struct Sid {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(SECURITY_MAX_SID_SIZE);
    PSID get() { return bytes.data(); }
  };
  const auto wellKnown = [](WELL_KNOWN_SID_TYPE type) {
    Sid sid;
    DWORD size = DWORD(sid.bytes.size());
    EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.get(), &size));
    return sid;
  };
  const auto fromText = [](const char* text) {
    PSID parsed = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidA(text, &parsed));
    Sid sid;
    CopySid(DWORD(sid.bytes.size()), sid.get(), parsed);
    LocalFree(parsed);
    return sid;
  };
  Sid user = fromText("S-1-5-21-1-2-3-1001");
  Sid other = fromText("S-1-5-21-1-2-3-1002");
  Sid system = wellKnown(WinLocalSystemSid);
  Sid admins = wellKnown(WinBuiltinAdministratorsSid);
  Sid users = wellKnown(WinBuiltinUsersSid);
  Sid authenticated = wellKnown(WinAuthenticatedUserSid);
  Sid creatorOwner = wellKnown(WinCreatorOwnerSid);
  struct Ace {
    Sid* sid;
    ACCESS_MASK mask;
    BYTE flags = 0;
  };
  struct Case {
    const char* name;
    Sid* owner;
    std::vector<Ace> aces;
    bool noDacl = false;
    bool own = false;
  };
  const ACCESS_MASK readRun = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
  const ACCESS_MASK modify = readRun | FILE_GENERIC_WRITE | DELETE;
  const std::vector<Ace> profile = {
      {&system, FILE_ALL_ACCESS}, {&admins, FILE_ALL_ACCESS}, {&user, FILE_ALL_ACCESS}};
  auto with = [&](Ace ace) {
    auto aces = profile;
    aces.push_back(ace);
    return aces;
  };
  const Case cases[] = {
      {"the user's profile", &user, profile, false, true},
      {"users may read and run", &user, with({&users, readRun}), false, true},
      {"write for new files only (inherit only)", &user,
       with({&creatorOwner, FILE_ALL_ACCESS, INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE}), false, true},
      {"owned by another user", &other, profile},
      {"owned by Administrators", &admins, profile},
      {"users may write", &user, with({&users, FILE_GENERIC_WRITE})},
      {"authenticated users may modify (under C:\\)", &user, with({&authenticated, modify})},
      {"another user may add files", &user, with({&other, FILE_ADD_FILE})},
      {"users may change the access list", &user, with({&users, WRITE_DAC})},
      {"users get generic write", &user, with({&users, GENERIC_WRITE})},
      {"no access list at all", &user, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> aclBytes(4096);
    PACL acl = reinterpret_cast<PACL>(aclBytes.data());
    ASSERT_TRUE(InitializeAcl(acl, DWORD(aclBytes.size()), ACL_REVISION));
    for (const Ace& ace : c.aces)
      ASSERT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, ace.flags, ace.mask, ace.sid->get()));
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&sd, c.owner->get(), FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, c.noDacl ? nullptr : acl, FALSE));
    const auto why = NotUsersOwnDescriptor("it", &sd, user.get());
    EXPECT_EQ(!why, c.own) << why.value_or("");
  }
}

// This process's own executable and folder, as Wine or Windows describes them: the test
// runs from a folder of its own user.
TEST(SelfUpdateGateTest, OwnBuildFolderIsTheUsersOwn) {
  auto exe = platform::executablePath();
  ASSERT_TRUE(exe.ok()) << exe.err;
  const auto why = NotUsersOwn(exe.value);
  EXPECT_FALSE(why) << *why;
}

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
