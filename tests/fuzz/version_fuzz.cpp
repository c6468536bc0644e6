// compareVersion on arbitrary pairs: antisymmetric, reflexive, and one of -1, 0, 1.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "internal/app/api/trust/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  // Splits the input at its first zero byte: "1.2\01.10" gives a = "1.2" and b = "1.10". Without
  // one, a takes everything and b is empty, so comparing against an empty text is exercised too.
  const size_t cut = all.find('\0');
  const std::string a = all.substr(0, cut);
  const std::string b = cut == std::string::npos ? std::string() : all.substr(cut + 1);
  const int ab = api::compareVersion(a, b);
  const int ba = api::compareVersion(b, a);
  if (ab < -1 || ab > 1 || ab != -ba) std::abort();
  if (api::compareVersion(a, a) != 0 || api::compareVersion(b, b) != 0) std::abort();
  return 0;
}
