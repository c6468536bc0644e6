#pragma once

// Text conversion between the UTF-8 used everywhere in the program and the UTF-16
// the Windows API speaks. Broken input never fails: a lone surrogate or an invalid
// UTF-8 sequence becomes U+FFFD, so a bad name from the system still gives readable text.
// The code-point decoder and encoder under them are base's (pkg/base/utf8.h).

#include <string>
#include <string_view>

namespace sys {

std::string ToUtf8(std::u16string_view utf16);
// wchar_t is UTF-16 on Windows; elsewhere each unit is taken as one code point.
std::string ToUtf8(std::wstring_view wide);

std::u16string ToUtf16(std::string_view utf8);
std::wstring ToWide(std::string_view utf8);

}  // namespace sys
