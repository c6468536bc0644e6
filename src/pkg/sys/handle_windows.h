#pragma once

// Owners for Win32 handles and buffers that have to be released on every way out.
// Windows only.

// Order matters: windows.h before lm.h.
#include <windows.h>

#include <lm.h>

#include "pkg/base/scoped_generic.h"

namespace sys {

// A kernel handle closed with CloseHandle. Both null and INVALID_HANDLE_VALUE hold
// nothing: the API returns either, depending on the call.
struct HandleTraits {
  static HANDLE InvalidValue() { return nullptr; }
  static bool IsValid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Free(HANDLE handle) { (void)CloseHandle(handle); }
};
using UniqueHandle = base::ScopedGeneric<HANDLE, HandleTraits>;

// A buffer the network management functions allocate, freed with NetApiBufferFree.
template <class T>
struct NetApiBufferTraits {
  static T* InvalidValue() { return nullptr; }
  static void Free(T* buffer) { (void)NetApiBufferFree(buffer); }
};
template <class T>
using NetApiBuffer = base::ScopedGeneric<T*, NetApiBufferTraits<T>>;

// For the functions that hand the buffer out as bytes.
template <class T>
LPBYTE* PutBytes(NetApiBuffer<T>& owner) {
  return reinterpret_cast<LPBYTE*>(owner.put());
}

}  // namespace sys
