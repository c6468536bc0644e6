/*
 * Parses, resolves and rewrites URLs through libcurl's URL API, and builds the error texts that
 * name them. Each function parses its text afresh through parseUrl, so no handle outlives a call
 * and parse failures read alike. The two error builders skip parsing and go through
 * loggableLocation, so they also work for a URL that was refused.
 */
#include "internal/app/api/transport/url.h"

#include <curl/curl.h>

#include "internal/app/api/transport/redact.h"
#include "pkg/base/strings.h"
#include "pkg/net/curl_url.h"

namespace api {
namespace {

// "Put", "Get": the method as it leads an error text.
std::string errorOp(const std::string& method) {
  // The first character stays as it is: "PUT" becomes "Put", and an empty method stays empty.
  std::string op = method;
  for (size_t i = 1; i < op.size(); ++i) op[i] = base::LowerAscii(op[i]);
  return op;
}

base::Result<net::CurlUrl> parseUrl(const std::string& text) {
  auto url = net::ParseUrl(text);
  if (!url.ok()) return base::Error::New("parse URL: " + url.err.message());
  return url;
}

}  // namespace

base::Error checkUrl(const std::string& url) {
  auto parsed = parseUrl(url);
  return parsed.err;
}

base::Result<std::string> urlScheme(const std::string& url) {
  auto parsed = parseUrl(url);
  if (!parsed.ok()) return parsed.err;
  return net::UrlPart(parsed.value.get(), CURLUPART_SCHEME).value;
}

base::Result<std::string> resolveLocation(const std::string& base, const std::string& location) {
  auto url = parseUrl(base);
  if (!url.ok()) return url.err;
  // Setting a whole URL on a handle that already holds one resolves it against the old one: with
  // the base path "/a/b", a Location of "c" leads to "/a/c". The flag lets a target with a scheme
  // libcurl does not speak parse as well.
  const CURLUcode rc =
      curl_url_set(url.value.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    return base::Error::New(std::string("failed to parse Location header: ") +
                            curl_url_strerror(rc));
  }
  return net::UrlPart(url.value.get(), CURLUPART_URL).value;
}

// Only https to http counts; a target that does not parse gives false.
bool isDowngrade(const std::string& fromScheme, const std::string& to) {
  if (fromScheme != "https") return false;
  auto target = parseUrl(to);
  return target.ok() && net::UrlPart(target.value.get(), CURLUPART_SCHEME).value == "http";
}

// 304 is absent because it answers a conditional request and leads nowhere else.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

base::Error urlError(const std::string& method, const std::string& url, const std::string& what) {
  return base::Error::New(errorOp(method) + " \"" + loggableLocation(url) + "\": " + what);
}

base::Error locationError(const std::string& method, const std::string& url,
                          const std::string& what) {
  return base::Error::New(errorOp(method) + " \"" + loggableLocation(url) + "\": " + what);
}

base::Result<std::string> signatureUrl(const std::string& url) {
  auto parsed = parseUrl(url);
  if (!parsed.ok()) return parsed.err;
  auto path = net::UrlPart(parsed.value.get(), CURLUPART_PATH);
  if (!path.ok()) return path.err;
  // Only the path is replaced, so "/d/agent.exe?t=1#x" becomes "/d/agent.exe.minisig?t=1". A null
  // part, as for the fragment below, removes it from the handle.
  CURLUcode rc =
      curl_url_set(parsed.value.get(), CURLUPART_PATH, (path.value + ".minisig").c_str(), 0);
  if (rc == CURLUE_OK) rc = curl_url_set(parsed.value.get(), CURLUPART_FRAGMENT, nullptr, 0);
  if (rc != CURLUE_OK) return base::Error::New(curl_url_strerror(rc));
  return net::UrlPart(parsed.value.get(), CURLUPART_URL);
}

}  // namespace api
