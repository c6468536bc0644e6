#pragma once

// URLs as they may appear in log lines and error texts.

#include <string>
#include <string_view>

namespace api {

// The URL without its user information ("user:password@"), which may hold a secret.
// Works on any text, also on one that does not parse as a URL.
std::string redactedUrl(std::string_view url);

}  // namespace api
