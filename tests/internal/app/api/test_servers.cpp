/*
 * Gives the tests one set of running servers and a way to steer them. The first use reads a JSON
 * file with ports, paths and proxy credentials, taken from the fixture or from servers started
 * here, and keeps the result for the whole process. Scripting answers, storing files and reading
 * back requests all go through one blocking HTTP helper that throws unless the server answers 200.
 * What is set stays on the server, so a test that needs a clean state resets it first.
 */
#include "test_servers.h"

#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace apitest {
namespace {

using Json = nlohmann::json;

// A file that cannot be opened reads as an empty string, with no error of its own.
std::string readWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A native run without the CTest fixture starts the servers itself and stops them at exit.
class OwnServers {
 public:
  OwnServers() {
#ifdef _WIN32
    throw std::runtime_error("AGENT_TEST_SERVERS is not set: run this test through ctest");
#else
    dir_ =
        std::filesystem::temp_directory_path() / ("api-test-servers." + std::to_string(::getpid()));
    run("start");
#endif
  }
  // Runs only if the constructor finished, as C++ destroys no object whose constructor threw.
  ~OwnServers() { run("stop"); }
  std::string file() const { return (dir_ / "servers.json").string(); }

 private:
  void run(const char* what) {
    const std::string command = std::string("bash '") + AGENT_TEST_SERVERS_SCRIPT + "' " + what +
                                " '" + dir_.string() + "'";
    // Only a failed start throws. A failed stop is ignored, since an exception leaving the
    // destructor would end the process.
    if (std::system(command.c_str()) != 0 && std::string(what) == "start") {
      throw std::runtime_error("cannot start the test servers: " + command);
    }
  }
  std::filesystem::path dir_;
};

Servers loadServers() {
  std::string file;
  if (const char* fixture = std::getenv("AGENT_TEST_SERVERS")) {
    file = HostPath(fixture);
  } else {
    // Static, so that the servers outlive this call and stop at process exit; with a fixture it is
    // never constructed.
    static OwnServers own;
    file = own.file();
  }
  const Json doc = Json::parse(readWhole(file));
  Servers s;
  s.http = doc.at("http");
  s.https = doc.at("https");
  s.ca = HostPath(doc.at("ca"));
  s.otherCa = HostPath(doc.at("other_ca"));
  s.proxy = doc.at("proxy");
  // The log paths stay in Linux form because ReadHostFile maps them; mapping them here too would
  // add the drive prefix twice under Windows.
  s.proxyLog = doc.at("proxy_log");
  s.authProxy = doc.at("auth_proxy");
  s.authProxyLog = doc.at("auth_proxy_log");
  s.proxyUser = doc.at("proxy_user");
  s.proxyPassword = doc.at("proxy_password");
  return s;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// libcurl may deliver an answer in several pieces, so each is appended. Returning less than the
// size received would make it abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One call of the server's control API, straight over libcurl (not the code under test).
std::string control(const std::string& method, const std::string& path,
                    const std::string& body = "") {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) throw std::runtime_error("curl_global_init failed");
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  const std::string url = TestServers().HttpBase() + "/_control/" + path;
  std::string answer;
  // A header name with nothing after the colon makes libcurl leave that header out, so a larger
  // body is sent without waiting for a 100 Continue.
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Expect:"));
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  // An empty proxy string overrides proxy variables in the environment, which tests may set for
  // the code under test.
  curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method != "GET") {
    // The explicit size lets a body hold zero bytes. libcurl does not copy the data, so `body`
    // must live until the transfer ends.
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.data());
  }
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer);
  const CURLcode rc = curl_easy_perform(easy.get());
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK || status != 200) {
    throw std::runtime_error("control " + path + " failed: " + curl_easy_strerror(rc) + " " +
                             answer);
  }
  return answer;
}

// Takes two digits per byte: "4869" becomes 0x48 0x69, "Hi". A last unpaired digit is dropped, and
// a pair that does not start with a hex digit makes stoi throw.
std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

}  // namespace

const Servers& TestServers() {
  // Loaded once, on first use. If loading throws, the static stays unset and the next call tries
  // again.
  static const Servers servers = loadServers();
  return servers;
}

std::string HostPath(const std::string& linuxPath) {
#ifdef _WIN32
  // "/tmp/a.log" becomes "Z:\tmp\a.log".
  std::string path = "Z:" + linuxPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
#else
  return linuxPath;
#endif
}

std::string ReadHostFile(const std::string& path) { return readWhole(HostPath(path)); }

void ResetServer() { control("POST", "reset"); }
void Script(const Json& answers) { control("POST", "script", answers.dump()); }
void SetSettings(const Json& settings) { control("PUT", "settings", settings.dump()); }
void SetOffer(const Json& update) { control("PUT", "update", update.dump()); }
void PutFile(const std::string& name, const std::string& bytes) {
  control("PUT", "files/" + name, bytes);
}

std::vector<Recorded> Requests() {
  std::vector<Recorded> out;
  for (const Json& r : Json::parse(control("GET", "requests"))) {
    Recorded rec{
        r.at("scheme"),           r.at("method"), r.at("target"), r.at("path"), r.at("query"), {},
        fromHex(r.at("body_hex"))};
    for (const Json& h : r.at("headers")) rec.headers.emplace_back(h.at(0), h.at(1));
    out.push_back(std::move(rec));
  }
  return out;
}

api::Transport TestTransport() {
  api::Transport t;
  t.caFile = TestServers().ca;
  // Returns a default setting instead of reading the machine's own, so results do not depend on
  // who runs the tests.
  t.readProxySetting = [] { return base::Result<data::ProxySetting>(data::ProxySetting{}); };
  return t;
}

}  // namespace apitest
