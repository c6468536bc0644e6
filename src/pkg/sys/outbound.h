#pragma once

// The address this computer shows the network.

#include <array>
#include <cstdint>

#include "pkg/base/result.h"

namespace sys {

// The local IPv4 address the system picks for traffic to the internet: the source of a
// datagram socket connected to a public address. Nothing is sent.
base::Result<std::array<uint8_t, 4>> OutboundIpv4();

}  // namespace sys
