// The user's proxy text: whatever it holds, the rules read only inside it (ASan), and
// the text shown in the log never carries a password.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "internal/data/proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* scheme : {"http", "https"}) {
    auto proxy = data::ProxyFromServerText(text, scheme);
    if (!proxy.ok() || !proxy.value) continue;
    const data::ProxyUrl& p = *proxy.value;
    const std::string shown = p.Redacted();
    if (shown.rfind("socks://", 0) != 0) std::abort();
    // The user part shown is the user alone: a ':' in it would start a password.
    if (p.rawUser.find(':') != std::string::npos) std::abort();
    if (p.hasPassword && !p.password.empty() && !p.hasUser) std::abort();
    if (p.hasPassword && !p.password.empty() &&
        shown.find(":" + p.password + "@") != std::string::npos)
      std::abort();
  }
  return 0;
}
