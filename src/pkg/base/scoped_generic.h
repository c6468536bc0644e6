#pragma once

// An owner for a value that has to be freed on every way out: a descriptor, a handle, a
// buffer a system call allocated. What the value is and how it is freed comes from a
// traits struct:
//
//   struct FdTraits {
//     static int InvalidValue() { return -1; }
//     static void Free(int fd) { ::close(fd); }
//   };
//   using UniqueFd = base::ScopedGeneric<int, FdTraits>;
//
// Traits may also have `static bool IsValid(const T&)` where more than one value means
// "nothing held" (a Win32 HANDLE: null and INVALID_HANDLE_VALUE); without it a value is
// valid when it differs from InvalidValue(). Free is called only for a valid value; it
// drops the release call's result (`(void)`), since an owner that ends has nothing left
// to undo and no caller to tell.
// Move-only.

#include <concepts>
#include <type_traits>
#include <utility>

namespace base {

template <class T, class Traits>
class ScopedGeneric {
 public:
  using element_type = T;
  using traits_type = Traits;

  ScopedGeneric() : value_(Traits::InvalidValue()) {}
  explicit ScopedGeneric(T value) : value_(std::move(value)) {}
  ScopedGeneric(ScopedGeneric&& other) noexcept : value_(other.release()) {}
  ScopedGeneric& operator=(ScopedGeneric&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ScopedGeneric(const ScopedGeneric&) = delete;
  ScopedGeneric& operator=(const ScopedGeneric&) = delete;
  ~ScopedGeneric() { FreeIfValid(value_); }

  // Frees what is held and holds `value` instead. Handing back the value already held
  // changes nothing: freeing it and keeping it would leave a dangling value.
  void reset(T value = Traits::InvalidValue()) {
    if constexpr (std::equality_comparable<T>) {
      if (IsValidValue(value_) && value == value_) return;
    }
    T old = std::exchange(value_, std::move(value));
    FreeIfValid(old);
  }
  // Hands the value over; it is no longer freed here.
  [[nodiscard]] T release() { return std::exchange(value_, Traits::InvalidValue()); }
  const T& get() const { return value_; }
  bool is_valid() const { return IsValidValue(value_); }
  explicit operator bool() const { return is_valid(); }

  // For functions that hand out a new value through an out parameter: frees what is
  // held, then lets the function write into the owner.
  T* put() {
    reset();
    return &value_;
  }

  // For owners of pointers (COM interfaces, buffers): the pointee's members.
  T operator->() const requires std::is_pointer_v<T> { return value_; }

 private:
  static bool IsValidValue(const T& value) {
    if constexpr (requires { Traits::IsValid(value); }) {
      return Traits::IsValid(value);
    } else {
      return !(value == Traits::InvalidValue());
    }
  }
  static void FreeIfValid(T& value) {
    if (IsValidValue(value)) Traits::Free(value);
  }

  T value_;
};

}  // namespace base
