#pragma once

// printf-style formatting into a std::string, checked by the compiler.

#include <cstdarg>
#include <string>

namespace base {

#if defined(__GNUC__) || defined(__clang__)
#define BASE_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define BASE_PRINTF_FORMAT(f, a)
#endif

std::string Sprintf(const char* format, ...) BASE_PRINTF_FORMAT(1, 2);
std::string Vsprintf(const char* format, va_list args);

}  // namespace base
