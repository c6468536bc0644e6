#pragma once

// How one hop of a request reaches its server: directly, through the user's proxy, or
// as the conventional environment variables say. Not for use outside the transport.

#include <curl/curl.h>

#include <string>

#include "internal/app/api/transport/detail/options.h"
#include "internal/app/api/transport/http.h"
#include "internal/data/proxy.h"
#include "pkg/base/result.h"

namespace api::route {

// How one hop reaches its server.
struct Route {
  enum class Kind { Direct, UserProxy, Environment } kind = Kind::Direct;
  data::ProxyUrl proxy;
  std::string envProxy;
  std::string envNoProxy;
};

Route chooseRoute(const std::string& scheme, const Transport& transport);
// Sets the easy handle's proxy options for the route.
base::Error applyRoute(transfer::Options& set, const Route& route, const std::string& scheme);

}  // namespace api::route
