#pragma once

// The URL rules of the request path: what counts as a URL, which schemes are spoken,
// where a redirect leads, and how a failed request names its URL.

#include <string>

#include "pkg/base/result.h"

namespace api {

// Fails when the text is not a URL at all: the request cannot be built.
base::Error checkUrl(const std::string& url);

// The scheme of an absolute URL, as written ("http", "https", "ftp", ...).
base::Result<std::string> urlScheme(const std::string& url);

// The redirect target: a Location relative to the URL it answered.
base::Result<std::string> resolveLocation(const std::string& base, const std::string& location);

// A redirect that would carry an https exchange on in the clear.
bool isDowngrade(const std::string& fromScheme, const std::string& to);

bool isRedirect(int status);

// `Put "<url>": <what>`: the method as it leads an error text, then the URL in its
// loggable form (no user information, query or fragment; control characters escaped):
// an offer's URL may carry a token in its query, and error texts end up in the log.
base::Error urlError(const std::string& method, const std::string& url, const std::string& what);
// The same for a URL that a server's Location header gave.
base::Error locationError(const std::string& method, const std::string& url,
                          const std::string& what);

// Where the signature of a download lives: ".minisig" appended to the URL's path; the
// query stays, the fragment goes.
base::Result<std::string> signatureUrl(const std::string& url);

}  // namespace api
