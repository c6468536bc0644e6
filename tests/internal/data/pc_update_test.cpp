/*
 * Drives NewPc and Pc::Update against a FakeOsFacts, whose fields hold the answer or error for
 * each query and whose calls list records the order of the queries. NewPc reads the hardware and
 * the host name, then runs a first Update, which goes through the OS version, account, outbound
 * address, interfaces and block storage. The tests alter the fake between runs to play a machine
 * that changes or fails, then check the record, HaveChanges, the returned error and the log on
 * stderr. An error tests true when it holds a failure, so EXPECT_FALSE around Update means that
 * the run succeeded.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_os_facts.h"
#include "internal/data/pc.h"

namespace data {
namespace {

using testing::Anycast;
using testing::FakeOsFacts;
using testing::Unicast;
using testing::V4;
using testing::V6;

const std::vector<uint8_t> kMacA = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const std::vector<uint8_t> kMacB = {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x0f};
// Must equal the outbound address that a fresh FakeOsFacts gives: the interface walk test never
// sets outbound, yet expects matches on this address.
const IpAddress kIp = V4(192, 168, 1, 5);
const IpAddress kLinkLocal = V6({0xfe80, 0, 0, 0, 0, 0, 0, 1});

// The prefix to remove is the upper-cased host name plus a backslash, compared with regard to
// case: pc01 gives PC01\, so PC01\ivan becomes ivan and pc01\ivan stays whole. User is cut
// separately, after the last backslash. The 16-character host name is not shortened before the
// comparison, so the 15-character WORKSTATION-LON does not match it.
TEST(Update, StripsOnlyTheUpperCasedHostNameAsDomain) {
  struct Case {
    std::string host, login, wantLogin, wantUser;
  } cases[] = {
      {"pc01", "PC01\\ivan", "ivan", "ivan"},        // local account
      {"pc01", "CORP\\ivan", "CORP\\ivan", "ivan"},  // domain account
      {"pc01", "pc01\\ivan", "pc01\\ivan", "ivan"},  // case-sensitive
      {"workstation-long", "WORKSTATION-LON\\ivan", "WORKSTATION-LON\\ivan", "ivan"},
      {"пк-01", "ПК-01\\иван", "иван", "иван"},        // Unicode upper case
      {"pc", "CORPPC\\ivan", "CORPPC\\ivan", "ivan"},  // a longer domain is kept whole
      {"", "CORP\\ivan", "CORP\\ivan", "ivan"},        // no host name: nothing removed
      {"pc01", "ivan", "ivan", "ivan"},                // no backslash at all
      {"pc01", "A\\B\\ivan", "A\\B\\ivan", "ivan"},    // after the last backslash
  };
  for (const Case& c : cases) {
    FakeOsFacts facts;
    facts.hostName = c.host;
    facts.account = Account{c.login, "x"};
    const base::Result<Pc> pc = NewPc(facts);
    ASSERT_TRUE(pc.ok()) << pc.err;
    EXPECT_EQ(pc.value.UserLogin, c.wantLogin) << c.host << " " << c.login;
    EXPECT_EQ(pc.value.User, c.wantUser) << c.host << " " << c.login;
  }
}

// The interface holding the outbound address gives Mac, and its first address goes into Ipv6
// unless that first address is the match itself. The walk does not stop at a match: with kMacA
// matching at position 1 and kMacB at position 0, Mac ends as B's while Ipv6 keeps FE80::1 from A.
TEST(Update, WalksTheInterfacesForTheOutboundAddress) {
  struct Case {
    const char* name;
    // Each entry is a hardware address, its address list and the error met while reading that
    // list, where {} means no error.
    std::vector<NetworkInterface> interfaces;
    std::string wantMac, wantIpv6;
  } cases[] = {
      {"second address before the match",
       {{kMacA, {Unicast(kLinkLocal, 64), Unicast(kIp, 24)}, {}}},
       "00:1A:2B:3C:4D:5E",
       "FE80::1"},
      {"match at position 0 keeps the second address empty",
       {{kMacA, {Unicast(kIp, 24), Unicast(kLinkLocal, 64)}, {}}},
       "00:1A:2B:3C:4D:5E",
       ""},
      {"the first address whatever its family",
       {{kMacA, {Unicast(V4(10, 0, 0, 2), 8), Unicast(kIp, 24)}, {}}},
       "00:1A:2B:3C:4D:5E",
       "10.0.0.2"},
      {"a later interface overwrites the hardware address",
       {{kMacA, {Unicast(kIp, 24)}, {}}, {kMacB, {Unicast(kIp, 24)}, {}}},
       "AA:BB:CC:DD:EE:0F",
       ""},
      {"a match at position 0 keeps what an earlier interface found",
       {{kMacA, {Unicast(kLinkLocal, 64), Unicast(kIp, 24)}, {}}, {kMacB, {Unicast(kIp, 24)}, {}}},
       "AA:BB:CC:DD:EE:0F",
       "FE80::1"},
      {"anycast addresses never match",
       {{kMacA, {Unicast(kLinkLocal, 64), Anycast(kIp)}, {}}},
       "",
       ""},
      {"no hardware address",
       {{{}, {Unicast(kLinkLocal, 64), Unicast(kIp, 24)}, {}}},
       "",
       "FE80::1"},
      {"an interface whose addresses failed is skipped",
       {{kMacA, {Unicast(kIp, 24)}, base::Error::New("gone")},
        {kMacB, {Unicast(kLinkLocal, 64)}, {}}},
       "",
       ""},
      {"IPv6 text is upper-cased RFC 5952",
       {{kMacA, {Unicast(V6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0xabcd}), 64), Unicast(kIp, 24)}, {}}},
       "00:1A:2B:3C:4D:5E",
       "2001:DB8::ABCD"},
      {"no interface carries the address", {{kMacA, {Unicast(V4(10, 0, 0, 2), 8)}, {}}}, "", ""},
  };
  for (const Case& c : cases) {
    FakeOsFacts facts;
    facts.interfaces = c.interfaces;
    const base::Result<Pc> pc = NewPc(facts);
    ASSERT_TRUE(pc.ok()) << c.name << ": " << pc.err;
    // Ip comes from the outbound query and not from the walk, so it is the same even in the cases
    // where no interface matches.
    EXPECT_EQ(pc.value.Ip, "192.168.1.5") << c.name;
    EXPECT_EQ(pc.value.Mac, c.wantMac) << c.name;
    EXPECT_EQ(pc.value.Ipv6, c.wantIpv6) << c.name;
  }
}

// A failed outbound query is not an error of the run: Ip becomes a dash and Update still succeeds.
TEST(Update, NoNetworkGivesADashAndClearsTheInterfaceFields) {
  FakeOsFacts facts;
  facts.interfaces =
      std::vector<NetworkInterface>{{kMacA, {Unicast(kLinkLocal, 64), Unicast(kIp, 24)}, {}}};
  base::Result<Pc> pc = NewPc(facts);
  ASSERT_TRUE(pc.ok()) << pc.err;
  ASSERT_EQ(pc.value.Mac, "00:1A:2B:3C:4D:5E");
  // NewPc leaves the flag raised, so it is lowered here to make the last check prove that the next
  // Update raised it.
  pc.value.HaveChanges = false;

  facts.outbound = base::Error::New("network is unreachable");
  facts.interfaces = std::vector<NetworkInterface>{};
  EXPECT_FALSE(pc.value.Update(facts));
  EXPECT_EQ(pc.value.Ip, "-");
  EXPECT_EQ(pc.value.Mac, "");
  EXPECT_EQ(pc.value.Ipv6, "");
  EXPECT_TRUE(pc.value.HaveChanges);
}

// The flag follows Ip, Mac, Ipv6, UserName and UserLogin. OS version, build and disk changes leave
// it as it was.
TEST(Update, RaisesTheFlagOnlyForIdentityChanges) {
  struct Case {
    const char* name;
    // Receives the record as well as the fake, because an account already looked up can't be
    // changed through the fake.
    std::function<void(FakeOsFacts&, Pc&)> change;
    bool wantRaised;
  } cases[] = {
      {"nothing changed", [](FakeOsFacts&, Pc&) {}, false},
      {"address", [](FakeOsFacts& f, Pc&) { f.outbound = V4(10, 0, 0, 9); }, true},
      {"hardware address",
       [](FakeOsFacts& f, Pc&) {
         f.interfaces = std::vector<NetworkInterface>{{kMacB, {Unicast(kIp, 24)}, {}}};
       },
       true},
      {"second address",
       [](FakeOsFacts& f, Pc&) {
         // Putting the link-local address first moves the match to position 1, so Ipv6 goes from
         // empty to FE80::1 while Mac stays the same.
         f.interfaces = std::vector<NetworkInterface>{
             {kMacA, {Unicast(kLinkLocal, 64), Unicast(kIp, 24)}, {}}};
       },
       true},
      // The account is looked up once, so a different earlier value stands in for a change.
      {"display name", [](FakeOsFacts&, Pc& pc) { pc.UserName = "old"; }, true},
      {"login", [](FakeOsFacts&, Pc& pc) { pc.UserLogin = "old"; }, true},
      {"major version", [](FakeOsFacts& f, Pc&) { f.os.value.MajorVersion = 11; }, false},
      {"build", [](FakeOsFacts& f, Pc&) { f.os.value.Build = "22631"; }, false},
      {"a disk plugged in",
       [](FakeOsFacts& f, Pc&) {
         f.disks.value.push_back({"USB", "1", 8});
       },
       false},
  };
  for (const Case& c : cases) {
    FakeOsFacts facts;
    base::Result<Pc> pc = NewPc(facts);
    ASSERT_TRUE(pc.ok()) << pc.err;
    EXPECT_TRUE(pc.value.HaveChanges) << "the first collection always raises the flag";
    pc.value.HaveChanges = false;
    // Has to come after NewPc and after the flag is lowered, so that the second Update compares
    // the altered facts with a record already collected.
    c.change(facts, pc.value);
    ASSERT_FALSE(pc.value.Update(facts)) << c.name;
    EXPECT_EQ(pc.value.HaveChanges, c.wantRaised) << c.name;
  }
}

// The new values are stored although the flag stays down, so a lowered flag does not mean that the
// record is unchanged.
TEST(Update, CarriesOsAndDiskChangesWithoutRaisingTheFlag) {
  FakeOsFacts facts;
  base::Result<Pc> pc = NewPc(facts);
  ASSERT_TRUE(pc.ok()) << pc.err;
  pc.value.HaveChanges = false;
  facts.os = OsVersionFacts{"windows", 11, "22631", {}};
  facts.disks = std::vector<Disk>{{"USB Disk", "123", 16}};
  ASSERT_FALSE(pc.value.Update(facts));
  EXPECT_EQ(pc.value.OsVersion, "11");
  EXPECT_EQ(pc.value.OsBuilds, "22631");
  ASSERT_TRUE(pc.value.Disk.has_value());
  ASSERT_EQ(pc.value.Disk->size(), 1u);
  EXPECT_EQ((*pc.value.Disk)[0].Model, "USB Disk");
  EXPECT_FALSE(pc.value.HaveChanges);
}

// A record as the previous Update left it, to see what a failing step changes.
Pc Previous() {
  Pc pc;
  pc.HostName = "pc01";
  pc.Ip = "10.0.0.9";
  // These markers do not look like real addresses, so a value kept from before can't be taken for
  // one read in this run.
  pc.Mac = "OLD-MAC";
  pc.Ipv6 = "OLD-V6";
  pc.UserLogin = "old-login";
  pc.User = "old-login";
  pc.UserName = "old name";
  pc.OsType = "windows";
  pc.OsVersion = "6";
  pc.OsBuilds = "7601";
  pc.Disk = std::vector<Disk>{{"old disk", "", 1}};
  return pc;
}

// Results stored before the failing step stay in the record, and fields of later steps keep their
// previous values.
TEST(Update, StopsAtTheFirstFailingStep) {
  const base::Error boom = base::Error::New("boom");
  struct Case {
    const char* name;
    std::function<void(FakeOsFacts&)> fail;
    // The exact list of queries, which proves that nothing is asked after the failure. Memory, Cpu
    // and Baseboard are absent since this record was not made by a NewPc that failed to read them.
    std::vector<std::string> wantCalls;
    std::function<void(const Pc&)> check;
  } cases[] = {
      {"version key",
       [&](FakeOsFacts& f) { f.os = boom; },
       {"OsVersion"},
       [](const Pc& pc) {
         EXPECT_EQ(pc.OsVersion, "6");
         EXPECT_EQ(pc.OsBuilds, "7601");
         EXPECT_EQ(pc.UserLogin, "old-login");
       }},
      {"build",
       [&](FakeOsFacts& f) {
         // The build has its own error inside the version facts. The major version is therefore
         // stored first and OsBuilds is overwritten with an empty string, whereas a failure of the
         // whole query leaves 6 and 7601 alone.
         f.os = OsVersionFacts{"windows", 10, "", boom};
       },
       {"OsVersion"},
       [](const Pc& pc) {
         EXPECT_EQ(pc.OsVersion, "10");
         EXPECT_EQ(pc.OsBuilds, "");
         EXPECT_EQ(pc.OsType, "windows");
         EXPECT_EQ(pc.UserName, "old name");
       }},
      {"account",
       [&](FakeOsFacts& f) { f.account = boom; },
       {"OsVersion", "LookupAccount"},
       [](const Pc& pc) {
         // The build just read is already stored, while the login and the address still come from
         // the previous run.
         EXPECT_EQ(pc.OsBuilds, "19045");
         EXPECT_EQ(pc.UserLogin, "old-login");
         EXPECT_EQ(pc.UserName, "old name");
         EXPECT_EQ(pc.Ip, "10.0.0.9");
       }},
      {"interfaces",
       [&](FakeOsFacts& f) { f.interfaces = boom; },
       {"OsVersion", "LookupAccount", "OutboundIpv4", "Interfaces"},
       [](const Pc& pc) {
         EXPECT_EQ(pc.UserLogin, "ivan");
         EXPECT_EQ(pc.Ip, "192.168.1.5");
         // A failed listing keeps the old hardware address; a listing that succeeds without a
         // match empties it.
         EXPECT_EQ(pc.Mac, "OLD-MAC");
         EXPECT_EQ(pc.Ipv6, "OLD-V6");
         EXPECT_EQ((*pc.Disk)[0].Model, "old disk");
       }},
      {"block storage",
       [&](FakeOsFacts& f) { f.disks = boom; },
       {"OsVersion", "LookupAccount", "OutboundIpv4", "Interfaces", "BlockStorage"},
       [](const Pc& pc) {
         EXPECT_EQ(pc.Mac, "00:1A:2B:3C:4D:5E");
         EXPECT_EQ(pc.Ipv6, "");
         // The flag goes up even though the run returns an error, because the identity fields
         // changed before the disks were asked for.
         EXPECT_TRUE(pc.HaveChanges);
         ASSERT_TRUE(pc.Disk.has_value());
         // The old disk list survives a failed query instead of becoming absent.
         EXPECT_EQ((*pc.Disk)[0].Model, "old disk");
       }},
  };
  for (const Case& c : cases) {
    FakeOsFacts facts;
    c.fail(facts);
    // Each case starts from a new record, so neither stored values nor remembered failures carry
    // over.
    Pc pc = Previous();
    ::testing::internal::CaptureStderr();
    const base::Error err = pc.Update(facts);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.message(), "boom") << c.name;
    EXPECT_EQ(facts.calls, c.wantCalls) << c.name;
    c.check(pc);
    // Block storage failures have their own log text, and the other steps log with the inventory
    // prefix. The test goes by the case name, so renaming that case means changing this line too.
    const bool wantLog = std::string(c.name) == "block storage";
    EXPECT_EQ(log.find("Error getting block storage info: boom\n") != std::string::npos, wantLog)
        << c.name << ": " << log;
  }
}

TEST(Update, RetriesAFailedAccountLookupUntilOneSucceedsThenKeepsIt) {
  FakeOsFacts facts;
  facts.account = base::Error::New("account: Input/output error");
  // A default Pc has no host name, and Update does not read one, so PC01\ivan keeps its prefix in
  // the check below.
  Pc pc;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pc.Update(facts).message(), "account: Input/output error");
  facts.account = Account{"PC01\\ivan", "Иван"};  // the directory answers again
  EXPECT_FALSE(pc.Update(facts));
  facts.account = Account{"PC01\\other", ""};  // too late: the first success stands
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(pc.Update(facts));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(pc.UserLogin, "PC01\\ivan");
  EXPECT_EQ(pc.UserName, "Иван");
  int lookups = 0;
  for (const std::string& call : facts.calls) lookups += call == "LookupAccount";
  // Three failed lookups and the one that succeeded; the last three runs use the kept account and
  // ask nothing.
  EXPECT_EQ(lookups, 4);
  // A failure that persists is logged once.
  size_t lines = 0;
  // Searching on from at + 1 counts each occurrence once.
  for (size_t at = log.find("inventory: account: Input/output error\n"); at != std::string::npos;
       at = log.find("inventory: account: Input/output error\n", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << log;
}

// Each part logs a failure when it differs from its previous one; a success forgets it.
TEST(Update, LogsEachDistinctFailureOnce) {
  FakeOsFacts facts;
  Pc pc;
  // Traced through: the first failure is logged, its repeat is silent and the new text is logged.
  // The success then clears the memory, so "no netlink" is logged again. The last two steps give
  // one disk line, which makes four lines in all.
  const std::vector<std::function<void()>> steps = {
      [&] { facts.interfaces = base::Error::New("no netlink"); },
      [&] { facts.interfaces = base::Error::New("no netlink"); },
      [&] { facts.interfaces = base::Error::New("no memory"); },
      [&] { facts.interfaces = std::vector<NetworkInterface>{}; },
      [&] { facts.interfaces = base::Error::New("no netlink"); },
      [&] {
        // The interfaces have to succeed again here, or the run would stop before it reaches the
        // disks.
        facts.interfaces = std::vector<NetworkInterface>{};
        facts.disks = base::Error::New("sysfs gone");
      },
      [&] { facts.disks = base::Error::New("sysfs gone"); },
  };
  ::testing::internal::CaptureStderr();
  for (const auto& step : steps) {
    step();
    (void)pc.Update(facts);  // what is logged is checked, below
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  // Splits at each newline; end is set inside the condition, so the loop ends when no newline is
  // left.
  for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = log.substr(start, end - start);
    // The length check keeps short lines whole, since substr throws when its start lies past the
    // end.
    lines.push_back(line.size() >= 20 ? line.substr(20) : line);  // after the time stamp
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"inventory: no netlink", "inventory: no memory",
                                             "inventory: no netlink",
                                             "Error getting block storage info: sysfs gone"}))
      << log;
}

// The host name has to be read before the account, because the login is compared with it.
TEST(NewPc, FillsEverythingOnceInOrder) {
  FakeOsFacts facts;
  // The physical and usable sizes differ, so a mix-up of the two fields would fail the check for
  // 8.
  facts.memory = MemoryInfo{8, 4, std::nullopt, std::vector<MemoryModule>{}};
  facts.cpu = CpuInfo{2, 4, std::vector<ProcessorInfo>{{0, 2, 4, "V", "M"}}};
  facts.baseboard = BaseboardInfo{"tag", "sn", "vendor", "1", "board"};
  const base::Result<Pc> pc = NewPc(facts);
  ASSERT_TRUE(pc.ok()) << pc.err;
  EXPECT_EQ(facts.calls, (std::vector<std::string>{"Memory", "Cpu", "Baseboard", "HostName",
                                                   "OsVersion", "LookupAccount", "OutboundIpv4",
                                                   "Interfaces", "BlockStorage"}));
  EXPECT_TRUE(pc.value.HaveChanges);
  EXPECT_EQ(pc.value.HostName, "pc01");
  EXPECT_EQ(pc.value.UserName, "Иван Петров");
  EXPECT_EQ(pc.value.OsType, "windows");
  EXPECT_EQ(pc.value.Memory.TotalPhysicalBytes, 8);
  EXPECT_EQ(pc.value.Cpu.TotalThreads, 4u);
  EXPECT_EQ(pc.value.Baseboard.Product, "board");
  EXPECT_TRUE(pc.value.Disk.has_value());
}

TEST(NewPc, LeavesObjectsTheSystemCannotGiveEmpty) {
  FakeOsFacts facts;
  facts.memory = base::Error::New("wmi down");
  facts.cpu = base::Error::New("wmi down");
  facts.baseboard = base::Error::New("wmi down");
  facts.hostName = base::Error::New("no name");
  // An empty host name plus a backslash would make a prefix that matches this login, so the case
  // shows that stripping is skipped altogether.
  facts.account = Account{"\\ivan", ""};
  const base::Result<Pc> pc = NewPc(facts);
  ASSERT_TRUE(pc.ok()) << pc.err;
  EXPECT_EQ(pc.value.HostName, "");
  EXPECT_EQ(pc.value.UserLogin, "\\ivan");  // nothing stripped without a host name
  // The list stays absent instead of becoming empty, which keeps "could not be read" apart from
  // "none found".
  EXPECT_FALSE(pc.value.Memory.Modules.has_value());
  EXPECT_FALSE(pc.value.Cpu.Processors.has_value());
  EXPECT_EQ(pc.value.Baseboard.Vendor, "");
}

// Only the OS version fails the start: the account, the interfaces and the disks may
// come a tick later. The record then holds what was read before the failing step.
TEST(NewPc, FailsOnlyWithoutTheOsVersion) {
  const base::Error boom = base::Error::New("boom");
  struct Case {
    const char* name;
    std::function<void(FakeOsFacts&)> fail;
    // The wanted values grow with the step that fails: nothing after an account failure, user and
    // address after an interface failure, and the hardware address too after a disk failure.
    std::string wantLog, wantUser, wantIp, wantMac;
    bool wantDisks;
  } cases[] = {
      {"account", [&](FakeOsFacts& f) { f.account = boom; }, "inventory: boom", "", "", "", false},
      {"interfaces", [&](FakeOsFacts& f) { f.interfaces = boom; }, "inventory: boom", "ivan",
       "192.168.1.5", "", false},
      {"disks", [&](FakeOsFacts& f) { f.disks = boom; }, "Error getting block storage info: boom",
       "ivan", "192.168.1.5", "00:1A:2B:3C:4D:5E", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOsFacts facts;
    c.fail(facts);
    ::testing::internal::CaptureStderr();
    base::Result<Pc> pc = NewPc(facts);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // NewPc swallows these failures, so the log is where they show.
    ASSERT_TRUE(pc.ok()) << pc.err;
    EXPECT_NE(log.find(c.wantLog + "\n"), std::string::npos) << log;
    EXPECT_EQ(pc.value.HostName, "pc01");
    EXPECT_EQ(pc.value.OsVersion, "10");
    EXPECT_EQ(pc.value.User, c.wantUser);
    EXPECT_EQ(pc.value.Ip, c.wantIp);
    EXPECT_EQ(pc.value.Mac, c.wantMac);
    EXPECT_EQ(pc.value.Disk.has_value(), c.wantDisks);

    // The next refresh, once the system answers, fills in the rest; the flag is raised
    // then at the latest, so that the first report follows.
    const FakeOsFacts good;
    // All three answers are restored whichever one failed, so the same recovery code serves each
    // case.
    facts.account = good.account;
    facts.interfaces = good.interfaces;
    facts.disks = good.disks;
    EXPECT_FALSE(pc.value.Update(facts));
    EXPECT_TRUE(pc.value.HaveChanges);
    EXPECT_EQ(pc.value.User, "ivan");
    EXPECT_EQ(pc.value.Mac, "00:1A:2B:3C:4D:5E");
    EXPECT_TRUE(pc.value.Disk.has_value());
  }
}

// A hardware object the system could not give at start is asked for at each run until
// it comes; then it is kept, and the change is reported.
TEST(NewPc, AsksForMissingHardwareAgainUntilItComes) {
  FakeOsFacts facts;
  facts.memory = base::Error::New("wmi down");
  facts.cpu = CpuInfo{2, 4, std::vector<ProcessorInfo>{{0, 2, 4, "V", "M"}}};
  ::testing::internal::CaptureStderr();
  base::Result<Pc> pc = NewPc(facts);
  ASSERT_TRUE(pc.ok()) << pc.err;
  // A missing hardware object does not stop a run: Update succeeds while memory still can't be
  // read.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(pc.value.Update(facts));
  // Lowered so that the flag seen after the next run can be put down to the memory that arrived.
  pc.value.HaveChanges = false;
  facts.memory = MemoryInfo{8, 4, std::nullopt, std::vector<MemoryModule>{}};
  // The processor data was read at start, so this error must not show: Cpu stays at one query and
  // the four threads are kept.
  facts.cpu = base::Error::New("not asked again");
  EXPECT_FALSE(pc.value.Update(facts));
  EXPECT_TRUE(pc.value.HaveChanges);
  EXPECT_EQ(pc.value.Memory.TotalPhysicalBytes, 8);
  EXPECT_EQ(pc.value.Cpu.TotalThreads, 4u);
  // One more run after the memory came; a further query would push the count below past 4.
  EXPECT_FALSE(pc.value.Update(facts));
  const std::string log = ::testing::internal::GetCapturedStderr();
  int memory = 0, cpu = 0;
  for (const std::string& call : facts.calls) {
    memory += call == "Memory";
    cpu += call == "Cpu";
  }
  EXPECT_EQ(memory, 4);  // at start, two failed runs, the run that read it
  // Logged once, by the first run after the start.
  EXPECT_EQ(cpu, 1);
  // Equal first and last positions mean at most one occurrence. They are also equal when the text
  // is missing, so the next check is needed as well.
  EXPECT_EQ(log.find("inventory: wmi down\n"), log.rfind("inventory: wmi down\n")) << log;
  EXPECT_NE(log.find("inventory: wmi down\n"), std::string::npos) << log;
}

// A failed OS version query makes NewPc return an error, yet the record comes with it: the host
// name was read before Update, and Ip is empty because the run stopped at its first step.
TEST(NewPc, ReturnsTheRecordWithTheFirstUpdatesError) {
  FakeOsFacts facts;
  facts.os = base::Error::New("CurrentMajorVersionNumber: the key or value does not exist");
  const base::Result<Pc> pc = NewPc(facts);
  EXPECT_EQ(pc.err.message(), "CurrentMajorVersionNumber: the key or value does not exist");
  EXPECT_EQ(pc.value.HostName, "pc01");
  EXPECT_EQ(pc.value.Ip, "");
}

}  // namespace
}  // namespace data
