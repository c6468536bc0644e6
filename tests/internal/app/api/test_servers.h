#pragma once

// The development server, the two tinyproxies and the control of the server's answers,
// for the tests of this directory. The servers come from a CTest fixture
// (tools/devserver/test-servers.sh, path in AGENT_TEST_SERVERS); a native test binary
// run by hand starts them itself.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "internal/app/api/transport/http.h"

namespace apitest {

struct Servers {
  int http = 0;
  int https = 0;
  std::string ca;       // PEM of the test CA, as this process names files
  std::string otherCa;  // a CA that signed nothing the servers use
  int proxy = 0;
  std::string proxyLog;
  int authProxy = 0;
  std::string authProxyLog;
  std::string proxyUser;
  std::string proxyPassword;

  std::string HttpBase() const { return "http://127.0.0.1:" + std::to_string(http); }
  std::string HttpsBase() const { return "https://127.0.0.1:" + std::to_string(https); }
};

const Servers& TestServers();

// A request as the development server recorded it.
struct Recorded {
  std::string scheme;
  std::string method;
  std::string target;
  std::string path;
  std::string query;
  api::Headers headers;  // in the order received
  std::string body;
};

// Forgets the recorded requests, the script, the settings, the offer and the files.
void ResetServer();
// Answers for the next requests, one each, in order (see devserver.py).
void Script(const nlohmann::json& answers);
void SetSettings(const nlohmann::json& settings);
void SetOffer(const nlohmann::json& update);
void PutFile(const std::string& name, const std::string& bytes);
std::vector<Recorded> Requests();

// A file the Linux side wrote (a proxy log), as this process can open it.
std::string ReadHostFile(const std::string& path);
// A Linux path as this process names it (Wine maps / to Z:).
std::string HostPath(const std::string& linuxPath);

// A transport that trusts the test CA and reads the proxy setting from `setting`
// (by default: no user setting, so the environment applies).
api::Transport TestTransport();

}  // namespace apitest
