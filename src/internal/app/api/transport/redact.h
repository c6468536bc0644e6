#pragma once

// URLs as they may appear in log lines and error texts.

#include <string>
#include <string_view>

namespace api {

// The URL without its user information ("user:password@"), which may hold a secret.
// Works on any text, also on one that does not parse as a URL.
std::string redactedUrl(std::string_view url);

// A URL from a server's answer as a log line may show it: without its user information
// and without its query and fragment (which may carry a token), control characters
// escaped.
std::string loggableLocation(std::string_view url);

}  // namespace api
