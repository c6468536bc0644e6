// ParseHex on arbitrary bytes: never reads outside the text (ASan), and keeps the
// colour rules that hold for every input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/utils/color.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const base::Color current{data[0], data[1], data[2], data[3]};
  // An exact-size heap copy, so a read past the end is caught.
  const size_t n = size - 4;
  char* text = static_cast<char*>(std::malloc(n ? n : 1));
  std::memcpy(text, data + 4, n);
  const base::Result<base::Color> got = utils::ParseHex(std::string_view(text, n), current);

  std::string normalised(text, n);
  if (size_t at = normalised.find("0x"); at != std::string::npos) normalised.replace(at, 2, "#");
  const size_t len = normalised.size();
  if (len != 4 && len != 7 && len != 9) {
    if (!got.err || !(got.value == current)) std::abort();
  }
  if (len != 9 && got.value.A != current.A) std::abort();  // only the long form reads alpha
  if (!got.err && normalised[0] != '#') std::abort();
  std::free(text);
  return 0;
}
