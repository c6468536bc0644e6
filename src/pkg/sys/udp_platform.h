#pragma once

// The datagram socket calls the outbound-address probe makes, one file per platform
// (udp_linux.cpp, udp_windows.cpp). Errors name the call ("socket: ...").

#include <array>
#include <cstdint>
#include <cstring>

#include "pkg/base/result.h"
#include "pkg/base/scoped_generic.h"

namespace sys::udp {

using Ipv4 = std::array<uint8_t, 4>;

// The socket library, held for the owner's lifetime: Winsock on Windows; on Linux there
// is nothing to hold.
struct LibraryTraits {
  static bool InvalidValue() { return false; }
  static void Free(bool held);
};
using Library = base::ScopedGeneric<bool, LibraryTraits>;
base::Result<Library> OpenLibrary();

// A descriptor on Linux, a SOCKET on Windows; -1 (INVALID_SOCKET) holds none.
struct SocketTraits {
  static intptr_t InvalidValue() { return -1; }
  static void Free(intptr_t socket);
};
using Socket = base::ScopedGeneric<intptr_t, SocketTraits>;

// An IPv4 datagram socket that child processes do not inherit.
base::Result<Socket> OpenIpv4();
base::Error Connect(const Socket& socket, const Ipv4& address, uint16_t port);
base::Result<Ipv4> LocalAddress(const Socket& socket);

// Between Ipv4 and the platform's sockaddr_in, whose fields have the same names on both.
template <class SockaddrIn>
SockaddrIn SockaddrOf(decltype(SockaddrIn::sin_family) family, const Ipv4& address,
                      decltype(SockaddrIn::sin_port) networkOrderPort) {
  SockaddrIn to{};
  static_assert(sizeof to.sin_addr == sizeof(Ipv4));
  to.sin_family = family;
  to.sin_port = networkOrderPort;
  std::memcpy(&to.sin_addr, address.data(), address.size());
  return to;
}
template <class SockaddrIn>
Ipv4 AddressOf(const SockaddrIn& from) {
  static_assert(sizeof from.sin_addr == sizeof(Ipv4));
  Ipv4 address{};
  std::memcpy(address.data(), &from.sin_addr, address.size());
  return address;
}

}  // namespace sys::udp
