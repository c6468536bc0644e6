#pragma once

// Reading values from the Windows registry. The functions exist on every platform so
// that portable callers compile; where there is no registry they fail with
// "registry: not supported on this platform".

#include <cstdint>
#include <span>
#include <string>

#include "pkg/base/result.h"
#include "pkg/base/scoped_generic.h"

namespace sys {

enum class RegistryRoot { LocalMachine, CurrentUser };

struct RegistryValue {
  // String: REG_SZ or REG_EXPAND_SZ (not expanded), up to the first NUL, as UTF-8.
  // Integer: a 4-byte REG_DWORD or an 8-byte REG_QWORD.
  // Other: any other type, or an integer type with the wrong length.
  enum class Kind { String, Integer, Other } kind = Kind::Other;
  std::string text;
  uint64_t number = 0;
};

// An open registry key, closed when the owner goes away. Lets a caller read several
// values with one open.
class RegistryKey {
 public:
  // Opens the key for reading values only. wow64_64Key selects the 64-bit view from a
  // 32-bit process (KEY_WOW64_64KEY); a 64-bit process sees that view anyway.
  static base::Result<RegistryKey> Open(RegistryRoot root, const std::string& keyPath,
                                        bool wow64_64Key);

  RegistryKey() = default;

  base::Result<RegistryValue> Read(const std::string& valueName) const;

 private:
  // An HKEY, closed with RegCloseKey; none is ever open where there is no registry.
  struct KeyTraits {
    static void* InvalidValue() { return nullptr; }
    static void Free(void* key);
  };

  base::ScopedGeneric<void*, KeyTraits> handle_;
  std::string name_;  // the context of its errors, from registry_detail::KeyName
};

base::Result<RegistryValue> ReadRegistryValue(RegistryRoot root, const std::string& keyPath,
                                              const std::string& valueName, bool wow64_64Key);
// As ReadRegistryValue, but a value of any kind other than String is an error.
base::Result<std::string> ReadRegistryString(RegistryRoot root, const std::string& keyPath,
                                             const std::string& valueName, bool wow64_64Key);
// As ReadRegistryValue, but a value of any kind other than Integer is an error.
base::Result<uint64_t> ReadRegistryInteger(RegistryRoot root, const std::string& keyPath,
                                           const std::string& valueName, bool wow64_64Key);

// The value as the registry stores it: type code (REG_*) and raw bytes. Shared by the
// Windows reader and the tests, which cannot create every malformed value.
RegistryValue DecodeRegistryData(uint32_t type, std::span<const uint8_t> data);

// Errors that the typed readers give for a value of the wrong kind.
base::Result<std::string> RegistryValueAsString(const RegistryValue& value);
base::Result<uint64_t> RegistryValueAsInteger(const RegistryValue& value);

namespace registry_detail {
// The innermost message of every "does not exist" error, of kind kNotFound.
inline constexpr char kNotFoundMessage[] = "the key or value does not exist";
// "registry: HKLM\path" and "registry: HKLM\path\value": the contexts of its errors.
std::string KeyName(RegistryRoot root, const std::string& keyPath);
std::string ValueName(RegistryRoot root, const std::string& keyPath, const std::string& valueName);
}  // namespace registry_detail

}  // namespace sys
