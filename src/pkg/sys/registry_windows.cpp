#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "pkg/sys/os_error.h"
#include "pkg/sys/registry.h"
#include "pkg/sys/utf.h"

namespace sys {
namespace {

HKEY RootKey(RegistryRoot root) {
  return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

base::Error RegistryError(const std::string& context, LSTATUS status) {
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) {
    return base::Error::Wrap(
        context, base::Error::New(registry_detail::kNotFoundMessage, base::ErrorKind::kNotFound));
  }
  return OsError(context, static_cast<uint32_t>(status));
}

}  // namespace

base::Result<RegistryKey> RegistryKey::Open(RegistryRoot root, const std::string& keyPath,
                                            bool wow64_64Key) {
  RegistryKey key;
  // Set before the open, because the error path below already uses it as context.
  key.name_ = registry_detail::KeyName(root, keyPath);
  const REGSAM access = KEY_QUERY_VALUE | (wow64_64Key ? KEY_WOW64_64KEY : 0);
  HKEY handle = nullptr;
  const LSTATUS status = RegOpenKeyExW(RootKey(root), ToWide(keyPath).c_str(), 0, access, &handle);
  if (status != ERROR_SUCCESS) return RegistryError(key.name_, status);
  key.handle_.reset(handle);
  return key;
}

void RegistryKey::KeyTraits::Free(void* key) { (void)RegCloseKey(static_cast<HKEY>(key)); }

base::Result<RegistryValue> RegistryKey::Read(const std::string& valueName) const {
  const std::string context = name_ + "\\" + valueName;
  if (!handle_) return base::Error::Wrap(context, base::Error::New("key is not open"));
  const std::wstring name = ToWide(valueName);
  std::vector<uint8_t> data(256);
  for (;;) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    const LSTATUS status = RegQueryValueExW(static_cast<HKEY>(handle_.get()), name.c_str(), nullptr,
                                            &type, data.data(), &size);
    // From 256 bytes, a reported size of 300 gives a buffer of 512, and 1000 gives 1000.
    if (status == ERROR_MORE_DATA) {
      // The value may grow between calls; ask again with the size just reported.
      data.resize(std::max<size_t>(size, data.size() * 2));
      continue;
    }
    if (status != ERROR_SUCCESS) return RegistryError(context, status);
    // On success size holds the bytes actually written, so the unused tail is cut off before
    // decoding.
    data.resize(size);
    return DecodeRegistryData(type, data);
  }
}

}  // namespace sys
