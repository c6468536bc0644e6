#pragma once

// Text conversion between the UTF-8 used everywhere in the program and the UTF-16
// the Windows API speaks. Broken input never fails: a lone surrogate or an invalid
// UTF-8 sequence becomes U+FFFD, so a bad name from the system still gives readable text.

#include <string>
#include <string_view>

namespace sys {

std::string ToUtf8(std::u16string_view utf16);
// wchar_t is UTF-16 on Windows; elsewhere each unit is taken as one code point.
std::string ToUtf8(std::wstring_view wide);

std::u16string ToUtf16(std::string_view utf8);
std::wstring ToWide(std::string_view utf8);

// Appends the UTF-8 form of a code point; anything that is not a Unicode scalar value
// is written as U+FFFD.
void AppendUtf8(std::string& out, char32_t codePoint);

// Decodes one code point at the start of utf8 and stores its length in *length
// (at least 1 for non-empty input). An invalid or truncated sequence gives U+FFFD
// with the length of its longest valid prefix (at least 1), the usual replacement rule.
char32_t DecodeUtf8(std::string_view utf8, size_t* length);

}  // namespace sys
