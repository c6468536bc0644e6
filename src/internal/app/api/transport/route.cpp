/*
 * Picks how a request reaches its destination and turns that choice into libcurl options.
 * chooseRoute reads the user's proxy setting, or the environment when that fails, and records the
 * result in a Route. applyRoute later writes that Route into a transfer's options, and there an
 * incomplete user proxy becomes an error. Both need the scheme of the same URL: it selects the
 * variables to read and decides on tunnelling.
 */
#include "internal/app/api/transport/detail/route.h"

#include <cstdlib>
#include <utility>

namespace api::route {
namespace {

std::string envAny(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset, so an empty HTTPS_PROXY still lets https_proxy apply.
    if (v && *v) return v;
  }
  return {};
}

}  // namespace

Route chooseRoute(const std::string& scheme, const Transport& transport) {
  Route route;
  auto user = data::GetProxy(scheme, transport.readProxySetting);
  if (!user.ok()) {
    // The user's setting is unreadable: the conventional environment variables apply.
    route.kind = Route::Kind::Environment;
    route.envProxy = scheme == "https" ? envAny("HTTPS_PROXY", "https_proxy")
                                       : envAny("HTTP_PROXY", "http_proxy");
    route.envNoProxy = envAny("NO_PROXY", "no_proxy");
  } else if (user.value) {
    route.kind = Route::Kind::UserProxy;
    route.proxy = std::move(*user.value);
  }
  // When the setting was read but holds no proxy, Route's default kind stands.
  return route;
}

base::Error applyRoute(transfer::Options& set, const Route& route, const std::string& scheme) {
  switch (route.kind) {
    case Route::Kind::Direct:
      // Set explicitly, since libcurl otherwise looks up the proxy environment variables itself.
      set.Set(CURLOPT_PROXY, "");
      return {};
    case Route::Kind::Environment:
      set.Set(CURLOPT_PROXY, route.envProxy.c_str());
      set.Set(CURLOPT_NOPROXY, route.envNoProxy.c_str());
      return {};
    case Route::Kind::UserProxy:
      break;
  }
  const data::ProxyUrl& p = route.proxy;
  if (p.host.empty())
    return base::Error::New("proxyconnect: proxy " + p.Redacted() + " has no host");
  if (p.port.empty())
    return base::Error::New("proxyconnect: proxy " + p.Redacted() + " has no port");
  // Whatever the text's scheme said, the proxy is an HTTP proxy, for every destination.
  set.Set(CURLOPT_PROXY, (p.host + ":" + p.port).c_str());
  set.Set(CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
  // Set explicitly too, so that a no_proxy variable cannot exempt hosts from the user's proxy.
  set.Set(CURLOPT_NOPROXY, "");
  // https goes through a CONNECT tunnel, so TLS runs end to end; plain http is requested from the
  // proxy itself.
  set.Set(CURLOPT_HTTPPROXYTUNNEL, long(scheme == "https"));
  if (p.hasUser) {
    set.Set(CURLOPT_PROXYUSERNAME, p.user.c_str());
    set.Set(CURLOPT_PROXYPASSWORD, p.password.c_str());
    set.Set(CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
  }
  return {};
}

}  // namespace api::route
