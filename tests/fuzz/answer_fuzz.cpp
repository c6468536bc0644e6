// The answer decoder on arbitrary bodies: never crashes, and an answer applies whole,
// so decoding the same body a second time changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/app/api/report/protocol.h"

namespace {

bool same(const api::Info& a, const api::Info& b) {
  const api::InfoSettings& x = a.Settings;
  const api::InfoSettings& y = b.Settings;
  return x.CityPhone == y.CityPhone && x.InternalPhone == y.InternalPhone &&
         x.Information == y.Information && x.FontColor == y.FontColor &&
         x.BackgroundColor == y.BackgroundColor && x.InformationColor == y.InformationColor &&
         a.Update.Version == b.Update.Version && a.Update.Url == b.Update.Url &&
         a.Update.Checksum == b.Update.Checksum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  api::Info info;
  info.Settings.CityPhone = "before";
  const bool failed = bool(api::decodeInfo(body, info));
  if (failed && info.Settings.CityPhone != "before") std::abort();  // a bad document sets nothing
  api::Info again = info;
  // The same body decodes the same way a second time, and changes nothing more.
  if (bool(api::decodeInfo(body, again)) != failed) std::abort();
  if (!same(info, again)) std::abort();
  return 0;
}
