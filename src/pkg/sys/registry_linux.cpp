#include "pkg/sys/registry.h"

namespace sys {
namespace {
base::Error Unsupported() { return base::Error::New("registry: not supported on this platform"); }
}  // namespace

base::Result<RegistryKey> RegistryKey::Open(RegistryRoot, const std::string&, bool) {
  return Unsupported();
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept = default;
RegistryKey::~RegistryKey() = default;
void RegistryKey::Close() { handle_ = nullptr; }

base::Result<RegistryValue> RegistryKey::Read(const std::string&) const { return Unsupported(); }

}  // namespace sys
