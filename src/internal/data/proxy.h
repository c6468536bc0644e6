#pragma once

// The user's proxy, read afresh for every request so that a changed setting applies
// to the next request without a restart.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/base/result.h"

namespace data {

// What the user's Internet Settings say. `server` is read only when `enabled`.
struct ProxySetting {
  bool enabled = false;
  std::string server;
};

// Windows: ProxyEnable and ProxyServer of the current user's Internet Settings.
// Elsewhere there is no such setting: always an error, so that the conventional
// environment variables apply.
base::Result<ProxySetting> ReadProxySetting();

using ProxySettingReader = std::function<base::Result<ProxySetting>()>;

// A proxy spoken to as an HTTP proxy (CONNECT for https targets), whatever its text
// said. Its URL text is always "socks://[user[:password]@]host[:port]".
struct ProxyUrl {
  std::string host;      // as it stands in a URL: an IPv6 literal keeps its brackets
  std::string port;      // empty when the text gave none
  std::string user;      // decoded
  std::string password;  // decoded
  bool hasUser = false;
  bool hasPassword = false;
  std::string rawUser;  // as written, for display

  // The URL text without any password, for the log.
  std::string Redacted() const;
};

// The proxy for one request to a target of `targetScheme` ("http" or "https"):
//   a proxy URL; no proxy and no error (direct, the environment not consulted);
//   or an error (the setting cannot be read: the environment applies).
base::Result<std::optional<ProxyUrl>> GetProxy(std::string_view targetScheme,
                                               const ProxySettingReader& read = ReadProxySetting);

// The server text's rules on their own: "host:port", "scheme://host:port" (the scheme
// is dropped) and per-protocol lists "http=h1:p1;https=h2:p2" (the target's entry;
// none means direct). An empty text means direct.
base::Result<std::optional<ProxyUrl>> ProxyFromServerText(std::string_view text,
                                                          std::string_view targetScheme);

}  // namespace data
