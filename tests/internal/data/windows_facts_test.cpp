/*
 * Reads operating system facts through the real system interfaces and checks the record built from
 * them. The version tests point ReadWindowsOsVersion at prepared registry keys, and one of them
 * feeds such a key into NewPc through a wrapper around the real facts. The collection tests run
 * NewPc on the unwrapped facts and follow the record into its JSON text. The last test expects the
 * version read to fail, so it needs a different registry state from the tests that expect a full
 * record.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "internal/data/os_facts_windows.h"
#include "internal/data/pc.h"
#include "pkg/sys/registry.h"

// The Windows facts under Wine. The fixture run (windows_fixture.sh) sets the version
// values; the bare run uses Wine's registry as it comes.
namespace data {
namespace {

// Key names are appended by plain concatenation, so the trailing separator has to stay.
const std::string kFixtures = "Software\\QuorvelAgentTest\\";

TEST(WindowsOsVersion, ReadsFixtures) {
  struct Case {
    const char* key;
    bool ok;  // the major version read
    uint64_t major;
    std::string build;  // empty: the build read fails
    // Tells a missing build from one of the wrong type. NoBuild and BuildAsNumber both leave the
    // build empty, but only the first reports kNotFound.
    bool buildNotFound;
  } cases[] = {
      {"NoMajor", false, 0, "", false},         {"MajorAsText", false, 0, "", false},
      {"MajorQword", true, 11, "22631", false}, {"NoBuild", true, 10, "", true},
      {"BuildAsNumber", true, 10, "", false},
  };
  for (const Case& c : cases) {
    const auto os = ReadWindowsOsVersion(kFixtures + c.key);
    EXPECT_EQ(os.ok(), c.ok) << c.key << ": " << os.err;
    // Without a major version the whole read fails, and the message must name the value that was
    // asked for. A failed build read is different: the result stays ok and carries the failure in
    // BuildError.
    if (!os.ok()) {
      EXPECT_NE(os.err.message().find("CurrentMajorVersionNumber"), std::string::npos) << os.err;
      continue;
    }
    EXPECT_EQ(os.value.Type, "windows") << c.key;
    EXPECT_EQ(os.value.MajorVersion, c.major) << c.key;
    EXPECT_EQ(os.value.Build, c.build) << c.key;
    // BuildError is set exactly when Build is empty, so a caller can test either.
    EXPECT_EQ(!os.value.BuildError, !c.build.empty()) << c.key;
    EXPECT_EQ(os.value.BuildError.Is(base::ErrorKind::kNotFound), c.buildNotFound) << c.key;
  }
  EXPECT_TRUE(ReadWindowsOsVersion(kFixtures + "NoMajor").err.Is(base::ErrorKind::kNotFound));
  EXPECT_TRUE(ReadWindowsOsVersion(kFixtures + "NoSuchKey").err.Is(base::ErrorKind::kNotFound));
}

// What a Windows build without the value does to the whole record.
TEST(WindowsOsVersion, MissingBuildStopsUpdateAfterRefreshingTheVersion) {
  // Passes each fact through to the real system except the version, which comes from the NoBuild
  // key. That makes the build the only thing that differs from a normal collection.
  struct Facts : OsFacts {
    std::unique_ptr<OsFacts> real = std::move(NewSystemOsFacts().value);
    base::Result<MemoryInfo> Memory() override { return real->Memory(); }
    base::Result<CpuInfo> Cpu() override { return real->Cpu(); }
    base::Result<BaseboardInfo> Baseboard() override { return real->Baseboard(); }
    base::Result<std::vector<Disk>> BlockStorage() override { return real->BlockStorage(); }
    base::Result<std::string> HostName() override { return real->HostName(); }
    base::Result<OsVersionFacts> OsVersion() override {
      return ReadWindowsOsVersion(kFixtures + "NoBuild");
    }
    base::Result<IpAddress> OutboundIpv4() override { return real->OutboundIpv4(); }
    base::Result<std::vector<NetworkInterface>> Interfaces() override { return real->Interfaces(); }
    base::Result<Account> LookupAccount() override { return real->CurrentAccount(); }
  } facts;
  const base::Result<Pc> pc = NewPc(facts);
  // The record is inspected although the call failed: the version was stored as "10" before the
  // build error ended the update, while the fields set after that point are still empty.
  EXPECT_TRUE(pc.err.Is(base::ErrorKind::kNotFound)) << pc.err;
  EXPECT_NE(pc.err.message().find("CurrentBuild"), std::string::npos) << pc.err;
  EXPECT_EQ(pc.value.OsVersion, "10");
  EXPECT_EQ(pc.value.OsType, "");
  EXPECT_EQ(pc.value.UserLogin, "");  // the account step was not reached
}

// Uses ordered_json because it keeps the order of the text. The default json type sorts its keys,
// and the comparisons below could then not check the order of the fields.
std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(WindowsFacts, CollectARecordWithTheDocumentsShape) {
  auto facts = NewSystemOsFacts();
  ASSERT_TRUE(facts.ok()) << facts.err;
  ::testing::internal::CaptureStderr();
  const base::Result<Pc> pc = NewPc(*facts.value);
  // Ends the capture begun before NewPc and returns what was logged, so that a failed collection
  // can show its log.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(pc.ok()) << pc.err << "\n" << log;
  EXPECT_TRUE(pc.value.HaveChanges);

  const base::Result<std::string> text = Marshal(pc.value);
  ASSERT_TRUE(text.ok()) << text.err;
  std::cout << text.value << "\n";
  const auto doc = nlohmann::ordered_json::parse(text.value);
  // The whole key list is compared, so an added, missing, renamed or moved field fails here.
  EXPECT_EQ(Keys(doc), (std::vector<std::string>{"mac", "ip", "ipv6", "host-name", "user-login",
                                                 "user-name", "os-type", "os-version", "os-builds",
                                                 "baseboard", "memory", "cpu", "disk"}));
  EXPECT_EQ(Keys(doc["baseboard"]), (std::vector<std::string>{"asset_tag", "serial_number",
                                                              "vendor", "version", "product"}));
  EXPECT_EQ(Keys(doc["memory"]),
            (std::vector<std::string>{"total_physical_bytes", "total_usable_bytes",
                                      "supported_page_sizes", "modules"}));
  EXPECT_EQ(Keys(doc["cpu"]),
            (std::vector<std::string>{"total_cores", "total_threads", "processors"}));
  EXPECT_EQ(doc["os-type"], "windows");
  EXPECT_EQ(doc["os-version"], "10");
  EXPECT_FALSE(doc["os-builds"].get<std::string>().empty());
  EXPECT_FALSE(doc["host-name"].get<std::string>().empty());
  EXPECT_TRUE(doc["memory"]["modules"].is_array());
  EXPECT_GT(doc["memory"]["total_usable_bytes"].get<int64_t>(), 0);
  // Both checks stop the test, because element 0 is read next and has to exist.
  ASSERT_TRUE(doc["cpu"]["processors"].is_array());
  ASSERT_FALSE(doc["cpu"]["processors"].empty());
  EXPECT_EQ(Keys(doc["cpu"]["processors"][0]),
            (std::vector<std::string>{"id", "total_cores", "total_threads", "vendor", "model",
                                      "capabilities", "cores"}));
  EXPECT_GT(doc["cpu"]["total_threads"].get<uint32_t>(), 0u);
  // Wine's drives have no Caption; the collection still succeeds.
  ASSERT_TRUE(doc["disk"].is_array());
  for (const auto& disk : doc["disk"]) {
    EXPECT_EQ(Keys(disk), (std::vector<std::string>{"model", "serial_number", "size_bytes"}));
  }

  const std::string ip = pc.value.Ip;
  EXPECT_TRUE(ip == "-" || std::regex_match(ip, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << ip;
  // The outer group is optional, so an empty address passes. Otherwise it must be upper-case hex
  // pairs joined by colons: "0A:1B" matches, "0a:1b" does not.
  EXPECT_TRUE(std::regex_match(pc.value.Mac, std::regex(R"((([0-9A-F]{2}:)*[0-9A-F]{2})?)")))
      << pc.value.Mac;
  EXPECT_FALSE(pc.value.User.empty());
  EXPECT_EQ(pc.value.UserLogin.substr(pc.value.UserLogin.rfind('\\') + 1), pc.value.User);
}

TEST(WindowsFacts, AccountAndInterfacesComeThrough) {
  auto facts = NewSystemOsFacts();
  ASSERT_TRUE(facts.ok()) << facts.err;
  const auto account = facts.value->CurrentAccount();
  ASSERT_TRUE(account.ok()) << account.err;
  const size_t slash = account.value.Login.find('\\');
  ASSERT_NE(slash, std::string::npos) << account.value.Login;
  EXPECT_GT(slash, 0u);
  EXPECT_LT(slash + 1, account.value.Login.size());

  const auto host = facts.value->HostName();
  ASSERT_TRUE(host.ok()) << host.err;
  EXPECT_FALSE(host.value.empty());

  const auto interfaces = facts.value->Interfaces();
  ASSERT_TRUE(interfaces.ok()) << interfaces.err;
  ASSERT_FALSE(interfaces.value.empty());
  for (const NetworkInterface& nic : interfaces.value) {
    for (const InterfaceAddress& a : nic.Addresses) {
      EXPECT_TRUE(a.Address.Bytes.size() == 4 || a.Address.Bytes.size() == 16);
    }
  }
  // Only success is required; the list may be empty.
  const auto disks = facts.value->BlockStorage();
  EXPECT_TRUE(disks.ok()) << disks.err;
}

// Run in a prefix without fixtures: Wine has no CurrentMajorVersionNumber, so the first
// collection fails at its first step and the agent would not start.
TEST(WindowsBare, NewPcFailsWithoutTheMajorVersion) {
  auto facts = NewSystemOsFacts();
  ASSERT_TRUE(facts.ok()) << facts.err;
  const base::Result<Pc> pc = NewPc(*facts.value);
  EXPECT_TRUE(pc.err.Is(base::ErrorKind::kNotFound)) << pc.err;
  EXPECT_NE(pc.err.message().find("CurrentMajorVersionNumber"), std::string::npos) << pc.err;
  // The failed result still carries a record: the host name is filled in while the version stays
  // empty.
  EXPECT_EQ(pc.value.OsVersion, "");
  EXPECT_FALSE(pc.value.HostName.empty());
}

}  // namespace
}  // namespace data
