#include "internal/app/api/report/protocol.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

#include "buildinfo.h"
#include "pkg/base/log.h"
#include "pkg/base/strings.h"
#include "pkg/base/utf8.h"

namespace api {
namespace {

using Json = nlohmann::ordered_json;

// Bytes that are not UTF-8 become U+FFFD, so that one bad byte in a text does not
// throw away the whole answer.
std::string validUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    size_t length = 0;
    const char32_t cp = base::DecodeUtf8(bytes, &length);
    if (cp == U'\uFFFD') {
      base::AppendUtf8(out, cp);
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

template <size_t N>
using Fields = std::array<std::pair<std::string_view, std::string*>, N>;

// Members are applied in document order, so of two keys that differ only in case the
// later one wins. Anything but a string leaves its field alone.
template <size_t N>
void applyMembers(const Json& object, const Fields<N>& fields) {
  if (!object.is_object()) return;
  for (const auto& [key, value] : object.items()) {
    if (!value.is_string()) continue;
    for (const auto& [name, field] : fields) {
      if (base::EqualFoldAscii(key, name)) {
        *field = value.template get<std::string>();
        break;
      }
    }
  }
}

// Whether the document nests arrays and objects deeper than `limit`, counted outside its
// strings. Such an answer is unreadable: no server of ours sends one, and its parse and
// its end would cost a stack frame or more per level.
bool nestedDeeperThan(std::string_view body, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Process-wide: the process's one address at the server, written once at start (getUrl)
// before the report task runs. Never destroyed: the report task may still read it while
// the process exits.
std::string& endpointStorage() {
  static std::string* endpoint = new std::string;
  return *endpoint;
}

}  // namespace

base::Error decodeInfo(std::string_view body, Info& info) {
  if (nestedDeeperThan(body, kMaxAnswerDepth))
    return base::Error::New("answer is unreadable: nested deeper than " +
                            std::to_string(kMaxAnswerDepth) + " levels");
  Json doc = Json::parse(validUtf8(body), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return base::Error::New("answer is not a JSON document");
  if (doc.is_null()) return {};
  if (!doc.is_object()) return base::Error::New("answer is not a JSON object");
  InfoSettings& s = info.Settings;
  InfoUpdate& u = info.Update;
  const Fields<6> settings{{{"city-phone", &s.CityPhone},
                            {"internal-telephone", &s.InternalPhone},
                            {"information", &s.Information},
                            {"text-color", &s.FontColor},
                            {"background-color", &s.BackgroundColor},
                            {"information-color", &s.InformationColor}}};
  const Fields<3> update{{{"version", &u.Version}, {"url", &u.Url}, {"checksum", &u.Checksum}}};
  for (const auto& [key, value] : doc.items()) {
    if (base::EqualFoldAscii(key, "_settings")) applyMembers(value, settings);
    if (base::EqualFoldAscii(key, "_update")) applyMembers(value, update);
  }
  return {};
}

std::string reportEndpoint(std::string_view baseUrl, std::string_view machineId) {
  if (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.remove_suffix(1);
  return std::string(baseUrl) + "/host-client/" + std::string(machineId) + "?show-settings=true";
}

void getUrl(const std::function<base::Result<std::string>()>& readId) {
  auto id = readId();
  if (!id.ok()) logging::Fatalf("machineid: %s", id.err.message().c_str());
  endpointStorage() = reportEndpoint(buildinfo::BaseUrl, id.value);
  logging::Printf("uuid: %s, version: %s", id.value.c_str(), buildinfo::AppVersion);
}

const std::string& ReportUrl() { return endpointStorage(); }

std::string userAgent(std::string_view osType, std::string_view osVersion) {
  return "QuorvelInfo/" + std::string(buildinfo::AppVersion) + " " + std::string(osType) + "/" +
         std::string(osVersion);
}

base::Result<std::optional<Response>> sendPc(const Record& pc) {
  return sendPc(pc, ReportUrl(), DefaultTransport());
}

base::Result<std::optional<Response>> sendPc(const Record& pc, const std::string& endpoint,
                                             const Transport& transport) {
  auto body = pc.Marshal();
  if (!body.ok()) return body.err;
  if (base::Error err = checkUrl(endpoint)) return err;
  Request request;
  request.method = "PUT";
  request.url = endpoint;
  request.body = std::move(body.value);
  request.limits = transport.report;
  request.readBodyOnlySuccess = true;
  request.SetHeader("User-Agent", userAgent(pc.OsType(), pc.OsVersion()));

  auto sent = doRequest(std::move(request), transport);
  if (sent.err) {
    logging::Printf("send error: %s", base::EscapeControl(sent.err.message()).c_str());
    return sent;
  }
  const int status = sent.value->status;
  if (status < 200 || status > 299) {
    return {std::move(sent.value),
            base::Error::New("status code error: " + std::to_string(status))};
  }
  return sent;
}

}  // namespace api
