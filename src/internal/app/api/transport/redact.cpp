#include "internal/app/api/transport/redact.h"

#include "pkg/base/strings.h"

namespace api {

std::string redactedUrl(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t authorityEnd = url.find_first_of("/?#", authority);
  const std::string_view hostPart = url.substr(authority, authorityEnd - authority);
  const size_t at = hostPart.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authority));
  out += url.substr(authority + at + 1);
  return out;
}

std::string loggableLocation(std::string_view url) {
  std::string out = redactedUrl(url);
  if (const size_t cut = out.find_first_of("?#"); cut != std::string::npos) out.resize(cut);
  return base::EscapeControl(out);
}

}  // namespace api
