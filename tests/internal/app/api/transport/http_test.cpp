// The report request on the wire, against the development server.

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "buildinfo.h"
#include "internal/app/api/fake_record.h"
#include "internal/app/api/report/protocol.h"
#include "internal/app/api/test_env.h"
#include "internal/app/api/test_servers.h"

namespace apitest {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr char kMachineId[] = "3f2a8b1c-0d4e-4f5a-9b6c-7d8e9f0a1b2c";

class Wire : public ::testing::Test {
 protected:
  void SetUp() override { ResetServer(); }

  std::string endpoint() const { return api::reportEndpoint(TestServers().HttpBase(), kMachineId); }

  base::Result<std::optional<api::Response>> send(const std::string& url) {
    return api::sendPc(record, url, transport);
  }

  FakeRecord record;
  api::Transport transport = TestTransport();
};

std::set<std::string> lowerNames(const api::Headers& headers) {
  std::set<std::string> names;
  for (const auto& [name, value] : headers) {
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    names.insert(lower);
  }
  return names;
}

TEST_F(Wire, ReportRequestCarriesExactlyTheProtocolHeadersAndBody) {
  // Longer than 1 KiB, where some clients would wait for "100 Continue".
  record.body = R"({"ip":"10.0.0.5","user-name":")" + std::string(3000, 'x') + R"(\u003c\u0026"})";
  SetSettings({{"city-phone", "+7 495 000-00-00"}});
  std::string log = CaptureLog([&] {
    auto sent = send(endpoint());
    ASSERT_TRUE(sent.ok()) << sent.err;
    EXPECT_EQ(sent.value->status, 200);
    api::Info info;
    EXPECT_FALSE(api::decodeInfo(sent.value->body, info));
    EXPECT_EQ(info.Settings.CityPhone, "+7 495 000-00-00");
  });
  EXPECT_EQ(log, "");

  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  const Recorded& r = requests[0];
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.path, std::string("/host-client/") + kMachineId);
  EXPECT_EQ(r.query, "show-settings=true");
  EXPECT_EQ(r.body, record.body);
  EXPECT_EQ(lowerNames(r.headers),
            (std::set<std::string>{"host", "user-agent", "content-length", "project-code",
                                   "content-type", "accept-encoding"}));
  EXPECT_EQ(api::findHeader(r.headers, "Host"), "127.0.0.1:" + std::to_string(TestServers().http));
  EXPECT_EQ(api::findHeader(r.headers, "User-Agent"), "QuorvelInfo/1.0.0.4 windows/10");
  EXPECT_EQ(api::findHeader(r.headers, "Content-Length"), std::to_string(record.body.size()));
  EXPECT_EQ(api::findHeader(r.headers, "Project-Code"), std::string(buildinfo::ProjectCode));
  EXPECT_EQ(api::findHeader(r.headers, "Content-Type"), "application/json");
  EXPECT_EQ(api::findHeader(r.headers, "Accept-Encoding"), "gzip");
}

TEST_F(Wire, TrailingSlashOfTheBaseUrlGivesTheSamePath) {
  ASSERT_TRUE(send(api::reportEndpoint(TestServers().HttpBase() + "/", kMachineId)).ok());
  ASSERT_TRUE(send(endpoint()).ok());
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, requests[1].target);
  EXPECT_EQ(requests[0].target, std::string("/host-client/") + kMachineId + "?show-settings=true");
}

TEST_F(Wire, NoContentIsAcceptedWithAnEmptyBody) {
  Script(Json::array({{{"status", 204}}}));
  auto sent = send(endpoint());
  ASSERT_TRUE(sent.ok()) << sent.err;
  EXPECT_EQ(sent.value->status, 204);
  EXPECT_EQ(sent.value->body, "");
}

TEST_F(Wire, StatusOutsideSuccessIsReturnedUnreadAndNotLogged) {
  // The body never finishes: reading it would end in a time-out instead.
  transport.report.total = 20s;
  for (int status : {404, 500}) {
    SCOPED_TRACE(status);
    Script(
        Json::array({{{"status", status}, {"body", std::string(5000, 'e')}, {"hang_after", 100}}}));
    base::Result<std::optional<api::Response>> sent;
    const std::string log = CaptureLog([&] { sent = send(endpoint()); });
    EXPECT_EQ(sent.err.message(), "status code error: " + std::to_string(status));
    ASSERT_TRUE(sent.value);
    EXPECT_EQ(sent.value->status, status);
    EXPECT_FALSE(sent.value->bodyRead);
    EXPECT_EQ(log, "");
  }
}

// An error answer without a body is left unread as one with a body: nothing in it could be
// taken for what was asked for. A 2xx answer without one is read (empty).
TEST_F(Wire, EmptyBodyIsReadOnlyForSuccess) {
  for (int status : {200, 204, 404, 407, 429, 503}) {
    SCOPED_TRACE(status);
    Script(Json::array({{{"status", status}, {"body", ""}}}));
    api::Request request;
    request.url = TestServers().HttpBase() + "/files/agent.exe";
    request.readBodyOnlySuccess = true;
    auto sent = api::doRequest(request, transport);
    ASSERT_TRUE(sent.ok()) << sent.err;
    ASSERT_TRUE(sent.value);
    EXPECT_EQ(sent.value->status, status);
    EXPECT_EQ(sent.value->bodyRead, status < 300);
    EXPECT_FALSE(sent.value->bodyErr);
  }
}

TEST_F(Wire, RedirectsChangeTheMethodAsTheStatusSays) {
  struct Case {
    int status;
    std::string method;
    bool keepsBody;
  };
  for (const Case& c : {Case{301, "GET", false}, Case{302, "GET", false}, Case{303, "GET", false},
                        Case{307, "PUT", true}, Case{308, "PUT", true}}) {
    SCOPED_TRACE(c.status);
    ResetServer();
    Script(Json::array({{{"status", c.status}, {"location", "/moved?to=here"}},
                        {{"json", {{"_settings", {{"city-phone", "moved"}}}}}}}));
    auto sent = send(endpoint());
    ASSERT_TRUE(sent.ok()) << sent.err;
    api::Info info;
    const base::Error decoded = api::decodeInfo(sent.value->body, info);
    EXPECT_FALSE(decoded) << decoded;
    EXPECT_EQ(info.Settings.CityPhone, "moved");
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/moved?to=here");
    EXPECT_EQ(requests[1].method, c.method);
    EXPECT_EQ(requests[1].body, c.keepsBody ? record.body : "");
    EXPECT_EQ(api::findHeader(requests[1].headers, "Project-Code"),
              std::string(buildinfo::ProjectCode));
  }
}

TEST_F(Wire, TenRedirectsAreFollowedAndTheEleventhFails) {
  const Json redirect = {{"status", 302}, {"location", "/again"}};
  Json ten = Json::array();
  for (int i = 0; i < 10; ++i) ten.push_back(redirect);
  Script(ten);
  Script(Json::array({{{"status", 200}}}));
  ASSERT_TRUE(send(endpoint()).ok());
  EXPECT_EQ(Requests().size(), 11u);

  // The last Location is named only in its loggable form: its token stays out of the log.
  ResetServer();
  Script(ten);
  Script(Json::array({{{"status", 302}, {"location", "/last?token=secret"}}}));
  base::Result<std::optional<api::Response>> sent;
  const std::string log = CaptureLog([&] { sent = send(endpoint()); });
  EXPECT_TRUE(Contains(sent.err.message(), "/last\": stopped after 10 redirects")) << sent.err;
  EXPECT_FALSE(Contains(sent.err.message(), "secret")) << sent.err;
  EXPECT_FALSE(Contains(log, "secret")) << log;
  ASSERT_TRUE(sent.value);
  EXPECT_EQ(sent.value->status, 302);
  EXPECT_EQ(Requests().size(), 11u);
  EXPECT_TRUE(Contains(log, "send error: ")) << log;
}

TEST_F(Wire, GzipAnswerIsDecoded) {
  const Json answer = {{"_settings", {{"information", std::string(4000, 'i')}}}};
  Script(Json::array({{{"json", answer}, {"gzip", true}}}));
  auto sent = send(endpoint());
  ASSERT_TRUE(sent.ok()) << sent.err;
  EXPECT_EQ(Json::parse(sent.value->body), answer);
}

TEST_F(Wire, CookiesAreNeitherStoredNorSent) {
  Script(Json::array(
      {{{"status", 302}, {"location", "/next"}, {"headers", {{"Set-Cookie", "id=1; Path=/"}}}},
       {{"status", 200}}}));
  ASSERT_TRUE(send(endpoint()).ok());
  ASSERT_TRUE(send(endpoint()).ok());
  for (const Recorded& r : Requests())
    EXPECT_FALSE(api::findHeader(r.headers, "Cookie")) << r.target;
}

TEST_F(Wire, HangingServerEndsInAnErrorAtTheTimeLimit) {
  transport.report.total = 2s;
  Script(Json::array({{{"hang", true}}}));
  base::Result<std::optional<api::Response>> sent;
  const std::string log = CaptureLog([&] { sent = send(endpoint()); });
  EXPECT_FALSE(sent.value);
  EXPECT_TRUE(Contains(sent.err.message(), "timed out")) << sent.err;
  EXPECT_TRUE(Contains(log, "send error: " + sent.err.message())) << log;
}

TEST_F(Wire, OversizedAnswerCountsAsUnreadable) {
  // 2 MiB once decompressed, a few KiB on the wire.
  Script(Json::array({{{"body", std::string(2 << 20, ' ')}, {"gzip", true}}}));
  auto sent = send(endpoint());
  ASSERT_TRUE(sent.ok()) << sent.err;
  EXPECT_EQ(sent.value->status, 200);
  EXPECT_TRUE(sent.value->bodyErr);
  EXPECT_LE(sent.value->body.size(), size_t(1) << 20);
}

TEST_F(Wire, OnlyHttpAndHttpsAreSpoken) {
  for (const std::string target : {"ftp://127.0.0.1/x", "file:///etc/passwd"}) {
    SCOPED_TRACE(target);
    ResetServer();
    Script(Json::array({{{"status", 302}, {"location", target}}}));
    base::Result<std::optional<api::Response>> redirected;
    base::Result<std::optional<api::Response>> direct;
    const std::string log = CaptureLog([&] {
      redirected = send(endpoint());
      direct = send(target);
    });
    EXPECT_TRUE(Contains(redirected.err.message(), "unsupported protocol scheme"))
        << redirected.err;
    EXPECT_TRUE(Contains(direct.err.message(), "unsupported protocol scheme")) << direct.err;
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_TRUE(Contains(log, "send error: ")) << log;
  }
}

TEST_F(Wire, RedirectFromHttpsToHttpIsRefusedForReportsAndDownloads) {
  const std::string httpsReport = api::reportEndpoint(TestServers().HttpsBase(), kMachineId);
  const std::string plain = endpoint();
  const std::vector<std::pair<std::string, std::function<base::Error()>>> cases = {
      {"report", [&] { return send(httpsReport).err; }},
      {"download",
       [&] {
         api::Request get;
         get.url = TestServers().HttpsBase() + "/files/agent-new.exe";
         get.limits = transport.download;
         get.readBodyOnlySuccess = true;
         return api::doRequest(get, transport).err;
       }},
  };
  for (const auto& [name, request] : cases) {
    SCOPED_TRACE(name);
    ResetServer();
    // Straight to http, and by way of another https hop.
    for (const Json& chain :
         {Json::array({{{"status", 302}, {"location", plain}}}),
          Json::array({{{"status", 307}, {"location", TestServers().HttpsBase() + "/again"}},
                       {{"status", 301}, {"location", plain}}})}) {
      ResetServer();
      Script(chain);
      const base::Error err = request();
      EXPECT_TRUE(Contains(err.message(), "refused a redirect from https to http")) << err;
      const auto requests = Requests();
      EXPECT_EQ(requests.size(), chain.size());
      for (const Recorded& r : requests) EXPECT_EQ(r.scheme, "https") << r.target;
    }
  }
  // http to https, and https to https, are still followed.
  ResetServer();
  Script(Json::array({{{"status", 307}, {"location", httpsReport}}}));  // still a PUT
  auto upgraded = send(plain);
  ASSERT_TRUE(upgraded.ok()) << upgraded.err;
  EXPECT_EQ(upgraded.value->status, 200);
}

TEST(SslOptions, RevocationIsBestEffortOnWindowsOnly) {
#ifdef _WIN32
  EXPECT_EQ(api::SslOptions(), CURLSSLOPT_REVOKE_BEST_EFFORT);
#else
  EXPECT_EQ(api::SslOptions(), 0);
#endif
}

TEST_F(Wire, RequestThatCannotBeBuiltIsNotSentNorLogged) {
  record.osVersion = "10\r\nX-Injected: 1";
  base::Result<std::optional<api::Response>> badHeader;
  base::Result<std::optional<api::Response>> badUrl;
  const std::string log = CaptureLog([&] { badUrl = send("http://[::1"); });
  badHeader = send(endpoint());
  EXPECT_TRUE(badUrl.err);
  EXPECT_FALSE(badUrl.value);
  EXPECT_EQ(log, "");
  EXPECT_TRUE(Contains(badHeader.err.message(), "invalid header field value")) << badHeader.err;
  EXPECT_TRUE(Requests().empty());
}

TEST_F(Wire, HttpsVerifiesTheServerCertificate) {
  const std::string url = api::reportEndpoint(TestServers().HttpsBase(), kMachineId);
  auto trusted = send(url);
  ASSERT_TRUE(trusted.ok()) << trusted.err;
  EXPECT_EQ(trusted.value->status, 200);

  // Roots that do not include the test CA: the system's (Wine's schannel does not check
  // a certificate against them, so there only a CA file is tried) and an unrelated CA.
  std::vector<std::string> untrustedRoots{TestServers().otherCa};
#ifndef _WIN32
  untrustedRoots.push_back("");
#endif
  for (const std::string& roots : untrustedRoots) {
    SCOPED_TRACE("roots: " + (roots.empty() ? std::string("the system's") : roots));
    transport.caFile = roots;
    base::Result<std::optional<api::Response>> untrusted;
    const std::string log = CaptureLog([&] { untrusted = send(url); });
    EXPECT_TRUE(untrusted.err);
    EXPECT_FALSE(untrusted.value);
    EXPECT_TRUE(Contains(log, "send error: ")) << log;
  }
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].scheme, "https");
}

}  // namespace
}  // namespace apitest
