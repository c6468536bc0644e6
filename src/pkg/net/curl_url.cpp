/*
 * Wraps libcurl's URL calls so that failures become error results and successes become owned
 * values.
 */
#include "pkg/net/curl_url.h"

namespace net {

base::Result<CurlUrl> ParseUrl(const std::string& text) {
  CurlUrl url(curl_url());
  if (!url) return base::Error::New("out of memory");
  // The flag admits schemes libcurl itself cannot transfer.
  const CURLUcode rc =
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return base::Error::New(curl_url_strerror(rc));
  return url;
}

base::Result<std::string> UrlPart(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  const CURLUcode rc = curl_url_get(url, part, &raw, 0);
  // Owned before the check, so each return path frees it.
  CurlString owned(raw);
  if (rc != CURLUE_OK || !raw) return base::Error::New(curl_url_strerror(rc));
  return std::string(raw);
}

}  // namespace net
