#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pkg/sys/os_error.h"
#include "pkg/sys/udp_platform.h"

namespace sys::udp {
namespace {

int Fd(const Socket& socket) { return static_cast<int>(socket.get()); }

}  // namespace

// Sockets need no library on Linux.
void LibraryTraits::Free(bool) {}
// The value true differs from InvalidValue, so the result counts as held.
base::Result<Library> OpenLibrary() { return Library(true); }

void SocketTraits::Free(intptr_t socket) { (void)::close(static_cast<int>(socket)); }

base::Result<Socket> OpenIpv4() {
  Socket udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!udp) return LastOsError("socket");
  return udp;
}

base::Error Connect(const Socket& socket, const Ipv4& address, uint16_t port) {
  const auto remote = SockaddrOf<sockaddr_in>(AF_INET, address, htons(port));
  // On a datagram socket this sends no packet: the kernel records the peer and picks a route, and
  // with it the local address.
  if (::connect(Fd(socket), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0)
    return {};
  return LastOsError("connect");
}

base::Result<Ipv4> LocalAddress(const Socket& socket) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0)
    return LastOsError("local address");
  return AddressOf(local);
}

}  // namespace sys::udp
