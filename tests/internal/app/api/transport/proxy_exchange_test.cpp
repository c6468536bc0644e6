// Requests through a real tinyproxy: the user's proxy setting, its text forms, Basic
// authentication, and the environment when the setting cannot be read.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "internal/app/api/fake_record.h"
#include "internal/app/api/report/protocol.h"
#include "internal/app/api/test_env.h"
#include "internal/app/api/test_servers.h"

namespace apitest {
namespace {

using Json = nlohmann::json;
using SendResult = base::Result<std::optional<api::Response>>;

std::string port(int p) { return "127.0.0.1:" + std::to_string(p); }

size_t countIn(const std::string& logFile, const std::string& needle) {
  const std::string text = ReadHostFile(logFile);
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// One report, and what the proxies and the server saw of it.
struct Trip {
  SendResult result;
  std::string log;        // what the agent logged
  bool viaProxy = false;  // the plain tinyproxy carried it
  bool viaAuthProxy = false;
  bool reachedServer = false;
};

class ProxyExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetServer();
    for (const char* name :
         {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
      UnsetEnv(name);
    }
  }
  void TearDown() override { SetUp(); }

  void useSetting(bool enabled, const std::string& server) {
    transport.readProxySetting = [enabled, server] {
      return base::Result<data::ProxySetting>(data::ProxySetting{enabled, server});
    };
  }
  void useUnreadableSetting() {
    transport.readProxySetting = [] {
      return base::Result<data::ProxySetting>(base::Error::New("no Internet Settings"));
    };
  }

  // Sends a report for a fresh machine id over http or https.
  Trip trip(bool https) {
    const Servers& s = TestServers();
    const std::string id = "proxy-" + std::to_string(++counter_);
    const std::string url = api::reportEndpoint(https ? s.HttpsBase() : s.HttpBase(), id);
    // Tinyproxy logs the absolute target of plain requests and the authority of CONNECTs.
    const std::string needle = https ? "CONNECT " + port(s.https) : "PUT " + url;
    const size_t plainBefore = countIn(s.proxyLog, needle);
    const size_t authBefore = countIn(s.authProxyLog, needle);
    Trip t;
    t.log = CaptureLog([&] { t.result = api::sendPc(record, url, transport); });
    t.viaProxy = countIn(s.proxyLog, needle) > plainBefore;
    t.viaAuthProxy = countIn(s.authProxyLog, needle) > authBefore;
    for (const Recorded& r : Requests()) t.reachedServer |= Contains(r.path, id);
    return t;
  }

  FakeRecord record;
  api::Transport transport = TestTransport();
  int counter_ = 0;
};

TEST_F(ProxyExchange, UserProxyCarriesHttpAndTunnelsHttps) {
  useSetting(true, port(TestServers().proxy));
  for (bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    const Trip t = trip(https);
    ASSERT_TRUE(t.result.ok()) << t.result.err;
    EXPECT_TRUE(t.viaProxy);
    EXPECT_TRUE(t.reachedServer);
    EXPECT_TRUE(Contains(t.log, "proxy ip: socks://" + port(TestServers().proxy) + "\n")) << t.log;
  }
}

// Each text form of the user's setting, set through `setServer`.
void checkTextForms(const std::function<void(const std::string&)>& setServer,
                    const std::function<Trip(bool)>& trip) {
  const std::string proxy = port(TestServers().proxy);
  struct Case {
    std::string server;
    bool https;
    bool viaProxy;
  };
  const Case cases[] = {
      {proxy, false, true},
      {"socks://" + proxy, false, true},
      {"http://" + proxy, false, true},
      {"http=" + proxy + ";https=" + proxy, false, true},
      {"http=127.0.0.1:1;https=" + proxy, true, true},  // the https entry, not the http one
      {"https=" + proxy, false, false},                 // no entry for http: direct
      {"", false, false},                               // enabled without a server: direct
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("server text \"" + c.server + "\"" + (c.https ? " https" : " http"));
    setServer(c.server);
    const Trip t = trip(c.https);
    ASSERT_TRUE(t.result.ok()) << t.result.err;
    EXPECT_TRUE(t.reachedServer);
    EXPECT_EQ(t.viaProxy, c.viaProxy);
    EXPECT_EQ(Contains(t.log, "proxy ip: socks://" + proxy + "\n"), c.viaProxy) << t.log;
  }
}

TEST_F(ProxyExchange, EveryTextFormOfTheSetting) {
  checkTextForms([&](const std::string& server) { useSetting(true, server); },
                 [&](bool https) { return trip(https); });
}

TEST_F(ProxyExchange, BasicAuthenticationFromTheUserInformation) {
  const Servers& s = TestServers();
  useSetting(true, s.proxyUser + ":s3cret%2Epass@" + port(s.authProxy));
  ASSERT_EQ(s.proxyPassword, "s3cret.pass");
  for (bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    const Trip t = trip(https);
    ASSERT_TRUE(t.result.ok()) << t.result.err;
    EXPECT_TRUE(t.viaAuthProxy);
    EXPECT_TRUE(
        Contains(t.log, "proxy ip: socks://" + s.proxyUser + "@" + port(s.authProxy) + "\n"))
        << t.log;
    EXPECT_FALSE(Contains(t.log, "s3cret")) << t.log;
  }

  useSetting(true, s.proxyUser + ":wrong@" + port(s.authProxy));
  const Trip refusedHttp = trip(false);
  EXPECT_TRUE(refusedHttp.result.err);
  EXPECT_FALSE(refusedHttp.reachedServer);
  const Trip refusedHttps = trip(true);
  EXPECT_TRUE(Contains(refusedHttps.log, "send error: ")) << refusedHttps.log;
  EXPECT_FALSE(refusedHttps.reachedServer);
  EXPECT_FALSE(Contains(refusedHttp.log + refusedHttps.log, "wrong"));
}

TEST_F(ProxyExchange, SettingWithoutProxyIgnoresTheEnvironment) {
  SetEnv("HTTP_PROXY", "http://" + port(TestServers().proxy));
  useSetting(false, port(TestServers().proxy));
  const Trip t = trip(false);
  ASSERT_TRUE(t.result.ok()) << t.result.err;
  EXPECT_FALSE(t.viaProxy);
  EXPECT_TRUE(t.reachedServer);
  EXPECT_EQ(t.log, "");
}

TEST_F(ProxyExchange, UnreadableSettingLeavesItToTheEnvironment) {
  useUnreadableSetting();
  const std::string proxy = "http://" + port(TestServers().proxy);
  struct Case {
    const char* name;
    bool https;
    bool viaProxy;
  };
  for (const Case& c : {Case{"HTTP_PROXY", false, true}, Case{"http_proxy", false, true},
                        Case{"HTTPS_PROXY", true, true}, Case{"https_proxy", true, true},
                        Case{"HTTPS_PROXY", false, false}}) {
    SCOPED_TRACE(std::string(c.name) + (c.https ? " https" : " http"));
    SetUp();
    SetEnv(c.name, proxy);
    const Trip t = trip(c.https);
    ASSERT_TRUE(t.result.ok()) << t.result.err;
    EXPECT_EQ(t.viaProxy, c.viaProxy);
    EXPECT_EQ(t.log, "");  // only a proxy from the user's setting is logged
  }
  SetUp();
  SetEnv("HTTP_PROXY", proxy);
  SetEnv("NO_PROXY", "127.0.0.1");
  const Trip excepted = trip(false);
  ASSERT_TRUE(excepted.result.ok()) << excepted.result.err;
  EXPECT_FALSE(excepted.viaProxy);
  SetUp();
  const Trip direct = trip(false);
  ASSERT_TRUE(direct.result.ok()) << direct.result.err;
  EXPECT_FALSE(direct.viaProxy);
}

TEST_F(ProxyExchange, ProxyWithoutPortFailsTheRequest) {
  useSetting(true, "127.0.0.1");
  const Trip t = trip(false);
  EXPECT_TRUE(Contains(t.result.err.message(), "no port")) << t.result.err;
  EXPECT_TRUE(Contains(t.log, "proxy ip: socks://127.0.0.1\n")) << t.log;
  EXPECT_TRUE(Contains(t.log, "send error: ")) << t.log;
  EXPECT_FALSE(t.reachedServer);
}

#ifdef _WIN32
// The user's setting read from the registry of this test's own prefix, changed with
// reg.exe between requests: a change applies to the next request without a restart.
class RegistryProxy : public ProxyExchange {
 protected:
  void SetUp() override {
    ProxyExchange::SetUp();
    transport.readProxySetting = data::ReadProxySetting;
    reg("delete", "ProxyEnable", "");
    reg("delete", "ProxyServer", "");
  }

  static void reg(const std::string& verb, const std::string& value,
                  const std::string& typeAndData) {
    const std::string command =
        "reg " + verb +
        " \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\" /v " + value +
        " " + typeAndData + " /f >NUL 2>&1";
    const int rc = std::system(command.c_str());
    if (verb == "add") {
      ASSERT_EQ(rc, 0) << command;
    }
  }
  static void setEnable(const std::string& type, const std::string& data) {
    reg("add", "ProxyEnable", "/t " + type + " /d " + data);
  }
  static void setServer(const std::string& server) {
    reg("add", "ProxyServer", "/t REG_SZ /d \"" + server + "\"");
  }
};

TEST_F(RegistryProxy, MissingProxyEnableLeavesItToTheEnvironment) {
  SetEnv("HTTP_PROXY", port(TestServers().proxy));
  setServer(port(TestServers().authProxy));
  ASSERT_FALSE(data::ReadProxySetting().ok());
  const Trip t = trip(false);
  ASSERT_TRUE(t.result.ok()) << t.result.err;
  EXPECT_TRUE(t.viaProxy);
  EXPECT_EQ(t.log, "");
}

TEST_F(RegistryProxy, ProxyEnableZeroConnectsDirectlyDespiteTheEnvironment) {
  SetEnv("HTTP_PROXY", port(TestServers().proxy));
  setEnable("REG_DWORD", "0");
  const Trip t = trip(false);
  ASSERT_TRUE(t.result.ok()) << t.result.err;
  EXPECT_FALSE(t.viaProxy);
  EXPECT_EQ(t.log, "");
}

TEST_F(RegistryProxy, ProxyEnableOneUsesProxyServer) {
  setEnable("REG_DWORD", "1");
  setServer("proxy:3128");
  auto named = data::GetProxy("http");
  ASSERT_TRUE(named.ok()) << named.err;
  ASSERT_TRUE(named.value);
  EXPECT_EQ(named.value->Redacted(), "socks://proxy:3128");
  EXPECT_EQ(named.value->port, "3128");

  setEnable("REG_QWORD", "1");
  setServer(port(TestServers().proxy));
  const Trip t = trip(false);
  ASSERT_TRUE(t.result.ok()) << t.result.err;
  EXPECT_TRUE(t.viaProxy);
  EXPECT_TRUE(Contains(t.log, "proxy ip: socks://" + port(TestServers().proxy) + "\n")) << t.log;
}

TEST_F(RegistryProxy, ProxyEnableStoredAsTextLeavesItToTheEnvironment) {
  SetEnv("HTTP_PROXY", port(TestServers().proxy));
  setEnable("REG_SZ", "1");
  setServer(port(TestServers().authProxy));
  const Trip t = trip(false);
  ASSERT_TRUE(t.result.ok()) << t.result.err;
  EXPECT_TRUE(t.viaProxy);
  EXPECT_FALSE(t.viaAuthProxy);
  EXPECT_EQ(t.log, "");
}

TEST_F(RegistryProxy, EveryTextFormOfTheSetting) {
  setEnable("REG_DWORD", "1");
  checkTextForms(setServer, [&](bool https) { return trip(https); });
}

TEST_F(RegistryProxy, BasicAuthenticationFromTheRegistry) {
  const Servers& s = TestServers();
  setEnable("REG_DWORD", "1");
  setServer(s.proxyUser + ":s3cret%2Epass@" + port(s.authProxy));
  const Trip t = trip(true);
  ASSERT_TRUE(t.result.ok()) << t.result.err;
  EXPECT_TRUE(t.viaAuthProxy);
  EXPECT_TRUE(Contains(t.log, "proxy ip: socks://" + s.proxyUser + "@" + port(s.authProxy) + "\n"))
      << t.log;
}
#endif

}  // namespace
}  // namespace apitest
