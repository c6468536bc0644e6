#include "pkg/sys/outbound.h"

#include "pkg/sys/udp_platform.h"

namespace sys {
namespace {

// Any public address will do: only the route to it is looked up.
constexpr udp::Ipv4 kPublicAddress{8, 8, 8, 8};
constexpr uint16_t kPort = 80;

base::Error Failed(const base::Error& err) { return base::Error::Wrap("outbound address", err); }

}  // namespace

base::Result<std::array<uint8_t, 4>> OutboundIpv4() {
  base::Result<udp::Library> library = udp::OpenLibrary();
  if (!library.ok()) return Failed(library.err);
  base::Result<udp::Socket> socket = udp::OpenIpv4();
  if (!socket.ok()) return Failed(socket.err);
  // Connecting a datagram socket sends nothing; it only picks the route and the source.
  if (base::Error err = udp::Connect(socket.value, kPublicAddress, kPort)) return Failed(err);
  base::Result<udp::Ipv4> local = udp::LocalAddress(socket.value);
  if (!local.ok()) return Failed(local.err);
  return local.value;
}

}  // namespace sys
