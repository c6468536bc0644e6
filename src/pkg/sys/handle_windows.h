#pragma once

// Owners for Win32 handles and buffers that have to be released on every way out.
// Windows only.

// Order matters: winsock2.h before windows.h, windows.h before lm.h.
#include <winsock2.h>

#include <windows.h>

#include <lm.h>

#include <utility>

namespace sys {

// A kernel handle closed with CloseHandle.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~UniqueHandle() { Reset(); }

  HANDLE Get() const { return handle_; }
  HANDLE* Put() {
    Reset();
    return &handle_;
  }
  void Reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A buffer the network management functions allocate, freed with NetApiBufferFree.
template <class T>
class NetApiBuffer {
 public:
  NetApiBuffer() = default;
  NetApiBuffer(const NetApiBuffer&) = delete;
  NetApiBuffer& operator=(const NetApiBuffer&) = delete;
  ~NetApiBuffer() {
    if (buffer_ != nullptr) NetApiBufferFree(buffer_);
  }

  LPBYTE* PutBytes() { return reinterpret_cast<LPBYTE*>(&buffer_); }
  T** Put() { return &buffer_; }
  T* Get() const { return buffer_; }

 private:
  T* buffer_ = nullptr;
};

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
