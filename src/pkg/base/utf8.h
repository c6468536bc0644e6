#pragma once

// UTF-8 as the whole program reads and writes it: one decoder, one encoder, and the
// character classes more than one module needs.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// A byte 10xxxxxx: it continues a character and starts none.
constexpr bool IsUtf8Continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Decodes one code point at the start of utf8 and stores its length in *length (at least
// 1 for non-empty input). An invalid or truncated sequence (overlong forms, surrogates and
// values past U+10FFFF included) gives U+FFFD with the length of its longest valid prefix
// (at least 1), the usual replacement rule; *wellFormed, when given, says which it was, so
// that an encoded U+FFFD is told from a replaced one.
char32_t DecodeUtf8(std::string_view utf8, size_t* length, bool* wellFormed = nullptr);

// Appends the UTF-8 form of a code point; anything that is not a Unicode scalar value
// is written as U+FFFD.
void AppendUtf8(std::string& out, char32_t codePoint);

// Unicode white space: tab, line feed, vertical tab, form feed, carriage return, space,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsUnicodeSpace(char32_t codePoint);

}  // namespace base
