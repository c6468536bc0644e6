// One SMBIOS memory device entry as the kernel gives it, from firmware we do not trust:
// whatever its bytes, the reader stays inside them (ASan) and sizes are never negative.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "internal/data/os_facts_linux_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  auto module = data::linuxtree::SmbiosMemoryDevice(raw);
  if (!module.ok() || !module.value) return 0;
  if (module.value->SizeBytes < 0) std::abort();
  for (const std::string* text : {&module.value->Label, &module.value->Location,
                                  &module.value->SerialNumber, &module.value->Vendor}) {
    if (text->find('\0') != std::string::npos) std::abort();
  }
  return 0;
}
