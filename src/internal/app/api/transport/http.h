#pragma once

// The one request path of the agent (reports and update downloads) over libcurl:
// one easy handle per request, our own redirect loop, gzip answers, the user's proxy,
// certificate verification, and time and size limits.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/api/transport/url.h"
#include "internal/data/proxy.h"
#include "pkg/base/result.h"

namespace api {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name (ASCII case-insensitive), or nothing.
std::optional<std::string> findHeader(const Headers& headers, std::string_view name);

// How long one request (its redirects included) may take and how much it may bring.
struct Limits {
  std::chrono::milliseconds connect{0};  // each connection; 0: no limit
  std::chrono::milliseconds total{0};    // the whole exchange; 0: no limit
  long lowSpeedBytesPerSecond = 0;       // slower than this ...
  std::chrono::seconds lowSpeedTime{0};  // ... for this long fails; 0: no check
  std::size_t maxBody = 0;               // decoded body bytes; more (or a Content-Length above it)
                                         // makes it unreadable
};

// A report: 30 s to connect, 120 s in all, at most 1 MiB of answer.
Limits ReportLimits();
// An update download: 30 s to connect, fails below 1 KiB/s for 60 s or after 30 minutes
// in all, at most 512 MiB.
Limits DownloadLimits();

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  Limits limits;
  // An answer whose status is outside 200-299 is handed back with its body unread.
  bool readBodyOnlySuccess = false;
  // When set, the body goes here piece by piece as it arrives, and `Response::body`
  // stays empty. An error stops the transfer and becomes the body's error.
  std::function<base::Error(std::string_view)> bodySink;

  // Replaces every header of that name.
  void SetHeader(std::string name, std::string value);
};

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
  // Set when the body could not be read to its end (cut off, too large, badly
  // encoded); `body` then holds what arrived. The status and headers stand.
  base::Error bodyErr;
  // False when the body was left unread on purpose (a status outside 200-299 with
  // `readBodyOnlySuccess`, whatever its length, or a redirect's).
  bool bodyRead = true;
  // Set with `bodyErr` when the body was larger than the request's limit, announced as
  // such or sent past it.
  bool bodyTooLarge = false;
};

// Process-wide connection settings. Tests replace the proxy setting and trust the
// certificate of their own server.
struct Transport {
  data::ProxySettingReader readProxySetting = data::ReadProxySetting;
  std::string caFile;  // PEM file of roots trusted in place of the system's
  Limits report = ReportLimits();
  Limits download = DownloadLimits();
};
const Transport& DefaultTransport();

// CURLOPT_SSL_OPTIONS for every transfer. Windows: CURLSSLOPT_REVOKE_BEST_EFFORT, so
// that schannel's revocation check passes when the certificate's issuer (an internal
// CA, often) publishes no reachable revocation list; a certificate listed as revoked
// still fails. Elsewhere: 0, curl's defaults.
long SslOptions();

// Sends the request with its own easy handle. Adds `Project-Code` and `Content-Type`,
// uses the user's proxy (logging "proxy ip: …"), and follows up to ten redirects,
// never from https to http: such a redirect is an error, and nothing goes to it.
// Returns the final response, or an error; both when it stops following redirects.
base::Result<std::optional<Response>> doRequest(Request request,
                                                const Transport& transport = DefaultTransport());

}  // namespace api
