// Order matters: winsock2.h before windows.h.
#include <winsock2.h>

#include <windows.h>

#include "pkg/sys/os_error.h"
#include "pkg/sys/udp_platform.h"

namespace sys::udp {
namespace {

// Must run straight after the failed call, before another Winsock call can replace the thread's
// last error.
base::Error WsaError(const char* call) {
  return OsError(call, static_cast<uint32_t>(WSAGetLastError()));
}

SOCKET Handle(const Socket& socket) { return static_cast<SOCKET>(socket.get()); }

}  // namespace

void LibraryTraits::Free(bool) { (void)WSACleanup(); }

base::Result<Library> OpenLibrary() {
  WSADATA data;
  const int result = WSAStartup(MAKEWORD(2, 2), &data);
  // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on when startup
  // itself failed.
  if (result != 0) return OsError("winsock", static_cast<uint32_t>(result));
  return Library(true);
}

void SocketTraits::Free(intptr_t socket) { (void)closesocket(static_cast<SOCKET>(socket)); }

base::Result<Socket> OpenIpv4() {
  // A failed call returns INVALID_SOCKET, which becomes -1 here, the value SocketTraits treats as
  // empty, so the test below catches it.
  Socket udp(static_cast<intptr_t>(
      WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
  if (!udp) return WsaError("socket");
  return udp;
}

base::Error Connect(const Socket& socket, const Ipv4& address, uint16_t port) {
  const auto remote = SockaddrOf<SOCKADDR_IN>(AF_INET, address, htons(port));
  // No packet leaves here: connecting a datagram socket sets its peer and lets the system choose
  // the address that LocalAddress reads.
  if (WSAConnect(Handle(socket), reinterpret_cast<const SOCKADDR*>(&remote), sizeof remote, nullptr,
                 nullptr, nullptr, nullptr) != 0) {
    return WsaError("connect");
  }
  return {};
}

base::Result<Ipv4> LocalAddress(const Socket& socket) {
  SOCKADDR_IN local{};
  int length = sizeof local;
  if (getsockname(Handle(socket), reinterpret_cast<SOCKADDR*>(&local), &length) != 0)
    return WsaError("local address");
  return AddressOf(local);
}

}  // namespace sys::udp
