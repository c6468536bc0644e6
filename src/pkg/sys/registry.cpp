/*
 * Decodes raw registry data into typed values and reads them by root, key path and value name. The
 * string and integer readers both go through ReadRegistryValue, then convert the result, which
 * fails when the stored kind differs. Decoding works on plain bytes and needs no Windows call.
 */
#include "pkg/sys/registry.h"

#include "pkg/sys/utf.h"

namespace sys {
namespace {

// Type codes as winnt.h defines them; this file is built on every platform.
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegQword = 11;

uint64_t LittleEndian(std::span<const uint8_t> data) {
  uint64_t n = 0;
  // Goes from the last byte down: 78 56 34 12 builds 0x12, 0x1234, 0x123456, 0x12345678. The test
  // precedes the decrement, so empty data gives 0.
  for (size_t i = data.size(); i-- > 0;) n = (n << 8) | data[i];
  return n;
}

std::string DecodeRegistryText(std::span<const uint8_t> data) {
  std::u16string units;
  // Requiring a full pair leaves an odd last byte unread.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    // Registry strings may be stored with or without a terminator, so both a null and the end of
    // the data finish the text.
    if (unit == 0) break;
    units.push_back(unit);
  }
  return ToUtf8(units);
}

}  // namespace

// A type or integer size not handled here leaves the value as default-constructed. REG_EXPAND_SZ
// text keeps its %NAME% references unexpanded.
RegistryValue DecodeRegistryData(uint32_t type, std::span<const uint8_t> data) {
  RegistryValue value;
  if (type == kRegSz || type == kRegExpandSz) {
    value.kind = RegistryValue::Kind::String;
    value.text = DecodeRegistryText(data);
  } else if ((type == kRegDword && data.size() == 4) || (type == kRegQword && data.size() == 8)) {
    value.kind = RegistryValue::Kind::Integer;
    value.number = LittleEndian(data);
  }
  return value;
}

base::Result<std::string> RegistryValueAsString(const RegistryValue& value) {
  if (value.kind != RegistryValue::Kind::String) {
    return base::Error::New("value is not a string (REG_SZ or REG_EXPAND_SZ)");
  }
  return value.text;
}

base::Result<uint64_t> RegistryValueAsInteger(const RegistryValue& value) {
  if (value.kind != RegistryValue::Kind::Integer) {
    return base::Error::New("value is not an integer (4-byte REG_DWORD or 8-byte REG_QWORD)");
  }
  return value.number;
}

base::Result<RegistryValue> ReadRegistryValue(RegistryRoot root, const std::string& keyPath,
                                              const std::string& valueName, bool wow64_64Key) {
  base::Result<RegistryKey> key = RegistryKey::Open(root, keyPath, wow64_64Key);
  if (!key.ok()) return key.err;
  return key.value.Read(valueName);
}

base::Result<std::string> ReadRegistryString(RegistryRoot root, const std::string& keyPath,
                                             const std::string& valueName, bool wow64_64Key) {
  base::Result<RegistryValue> value = ReadRegistryValue(root, keyPath, valueName, wow64_64Key);
  if (!value.ok()) return value.err;
  // Open and read errors were passed on unchanged above; a wrong kind is wrapped below, since the
  // conversion does not know which value it was given.
  base::Result<std::string> text = RegistryValueAsString(value.value);
  if (!text.ok())
    return base::Error::Wrap(registry_detail::ValueName(root, keyPath, valueName), text.err);
  return text;
}

base::Result<uint64_t> ReadRegistryInteger(RegistryRoot root, const std::string& keyPath,
                                           const std::string& valueName, bool wow64_64Key) {
  base::Result<RegistryValue> value = ReadRegistryValue(root, keyPath, valueName, wow64_64Key);
  if (!value.ok()) return value.err;
  base::Result<uint64_t> number = RegistryValueAsInteger(value.value);
  if (!number.ok()) {
    return base::Error::Wrap(registry_detail::ValueName(root, keyPath, valueName), number.err);
  }
  return number;
}

namespace registry_detail {
std::string KeyName(RegistryRoot root, const std::string& keyPath) {
  return std::string("registry: ") + (root == RegistryRoot::LocalMachine ? "HKLM" : "HKCU") + "\\" +
         keyPath;
}

// Gives, for example, "registry: HKLM\Software\App\Name".
std::string ValueName(RegistryRoot root, const std::string& keyPath, const std::string& valueName) {
  return KeyName(root, keyPath) + "\\" + valueName;
}
}  // namespace registry_detail

}  // namespace sys
