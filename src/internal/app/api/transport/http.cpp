#include "internal/app/api/transport/http.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "buildinfo.h"
#include "internal/app/api/transport/detail/options.h"
#include "internal/app/api/transport/detail/route.h"
#include "internal/app/api/transport/detail/transfer.h"
#include "internal/app/api/transport/redact.h"
#include "internal/app/api/transport/url.h"
#include "pkg/base/log.h"
#include "pkg/base/said_causes.h"
#include "pkg/base/strings.h"

namespace api {
namespace {

using route::Route;
using transfer::Transfer;

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// libcurl's global set-up is process-wide and never undone (curl_global_cleanup): transfers
// may still run while the process exits. A failure shows as the curl_easy_init that fails.
void initCurlOnce() {
  static std::once_flag once;  // trivially destroyed
  std::call_once(once, [] { (void)curl_global_init(CURL_GLOBAL_DEFAULT); });
}

base::Result<Slist> headerList(const Headers& headers) {
  Slist list;
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    (void)list.release();
    list.reset(grown);
    return true;
  };
  for (const auto& [name, value] : headers) {
    // A line break in a value would smuggle in headers of its own.
    if (value.find_first_of("\r\n", 0) != std::string::npos ||
        value.find('\0') != std::string::npos) {
      return base::Error::New("invalid header field value for \"" + name + "\"");
    }
    if (!append(name + ": " + value)) return base::Error::New("out of memory");
  }
  // No header beyond the ones we name: curl's own Accept and Expect are dropped.
  if (!append("Accept:") || !append("Expect:")) return base::Error::New("out of memory");
  return list;
}

// The time left until the deadline in milliseconds, at least 1 (0 would mean "none").
long remainingMs(std::optional<SteadyClock::time_point> deadline) {
  if (!deadline) return 0;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - SteadyClock::now());
  return left.count() > 0 ? long(left.count()) : 1L;
}

struct HopResult {
  base::Error err;
  std::optional<Response> response;
};

struct Hop {
  std::string method;
  std::string url;
  std::string scheme;
  const std::string* body;
};

HopResult performHop(CURL* easy, const Hop& hop, const Request& request, curl_slist* headers,
                     const Route& route, const Transport& transport,
                     std::optional<SteadyClock::time_point> deadline) {
  curl_easy_reset(easy);
  char errbuf[CURL_ERROR_SIZE] = {};
  Transfer t;
  t.request = &request;

  transfer::Options set(easy);
  set.Set(CURLOPT_URL, hop.url.c_str());
  set.Set(CURLOPT_PROTOCOLS_STR, "http,https");
  set.Set(CURLOPT_NOSIGNAL, 1L);
  set.Set(CURLOPT_ERRORBUFFER, errbuf);
  set.Set(CURLOPT_HTTPHEADER, headers);
  set.Set(CURLOPT_ACCEPT_ENCODING, "gzip");
  set.Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set.Set(CURLOPT_HEADERFUNCTION, transfer::onHeader);
  set.Set(CURLOPT_HEADERDATA, &t);
  set.Set(CURLOPT_WRITEFUNCTION, transfer::onBody);
  set.Set(CURLOPT_WRITEDATA, &t);
  set.Set(CURLOPT_SSL_VERIFYPEER, 1L);
  set.Set(CURLOPT_SSL_VERIFYHOST, 2L);
  set.Set(CURLOPT_SSL_OPTIONS, SslOptions());
  if (!transport.caFile.empty()) set.Set(CURLOPT_CAINFO, transport.caFile.c_str());
  const Limits& limits = request.limits;
  set.Set(CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect.count()));
  set.Set(CURLOPT_TIMEOUT_MS, remainingMs(deadline));
  if (limits.lowSpeedTime.count() > 0) {
    set.Set(CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    set.Set(CURLOPT_LOW_SPEED_TIME, long(limits.lowSpeedTime.count()));
  }
  transfer::applyMethod(set, hop.method, *hop.body);
  if (base::Error err = route::applyRoute(set, route, hop.scheme))
    return {urlError(hop.method, hop.url, err.message()), {}};
  if (base::Error err = set.Err()) return {urlError(hop.method, hop.url, err.message()), {}};

  const CURLcode rc = curl_easy_perform(easy);
  Response response;
  response.status = t.status;
  response.headers = std::move(t.headers);
  response.body = std::move(t.body);
  response.bodyTooLarge = t.bodyTooLarge;
  if (rc == CURLE_OK) {
    // An answer not to be read is never its body, an empty one included (no callback).
    if (!transfer::shouldReadBody(t)) response.bodyRead = false;
    return {{}, std::move(response)};
  }
  if (t.stoppedOnPurpose) {
    response.bodyErr = t.bodyErr;
    response.bodyRead = bool(t.bodyErr);
    return {{}, std::move(response)};
  }
  const std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  if (t.headersDone) {
    // The answer came; only its body broke off.
    response.bodyErr = base::Error::New(detail);
    return {{}, std::move(response)};
  }
  return {urlError(hop.method, hop.url, detail), {}};
}

}  // namespace

std::optional<std::string> findHeader(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (base::EqualFoldAscii(key, name)) return value;
  }
  return std::nullopt;
}

Limits ReportLimits() {
  Limits l;
  l.connect = 30s;
  l.total = 120s;
  l.maxBody = std::size_t(1) << 20;
  return l;
}

Limits DownloadLimits() {
  Limits l;
  l.connect = 30s;
  l.total = 30min;
  l.lowSpeedBytesPerSecond = 1024;
  l.lowSpeedTime = 60s;
  l.maxBody = std::size_t(512) << 20;
  return l;
}

void Request::SetHeader(std::string name, std::string value) {
  std::erase_if(headers, [&](const auto& h) { return base::EqualFoldAscii(h.first, name); });
  headers.emplace_back(std::move(name), std::move(value));
}

// Never destroyed: requests may still run on other threads while the process exits.
const Transport& DefaultTransport() {
  static const Transport* transport = new Transport;
  return *transport;
}

base::Result<std::optional<Response>> doRequest(Request request, const Transport& transport) {
  initCurlOnce();
  request.SetHeader("Project-Code", buildinfo::ProjectCode);
  request.SetHeader("Content-Type", "application/json");
  auto headers = headerList(request.headers);
  if (!headers.ok()) return urlError(request.method, request.url, headers.err.message());
  Easy easy(curl_easy_init());
  if (!easy) return urlError(request.method, request.url, "cannot create a transfer");
  std::optional<SteadyClock::time_point> deadline;
  if (request.limits.total.count() > 0) deadline = SteadyClock::now() + request.limits.total;

  std::string method = request.method;
  std::string url = request.url;
  std::string body = request.body;
  base::SaidCauses saidProxy;  // a proxy is named once, and again when a hop takes another
  for (int redirects = 0;; ++redirects) {
    // Past the first hop the URL is a server's Location: only its loggable form is shown.
    const auto fail = [&](const std::string& at, const std::string& what) {
      return redirects == 0 ? urlError(method, at, what) : locationError(method, at, what);
    };
    auto parsed = urlScheme(url);
    if (!parsed.ok()) return fail(url, parsed.err.message());
    const std::string& scheme = parsed.value;
    if (scheme != "http" && scheme != "https")
      return fail(url, "unsupported protocol scheme \"" + base::EscapeControl(scheme) + "\"");
    const Route route = route::chooseRoute(scheme, transport);
    if (route.kind == Route::Kind::UserProxy && saidProxy.First(route.proxy.Redacted()))
      logging::Printf("proxy ip: %s", route.proxy.Redacted().c_str());
    HopResult hop = performHop(easy.get(), Hop{method, url, scheme, &body}, request,
                               headers.value.get(), route, transport, deadline);
    if (hop.err) return hop.err;
    Response& response = *hop.response;
    const auto location = findHeader(response.headers, "Location");
    if (!isRedirect(response.status) || !location) return std::move(hop.response);
    auto next = resolveLocation(url, *location);
    if (!next.ok()) return {std::move(hop.response), fail(url, next.err.message())};
    if (isDowngrade(scheme, next.value)) {
      return {std::move(hop.response),
              fail(url, "refused a redirect from https to http: " + loggableLocation(next.value))};
    }
    if (redirects == kMaxRedirects)
      return {std::move(hop.response),
              locationError(method, next.value, "stopped after 10 redirects")};
    if (response.status == 301 || response.status == 302 || response.status == 303) {
      if (method != "GET" && method != "HEAD") method = "GET";
      body.clear();
    }
    url = std::move(next.value);
  }
}

}  // namespace api
