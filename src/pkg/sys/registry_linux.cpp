/*
 * Opening a key and reading a value both fail with one shared error, so no handle ever exists for
 * Free to close.
 */
#include "pkg/sys/registry.h"

namespace sys {
namespace {
base::Error Unsupported() { return base::Error::New("registry: not supported on this platform"); }
}  // namespace

base::Result<RegistryKey> RegistryKey::Open(RegistryRoot, const std::string&, bool) {
  return Unsupported();
}

void RegistryKey::KeyTraits::Free(void*) {}

base::Result<RegistryValue> RegistryKey::Read(const std::string&) const { return Unsupported(); }

}  // namespace sys
