/*
 * Formats in two vsnprintf passes: one measures the result, the other writes it.
 */
#include "pkg/base/strformat.h"

#include <cstdio>

namespace base {

std::string Vsprintf(const char* format, va_list args) {
  va_list copy;
  // Measuring uses up its argument list, so it runs on a copy and args stays unread for the
  // writing pass.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = Vsprintf(format, args);
  va_end(args);
  return out;
}

}  // namespace base
