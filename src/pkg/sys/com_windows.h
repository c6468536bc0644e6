#pragma once

// Owners for COM resources: interface pointers, the apartment of the calling thread,
// BSTRs and VARIANTs. Windows only.

#include <windows.h>

#include <oleauto.h>

#include <string_view>

#include "pkg/base/scoped_generic.h"

namespace sys {

// An interface pointer holding one reference.
template <class T>
struct ComTraits {
  static T* InvalidValue() { return nullptr; }
  static void Free(T* object) { (void)object->Release(); }  // the count left
};
template <class T>
using ComPtr = base::ScopedGeneric<T*, ComTraits<T>>;

// For functions that hand out a new reference through a void** (CoCreateInstance).
template <class T>
void** PutVoid(ComPtr<T>& owner) {
  return reinterpret_cast<void**>(owner.put());
}

// COM for the owner's lifetime, held as the result of CoInitializeEx: only a call that
// succeeded is balanced by CoUninitialize.
struct ComApartmentTraits {
  static HRESULT InvalidValue() { return E_FAIL; }
  static bool IsValid(HRESULT result) { return SUCCEEDED(result); }
  static void Free(HRESULT) { CoUninitialize(); }
};
using ComApartment = base::ScopedGeneric<HRESULT, ComApartmentTraits>;

// Joins the multithreaded apartment. A thread that already joined a single-threaded
// apartment keeps it; COM still works there (ComUsable).
inline ComApartment JoinComApartment() {
  return ComApartment(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}
inline bool ComUsable(const ComApartment& apartment) {
  return apartment.is_valid() || apartment.get() == RPC_E_CHANGED_MODE;
}

struct BstrTraits {
  static BSTR InvalidValue() { return nullptr; }
  static void Free(BSTR text) { SysFreeString(text); }
};
using Bstr = base::ScopedGeneric<BSTR, BstrTraits>;

inline Bstr NewBstr(std::wstring_view text) {
  return Bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}
inline std::wstring_view View(const Bstr& text) {
  return {text.get(), text ? SysStringLen(text.get()) : 0u};
}

// A VARIANT, cleared when it goes; VT_EMPTY holds nothing.
struct VariantTraits {
  static VARIANT InvalidValue() {
    VARIANT empty;
    VariantInit(&empty);
    return empty;
  }
  static bool IsValid(const VARIANT& value) { return value.vt != VT_EMPTY; }
  static void Free(VARIANT value) { (void)VariantClear(&value); }
};
using Variant = base::ScopedGeneric<VARIANT, VariantTraits>;

}  // namespace sys
