#pragma once

// libcurl's URL parser, owned: the handle and the strings it hands out are freed by their
// owners here, for every module that reads URLs (the request path, the proxy settings).

#include <curl/curl.h>

#include <memory>
#include <string>

#include "pkg/base/result.h"

namespace net {

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

struct CurlStringFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringFree>;

// The text parsed as a URL of any scheme. The error is libcurl's text for what is wrong
// ("out of memory" when no handle could be had); the caller says what was parsed.
base::Result<CurlUrl> ParseUrl(const std::string& text);

// One part of a parsed URL; an error (libcurl's text) when the URL has no such part.
base::Result<std::string> UrlPart(CURLU* url, CURLUPart part);

}  // namespace net
