#include "internal/data/proxy.h"

#include <curl/curl.h>

#include "pkg/base/strings.h"
#include "pkg/net/curl_url.h"
#include "pkg/sys/registry.h"

namespace data {
namespace {

constexpr std::string_view kPrefix = "socks://";

// "http=h1:p1;https=h2:p2": a list when the text before the first '=' is a bare word,
// so that an '=' inside a password of "user:pa=ss@host:port" does not make one.
bool isPerProtocolList(std::string_view text) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  for (char c : base::TrimAsciiSpace(text.substr(0, eq))) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// The list's entry for the scheme, or nothing.
std::optional<std::string_view> entryFor(std::string_view list, std::string_view scheme) {
  while (!list.empty()) {
    const size_t semi = list.find(';');
    const std::string_view entry = list.substr(0, semi);
    list = semi == std::string_view::npos ? std::string_view{} : list.substr(semi + 1);
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    if (base::EqualFoldAscii(base::TrimAsciiSpace(entry.substr(0, eq)), scheme))
      return base::TrimAsciiSpace(entry.substr(eq + 1));
  }
  return std::nullopt;
}

std::string_view dropScheme(std::string_view text) {
  const size_t sep = text.find("://");
  return sep == std::string_view::npos ? text : text.substr(sep + 3);
}

// curl's own decoding refuses control characters, which would silently drop a user or
// password the text plainly gives; decode them byte for byte instead. A NUL cannot be
// handed on to the request, so it makes the text unusable.
base::Result<std::string> decodeUserInfo(const std::string& raw, const char* what) {
  int length = 0;
  net::CurlString out(
      curl_easy_unescape(nullptr, raw.c_str(), static_cast<int>(raw.size()), &length));
  if (!out) return base::Error::New("parse proxy url: out of memory");
  std::string decoded(out.get(), static_cast<size_t>(length));
  if (decoded.find('\0') != std::string::npos)
    return base::Error::New(std::string("parse proxy url: the ") + what + " holds a NUL");
  return decoded;
}

base::Result<ProxyUrl> parseProxyUrl(const std::string& text) {
  auto url = net::ParseUrl(text);
  if (!url.ok()) return base::Error::New("parse \"" + text + "\": " + url.err.message());
  CURLU* parsed = url.value.get();
  ProxyUrl proxy;
  // A part the URL does not have is empty.
  proxy.host = net::UrlPart(parsed, CURLUPART_HOST).value;
  proxy.port = net::UrlPart(parsed, CURLUPART_PORT).value;
  auto rawUser = net::UrlPart(parsed, CURLUPART_USER);
  proxy.hasUser = rawUser.ok();
  proxy.rawUser = std::move(rawUser.value);
  auto rawPassword = net::UrlPart(parsed, CURLUPART_PASSWORD);
  proxy.hasPassword = rawPassword.ok();
  auto user = decodeUserInfo(proxy.rawUser, "user");
  if (!user.ok()) return user.err;
  auto password = decodeUserInfo(rawPassword.value, "password");
  if (!password.ok()) return password.err;
  proxy.user = std::move(user.value);
  proxy.password = std::move(password.value);
  return proxy;
}

constexpr char kInternetSettings[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::string valueName(const std::string& name) {
  return sys::registry_detail::ValueName(sys::RegistryRoot::CurrentUser, kInternetSettings, name);
}

}  // namespace

// Where there is no registry, opening the key fails and the environment applies.
base::Result<ProxySetting> ReadProxySetting() {
  auto key = sys::RegistryKey::Open(sys::RegistryRoot::CurrentUser, kInternetSettings, false);
  if (!key.ok()) return key.err;
  auto enableValue = key.value.Read("ProxyEnable");
  if (!enableValue.ok()) return enableValue.err;
  auto enable = sys::RegistryValueAsInteger(enableValue.value);
  if (!enable.ok()) return base::Error::Wrap(valueName("ProxyEnable"), enable.err);
  if (enable.value == 0) return ProxySetting{};
  auto serverValue = key.value.Read("ProxyServer");
  if (!serverValue.ok()) return serverValue.err;
  auto server = sys::RegistryValueAsString(serverValue.value);
  if (!server.ok()) return base::Error::Wrap(valueName("ProxyServer"), server.err);
  return ProxySetting{true, std::move(server.value)};
}

std::string ProxyUrl::Redacted() const {
  std::string text(kPrefix);
  if (hasUser) text += rawUser + "@";
  text += host;
  if (!port.empty()) text += ":" + port;
  return text;
}

base::Result<std::optional<ProxyUrl>> ProxyFromServerText(std::string_view text,
                                                          std::string_view targetScheme) {
  std::string_view address = base::TrimAsciiSpace(text);
  if (isPerProtocolList(address)) {
    const auto entry = entryFor(address, targetScheme);
    if (!entry) return std::optional<ProxyUrl>();
    address = *entry;
  }
  address = dropScheme(address);
  if (address.empty()) return std::optional<ProxyUrl>();
  auto parsed = parseProxyUrl(std::string(kPrefix) + std::string(address));
  if (!parsed.ok()) return parsed.err;
  return std::optional<ProxyUrl>(std::move(parsed.value));
}

base::Result<std::optional<ProxyUrl>> GetProxy(std::string_view targetScheme,
                                               const ProxySettingReader& read) {
  auto setting = read();
  if (!setting.ok()) return setting.err;
  if (!setting.value.enabled) return std::optional<ProxyUrl>();
  return ProxyFromServerText(setting.value.server, targetScheme);
}

}  // namespace data
