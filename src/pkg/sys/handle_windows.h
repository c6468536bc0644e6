#pragma once

// Owners for Win32 handles and buffers that have to be released on every way out.
// Windows only.

// Order matters: winsock2.h before windows.h, windows.h before lm.h.
#include <winsock2.h>

#include <windows.h>

#include <lm.h>

#include "pkg/base/scoped_generic.h"

namespace sys {

// A kernel handle closed with CloseHandle. Both null and INVALID_HANDLE_VALUE hold
// nothing: the API returns either, depending on the call.
struct HandleTraits {
  static HANDLE InvalidValue() { return nullptr; }
  static bool IsValid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Free(HANDLE handle) { CloseHandle(handle); }
};
using UniqueHandle = base::ScopedGeneric<HANDLE, HandleTraits>;

// A buffer the network management functions allocate, freed with NetApiBufferFree.
template <class T>
struct NetApiBufferTraits {
  static T* InvalidValue() { return nullptr; }
  static void Free(T* buffer) { NetApiBufferFree(buffer); }
};
template <class T>
using NetApiBuffer = base::ScopedGeneric<T*, NetApiBufferTraits<T>>;

// For the functions that hand the buffer out as bytes.
template <class T>
LPBYTE* PutBytes(NetApiBuffer<T>& owner) {
  return reinterpret_cast<LPBYTE*>(owner.put());
}

// Winsock for the owner's lifetime.
class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data;
    result_ = WSAStartup(MAKEWORD(2, 2), &data);
  }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;
  ~WinsockSession() {
    if (result_ == 0) WSACleanup();
  }
  int result() const { return result_; }

 private:
  int result_;
};

class UniqueSocket {
 public:
  explicit UniqueSocket(SOCKET socket) : socket_(socket) {}
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;
  ~UniqueSocket() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  SOCKET Get() const { return socket_; }

 private:
  SOCKET socket_;
};

}  // namespace sys
